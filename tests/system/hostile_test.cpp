// Hostile inputs through the callbacks, as a damaged or malicious scene
// delivers them: huge formulas and lists, names that look like formats,
// Shift-JIS bytes that look like ASCII, damaged records and states, loops of
// links, and chains and shape trees a hundred thousand deep. Each must end
// with its own answer: a value, a line, a box; never a crash, a hang or a
// leak. (The evaluator's own cases, 100,000 nested "(" among them, are in
// tests/formula/evaluate_test.cpp; the name-mark edits on their own in
// tests/links/marks_test.cpp; the stream readers on their own in
// tests/links/records_test.cpp.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <tuple>
#include <string>
#include <vector>

#include "common/settings.h"
#include "common/version.h"
#include "dialogs/child_dialog.h"
#include "tests/support/fixture.h"
#include "tests/support/invariants.h"

namespace tendrel::test {
namespace {

std::string repeat(const std::string& s, size_t times) {
    std::string out;
    out.reserve(s.size() * times);
    for (size_t i = 0; i < times; ++i) out += s;
    return out;
}

// A fresh scene with the plug-in linked in; the preference flags are the
// library's globals, so every scene starts them false.
struct world {
    scene sc;
    std::optional<sim::session> plugin;
    explicit world() {
        use_beta_functions = false;
        optimize_calculation = false;
        plugin.emplace(&::create_interface, sc);
    }
    ~world() {
        plugin.reset();
        expect_clean(sc);
        use_beta_functions = false;
        optimize_calculation = false;
    }
    sim::session& host() { return *plugin; }
    // What the user saw since `from`, one entry per event.
    lines seen(size_t from = 0) const { return test::seen(sc, from); }
    void set(sim_shape& j, float v) {
        j.joint->value = v;
        host().value_changed({&j});
    }
};


const std::string child_title = "dialog/OK: Tendrel [child] info.";

// --- a formula of one megabyte ---

// Evaluated, shown in the child dialog and written back from it, and copied
// with the child (the copy writes it back byte by byte).
TEST(Hostile, MegabyteFormula) {
    world w;
    sim_shape& p = w.sc.add_joint("P", 1);
    sim_shape& c = w.sc.add_joint("C", 2);
    link(p, c, 0);
    const std::string formula = "A" + repeat("+1", 500000);  // 1,000,001 bytes
    set_formula(c, formula, flag_active);

    w.set(p, 1);
    EXPECT_EQ(c.joint->value, 500001.0f);
    EXPECT_EQ(w.seen(), lines{});

    w.sc.answer_dialog(true);
    w.host().ask_shape(c);
    ASSERT_EQ(w.sc.dialogs.size(), 1u);
    EXPECT_EQ(w.sc.dialogs[0].items.at(15).set_value, std::optional<item_value>(formula));
    EXPECT_EQ(record_of(c)->formula, formula);

    const std::vector<sim_shape*> copies = w.sc.copy({&c});
    w.host().copied(copies);
    EXPECT_EQ(record_of(*copies[0])->formula, formula);
    EXPECT_EQ(w.seen(), lines{child_title});
}

// --- names that look like formats, or are very long, or Shift-JIS ---

struct name_case {
    const char* what;
    std::string name;  // UTF-8
};

std::vector<name_case> hostile_names() {
    std::string formats;
    while (formats.size() < 100000) formats += "%s%n%d%x%p";
    formats.resize(100000);
    return {
        {"format directives", "%s%n%d"},
        {"100,000 characters", formats},
        // Second bytes in code page 932: '\\' (ソ, 表, 能) and 'A' (ア).
        {"Shift-JIS with ASCII second bytes", "ソ表能ア%s"},
    };
}

// Every formatted message that shows a name, and the name-mark edits that
// the callbacks make, keep the name byte for byte.
TEST(Hostile, NamesInEveryMessage) {
    for (const name_case& n : hostile_names()) {
        SCOPED_TRACE(n.what);
        const std::string& name = n.name;
        {
            // The result line and the evaluator's lines name the child.
            world w;
            sim_shape& p = w.sc.add_joint("P", 1);
            sim_shape& c = w.sc.add_joint(name, 2);
            sim_shape& d = w.sc.add_joint(name, 3);
            link(p, c, 0);
            link(p, d, 0);
            set_formula(c, "A", flag_active | flag_show_result);
            set_formula(d, "A/0", flag_active);
            w.set(p, 1);
            EXPECT_EQ(w.seen(), (lines{"line: " + name + "[child] 2 : f= 1.000000",
                                       "line: Division by 0 in calculation of Tendrel.",
                                       "line: " + name + "[child] 3", "line: "}));
        }
        {
            // Becoming a child, the pick report, the box of a parent that
            // lost its last child, and the marks added and stripped on the way.
            world w;
            sim_shape& p = w.sc.add_joint(name, 1);
            sim_shape& j = w.sc.add_joint(name, 2);
            w.sc.answer_question(true);
            w.sc.answer_dialog(true, {{child_item::slot(0), slot_choice::pick}});
            w.sc.answer_question(true);
            w.host().ask_shape(j);
            const size_t picked = w.sc.events.size();
            w.host().select({&p});
            // Reported once linked: the name shows its new mark.
            const std::string report = " [parent] A = \"" + name + "[parent] 2\"";
            EXPECT_EQ(w.seen(picked), (lines{"line: ", "line: " + report, "box: " + report}));
            EXPECT_EQ(p.name_utf8(), name + "[parent] 2");
            EXPECT_EQ(j.name_utf8(), name + "[child] 2");

            const size_t abandoned = w.sc.events.size();
            w.sc.answer_dialog(true, {{child_item::abandon, abandon_choice::remove}});
            w.sc.answer_question(true);
            w.host().ask_shape(j);
            const lines seen = w.seen(abandoned);
            ASSERT_FALSE(seen.empty());
            // Told once the id has left the name, before the mark goes.
            EXPECT_EQ(seen.back(), "box: \"" + name +
                                       "[parent]\" lost every [child]. It returns to a nomal joint without "
                                       "property of [parent].");
            EXPECT_EQ(p.name_utf8(), name);
            EXPECT_EQ(j.name_utf8(), name);
        }
        {
            // A lost child id in the name: the diagnostic lines, the question,
            // the cut, and the selector built from the children's names.
            world w;
            sim_shape& p = w.sc.add_joint(name, 1);
            sim_shape& c = w.sc.add_joint(name, 2);
            link(p, c, 0);
            put_child_list(p, {2, 77});
            p.label = sim::to_cp932(name + "[parent] 2 77");
            w.sc.answer_question(true);
            w.sc.answer_dialog(false);
            w.sc.answer_question(false);
            w.host().ask_shape(p);
            const std::string full = name + "[parent] 2 77";
            EXPECT_EQ(w.seen(), (lines{"line: " + full, "line: ", "line: [parent] 2 77", "line:  77",
                                       "ask/OK: ID=77's [child] is already lost. Delete this ID from the name of \"" +
                                           full + "\"?",
                                       "dialog/Cancel: Tendrel [parent] info.",
                                       "ask/Cancel: This joint is not linked as [child] yet. Regist this as a "
                                       "[child] ?"}));
            EXPECT_EQ(p.name_utf8(), name + "[parent] 2");
            ASSERT_EQ(w.sc.dialogs.size(), 1u);
            EXPECT_EQ(w.sc.dialogs[0].items.at(2).label, "Select [child]/none/" + name + "[child] 2");
        }
        {
            // The version message names the plug-in; any name fits.
            world w;
            w.sc.host_version = 100;
            EXPECT_FALSE(check_host_version(w.sc, 32537, sim::to_cp932(name).c_str()));
            EXPECT_EQ(w.seen(), lines{"box: " + name + " cannot work correctly on this version of Shade."});
        }
        {
            // A copied child renews its mark; its parent gains the new id.
            world w;
            sim_shape& p = w.sc.add_joint(name, 1);
            sim_shape& c = w.sc.add_joint(name, 2);
            link(p, c, 0);
            const std::vector<sim_shape*> copies = w.sc.copy({&c});
            w.host().copied(copies);
            const std::string id = std::to_string(copies[0]->num);
            EXPECT_EQ(copies[0]->name_utf8(), name + "[child] " + id);
            EXPECT_EQ(p.name_utf8(), name + "[parent] 2 " + id);
            EXPECT_EQ(w.seen(), lines{});
        }
    }
}

// --- Shift-JIS bytes in formulas ---

// The evaluator reads bytes: a second byte equal to a letter is that letter,
// a backslash means nothing. The bytes go through the dialog unchanged.
TEST(Hostile, ShiftJisInFormulas) {
    const struct {
        const char* formula;  // UTF-8
        float expected;       // with A = 5
    } cases[] = {
        {"ア*2", 10},      // 0x83 0x41: 'A'
        {"2*表3", 6},      // 0x95 0x5C: '\\'
        {"ソ1+ソ1", 2},    // 0x83 0x5C
        {"アア", 5},       // two parent letters, the second ends the value
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.formula);
        world w;
        sim_shape& p = w.sc.add_joint("P", 1);
        sim_shape& j = w.sc.add_joint("J", 2);
        link(p, j, 0);
        const std::string bytes = sim::to_cp932(c.formula);
        set_formula(j, bytes, flag_active);
        w.set(p, 5);
        EXPECT_EQ(j.joint->value, c.expected);

        w.sc.answer_dialog(true);
        w.host().ask_shape(j);
        EXPECT_EQ(record_of(j)->formula, bytes);
        EXPECT_EQ(w.seen(), lines{child_title});
    }
}

// --- a child list of one megabyte ---

TEST(Hostile, MegabyteChildList) {
    world w;
    sim_shape& p = w.sc.add_joint("P", 1);
    sim_shape& c = w.sc.add_joint("C", 2);
    sim_shape& d = w.sc.add_joint("D", 3);
    link(p, c, 0);
    link(p, d, 0);
    // 262,144 ids: the two children at the ends, nobody's ids between.
    std::vector<int32_t> ids{2};
    for (int32_t i = 0; i < 262142; ++i) ids.push_back(1000000 + i);
    ids.push_back(3);
    put_child_list(p, ids);
    ASSERT_EQ(p.stream_bytes(child_list_id)->size(), 1u << 20);

    w.set(p, 5);
    EXPECT_EQ(c.joint->value, 5);
    EXPECT_EQ(d.joint->value, 5);

    // Unlinking C rewrites the list without it; P keeps its other children.
    w.sc.answer_dialog(true, {{child_item::slot(0), slot_choice::remove}});
    w.host().ask_shape(c);
    std::vector<int32_t> kept(ids.begin() + 1, ids.end());
    EXPECT_EQ(child_list_of(p), kept);
    EXPECT_EQ(p.name_utf8(), "P[parent] 3");

    // A copy of P alone takes over no child and ends its role.
    const std::vector<sim_shape*> copies = w.sc.copy({&p});
    w.host().copied(copies);
    EXPECT_FALSE(copies[0]->has_stream(child_list_id));

    // A list of a megabyte of lost children: one box, and the role ends.
    sim_shape& q = w.sc.add_joint("Q", 50);
    put_parent_tag(q, 50);
    put_child_list(q, std::vector<int32_t>(262144, 99));
    q.label = "Q[parent] 99";
    const size_t from = w.sc.events.size();
    w.sc.answer_question(false);
    w.host().ask_shape(q);
    EXPECT_EQ(w.seen(from), (lines{"box: Every child has lost. This joint is no longer a [parent].",
                                   "ask/Cancel: This joint is not linked as [child] yet. Regist this as a [child] ?"}));
    EXPECT_FALSE(q.has_stream(child_list_id));
    EXPECT_EQ(q.name_utf8(), "Q");
}

// --- child records whose length field lies ---

// Each fails like a stream that ends early: the operation that reads it
// prints its line and the record stays as it was. Reading it takes a few
// calls, not one per byte the field claims.
TEST(Hostile, ChildRecordLengths) {
    const record r{flag_active, {1, 0, 0, 0, 0}, "A"};
    const struct {
        const char* what;
        std::vector<uint8_t> record;
    } cases[] = {
        {"negative", record_claiming({flag_active, r.parents, ""}, -1)},
        {"most negative", record_claiming(r, INT32_MIN)},
        {"huge", record_claiming(r, 0x7fffffff)},
        {"past the end", record_claiming({flag_active, r.parents, "A+1"}, 100)},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        // P -> C (damaged) -> G.
        auto family = [&](scene& sc) {
            sc.frames = 2;
            sim_shape& p = sc.add_joint("P", 1);
            sim_shape& c = sc.add_joint("C", 2);
            sim_shape& g = sc.add_joint("G", 3);
            link(p, c, 0);
            link(c, g, 0);
            c.put_stream(child_record_id, k.record);
            return std::make_tuple(&p, &c, &g);
        };
        {
            world w;
            auto [p, c, g] = family(w.sc);
            const long before = w.sc.host_calls;
            w.set(*p, 4);
            EXPECT_LT(w.sc.host_calls - before, 100);
            EXPECT_EQ(w.seen(), lines{"line: Error occurred in calc_joint_value() of Tendrel."});
            EXPECT_EQ(*c->stream_bytes(child_record_id), k.record);
        }
        {
            // C is G's parent too: its parent dialog comes first.
            world w;
            auto [p, c, g] = family(w.sc);
            w.sc.answer_dialog(false);
            w.host().ask_shape(*c);
            EXPECT_EQ(w.seen(), (lines{"dialog/Cancel: Tendrel [parent] info.",
                                       "line: Error occurred in show_child_dialog() of Tendrel."}));
            EXPECT_EQ(*c->stream_bytes(child_record_id), k.record);
        }
        {
            // Bake walks through it: its line at every frame and once more
            // at the time put back, G baked.
            world w;
            auto [p, c, g] = family(w.sc);
            w.sc.answer_dialog(true, {{child_item::abandon, abandon_choice::bake_all_frames}});
            w.sc.answer_question(true);
            w.host().ask_shape(*g);
            const std::string line = "line: Error occurred in calc_joint_value() of Tendrel.";
            const lines seen = w.seen();
            EXPECT_EQ(std::count(seen.begin(), seen.end(), line), 3);
            EXPECT_EQ(g->joint->keys.size(), 2u);
            EXPECT_FALSE(g->has_stream(child_record_id));
        }
        {
            // A copy of C, G's parent, walks the records of the copies.
            world w;
            auto [p, c, g] = family(w.sc);
            w.host().copied(w.sc.copy({c}));
            EXPECT_EQ(w.seen(), lines{"line: Error occurred in regist_copied_parent() of Tendrel."});
            EXPECT_EQ(*c->stream_bytes(child_record_id), k.record);
        }
    }
}

// --- parent states of 0, 3 and 5 bytes ---

// Without its float the state fails the operation that reads it; a state
// that ends after its float reads the option word as calc_while_dragging
// and is written whole when it is next written.
TEST(Hostile, ParentStateSizes) {
    const struct {
        const char* what;
        std::vector<uint8_t> state;
        bool readable;
    } cases[] = {
        {"0 bytes", {}, false},
        {"3 bytes", {0, 0, 0x40}, false},
        {"5 bytes", joined(float_bytes(2.0f), {0x7f}), true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        auto family = [&](scene& sc) {
            sim_shape& p = sc.add_joint("P", 1);
            sim_shape& c = sc.add_joint("C", 2);
            link(p, c, 0);
            p.put_stream(parent_state_id, k.state);
            return std::make_pair(&p, &c);
        };
        {
            world w;
            auto [p, c] = family(w.sc);
            w.set(*p, 7);
            if (k.readable) {
                EXPECT_EQ(w.seen(), lines{});
                EXPECT_EQ(c->joint->value, 7);
                EXPECT_EQ(parent_state_of(*p), std::make_pair(7.0f, calc_while_dragging));
                EXPECT_EQ(p->stream_bytes(parent_state_id)->size(), 8u);
            } else {
                EXPECT_EQ(w.seen(), lines{"line: Error occurred in current_joint_value_changed() of Tendrel !"});
                EXPECT_EQ(c->joint->value, 0);
                EXPECT_EQ(*p->stream_bytes(parent_state_id), k.state);
            }
        }
        {
            world w;
            auto [p, c] = family(w.sc);
            if (k.readable) w.sc.answer_dialog(true);
            w.host().ask_shape(*p);
            if (k.readable) {
                EXPECT_EQ(w.seen(), lines{"dialog/OK: Tendrel [parent] info."});
                ASSERT_EQ(w.sc.dialogs.size(), 1u);
                EXPECT_EQ(w.sc.dialogs[0].items.at(0).set_value, std::optional<item_value>(true));
                EXPECT_EQ(parent_state_of(*p), std::make_pair(2.0f, calc_while_dragging));
                EXPECT_EQ(p->stream_bytes(parent_state_id)->size(), 8u);
            } else {
                EXPECT_EQ(w.seen(), lines{"line: Error occurred in show_parent_dialog() of Tendrel."});
            }
        }
        {
            world w;
            auto [p, c] = family(w.sc);
            use_beta_functions = true;
            p->joint->value = 3;
            w.host().drag(*p);
            if (k.readable) {
                EXPECT_EQ(w.seen(), lines{});
                EXPECT_EQ(c->joint->value, 3);
            } else {
                EXPECT_EQ(w.seen(), lines{"line: Error occurred in make_wireframe() of Tendrel !"});
            }
        }
    }
}

// --- loops of links ---

// J1 -> J2 -> ... -> Jn -> J1, each "A+1". Every walk ends.
TEST(Hostile, LinkCycles) {
    for (int n : {1, 2, 50}) {
        SCOPED_TRACE("cycle of " + std::to_string(n));
        auto cycle = [n](scene& sc) {
            std::vector<sim_shape*> j;
            for (int i = 1; i <= n; ++i) j.push_back(&sc.add_joint("J" + std::to_string(i), i));
            for (int i = 0; i < n; ++i) link(*j[size_t(i)], *j[size_t((i + 1) % n)], 0);
            for (sim_shape* s : j) set_formula(*s, "A+1", flag_active);
            return j;
        };
        {
            // Propagation: every joint once, the moved one not again.
            world w;
            auto j = cycle(w.sc);
            w.set(*j[0], 10);
            for (int i = 0; i < n; ++i) EXPECT_EQ(j[size_t(i)]->joint->value, i == 0 ? 10 : 10 + i) << i;
            EXPECT_EQ(w.seen(), lines{});
        }
        {
            // Bake of J1 walks the loop once per frame, then J1 leaves it.
            world w;
            w.sc.frames = 3;
            auto j = cycle(w.sc);
            w.sc.answer_dialog(false);
            w.sc.answer_dialog(true, {{child_item::abandon, abandon_choice::bake_all_frames}});
            w.sc.answer_question(true);
            w.host().ask_shape(*j[0]);
            EXPECT_EQ(j[0]->joint->keys.size(), 3u);
            EXPECT_FALSE(j[0]->has_stream(child_record_id));
            const lines seen = w.seen();
            ASSERT_FALSE(seen.empty());
            EXPECT_EQ(seen.back().rfind("box: \"J" + std::to_string(n) + "[", 0), 0u) << seen.back();
            EXPECT_LINKS_CONSISTENT(w.sc);
        }
        {
            // The loop check walks the loop: a joint outside may take J1 as
            // its parent, J1 may not then take that joint.
            world w;
            auto j = cycle(w.sc);
            sim_shape& x = w.sc.add_joint("X", 100);
            w.sc.answer_question(true);
            w.sc.answer_dialog(true, {{child_item::slot(0), slot_choice::pick}});
            w.sc.answer_question(true);
            w.host().ask_shape(x);
            w.host().select({j[0]});
            EXPECT_EQ(record_of(x)->parents[0], 1);

            w.sc.answer_dialog(false);
            w.sc.answer_dialog(true, {{child_item::slot(1), slot_choice::pick}});
            w.sc.answer_question(true);
            w.host().ask_shape(*j[0]);
            const size_t from = w.sc.events.size();
            w.sc.answer_question(false);
            w.host().select({&x});
            EXPECT_EQ(w.seen(from), lines{"ask/Cancel: That joint cannot be registered because it causes "
                                          "endless-loop. Please select again."});
            EXPECT_LINKS_CONSISTENT(w.sc);
        }
        {
            // Copying the whole loop makes a loop of copies of its own.
            world w;
            auto j = cycle(w.sc);
            const std::vector<sim_shape*> copies = w.sc.copy(j);
            w.host().copied(copies);
            // Only the diagnostic lines of the ids cut from the copies' names.
            for (const std::string& l : w.seen()) EXPECT_EQ(l.find("Error"), std::string::npos) << l;
            EXPECT_LINKS_CONSISTENT(w.sc);
            w.set(*copies[0], 20);
            for (int i = 1; i < n; ++i) EXPECT_EQ(copies[size_t(i)]->joint->value, 20 + i) << i;
            for (int i = 1; i < n; ++i) EXPECT_EQ(j[size_t(i)]->joint->value, 0) << i;
        }
    }
}

// --- a hundred thousand deep ---

constexpr int deep = 100000;

// A chain of links 100,000 long (the joints side by side): Bake walks it
// up to the top, the loop check walks it to find or miss the child.
TEST(Hostile, DeepLinkChain) {
    auto chain = [](scene& sc) {
        std::vector<sim_shape*> j{&sc.add_joint("top", 1)};
        for (int i = 1; i <= deep; ++i) {
            sim_shape& c = sc.add_joint("c", 1 + i);
            put_child_tag(c, c.num);
            put_child_record(c, record{flag_active, {j.back()->num, 0, 0, 0, 0}, "A"});
            put_parent_tag(*j.back(), j.back()->num);
            put_child_list(*j.back(), {c.num});
            j.push_back(&c);
        }
        return j;
    };
    {
        world w;
        w.sc.frames = 1;
        auto j = chain(w.sc);
        j[0]->joint->value = 7;
        w.sc.answer_dialog(true, {{child_item::abandon, abandon_choice::bake_all_frames}});
        w.sc.answer_question(true);
        w.host().ask_shape(*j.back());
        ASSERT_EQ(j.back()->joint->keys.size(), 1u);
        EXPECT_EQ(j.back()->joint->keys[0].value, 7);
        EXPECT_EQ(j[deep / 2]->joint->value, 7);
        EXPECT_FALSE(j.back()->has_stream(child_record_id));
    }
    {
        world w;
        auto j = chain(w.sc);
        // The bottom as a parent of the first child closes a loop ...
        w.sc.answer_dialog(false);
        w.sc.answer_dialog(true, {{child_item::slot(1), slot_choice::pick}});
        w.sc.answer_question(true);
        w.host().ask_shape(*j[1]);
        const size_t from = w.sc.events.size();
        w.sc.answer_question(false);
        w.host().select({j.back()});
        EXPECT_EQ(w.seen(from), lines{"ask/Cancel: That joint cannot be registered because it causes endless-loop. "
                                      "Please select again."});
        // ... and is a fine parent for a joint outside the chain.
        sim_shape& x = w.sc.add_joint("X", 500000);
        w.sc.answer_question(true);
        w.sc.answer_dialog(true, {{child_item::slot(0), slot_choice::pick}});
        w.sc.answer_question(true);
        w.host().ask_shape(x);
        w.host().select({j.back()});
        EXPECT_EQ(record_of(x)->parents[0], j.back()->num);
    }
}

// A shape tree 100,000 deep, each joint inside the one before: start_up
// re-tags every parent tag, a copy of the top re-links the family at its two
// ends, and a pick finds the waiting child at the bottom.
TEST(Hostile, DeepShapeTree) {
    world w;
    std::vector<sim_shape*> j{&w.sc.add_joint("top", 1)};
    for (int i = 1; i <= deep; ++i) j.push_back(&w.sc.add_joint("s", 1 + i, 2, j.back()));
    // Old tags without the component's owner on every joint; the top is the
    // parent of the bottom.
    for (sim_shape* s : j) s->put_stream(parent_tag_id, encode_link_id(s->num), 0);
    link(*j[0], *j.back(), 0);
    j[0]->put_stream(parent_tag_id, encode_link_id(1), 0);

    w.host().start_up();
    EXPECT_EQ(j.back()->stream_owner(parent_tag_id), tag_owner);
    EXPECT_EQ(j[0]->stream_owner(parent_tag_id), tag_owner);

    const std::vector<sim_shape*> copies = w.sc.copy({j[0]});
    w.host().copied(copies);
    sim_shape* bottom = copies[0];
    while (!bottom->children.empty()) bottom = bottom->children.front();
    EXPECT_EQ(record_of(*bottom)->parents[0], copies[0]->num);
    EXPECT_EQ(child_list_of(*copies[0]), std::vector<int32_t>{bottom->num});
    EXPECT_EQ(child_list_of(*j[0]), std::vector<int32_t>{j.back()->num});
    // The old id cut from the copy's name shows its four diagnostic lines.
    EXPECT_EQ(w.seen(), (lines{"line: top[parent] " + std::to_string(j.back()->num), "line: ",
                               "line: [parent] " + std::to_string(j.back()->num),
                               "line:  " + std::to_string(j.back()->num)}));

    const size_t from = w.sc.events.size();
    w.sc.answer_dialog(true, {{child_item::slot(1), slot_choice::pick}});
    w.sc.answer_question(true);
    w.host().ask_shape(*bottom);
    sim_shape& x = w.sc.add_joint("X", 900000);
    w.host().select({&x});
    EXPECT_EQ(record_of(*bottom)->parents[1], 900000);
    EXPECT_EQ(w.seen(from).size(), 5u) << "dialog, prompt, pick report (line, line, box)";
}

} // namespace
} // namespace tendrel::test
