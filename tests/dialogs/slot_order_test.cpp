// Every parent id crosses between the record's byte order and the tag
// search's exactly once each way. The host keeps the conversion the
// identity, so an id converted twice or not at all would change no value
// here, only on a host that converts: the conversions are counted instead,
// on each path that reads the slots.
#include <cstring>
#include <functional>

#include "dialogs/child_dialog.h"
#include "tests/support/dialogs_helpers.h"

namespace tendrel::test {
namespace {

// Arm (5) is a child of Shoulder (3) in slot A and of Hip (4) in slot C.
struct family {
    scene sc;
    sim_shape& shoulder = sc.add_joint("Shoulder[parent] 5", 3);
    sim_shape& hip = sc.add_joint("Hip[parent] 5", 4);
    sim_shape& arm = sc.add_joint("Arm[child] 5", 5);
    sim_shape& knee = sc.add_joint("Knee", 6);
    tendrel::pick_state picks;
    long conversions = 0;

    family() {
        make_parent(shoulder, {5});
        make_parent(hip, {5});
        make_child(arm, {3, 0, 4, 0, 0}, "A+C");
        sc.on_call = [this](long, const char* what) { conversions += std::strcmp(what, "host::to_stream_order") == 0; };
    }
    void invoke() { tendrel::ask_shape(arm, picks); }
};

TEST(SlotOrder, EachIdConvertedOnceEachWay) {
    struct row {
        const char* what;
        std::function<void(family&)> act;
        long conversions;
        ids5 stored;
    };
    const row rows[] = {
        {"child dialog, Cancel: read only",
         [](family& f) {
             f.sc.answer_dialog(false);
             f.invoke();
         },
         5, {3, 0, 4, 0, 0}},
        {"child dialog, OK: read and written",
         [](family& f) {
             f.sc.answer_dialog(true);
             f.invoke();
         },
         10, {3, 0, 4, 0, 0}},
        {"child dialog, delete on A",
         [](family& f) {
             f.sc.answer_dialog(true, {{child_item::slot(0), slot_choice::remove}});
             f.invoke();
         },
         10, {0, 0, 4, 0, 0}},
        {"child dialog, change on C, the prompt cancelled",
         [](family& f) {
             f.sc.answer_dialog(true, {{child_item::slot(2), slot_choice::pick}});
             f.sc.answer_question(false);
             f.invoke();
         },
         10, {3, 0, 0, 0, 0}},
        {"a pick into a linked slot",
         [](family& f) {
             f.picks.wait(0);
             f.picks.asked = &f.arm;
             shape* list[] = {&f.knee};
             tendrel::active_shapes_changed(f.sc, 1, list, f.picks);
         },
         5, {6, 0, 4, 0, 0}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        family f;
        r.act(f);
        EXPECT_EQ(f.conversions, r.conversions);
        EXPECT_EQ(stored_record(f.arm).parents, r.stored);
        f.sc.on_call = nullptr;
        expect_clean(f.sc);
    }
}

} // namespace
} // namespace tendrel::test
