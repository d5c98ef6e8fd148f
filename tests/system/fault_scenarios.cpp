/*
 * Turns scenarios into data the fault sweep can replay: a function that builds a scene, and a list
 * of named actions to play on it. An action may have a host half, which changes the scene as the
 * user or host would, and has a callback half, which tells the plug-in; the player runs the host
 * half first. Actions hold shape numbers and look the shapes up when they run, because the same
 * scenario is played again on a freshly built scene for each fault. Scenarios come either from an
 * example scene file, translated step by step, or from the hand-written set at the end, whose
 * scenes and scripted answers have to fit each other.
 */
#include "tests/system/fault_scenarios.h"

#include <memory>
#include <stdexcept>

#include "common/settings.h"
#include "dialogs/child_dialog.h"
#include "dialogs/parent_dialog.h"
#include "plugin/preferences.h"
#include "tools/run/run_scene.h"

namespace tendrel::test::faults {

// Throws on an unknown number, so a mistyped number in a scenario stops with a message that names
// it instead of dereferencing null.
sim_shape& shape_no(scene& sc, int32_t n) {
    sim_shape* s = sc.by_number(n);
    if (!s) throw std::runtime_error("no shape numbered " + std::to_string(n));
    return *s;
}

// Queues the answers in the order given, which has to be the order in which the callback asks.
// Questions and dialogs go in through different calls, so each answer's kind decides where it
// goes.
void script(scene& sc, const std::vector<sim::answer>& answers) {
    for (const sim::answer& a : answers) {
        if (a.kind == sim::answer::question)
            sc.answer_question(a.ok);
        else
            sc.answer_dialog(a.ok, a.items);
    }
}

// These three only build answers; nothing reaches the scene until script() runs inside an action.
// That lets a scenario list its answers before any scene exists.
sim::answer ask(bool ok) { return sim::answer{sim::answer::question, ok, {}}; }
sim::answer dialog_ok(std::map<int, item_value> items) { return sim::answer{sim::answer::dialog, true, items}; }
sim::answer dialog_cancel() { return sim::answer{sim::answer::dialog, false, {}}; }

// Runs f as the host's own work, outside the numbering of faults. The call counter, the failing
// call and the hook are put aside and restored afterwards: with 12 calls counted and the fault set
// at 15, f may make several calls and the plug-in's next one is still the 13th. Without this the
// fault would strike in f, or at another call than the clean run's log names.
void as_host(scene& sc, const std::function<void()>& f) {
    const long calls = sc.host_calls, fail = sc.fail_at;
    // A moved-from std::function has no specified content, so the hook is also cleared explicitly
    // on the next line.
    auto hook = std::move(sc.on_call);
    sc.on_call = nullptr;
    sc.fail_at = 0;
    f();
    sc.host_calls = calls;
    sc.fail_at = fail;
    sc.on_call = std::move(hook);
}

// The value is written in the host half, before the callback, so the plug-in is notified of a
// change that has already happened. The lambdas capture by value because the action outlives this
// call.
action set_value(int32_t n, float v) {
    return {"set " + std::to_string(n) + " = " + std::to_string(v),
            [=](scene& sc, sim::session& s) { s.value_changed({&shape_no(sc, n)}); }, false,
            [=](scene& sc) { shape_no(sc, n).joint->value = v; }};
}
// Differs from set_value() only in the callback: the same write to the joint, but announced to the
// plug-in as a drag.
action drag(int32_t n, float v) {
    return {"drag " + std::to_string(n) + " to " + std::to_string(v),
            [=](scene& sc, sim::session& s) { s.drag(shape_no(sc, n)); }, false,
            [=](scene& sc) { shape_no(sc, n).joint->value = v; }};
}
// The host half moves the time under as_host(), so calls made by that move take no fault number;
// the callback then reports the time over every joint of the scene.
action frame(float t) {
    return {"time " + std::to_string(t), [=](scene& sc, sim::session& s) { s.sequence_changed(t, sc.all_joints()); },
            false, [=](scene& sc) { as_host(sc, [&] { sc.set_current_time(t); }); }};
}
// The answers are queued in the callback half, right before the plug-in is asked. There is no host
// half, since invoking changes nothing in the scene by itself.
action invoke(int32_t n, std::vector<sim::answer> answers) {
    return {"invoke " + std::to_string(n), [=](scene& sc, sim::session& s) {
                script(sc, answers);
                s.ask_shape(shape_no(sc, n));
            }};
}
// All the numbers go to the plug-in as one selection, in the given order. An empty list is
// allowed: it selects nothing and is labelled 0.
action pick(std::vector<int32_t> ns, std::vector<sim::answer> answers) {
    return {"select " + std::to_string(ns.empty() ? 0 : ns[0]), [=](scene& sc, sim::session& s) {
                script(sc, answers);
                std::vector<sim_shape*> shapes;
                for (int32_t n : ns) shapes.push_back(&shape_no(sc, n));
                s.select(shapes);
            }};
}
// The two halves share one vector: the host half makes the copies and stores them, the callback
// half hands them to the plug-in. A copied action shares the vector too, which is harmless as long
// as the host half runs first, because it replaces the pointers of the scene played before.
action copy(std::vector<int32_t> ns) {
    auto copies = std::make_shared<std::vector<sim_shape*>>();
    return {"copy " + std::to_string(ns.empty() ? 0 : ns[0]), [=](scene&, sim::session& s) { s.copied(*copies); },
            false, [=](scene& sc) {
                std::vector<sim_shape*> shapes;
                for (int32_t n : ns) shapes.push_back(&shape_no(sc, n));
                *copies = sc.copy(shapes);
            }};
}
// The last argument marks the action as silent: the sweep then accepts a failing call that no line
// reports, and for a single failing call it treats a printed failure line as an error.
action start_up() {
    return {"start_up", [](scene&, sim::session& s) { s.start_up(); }, true};
}
// Takes exactly one answer, for the one dialog. Silent for the sweep, like start_up().
action preferences(sim::answer a) {
    return {"preferences", [=](scene& sc, sim::session& s) {
                script(sc, {a});
                s.show_preferences();
            },
            true};
}

// The example scenes, played step by step as `tendrel run` plays them: the
// components start up first, a play step is one time change per frame.
scenario example(const std::filesystem::path& file) {
    const run::scene_description description = run::load_scene(file.string());
    scenario out;
    out.name = file.filename().string();
    // The description is captured by value, since build runs once per fault, long after this
    // function has returned.
    out.build = [description](scene& sc) { run::build_scene(description, sc); };
    out.actions.push_back(start_up());
    for (const run::step_description& step : description.steps) {
        const std::vector<int32_t>& ns = step.numbers;
        switch (step.kind) {
        case run::action::set: out.actions.push_back(set_value(ns[0], step.value)); break;
        case run::action::drag: out.actions.push_back(drag(ns[0], step.value)); break;
        case run::action::time: out.actions.push_back(frame(step.value)); break;
        case run::action::play:
            // Both ends are played and the direction follows from them: 1 to 3 gives 1, 2, 3,
            // while 3 to 1 gives 3, 2, 1. The end test comes after the push, so a step whose first
            // and last are equal still plays its one frame.
            for (int f = step.first;; f += step.last >= step.first ? 1 : -1) {
                out.actions.push_back(frame(static_cast<float>(f)));
                if (f == step.last) break;
            }
            break;
        case run::action::invoke: out.actions.push_back(invoke(ns[0], step.answers)); break;
        case run::action::select: out.actions.push_back(pick(ns, step.answers)); break;
        case run::action::copy: out.actions.push_back(copy(ns)); break;
        case run::action::remove:
            // Deleting, like renaming below, sits in the callback half although no callback is
            // sent, so the oracle sees the change inside the action and not before it.
            out.actions.push_back({"delete", [n = ns[0]](scene& sc, sim::session&) { sc.remove(shape_no(sc, n)); }});
            break;
        case run::action::rename:
            out.actions.push_back({"rename", [n = ns[0], name = step.name](scene& sc, sim::session&) {
                                       // The scene file's name is converted to code page 932, the
                                       // form in which the label is stored.
                                       shape_no(sc, n).label = sim::to_cp932(name);
                                   }});
            break;
        // A preferences step needs an answer: at() throws when the list is empty.
        case run::action::preferences: out.actions.push_back(preferences(step.answers.at(0))); break;
        case run::action::start_up: out.actions.push_back(start_up()); break;
        }
    }
    return out;
}

namespace {
// Sets what the host remembers of both flags, not the flags themselves, which the sweep resets to
// false before each run. The scenarios that use it therefore begin with start_up().
void kept(scene& sc, bool beta, bool optimize) {
    sc.kept_preferences =
        std::map<int, bool>{{preferences_item::use_beta_functions, beta}, {preferences_item::optimize_calculation, optimize}};
}
}  // namespace

// The names are keys. The fault test looks up by name how many runs of a scenario may still fail
// on content, and a name it does not list is allowed none, so renaming a listed scenario turns its
// allowed runs into failures. Shape numbers need to be unique only within one scenario, as each
// builds its own scene.
std::vector<scenario> programmatic() {
    std::vector<scenario> out;

    out.push_back({"start_up and preferences",
                   [](scene& sc) {
                       kept(sc, true, true);
                       sim_shape& a = sc.add_joint("A", 1);
                       sim_shape& b = sc.add_joint("B", 2, 3, &a);
                       // Box is a plain shape between two joints, so C can be reached only by
                       // going down through something that is not a joint.
                       sim_shape& box = sc.add_shape("Box", 3, 2, 1, false, &a);
                       sim_shape& c = sc.add_joint("C", 4, 2, &box);
                       link(a, b, 0);
                       link(b, c, 0);
                       // An old tag without the component's owner.
                       b.put_stream(parent_tag_id, sim::ints_bytes({2}), 0);
                   },
                   {start_up(),
                    preferences(dialog_ok({{preferences_item::use_beta_functions, false},
                                           {preferences_item::optimize_calculation, true}})),
                    preferences(dialog_cancel()), start_up()}});

    // A chain P -> C1 -> C2 with limits, key points, a result line and the
    // update bracket of "Optimize calculation"; Z divides by 0.
    out.push_back({"propagation",
                   [](scene& sc) {
                       kept(sc, false, true);
                       sim_shape& p = sc.add_joint("P", 10);
                       sim_shape& c1 = sc.add_joint("C1", 11);
                       sim_shape& c2 = sc.add_joint("C2", 12, 2, &c1);
                       sim_shape& z = sc.add_joint("Z", 13);
                       link(p, c1, 0);
                       link(c1, c2, 0);
                       link(p, c2, 1);
                       link(p, z, 0);
                       set_formula(z, "A/0", 0x01);  // its report: three lines each time
                       set_formula(c1, "A*2", 0x0f);  // limited both ways, delete keys
                       set_formula(c2, "A*0.5+B-sin(A)", 0x41);  // show result
                       // With "A*2" the moves of P below fall on both sides of this limit: 30
                       // gives 60, 100 gives 200, and -500 gives -1000. The second 100 repeats a
                       // value already set.
                       c1.joint->max = 90;
                       c1.joint->keys = {{0, 0}, {10, 5}, {20, 7}};
                       c2.joint->keys = {{0, 1}};
                       put_parent_state(p, 0, 0x10);
                   },
                   {start_up(), set_value(10, 30), set_value(10, 100), set_value(10, 100), set_value(10, -500)}});

    // Time-driven children and a parent following its key points.
    out.push_back({"sequence",
                   [](scene& sc) {
                       sc.frames = 10;
                       sim_shape& p = sc.add_joint("P", 20);
                       sim_shape& c = sc.add_joint("C", 21);
                       sim_shape& t = sc.add_joint("T", 22);
                       link(p, c, 0);
                       set_formula(c, "A+T+X", 0x07);
                       // T has no parent, so there is no link() to make it a child: its tag, its
                       // record with five empty slots and the mark in its name are written one by
                       // one. The tag's id is the joint's own number.
                       put_child_tag(t, 22);
                       put_child_record(t, record{0x05, {0, 0, 0, 0, 0}, "T*10+rate"});
                       t.label += "[child] 22";
                       // The frames are visited out of order: 5 twice, so the second call brings
                       // no new time, then a jump back to 0, then 1 and 2 in sequence.
                       p.joint->keys = {{0, 0}, {9, 90}};
                   },
                   {frame(5), frame(5), frame(0), frame(1), frame(2)}});

    // Dragging with "Use beta functions": a parent with the drag option and
    // one without.
    out.push_back({"drag",
                   [](scene& sc) {
                       kept(sc, true, false);
                       sim_shape& p = sc.add_joint("P", 30);
                       sim_shape& q = sc.add_joint("Q", 31);
                       sim_shape& c = sc.add_joint("C", 32);
                       link(p, c, 0);
                       link(q, c, 1);
                       set_formula(c, "A+B", 0x47);
                       // The 0x10 is the drag option: P has it and Q does not. The final
                       // set_value() moves Q without a drag, when "A+B" stands for 25 + 6 = 31.
                       put_parent_state(p, 0, 0x10);
                       put_parent_state(q, 0, 0);
                   },
                   {start_up(), drag(30, 20), drag(30, 25), drag(31, 5), set_value(31, 6)}});

    // A plain joint becomes a child and gets its parent by a pick.
    out.push_back({"become a child, pick a parent",
                   [](scene& sc) {
                       sc.add_joint("P", 40);
                       sc.add_joint("J", 41);
                       // Not a joint, and invoked with no answers queued, so the scenario expects
                       // neither a question nor a dialog for it.
                       sc.add_shape("Light", 42, 3, 0, false);
                   },
                   {invoke(42, {}),
                    invoke(41, {ask(true),
                                dialog_ok({{child_item::slot(0), slot_choice::pick},
                                           {child_item::formula, "A*2"},
                                           {child_item::show_result, true}}),
                                ask(true)}),
                    pick({40}), set_value(40, 10)}});

    // Two slots wait; the picks are refused (the child itself, no joint, a
    // loop) before two good ones.
    out.push_back({"picks refused and accepted",
                   [](scene& sc) {
                       sim_shape& c = sc.add_joint("C", 50);
                       sim_shape& l = sc.add_joint("L", 51);
                       sc.add_joint("P", 52);
                       sc.add_joint("Q", 53);
                       sc.add_shape("Group", 54, 2, 1, false);
                       // C already drives L, which is why picking 51 as a parent of C would close
                       // a loop. It also makes C a parent, so the first answer of the invoke
                       // cancels the parent dialog before the child role is accepted. After both
                       // good picks "A+B" stands for 3 and 4, whichever slot each fills.
                       link(c, l, 0);
                   },
                   {invoke(50, {dialog_cancel(), ask(true),
                                dialog_ok({{child_item::slot(0), slot_choice::pick},
                                           {child_item::slot(1), slot_choice::pick},
                                           {child_item::formula, "A+B"}}),
                                ask(true)}),
                    pick({50}, {ask(true)}), pick({54}, {ask(true)}), pick({51}, {ask(true)}), pick({52}, {ask(true)}),
                    pick({53}), set_value(52, 3), set_value(53, 4)}});

    // The child dialog: a lost parent, a slot deleted (its parent loses its
    // last child), limits, key points to delete, a parent made active.
    out.push_back({"child dialog edits",
                   [](scene& sc) {
                       sim_shape& p = sc.add_joint("P", 60);
                       sim_shape& q = sc.add_joint("Q", 61);
                       sim_shape& c = sc.add_joint("C", 62);
                       link(p, c, 0);
                       link(q, c, 1);
                       // A copy of the record link() wrote, so the links have to be made first.
                       // Only the third slot and the formula change; the two good parents stay in
                       // place.
                       record r = *record_of(c);
                       r.parents[2] = 999;  // lost
                       // Uses the lost slot too. The dialog replaces it with "A/2", which needs
                       // the first slot alone: P at 40 then gives 20. The second invoke removes
                       // that slot as well.
                       r.formula = "A+B+C";
                       put_child_record(c, r);
                       c.joint->keys = {{0, 0}, {5, 1}};
                   },
                   {invoke(62, {dialog_ok({{child_item::slot(1), slot_choice::remove},
                                           {child_item::max_limited, true},
                                           {child_item::formula, "A/2"},
                                           {child_item::delete_keys, true},
                                           {child_item::activate, 1}}),
                                ask(true)}),
                    set_value(60, 40), invoke(62, {dialog_ok({{child_item::slot(0), slot_choice::remove}})})}});

    // Abandoning a child: baked on all 53 frames (one progress line), then
    // the role ends and the parent loses its last child.
    out.push_back({"abandon and bake every frame",
                   [](scene& sc) {
                       sc.frames = 53;
                       sim_shape& p = sc.add_joint("P", 70);
                       sim_shape& c = sc.add_joint("C", 71);
                       link(p, c, 0);
                       set_formula(c, "A+1", 0x47);
                       // Keys on the first and the last of the 53 frames, so "A+1" gives 1 at
                       // frame 0 and 53 at frame 52.
                       p.joint->keys = {{0, 0}, {52, 52}};
                   },
                   {invoke(71, {dialog_ok({{child_item::abandon, abandon_choice::bake_all_frames}}), ask(true)})}});

    // Bake on the key frames of a chain whose parent is itself a child.
    out.push_back({"abandon and bake on parent key frames",
                   [](scene& sc) {
                       sc.frames = 6;
                       sim_shape& g = sc.add_joint("G", 80);
                       sim_shape& p = sc.add_joint("P", 81);
                       sim_shape& c = sc.add_joint("C", 82);
                       sim_shape& d = sc.add_joint("D", 83);
                       link(g, p, 0);
                       link(p, c, 0);
                       link(p, d, 0);
                       set_formula(p, "A*2");
                       set_formula(c, "A+1", 0x07);
                       // Only G has key points; P, the direct parent of C, has none. Through "A*2"
                       // and then "A+1" the three keys give C the values 1, 9 and 21 at frames 0,
                       // 2 and 5. D keeps P a parent after C is abandoned, until the second invoke
                       // removes D's role without a bake.
                       g.joint->keys = {{0, 0}, {2, 4}, {5, 10}};
                   },
                   {invoke(82, {dialog_ok({{child_item::abandon, abandon_choice::bake_parent_keys}}), ask(true)}),
                    invoke(83, {dialog_ok({{child_item::abandon, abandon_choice::remove}}), ask(false)})}});

    // The parent dialog: lost children (questions about the name), the drag
    // option and a child made active; then a joint that is parent and child
    // goes on to its child dialog.
    out.push_back({"parent dialog",
                   [](scene& sc) {
                       sim_shape& p = sc.add_joint("P", 90);
                       sim_shape& c = sc.add_joint("C", 91);
                       sim_shape& d = sc.add_joint("D", 92);
                       link(p, c, 0);
                       // Makes C a child of P and a parent of D, so invoking 91 needs two dialog
                       // answers: the first for its parent dialog, the second for its child
                       // dialog.
                       link(c, d, 0);
                       // Replaces the list after link() has made P a parent. No shape has the
                       // numbers 77 and 78, and the label is rewritten to name the same three
                       // children as the list.
                       put_child_list(p, {91, 77, 78});
                       p.label = "P[parent] 91 77 78";
                       // The drag option starts off, so ticking it in the dialog is a real change.
                       put_parent_state(p, 1, 0);
                   },
                   {invoke(90, {ask(true), ask(false),
                                dialog_ok({{parent_item::calc_while_dragging, true}, {parent_item::on_close, 1}})}),
                    invoke(91, {dialog_cancel(), dialog_ok({{child_item::show_result, true}})}), set_value(91, 2)}});

    // Every child of a parent lost: the role ends, and the joint is offered
    // the child role instead.
    out.push_back({"parent dialog, every child lost",
                   [](scene& sc) {
                       sim_shape& p = sc.add_joint("P", 100);
                       // Written by hand because no child exists to link to: neither 5 nor 6 is a
                       // shape of this scene. The single answer declines the child role offered
                       // afterwards.
                       put_parent_tag(p, 100);
                       put_child_list(p, {5, 6});
                       p.label = "P[parent] 5 6";
                   },
                   {invoke(100, {ask(false)})}});

    // Copies: a parent with a child nested below it, a child alone, a
    // parent alone (its copy has no children), then the copies move.
    out.push_back({"copies",
                   [](scene& sc) {
                       // Another test fetches this scenario by the name "copies", adds joints 120
                       // to 122, puts one more copy in front and keeps the first four actions. The
                       // three copies therefore have to stay first in the list, and those numbers
                       // have to stay free here.
                       sim_shape& p = sc.add_joint("P", 110);
                       sim_shape& c = sc.add_joint("C", 111, 2, &p);
                       sim_shape& d = sc.add_joint("D", 112);
                       sim_shape& q = sc.add_joint("Q", 113);
                       sim_shape& e = sc.add_joint("E", 114);
                       link(p, c, 0);
                       link(p, d, 0);
                       // D has two parents, neither of them above it in the tree, so copying D or
                       // Q alone takes just one end of a link. With both parents at 9, "A+B"
                       // stands for 18.
                       link(q, d, 1);
                       link(q, e, 0);
                       set_formula(d, "A+B");
                   },
                   {copy({110}), copy({112}), copy({113}), set_value(110, 9), set_value(113, 9)}});

    // P drives C; the host lists both as entries of one copy.
    out.push_back({"copies of a parent and its child as two entries",
                   [](scene& sc) {
                       // Neither joint lies below the other, so copying one would not bring the
                       // other along; both numbers are listed in a single copy.
                       sim_shape& p = sc.add_joint("P", 10);
                       sim_shape& c = sc.add_joint("C", 20);
                       p.joint->value = 10;
                       link(p, c, 0);
                       set_formula(c, "A*2+Ax+X");
                   },
                   {copy({10, 20}), set_value(10, 3)}});

    // A parent with two children below it: every call of the second child's
    // handling fails in turn, as does every call of the first's.
    out.push_back({"copies of a parent with two children",
                   [](scene& sc) {
                       sim_shape& p = sc.add_joint("P", 130);
                       sim_shape& c = sc.add_joint("C", 131, 2, &p);
                       sim_shape& d = sc.add_joint("D", 132, 2, &p);
                       link(p, c, 0);
                       link(p, d, 0);
                       // Gives the second child a formula of its own, so the two children differ:
                       // P at 4 makes this one 12.
                       set_formula(d, "A*3");
                   },
                   {copy({130}), set_value(130, 4)}});

    // A child copied alone joins the source parent.
    out.push_back({"a child copied alone",
                   [](scene& sc) {
                       sim_shape& p = sc.add_joint("P", 140);
                       sim_shape& q = sc.add_joint("Q", 141);
                       sim_shape& c = sc.add_joint("C", 142);
                       link(p, c, 0);
                       link(q, c, 1);
                       // Needs both slots, and neither P nor Q is copied along. Moving P at the
                       // end concerns the original and the copy alike.
                       set_formula(c, "A+B");
                   },
                   {copy({142}), set_value(140, 5)}});

    // Three levels nested and linked across them, copied from the top.
    out.push_back({"a tree of three levels copied",
                   [](scene& sc) {
                       sim_shape& top = sc.add_joint("Top", 150);
                       sim_shape& mid = sc.add_joint("Mid", 151, 2, &top);
                       sim_shape& low = sc.add_joint("Low", 152, 2, &mid);
                       link(top, mid, 0);
                       link(mid, low, 0);
                       // This link skips a level: Low has Mid in slot A and Top in slot B. All
                       // three links stay inside the copied tree.
                       link(top, low, 1);
                       set_formula(low, "A+B");
                   },
                   {copy({150}), set_value(150, 6)}});

    // The child whose slot waits is deleted before the pick.
    out.push_back({"a delete while picks wait",
                   [](scene& sc) {
                       sc.add_joint("P", 160);
                       sc.add_joint("Q", 161);
                       sim_shape& c = sc.add_joint("C", 162);
                       // Fills slot B only, leaving slot A to wait for the pick. Q had C as its
                       // child, so moving Q at the end also runs a parent whose child has been
                       // deleted.
                       link(*sc.by_number(161), c, 1);
                   },
                   {invoke(162, {dialog_ok({{child_item::slot(0), slot_choice::pick}}), ask(true)}),
                    {"delete 162", [](scene& sc, sim::session&) { sc.remove(shape_no(sc, 162)); }},
                    pick({160}), set_value(161, 2)}});

    // Bake on the key frames of two parents, over a child with key points
    // of its own.
    out.push_back({"abandon and bake on the key frames of two parents",
                   [](scene& sc) {
                       sc.frames = 8;
                       sim_shape& p = sc.add_joint("P", 170);
                       sim_shape& q = sc.add_joint("Q", 171);
                       sim_shape& c = sc.add_joint("C", 172);
                       link(p, c, 0);
                       link(q, c, 1);
                       set_formula(c, "A-B", 0x07);
                       p.joint->keys = {{0, 0}, {3, 6}};
                       q.joint->keys = {{1, 1}, {6, 2}};
                       // The parents' keys lie on frames 0, 1, 3 and 6. Of C's own keys, the one
                       // at 0 falls on one of these frames and the one at 4 on none, so both cases
                       // occur.
                       c.joint->keys = {{0, 0}, {4, 9}};
                   },
                   {invoke(172, {dialog_ok({{child_item::abandon, abandon_choice::bake_parent_keys}}), ask(true)})}});

    return out;
}

}  // namespace tendrel::test::faults
