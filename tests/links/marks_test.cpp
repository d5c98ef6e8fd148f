// Name marks: the six edits on a joint's name, and cutting a lost child's id.
#include <string>
#include <vector>

#include "host/ref.h"
#include "host/stream.h"
#include "links/marks.h"
#include "tests/support/fixture.h"

namespace tendrel::test {
namespace {

enum class edit { child_mark, add, remove, strip_parent, strip_child, renew };

const char* edit_name(edit e) {
    switch (e) {
    case edit::child_mark: return "add_child_mark";
    case edit::add: return "add_to_parent_mark";
    case edit::remove: return "remove_from_parent_mark";
    case edit::strip_parent: return "strip_parent_mark";
    case edit::strip_child: return "strip_child_mark";
    case edit::renew: return "renew_child_mark";
    }
    return "?";
}

void apply(edit e, shape& s, int32_t id) {
    switch (e) {
    case edit::child_mark: add_child_mark(s, id); break;
    case edit::add: add_to_parent_mark(s, id); break;
    case edit::remove: remove_from_parent_mark(s, id); break;
    case edit::strip_parent: strip_parent_mark(s); break;
    case edit::strip_child: strip_child_mark(s); break;
    case edit::renew: renew_child_mark(s, id); break;
    }
}

// The pure form of each edit; changed tells whether the name is to be set.
std::string applied(edit e, const std::string& name, int32_t id, bool& changed) {
    changed = true;
    switch (e) {
    case edit::child_mark: return name_with_child_mark(name, id, &changed);
    case edit::add: return name_with_added_child(name, id);
    case edit::remove: return name_without_child(name, id, &changed);
    case edit::strip_parent: return name_without_parent_mark(name, &changed);
    case edit::strip_child: return name_without_child_mark(name, &changed);
    case edit::renew: return name_with_renewed_child_mark(name, id, &changed);
    }
    return name;
}

struct mark_case {
    std::string before;
    edit e;
    int32_t id;
    std::string after;
    bool set;  // set_name is called
};

using Marks = scene_test;

// The examples of the link records, then the cases around them: names the
// user has edited, ids that are prefixes of others, negative ids, names that
// look like format strings, Japanese names.
TEST_F(Marks, EditsOnNames) {
    const std::vector<mark_case> cases = {
        {"Hand", edit::child_mark, 123, "Hand[child] 123", true},
        {"Arm", edit::add, 123, "Arm[parent] 123", true},
        {"Arm[parent] 123", edit::add, 456, "Arm[parent] 123 456", true},
        {"Arm[parent] 123 456", edit::remove, 123, "Arm[parent] 456", true},
        {"Arm[parent] 123 12", edit::remove, 12, "Arm[parent] 123", true},
        {"Arm[parent] 5[child] 9", edit::add, 7, "Arm[parent] 5 7[child] 9", true},
        {"Arm[child] 9[parent] 5", edit::add, 7, "Arm[child] 9[parent] 5 7", true},
        {"Arm[parent] 5 7[child] 9", edit::strip_parent, 0, "Arm[child] 9", true},
        {"Arm[child] 9[parent] 5", edit::strip_parent, 0, "Arm[child] 9", true},
        {"Hand[child] 9[parent] 7", edit::strip_child, 0, "Hand[parent] 7", true},
        {"Hand[child] 9[parent] 7", edit::renew, 31, "Hand[child] 31[parent] 7", true},

        // A child mark is never added twice: the name's first child mark is
        // kept when it shows the id, renewed when it shows another.
        {"Hand[child] 9", edit::child_mark, 9, "Hand[child] 9", false},
        {"Hand[child] 9 left[parent] 3", edit::child_mark, 9, "Hand[child] 9 left[parent] 3", false},
        {"Hand[child] 91", edit::child_mark, 9, "Hand[child] 9", true},
        {"Hand[child] 4[parent] 3", edit::child_mark, 9, "Hand[child] 9[parent] 3", true},
        {"Hand[parent] 3", edit::child_mark, 9, "Hand[parent] 3[child] 9", true},
        {"Hand[parent] 3[child] 9", edit::child_mark, 9, "Hand[parent] 3[child] 9", false},
        // Names without marks: 3, 4, 5 leave them alone; 2 too, as a name
        // without "[parent]" shows no child ids.
        {"Arm", edit::strip_parent, 0, "Arm", false},
        {"Arm", edit::strip_child, 0, "Arm", false},
        {"Arm", edit::renew, 31, "Arm", false},
        {"Arm 12", edit::remove, 12, "Arm 12", false},
        {"Arm[parent] 123", edit::remove, 12, "Arm[parent] 123", false},
        {"Arm[parent] 1234 12 5", edit::remove, 12, "Arm[parent] 1234 5", true},
        {"Arm[parent] 12x 5", edit::remove, 12, "Arm[parent]x 5", true},
        {"Arm[parent] -5 6", edit::remove, -5, "Arm[parent] 6", true},
        {"Arm[parent] 5", edit::remove, -5, "Arm[parent] 5", false},
        // The id is cut only from the parent mark's list: the user's own
        // numbers before it and the child id of a child mark stay.
        {"Leg 7[parent] 77 7", edit::remove, 7, "Leg 7[parent] 77", true},
        {"Leg 7[parent] 5", edit::remove, 7, "Leg 7[parent] 5", false},
        {"Leg 7[parent] 7 8", edit::remove, 7, "Leg 7[parent] 8", true},
        {"Arm[parent] 6[child] 7", edit::remove, 7, "Arm[parent] 6[child] 7", false},
        {"Arm[parent] 6[child] 7 6", edit::remove, 6, "Arm[parent][child] 7 6", true},
        {"Hand[child] 9[parent] 7 9", edit::remove, 9, "Hand[child] 9[parent] 7", true},
        {"Hand 3[child] 3[parent] 5", edit::remove, 3, "Hand 3[child] 3[parent] 5", false},
        {"Arm[parent]", edit::remove, 3, "Arm[parent]", false},
        {"Arm[parent] 7", edit::add, -3, "Arm[parent] 7 -3", true},
        // Only the first mark of each kind counts.
        {"A[parent] 1[parent] 2", edit::strip_parent, 0, "A", true},
        {"A[parent] 1[child] 2[child] 3", edit::strip_parent, 0, "A[child] 2[child] 3", true},
        {"[child] 4", edit::strip_child, 0, "", true},
        {"Hand[child] 9 old text[parent] 7 8", edit::renew, 31, "Hand[child] 31[parent] 7 8", true},
        {"Hand[child]", edit::renew, 31, "Hand[child] 31", true},
        {"Hand[parent] 7[child] 9", edit::renew, 31, "Hand[parent] 7[child] 31", true},
        {"X[child] 1[parent] 2[child] 3", edit::add, 7, "X[child] 1[parent] 2[child] 3 7", true},
        // Names are text, never formats.
        {"%s%n%d", edit::add, 5, "%s%n%d[parent] 5", true},
        {"%s%n%d[parent] 5 %d", edit::remove, 5, "%s%n%d[parent] %d", true},
        {"%s[child] 2%n[parent] 3", edit::strip_child, 0, "%s[parent] 3", true},
        {"%n", edit::child_mark, 8, "%n[child] 8", true},
        // Japanese names pass through as their bytes.
        {"腕[parent] 5", edit::add, 7, "腕[parent] 5 7", true},
        {"ソ表[child] 9[parent] 7", edit::renew, 10, "ソ表[child] 10[parent] 7", true},
    };
    for (const mark_case& c : cases) {
        SCOPED_TRACE("\"" + c.before + "\" " + edit_name(c.e) + " " + std::to_string(c.id));
        bool changed = false;
        EXPECT_EQ(sim::to_utf8(applied(c.e, sim::to_cp932(c.before), c.id, changed)), c.after);
        EXPECT_EQ(changed, c.set);

        sim_shape& j = sc.add_joint(c.before, 0);
        const long calls = sc.host_calls;
        apply(c.e, j, c.id);
        EXPECT_EQ(j.name_utf8(), c.after);
        // name, then set_name only where the edit sets it.
        EXPECT_EQ(sc.host_calls - calls, c.set ? 2 : 1);
    }
}

// A 100,000-character name full of format directives keeps every byte.
TEST_F(Marks, LongNames) {
    std::string base;
    while (base.size() < 100000) base += "%s%n%d";
    base.resize(100000);
    sim_shape& j = sc.add_joint(base, 4);

    add_to_parent_mark(j, 123);
    add_to_parent_mark(j, 456);
    EXPECT_EQ(j.label, base + "[parent] 123 456");
    add_child_mark(j, 4);
    renew_child_mark(j, 77);
    EXPECT_EQ(j.label, base + "[parent] 123 456[child] 77");
    remove_from_parent_mark(j, 123);
    EXPECT_EQ(j.label, base + "[parent] 456[child] 77");
    strip_parent_mark(j);
    EXPECT_EQ(j.label, base + "[child] 77");
    strip_child_mark(j);
    EXPECT_EQ(j.label, base);
}

struct lost_case {
    std::string name;
    int32_t id;
    bool ask;
    bool answer;                      // when asked
    std::vector<std::string> lines;   // the four diagnostic lines
    bool asked;
    std::string after;
};

// The lost id is cut only from the parent mark's list; the four lines show
// where the marks and the id stand, an empty line for what is missing.
TEST_F(Marks, RemoveLostChildId) {
    const std::vector<lost_case> cases = {
        {"Arm[parent] 15 1", 1, true, true, {"Arm[parent] 15 1", "", "[parent] 15 1", " 1"}, true, "Arm[parent] 15"},
        {"Arm[parent] 15 1", 1, true, false, {"Arm[parent] 15 1", "", "[parent] 15 1", " 1"}, true,
         "Arm[parent] 15 1"},
        {"Arm[parent] 15 1", 15, false, false, {"Arm[parent] 15 1", "", "[parent] 15 1", " 15 1"}, false,
         "Arm[parent] 1"},
        {"Arm[child] 4[parent] 5 6", 6, false, false,
         {"Arm[child] 4[parent] 5 6", "[child] 4[parent] 5 6", "[parent] 5 6", " 6"}, false, "Arm[child] 4[parent] 5"},
        // The id is looked for in the list alone: a number of the user's, or
        // the child id of a child mark, comes first and stays. The fourth
        // line still shows the first whole number of the whole name.
        {"Arm 3[parent] 3", 3, true, true, {"Arm 3[parent] 3", "", "[parent] 3", " 3[parent] 3"}, true,
         "Arm 3[parent]"},
        {"Arm 3[parent] 5", 3, true, true, {"Arm 3[parent] 5", "", "[parent] 5", " 3[parent] 5"}, false,
         "Arm 3[parent] 5"},
        {"Leg 12[parent] 123 12 1234", 12, false, false,
         {"Leg 12[parent] 123 12 1234", "", "[parent] 123 12 1234", " 12[parent] 123 12 1234"}, false,
         "Leg 12[parent] 123 1234"},
        {"Arm[parent] 5[child] 7", 7, true, true, {"Arm[parent] 5[child] 7", "[child] 7", "[parent] 5[child] 7", " 7"},
         false, "Arm[parent] 5[child] 7"},
        {"Hand[child] 9[parent] 7 9", 9, true, true,
         {"Hand[child] 9[parent] 7 9", "[child] 9[parent] 7 9", "[parent] 7 9", " 9[parent] 7 9"}, true,
         "Hand[child] 9[parent] 7"},
        // A name whose parent mark the user removed holds no list.
        {"Arm 5", 5, true, true, {"Arm 5", "", "", " 5"}, false, "Arm 5"},
        {"Arm[parent] 56", 5, true, true, {"Arm[parent] 56", "", "[parent] 56", ""}, false, "Arm[parent] 56"},
        {"%s%n[parent] 8", 8, true, true, {"%s%n[parent] 8", "", "[parent] 8", " 8"}, true, "%s%n[parent]"},
    };
    for (const lost_case& c : cases) {
        SCOPED_TRACE("\"" + c.name + "\" id " + std::to_string(c.id) + (c.ask ? " asking" : ""));
        sim_shape& j = sc.add_joint(c.name, 0);
        const size_t before = sc.events.size();
        if (c.asked) sc.answer_question(c.answer);
        remove_lost_child_id(sc, j, c.id, c.ask);
        EXPECT_EQ(j.name_utf8(), c.after);
        std::vector<std::string> lines, questions;
        for (size_t i = before; i < sc.events.size(); ++i) {
            const sim::event& e = sc.events[i];
            (e.kind == sim::event::message ? lines : questions).push_back(e.text);
        }
        EXPECT_EQ(lines, c.lines);
        std::vector<std::string> expected_questions;
        if (c.asked)
            expected_questions.push_back("ID=" + std::to_string(c.id) +
                                         "'s [child] is already lost. Delete this ID from the name of \"" + c.name +
                                         "\"?");
        EXPECT_EQ(questions, expected_questions);
    }
}

// The question in Japanese, asked through a stream as the parent dialog does.
TEST_F(Marks, RemoveLostChildIdJapaneseThroughStream) {
    sc.japanese = true;
    sim_shape& j = sc.add_joint("腕[parent] 3 4", 2);
    put_child_list(j, {3});
    {
        ref<stream> list(j.open_stream(child_list_id));
        ASSERT_TRUE(list);
        sc.answer_question(true);
        remove_lost_child_id(*list, j, 4, true);
    }
    EXPECT_EQ(j.name_utf8(), "腕[parent] 3");
    ASSERT_FALSE(sc.events.empty());
    EXPECT_EQ(sc.events.back().kind, sim::event::question);
    EXPECT_EQ(sc.events.back().text, "ID=4 の[child]は既に失われています。「腕[parent] 3 4」の名前から、このIDを削除します。");
    EXPECT_EQ(sc.messages().size(), 4u);
}

} // namespace
} // namespace tendrel::test
