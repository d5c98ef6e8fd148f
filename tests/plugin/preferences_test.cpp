// The preferences component: restoring the two flags from what the host
// keeps, the dialog in both languages, and the re-tagging walk of start_up.
// Driven through the component linked into the tests, so that the flags
// read here are the ones the plug-in writes.
#include <algorithm>
#include <string>
#include <vector>

#include "evaluation/handlers.h"
#include "host/ref.h"
#include "common/settings.h"
#include "plugin/preferences.h"
#include "tests/support/evaluation_fixture.h"

namespace tendrel::test {
namespace {

constexpr int32_t preferences_dialog = 0x40000011;

class Preferences : public linked_test {
protected:
    void SetUp() override {
        use_beta_functions = optimize_calculation = false;
        linked_test::SetUp();
    }
    void TearDown() override {
        use_beta_functions = optimize_calculation = false;
        linked_test::TearDown();
    }
};

TEST_F(Preferences, FirstRunKeepsBothOff) {
    plugin->start_up();

    EXPECT_FALSE(use_beta_functions);
    EXPECT_FALSE(optimize_calculation);
    ASSERT_EQ(sc.dialogs.size(), 1u);
    const sim::shown_dialog& d = sc.dialogs[0];
    EXPECT_EQ(d.id, preferences_dialog);
    EXPECT_FALSE(d.ran);
    ASSERT_EQ(d.items.size(), 2u);
    for (const sim::shown_item& item : d.items) {
        EXPECT_EQ(item.kind, item_check_box);
        EXPECT_EQ(item.label, "");
        EXPECT_FALSE(item.set_value.has_value());
    }

    // Dragging then does nothing, and a value change takes no bracket.
    sim_shape& p = sc.add_joint("P", 10);
    sim_shape& c = sc.add_joint("C", 20);
    link(p, c, 0);
    set_formula(c, "A+1");
    sc.host_calls = 0;
    plugin->drag(p);
    EXPECT_EQ(sc.host_calls, 0);
    plugin->value_changed({&p});
    EXPECT_EQ(c.joint->value, 1);
    EXPECT_EQ(sc.begin_updates + sc.end_updates + sc.redraws, 0);
}

TEST_F(Preferences, TickedPreferencesComeBackAtStartUp) {
    struct row {
        bool beta, optimize;
    };
    for (row r : {row{true, false}, row{false, true}, row{true, true}, row{false, false}}) {
        SCOPED_TRACE(std::string("beta ") + (r.beta ? "on" : "off") + ", optimize " + (r.optimize ? "on" : "off"));
        sc.answer_dialog(true, {{preferences_item::use_beta_functions, r.beta},
                                {preferences_item::optimize_calculation, r.optimize}});
        plugin->show_preferences();
        EXPECT_EQ(use_beta_functions, r.beta);
        EXPECT_EQ(optimize_calculation, r.optimize);

        // The library is loaded anew: both off until start_up restores them.
        use_beta_functions = optimize_calculation = false;
        plugin->start_up();
        EXPECT_EQ(use_beta_functions, r.beta);
        EXPECT_EQ(optimize_calculation, r.optimize);
    }
}

TEST_F(Preferences, TickedBetaMovesChildrenWhileDragging) {
    sim_shape& p = sc.add_joint("P", 10);
    sim_shape& c = sc.add_joint("C", 20);
    link(p, c, 0);
    set_formula(c, "A*3");
    sc.answer_dialog(true, {{preferences_item::use_beta_functions, true}});
    plugin->show_preferences();

    p.joint->value = 2;
    plugin->drag(p);
    EXPECT_EQ(c.joint->value, 6);
}

TEST_F(Preferences, CancelKeepsTheFlags) {
    optimize_calculation = true;
    sc.answer_dialog(false,
                     {{preferences_item::use_beta_functions, true}, {preferences_item::optimize_calculation, false}});
    plugin->show_preferences();
    EXPECT_FALSE(use_beta_functions);
    EXPECT_TRUE(optimize_calculation);
}

TEST_F(Preferences, DialogInBothLanguages) {
    for (bool japanese : {false, true}) {
        SCOPED_TRACE(japanese ? "Japanese" : "English");
        sc.japanese = japanese;
        sc.answer_dialog(false);
        plugin->show_preferences();
        const sim::shown_dialog& d = sc.dialogs.back();
        EXPECT_EQ(d.id, preferences_dialog);
        EXPECT_EQ(d.title, "Tendrel ver.2.1.1");
        EXPECT_TRUE(d.ran);
        ASSERT_EQ(d.items.size(), 2u);
        EXPECT_EQ(d.items[preferences_item::use_beta_functions].kind, item_check_box);
        EXPECT_EQ(d.items[preferences_item::optimize_calculation].kind, item_check_box);
        EXPECT_EQ(d.items[preferences_item::use_beta_functions].label,
                  japanese ? "ベータ機能を使用する" : "Use beta functions");
        EXPECT_EQ(d.items[preferences_item::optimize_calculation].label,
                  japanese ? "演算最適化" : "Optimize calculation");
        // The boxes show what the host keeps: the plug-in sets nothing.
        EXPECT_FALSE(d.items[preferences_item::use_beta_functions].set_value.has_value());
        EXPECT_FALSE(d.items[preferences_item::optimize_calculation].set_value.has_value());
    }
}

TEST_F(Preferences, StartUpRetagsTheParentsItReaches) {
    // Tags written by an old version carry owner 0.
    auto old_tag = [](sim_shape& s, std::vector<uint8_t> bytes) { s.put_stream(parent_tag_id, std::move(bytes), 0); };
    sim_shape& top = sc.add_joint("top", 10);
    old_tag(top, encode_link_id(10));
    sim_shape& nested = sc.add_joint("nested", 11, 2, &top);
    old_tag(nested, encode_link_id(11));
    sim_shape& deeper = sc.add_joint("deeper", 12, 5, &nested);
    old_tag(deeper, encode_link_id(-12345));
    sim_shape& short_tag = sc.add_joint("short", 13);
    old_tag(short_tag, {1, 2});
    sim_shape& after = sc.add_joint("after", 14);
    old_tag(after, encode_link_id(14));
    sim_shape& child_only = sc.add_joint("child only", 15);
    child_only.put_stream(child_tag_id, encode_link_id(15), 0);

    // Closed to the walk: parts of kind 1 and 100, shapes that are no parts,
    // and everything below them.
    std::vector<sim_shape*> closed;
    for (auto [type, kind] : {std::pair{2, 1}, std::pair{2, 100}, std::pair{5, 0}}) {
        sim_shape& outer = sc.add_shape("outer", 0, type, kind, false);
        if (type == 2) {
            old_tag(outer, encode_link_id(outer.num));
            closed.push_back(&outer);
        }
        sim_shape& inner = sc.add_joint("inner", 0, 2, &outer);
        old_tag(inner, encode_link_id(inner.num));
        closed.push_back(&inner);
    }
    sc.kept_preferences = std::map<int, bool>{{0, false}, {1, true}};

    plugin->start_up();

    for (sim_shape* s : {&top, &nested, &deeper, &after}) {
        SCOPED_TRACE(s->name_utf8());
        EXPECT_EQ(s->stream_owner(parent_tag_id), tag_owner);
        EXPECT_EQ(s->stream_bytes(parent_tag_id)->size(), 4u);
    }
    EXPECT_EQ(*tag_of(deeper, parent_tag_id), -12345);
    EXPECT_EQ(*tag_of(top, parent_tag_id), 10);
    EXPECT_EQ(short_tag.stream_owner(parent_tag_id), 0);
    EXPECT_EQ(*short_tag.stream_bytes(parent_tag_id), (std::vector<uint8_t>{1, 2}));
    EXPECT_EQ(child_only.stream_owner(child_tag_id), 0);
    EXPECT_FALSE(child_only.has_stream(parent_tag_id));
    for (sim_shape* s : closed) EXPECT_EQ(s->stream_owner(parent_tag_id), 0) << s->name_utf8() << " " << s->num;
    // A damaged tag does not cost the preferences.
    EXPECT_TRUE(optimize_calculation);
    EXPECT_TRUE(sc.messages().empty());

    // Found by its tag as before.
    int32_t key = 11;
    EXPECT_EQ(sc.find_shape_by_stream(parent_tag_id, 4, &key), &nested);
}

// A host that fails for a while during the re-tag never costs a parent its
// tag: the id goes back in, or the tag stays as the host has it.
TEST_F(Preferences, StartUpNeverDeletesATag) {
    auto setup = [](scene& sc) {
        sim_shape& top = sc.add_joint("top", 10);
        top.put_stream(parent_tag_id, encode_link_id(10), 0);
        sim_shape& nested = sc.add_joint("nested", 11, 2, &top);
        nested.put_stream(parent_tag_id, encode_link_id(11), 0);
    };
    // Failing calls in a row: 1, 2, or every call from the first on.
    for (long stretch : {1L, 2L, 1000000L}) {
        for (long n = 1;; ++n) {
            SCOPED_TRACE("from host call " + std::to_string(n) + ", " + std::to_string(stretch) + " failing");
            scene sc;
            setup(sc);
            sc.host_calls = 0;
            sc.fail_at = n;
            sc.fail_until = n + stretch - 1;
            try {
                ref<dialog> held;
                tendrel::start_up(sc, held);
            } catch (...) {
                // taking the dialog failed: the component's own catch-all
            }
            for (int32_t number : {10, 11}) {
                const sim_shape& j = *sc.by_number(number);
                ASSERT_TRUE(j.has_stream(parent_tag_id)) << j.name_utf8();
                if (stretch <= 2) {
                    EXPECT_EQ(*tag_of(j, parent_tag_id), number) << j.name_utf8();
                    EXPECT_EQ(j.stream_bytes(parent_tag_id)->size(), 4u);
                }
            }
            expect_clean(sc);
            if (!sc.injected) break;
        }
    }
}

// The walk and the re-tag ask the host in this order: a shape is
// visited (children first, then its own tag) before its next sibling is
// asked for, and the old tag is still open when the new one is created.
TEST_F(Preferences, StartUpAsksTheHostInOrder) {
    sim_shape& a = sc.add_joint("a", 10);
    a.put_stream(parent_tag_id, encode_link_id(10), 0);
    sc.add_joint("b", 11, 2, &a);
    sc.add_joint("c", 12);
    std::vector<std::string> calls;
    std::vector<long> held_at_create;
    sc.on_call = [&](long, const char* what) {
        calls.push_back(what);
        if (calls.back() == "shape::create_stream") held_at_create.push_back(sc.outstanding_references());
    };
    ref<dialog> held;
    tendrel::start_up(sc, held);
    held.reset();
    sc.on_call = nullptr;

    calls.erase(std::find(calls.begin(), calls.end(), "host::create_dialog"), calls.end());
    const std::vector<std::string> visit = {"shape::type", "shape::part", "part::kind", "shape::first_child",
                                            "shape::children_end"};
    std::vector<std::string> expected = {"host::root_shape", "shape::first_child", "shape::children_end"};
    auto add = [&expected](const std::vector<std::string>& more) {
        expected.insert(expected.end(), more.begin(), more.end());
    };
    add(visit);                                        // a
    add(visit);                                        // b, no children
    add({"shape::type", "shape::open_stream"});        // b has no tag
    add({"shape::next_sibling"});                      // after b
    add({"shape::type", "shape::open_stream", "stream::seek", "stream::read_int32", "shape::create_stream",
         "stream::write_int32"});                      // a re-tagged
    add({"shape::next_sibling"});                      // after a
    add(visit);                                        // c
    add({"shape::type", "shape::open_stream"});
    add({"shape::next_sibling"});
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(held_at_create, std::vector<long>{1});  // a's old tag
    EXPECT_EQ(a.stream_owner(parent_tag_id), tag_owner);
}

TEST_F(Preferences, HostFailuresNeverReachTheHost) {
    for_each_host_failure(
        [](scene& sc) {
            sim_shape& top = sc.add_joint("top", 10);
            top.put_stream(parent_tag_id, encode_link_id(10), 0);
            sim_shape& nested = sc.add_joint("nested", 11, 2, &top);
            nested.put_stream(parent_tag_id, encode_link_id(11), 0);
            sc.kept_preferences = std::map<int, bool>{{0, true}, {1, true}};
        },
        [](scene& sc) {
            sim::session s(&::create_interface, sc);
            s.start_up();
            sc.answer_dialog(true);
            s.show_preferences();
            // A failure before the dialog ran leaves its answer; the user
            // would have seen nothing, so take it away.
            if (sc.answers_left() > 0) {
                ref<dialog> unused(sc.create_dialog(0));
                unused->run();
            }
        });
}

} // namespace
} // namespace tendrel::test
