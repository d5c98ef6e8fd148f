// The simulated host as the user meets it through the plug-in: messages,
// questions and their encoding, dialogs, motions, and the session that
// catches what a component lets escape.
#include <cstring>
#include <stdexcept>

#include "host/ref.h"
#include "tests/simhost/sim_problems.h"
#include "tests/support/fixture.h"

namespace tendrel::test {
namespace {

// These fixtures add nothing of their own; the tests under them work on the inherited sc. Where a
// test needs an answer from the user, it queues it on sc before the call that asks, then reads
// back what sc recorded.
class SimMessages : public scene_test {};
class SimDialogs : public scene_test {};
class SimMotion : public scene_test {};

// ---------------------------------------------------------------- messages and boxes

TEST_F(SimMessages, NoticesQuestionsAndLinesAreRecordedInUtf8) {
    auto& j = sc.add_joint("腕", 4);
    // Answers are queued ahead and taken in order: false goes to "First?", true to "Second?". The
    // notice in between must not use one up, or both questions would get the wrong reply and
    // answers_left() would not end at 0.
    sc.answer_question(false);
    sc.answer_question(true);
    EXPECT_TRUE(sc.message_box(sim::to_cp932("お知らせ").c_str(), false));  // takes no answer
    EXPECT_FALSE(sc.message_box("First?", true));
    sc.print_message("");
    {
        // A stream talks to the same user as the scene: its question takes the next answer from
        // the scene's queue, and its calls land in the same event list, in call order.
        ref<stream> s(j.create_stream(child_list_id, 0));
        EXPECT_TRUE(s->message_box("Second?", true));
        s->print_message(sim::to_cp932("行").c_str());
    }
    sc.activate_shape(4);
    // Fatal on a mismatch, because the loop below indexes six events.
    ASSERT_EQ(sc.events.size(), 6u);
    const std::pair<sim::event::kind_t, std::string> expected[] = {
        {sim::event::notice, "お知らせ"}, {sim::event::question, "First?"}, {sim::event::message, ""},
        {sim::event::question, "Second?"}, {sim::event::message, "行"},    {sim::event::activated, "腕"},
    };
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(sc.events[i].kind, expected[i].first) << i;
        EXPECT_EQ(sc.events[i].text, expected[i].second) << i;
    }
    // For a question, ok holds the answer that was given.
    EXPECT_FALSE(sc.events[1].ok);
    EXPECT_TRUE(sc.events[3].ok);
    EXPECT_EQ(sc.messages(), (std::vector<std::string>{"", "行"}));
    EXPECT_EQ(sc.active_number, 4);
    EXPECT_EQ(sc.answers_left(), 0u);
}

TEST(Encoding, Cp932RoundTripAndBrokenBytes) {
    // The last text has the hard cases: ① is in CP932 but not in plain Shift_JIS, and ソ and 表 both
    // end in the byte 5C.
    const char* texts[] = {"", "plain ASCII", "ベータ機能を使用する", "「%s」は全ての[child]を失いました。", "～①ソ表"};
    for (const char* t : texts) {
        SCOPED_TRACE(t);
        std::string cp = sim::to_cp932(t);
        EXPECT_EQ(sim::to_utf8(cp), t);
    }
    std::string so = sim::to_cp932("ソ");  // its second byte is a backslash
    EXPECT_EQ(sim::to_hex(std::vector<uint8_t>(so.begin(), so.end())), "83 5C");
    // A lead byte without its trail still shows what it can.
    std::string shown = sim::to_utf8(std::string("A\x83"));
    EXPECT_EQ(shown.substr(0, 1), "A");
    // Only that something stands for the broken byte is checked, not what; dropping it silently
    // would leave size 1.
    EXPECT_GT(shown.size(), 1u);
}

TEST(Encoding, ByteHelpers) {
    // Each int becomes four bytes, lowest first: -2 is FFFFFFFE, so FE comes first.
    EXPECT_EQ(sim::to_hex(sim::ints_bytes({1, -2})), "01 00 00 00 FE FF FF FF");
    EXPECT_EQ(sim::parse_hex("01 0a\nFF"), (std::vector<uint8_t>{1, 10, 255}));
    // A lone digit is half a byte and is refused, not padded.
    EXPECT_THROW(sim::parse_hex("1"), std::invalid_argument);
    EXPECT_THROW(sim::parse_hex("zz"), std::invalid_argument);
}

// ---------------------------------------------------------------- dialogs

TEST_F(SimDialogs, RecordsWhatWasShownAndAnswersFromTheScript) {
    // Answers are keyed by item index. Items 2 and 4 are left out on purpose, to show what an
    // unanswered item returns.
    sc.answer_dialog(true, {{0, false}, {1, 2}, {3, std::string("新しい")}});
    {
        ref<dialog> d(sc.create_dialog(0));
        EXPECT_FALSE(d->has_values());
        d->set_title(sim::to_cp932("子ジョイント").c_str());
        // Items are numbered from 0 in the order they are appended, and the indices used below
        // rely on that order.
        d->append_item(item_check_box, "active", -1);
        d->append_item(item_selector, "Select/none/A/B", -1);
        d->append_item(item_selector, "Other/x/y", -1);
        d->append_item(item_text_field, "Formula", -1);
        d->append_item(item_text_field, "Kept", -1);
        d->append_item(item_divider, nullptr, -1);
        d->append_item(item_static_text, "Note", -1);
        d->set_bool(0, true);
        d->set_text(3, "A");
        d->set_text(4, "B*2");
        EXPECT_TRUE(d->run());
        // The answer wins over the value set before run(): true was set, false was answered.
        EXPECT_FALSE(d->get_bool(0));
        EXPECT_EQ(d->get_int(1), 2);
        EXPECT_EQ(d->get_int(2), 0);  // nothing set, nothing answered
        // The plug-in side reads text back in CP932, while the script and the records hold UTF-8.
        EXPECT_EQ(std::string(d->get_text(3)), sim::to_cp932("新しい"));
        EXPECT_STREQ(d->get_text(4), "B*2");
    }
    ASSERT_EQ(sc.dialogs.size(), 1u);
    const auto& shown = sc.dialogs[0];
    EXPECT_EQ(shown.id, 0);
    EXPECT_EQ(shown.title, "子ジョイント");
    EXPECT_TRUE(shown.ran);
    EXPECT_TRUE(shown.ok);
    ASSERT_EQ(shown.items.size(), 7u);
    // Plain numbers instead of the item_ names, so a changed enum value fails here.
    const int kinds[] = {1, 2, 2, 7, 7, 10, 9};
    for (size_t i = 0; i < 7; ++i) EXPECT_EQ(shown.items[i].kind, kinds[i]) << i;
    EXPECT_EQ(shown.items[1].label, "Select/none/A/B");
    // set_value is what the caller put in, untouched by the answer: item 0 still shows true though
    // false was answered, and item 1 stays empty though it was answered.
    EXPECT_EQ(shown.items[0].set_value, std::optional<sim::item_value>(true));
    EXPECT_EQ(shown.items[3].set_value, std::optional<sim::item_value>(std::string("A")));
    EXPECT_FALSE(shown.items[1].set_value.has_value());
    ASSERT_EQ(sc.events.size(), 1u);
    EXPECT_EQ(sc.events[0].kind, sim::event::dialog);
    EXPECT_EQ(sc.events[0].text, "子ジョイント");
    EXPECT_EQ(sc.events[0].dialog_index, 0);
    EXPECT_TRUE(sc.events[0].ok);
}

TEST_F(SimDialogs, PreferencesDialogKeepsItsValues) {
    // Builds a new dialog object each time, so values that reappear must come from the scene and
    // not from the object.
    auto build = [&] {
        ref<dialog> d(sc.create_dialog(0x40000011));
        d->append_item(item_check_box, "", -1);
        d->append_item(item_check_box, "", -1);
        return d;
    };
    {
        auto d = build();
        EXPECT_FALSE(d->has_values());
        // Item 1 is neither set nor answered, yet OK keeps it too, as false.
        sc.answer_dialog(true, {{0, true}});
        EXPECT_TRUE(d->run());
    }
    EXPECT_EQ(sc.kept_preferences, (std::map<int, bool>{{0, true}, {1, false}}));
    {
        // Read without running: the kept values.
        auto d = build();
        EXPECT_TRUE(d->has_values());
        EXPECT_TRUE(d->get_bool(0));
        EXPECT_FALSE(d->get_bool(1));
        // Shown again, the boxes hold the kept values; Cancel keeps them.
        sc.answer_dialog(false, {{0, false}, {1, true}});
        EXPECT_FALSE(d->run());
    }
    EXPECT_EQ(sc.kept_preferences, (std::map<int, bool>{{0, true}, {1, false}}));
    {
        auto d = build();
        // Only item 1 is answered; the true read from item 0 has to come from the kept values.
        sc.answer_dialog(true, {{1, true}});
        EXPECT_TRUE(d->run());
        EXPECT_TRUE(d->get_bool(0));
        EXPECT_TRUE(d->get_bool(1));
    }
    EXPECT_EQ(sc.kept_preferences, (std::map<int, bool>{{0, true}, {1, true}}));
    ref<dialog> other(sc.create_dialog(0));
    EXPECT_FALSE(other->has_values());
}

TEST(SimDialogMisuse, WrongItemsAndWrongAnswersAreProblems) {
    scene sc;
    ref<dialog> d(sc.create_dialog(0));
    d->append_item(item_selector, "Pick/a/b", -1);
    d->append_item(item_check_box, "Box", 0);
    EXPECT_TRUE(has_problem(sc, "append_item with extra 0")) << listed(sc);
    // An index with no item behind it both throws and is recorded. A wrong item type, as in
    // get_bool(0) below, is recorded but the call returns.
    EXPECT_THROW(d->get_bool(5), host_failure);
    EXPECT_TRUE(has_problem(sc, "dialog::get_bool(5)")) << listed(sc);
    d->get_bool(0);
    EXPECT_TRUE(has_problem(sc, "dialog::get_bool(0) on a selector")) << listed(sc);
    // The first part of "Pick/a/b" is the label, so the choices are 0 and 1 and an answer of 2 is
    // out of range. Item 1 is a check box and gets an int instead of a bool.
    sc.answer_dialog(true, {{0, 2}, {1, 1}, {7, true}});
    d->run();
    EXPECT_TRUE(has_problem(sc, "answer for item 0")) << "choice out of range" << listed(sc);
    EXPECT_TRUE(has_problem(sc, "answer for item 1")) << "wrong type" << listed(sc);
    EXPECT_TRUE(has_problem(sc, "answer for item 7")) << "no such item" << listed(sc);
}

// ---------------------------------------------------------------- motions

TEST_F(SimMotion, KeyPointsAndTime) {
    auto& j = sc.add_joint("J", 1);
    EXPECT_EQ(j.joint->min, -180);
    EXPECT_EQ(j.joint->max, 180);
    ref<motion> m(j.motion());
    m->set_value(10);
    // A key point takes the value the motion has at that moment, so set_value comes first. The
    // list is kept sorted by time, whatever the order of creation.
    m->create_key_point(5);
    m->set_value(20);
    m->create_key_point(1);
    m->set_value(30);
    m->create_key_point(5);  // same time: the value is replaced
    EXPECT_EQ(j.joint->keys, (std::vector<sim::key_point>{{1, 20}, {5, 30}}));
    // The index follows time order: 0 is the key at time 1, though it was created second.
    m->set_key_point_value(0, 22);
    EXPECT_EQ(m->key_point_value(0), 22);
    EXPECT_EQ(m->key_point_time(1), 5);

    // Before the first key and after the last the end value holds; between them it is linear. At
    // time 3: 22 + (30 - 22) * (3 - 1) / (5 - 1) = 26.
    const std::pair<float, float> at[] = {{0, 22}, {1, 22}, {3, 26}, {5, 30}, {9, 30}};
    for (auto [time, value] : at) {
        sc.set_current_time(time);
        EXPECT_EQ(m->value(), value) << "time " << time;
        EXPECT_EQ(m->current_time(), time);
    }
    m->delete_key_point(0);
    EXPECT_EQ(m->key_point_count(), 1);
    // A joint without key points keeps its value when time moves.
    auto& free_joint = sc.add_joint("K", 2);
    free_joint.joint->value = 7;
    sc.set_current_time(2);
    EXPECT_EQ(free_joint.joint->value, 7);
    // Five calls from the loop and one for the joint without key points.
    EXPECT_EQ(sc.set_time_calls, 6);
    // Parts of kinds 0, 1 and 100 have no motion.
    for (int kind : {0, 1, 100}) EXPECT_EQ(sc.add_joint("N", 0, kind).motion(), nullptr) << kind;
}

TEST_F(SimMotion, UpdaterIsOptional) {
    {
        ref<updater> u(sc.updater());
        // The updater may be null, so it is tested before use.
        ASSERT_TRUE(u);
        u->update();
    }
    EXPECT_EQ(sc.updater_calls, 1);
    sc.offers_updater = false;
    EXPECT_EQ(sc.updater(), nullptr);
}

// ---------------------------------------------------------------- sessions

// Components that misbehave on purpose, to check what the session catches.
int fake_extra_refs = 0;
// Raw pointers to the last components made, attribute first, so the test can still release
// references that outlive the session.
unknown_interface* fake_made[2] = {nullptr, nullptr};

struct fake_attribute final : component_of<fake_attribute, attribute_interface> {
    // An int carries no message, so the problem names only the method; the runtime_error below
    // also adds its text.
    bool ask_shape(shape&, int) override { throw 7; }
    void make_wireframe(shape&, int) override { throw std::runtime_error("drag broke"); }
};

struct fake_preferences final : component_of<fake_preferences, plugin_interface> {};

void fake_create(const interface_id* iid, unknown_interface* outer, unknown_interface** place, void*, void*) {
    if (outer) throw std::runtime_error("outer");
    unknown_interface* made = nullptr;
    if (std::memcmp(iid, &attribute_iid, 16) == 0)
        made = fake_made[0] = new fake_attribute;
    else if (std::memcmp(iid, &plugin_iid, 16) == 0)
        made = fake_made[1] = new fake_preferences;
    else
        throw std::runtime_error("unknown");
    // A new component starts at count 0. With fake_extra_refs 0 the loop runs once and hands over
    // one reference; with 1 it runs twice and one is never given back.
    for (int i = 0; i <= fake_extra_refs; ++i) made->add_ref();
    *place = made;
}

void refusing_create(const interface_id*, unknown_interface*, unknown_interface**, void*, void*) { throw 0; }

TEST(Session, CatchesEscapingExceptionsAndBadCounts) {
    {
        fake_extra_refs = 0;
        scene sc;
        auto& j = sc.add_joint("J", 1);
        {
            // The session ends before the checks and reports into sc, so sc must outlive it.
            sim::session s(fake_create, sc);
            EXPECT_FALSE(s.ask_shape(j));
            s.drag(j);
            s.start_up();  // the default does nothing
        }
        EXPECT_TRUE(has_problem(sc, "exception escaped ask_shape")) << listed(sc);
        EXPECT_TRUE(has_problem(sc, "exception escaped make_wireframe: drag broke")) << listed(sc);
        // An exact count, so neither start_up() nor the release of correctly counted components
        // may add a problem.
        EXPECT_EQ(sc.problems().size(), 2u) << listed(sc);
    }
    {
        fake_extra_refs = 1;
        scene sc;
        { sim::session s(fake_create, sc); }
        EXPECT_TRUE(has_problem(sc, "new attribute component has reference count 2")) << listed(sc);
        EXPECT_TRUE(has_problem(sc, "preferences component still has 1 references after release")) << listed(sc);
        // Drops the reference the session left on each component; a return of 0 shows it was the
        // last.
        for (auto* c : fake_made) EXPECT_EQ(c->release(), 0);
        fake_extra_refs = 0;
    }
    scene sc;
    // The thrown int does not come through as it is: the constructor must turn it into a
    // runtime_error.
    EXPECT_THROW(sim::session(refusing_create, sc), std::runtime_error);
}

} // namespace
} // namespace tendrel::test
