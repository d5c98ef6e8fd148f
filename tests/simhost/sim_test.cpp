// The simulated host: it must behave like the host where the plug-in relies
// on it, and catch every contract the plug-in can break.
#include <cmath>

#include <gtest/gtest-spi.h>

#include "host/ref.h"
#include "tests/support/fixture.h"

namespace tendrel::test {
namespace {

using sim::parse_hex;

// Exercises the simulated host from stored bytes up to whole plug-in sessions. A scene owns the
// state that the tests share: shapes with their streams, the tag index, the call counter, scripted
// answers, recorded events and dialogs, and the problem list. Text crosses the host interface in
// CP932 and is recorded in UTF-8. Answers have to be scripted before the question or dialog that
// uses them, and references have to be given back before the problems are read, or they show up
// there. The session tests at the end drive plug-in components that throw or miscount on purpose.
class SimStreams : public scene_test {};
class TagIndex : public scene_test {};
class SimTree : public scene_test {};
class HostCalls : public scene_test {};
class SimMessages : public scene_test {};
class SimDialogs : public scene_test {};
class SimMotion : public scene_test {};

// Four bytes in the order write_int32 stores them. Serves as a tag's content, as a list of one
// number and as a stream with one integer to read.
std::vector<uint8_t> le(int32_t v) { return sim::ints_bytes({v}); }

// True when some problem contains `part`.
bool has_problem(const scene& sc, const std::string& part) {
    for (const auto& p : sc.problems())
        if (p.find(part) != std::string::npos) return true;
    return false;
}

// Puts a line break before each problem, so in a failure message the list starts on a line of its
// own. An empty list gives (none) and not nothing.
std::string listed(const scene& sc) {
    std::string out;
    for (const auto& p : sc.problems()) out += "\n  " + p;
    return out.empty() ? " (none)" : out;
}

// The key is taken by value, so its address is good for the length of the call. Its bytes are
// compared as they lie in memory, which agrees with stored integers on a little-endian machine.
shape* find(scene& sc, uint32_t id, int32_t key) { return sc.find_shape_by_stream(id, 4, &key); }

// ---------------------------------------------------------------- streams

TEST_F(SimStreams, WritesAppendLittleEndianAndReadsPastTheEndThrow) {
    auto& j = sc.add_joint("J", 1);
    {
        ref<stream> s(j.create_stream(child_record_id, 0));
        s->write_int32(-5);
        s->write_float(1.5f);
        s->write_char('x');
        s->write_string("ab");
        EXPECT_EQ(s->size(), 11);
        // In order: -5 as FB FF FF FF, 1.5f (0x3FC00000) as 00 00 C0 3F, then x, a and b as single
        // bytes. Nothing pads the fields or marks the end of the string.
        EXPECT_EQ(sim::to_hex(*j.stream_bytes(child_record_id)), "FB FF FF FF 00 00 C0 3F 78 61 62");

        s->seek(0);
        EXPECT_EQ(s->read_int32(), -5);
        EXPECT_EQ(s->read_float(), 1.5f);
        EXPECT_EQ(s->read_char(), 'x');
        // Three bytes left: a failed read leaves the position where it was.
        s->seek(8);
        // Tried with an integer and a float, because each has to check the length before it moves.
        // Had the first one advanced, the read of x below would fail.
        EXPECT_THROW(s->read_int32(), host_failure);
        EXPECT_THROW(s->read_float(), host_failure);
        EXPECT_EQ(s->read_char(), 'x');
        s->skip(1);
        // b sits at offset 10 of 11 bytes, so this read reaches the end and the next one throws.
        EXPECT_EQ(s->read_char(), 'b');
        EXPECT_THROW(s->read_char(), host_failure);
        // Writes append wherever the read position is.
        s->seek(0);
        s->write_char('!');
        EXPECT_EQ(s->size(), 12);
        // The position was 0, yet the new byte is the last one: writing takes no notice of it.
        EXPECT_EQ(j.stream_bytes(child_record_id)->back(), '!');
        s->seek(20);
        EXPECT_THROW(s->read_char(), host_failure);
    }
    {
        ref<stream> empty(j.create_stream(child_list_id, 0));
        EXPECT_EQ(empty->size(), 0);
        // Position 0 of an empty stream is already its end, so even a single byte is too much.
        EXPECT_THROW(empty->read_int32(), host_failure);
        EXPECT_THROW(empty->read_char(), host_failure);
    }
}

TEST_F(SimStreams, OpenCreateDelete) {
    auto& j = sc.add_joint("J", 1);
    // Absence is answered with null and not with a throw, so callers test the pointer.
    EXPECT_EQ(j.open_stream(parent_tag_id), nullptr);
    j.put_stream(parent_tag_id, parse_hex("01 02 03 04 05"), 0);
    {
        ref<stream> s(j.open_stream(parent_tag_id));
        ASSERT_TRUE(s);
        EXPECT_EQ(s->size(), 5);
    }
    {
        // Creating empties an existing stream and records the owner.
        ref<stream> s(j.create_stream(parent_tag_id, tag_owner));
        EXPECT_EQ(s->size(), 0);
        s->write_int32(7);
    }
    EXPECT_EQ(j.stream_ints(parent_tag_id), std::vector<int32_t>{7});
    // put_stream stored owner 0 above, so the value seen here comes from the create.
    EXPECT_EQ(j.stream_owner(parent_tag_id), tag_owner);
    j.delete_stream(parent_tag_id);
    EXPECT_FALSE(j.has_stream(parent_tag_id));
    EXPECT_EQ(j.open_stream(parent_tag_id), nullptr);
    EXPECT_EQ(j.stream_owner(parent_tag_id), 0);
    j.delete_stream(parent_tag_id);  // absent: nothing happens
    // The deletion leaves no empty entry behind.
    EXPECT_TRUE(j.streams().empty());
}

// A handle held across a delete or a re-creation keeps its bytes and cannot
// reach the stream that replaced its own.
TEST_F(SimStreams, StaleHandlesStayHarmless) {
    auto& j = sc.add_joint("J", 1);
    j.put_stream(child_tag_id, le(5), tag_owner);
    ref<stream> old(j.open_stream(child_tag_id));
    j.delete_stream(child_tag_id);
    // The joint has lost the stream, but the open handle keeps the bytes alive.
    EXPECT_EQ(old->read_int32(), 5);
    {
        ref<stream> fresh(j.create_stream(child_tag_id, tag_owner));
        fresh->write_int32(6);
        ref<stream> recreated_under(j.open_stream(child_tag_id));
        ref<stream> again(j.create_stream(child_tag_id, tag_owner));
        again->write_int32(8);
        // Two creates on one id make two separate streams. This handle stays with the first, where
        // fresh wrote the 6, and does not see the 8.
        EXPECT_EQ(recreated_under->read_int32(), 6);
        recreated_under->write_int32(66);
    }
    old->write_int32(99);
    old->write_int32(99);
    EXPECT_EQ(j.stream_ints(child_tag_id), std::vector<int32_t>{8});
    EXPECT_EQ(old->size(), 12);
    // Appending through a handle normally updates the index. One whose stream is detached has to
    // leave it alone.
    EXPECT_EQ(find(sc, child_tag_id, 99), nullptr);
    EXPECT_EQ(find(sc, child_tag_id, 8), &j);
}

// ---------------------------------------------------------------- tag index

TEST_F(TagIndex, FollowsWritesCreatesAndDeletes) {
    auto& j = sc.add_joint("J", 1);
    // k is placed below j so that the removal near the end takes both. The second 2 is its part
    // kind.
    auto& k = sc.add_joint("K", 2, 2, &j);
    EXPECT_EQ(find(sc, child_tag_id, 5), nullptr);
    {
        // Written byte by byte: found once the fourth byte is there.
        ref<stream> s(j.create_stream(child_tag_id, tag_owner));
        for (uint8_t b : le(5)) {
            EXPECT_EQ(find(sc, child_tag_id, 5), nullptr);
            s->write_char(char(b));
        }
        EXPECT_EQ(find(sc, child_tag_id, 5), &j);
        s->write_int32(77);  // bytes after the fourth are no part of the key
        // The stream now holds eight bytes, and the lookup still goes by the first four.
        EXPECT_EQ(find(sc, child_tag_id, 5), &j);
        EXPECT_EQ(find(sc, child_tag_id, 77), nullptr);
    }
    EXPECT_EQ(find(sc, parent_tag_id, 5), nullptr) << "another stream id";
    {
        ref<stream> s(j.create_stream(child_tag_id, tag_owner));
        EXPECT_EQ(find(sc, child_tag_id, 5), nullptr);
        s->write_int32(6);
    }
    EXPECT_EQ(find(sc, child_tag_id, 6), &j);
    j.delete_stream(child_tag_id);
    EXPECT_EQ(find(sc, child_tag_id, 6), nullptr);

    j.put_stream(child_tag_id, le(6));
    // put_stream and remove_stream go another way than create and delete, and the index has to
    // follow them just the same.
    EXPECT_EQ(find(sc, child_tag_id, 6), &j);
    j.remove_stream(child_tag_id);
    EXPECT_EQ(find(sc, child_tag_id, 6), nullptr);

    // Any stream id, and keys of other lengths.
    k.put_stream(0x1234, parse_hex("0A 0B 0C 0D 0E"));
    uint8_t two[] = {0x0A, 0x0B}, five[] = {0x0A, 0x0B, 0x0C, 0x0D, 0x0E}, wrong[] = {0x0A, 0x0C};
    EXPECT_EQ(find(sc, 0x1234, 0x0D0C0B0A), &k);
    EXPECT_EQ(sc.find_shape_by_stream(0x1234, 2, two), &k);
    EXPECT_EQ(sc.find_shape_by_stream(0x1234, 5, five), &k);
    // The first byte agrees and the second does not, so a match on part of the key is not enough.
    EXPECT_EQ(sc.find_shape_by_stream(0x1234, 2, wrong), nullptr);

    // A short stream never matches a 4-byte key.
    k.put_stream(parent_tag_id, parse_hex("05 00 00"));
    // Three bytes are stored and four are asked for. Treating the missing one as zero would
    // wrongly find 5.
    EXPECT_EQ(find(sc, parent_tag_id, 5), nullptr);

    // Removed shapes, and everything below them, are not found.
    k.put_stream(child_tag_id, le(9));
    j.put_stream(child_tag_id, le(8));
    sc.remove(j);
    EXPECT_EQ(find(sc, child_tag_id, 8), nullptr);
    EXPECT_EQ(find(sc, child_tag_id, 9), nullptr);
    // k was found under this id before its parent went, so the removal has to clear streams of any
    // id, not just the tags.
    EXPECT_EQ(find(sc, 0x1234, 0x0D0C0B0A), nullptr);
}

TEST_F(TagIndex, WritesToARemovedShapeStayOutOfTheIndex) {
    auto& j = sc.add_joint("J", 1);
    j.put_stream(parent_tag_id, {});
    // The empty stream has no key yet. The one written later through this handle would be its
    // first, and must not be entered.
    ref<stream> s(j.open_stream(parent_tag_id));
    sc.remove(j);
    s->write_int32(3);
    j.put_stream(child_tag_id, le(3));
    EXPECT_EQ(find(sc, parent_tag_id, 3), nullptr);
    EXPECT_EQ(find(sc, child_tag_id, 3), nullptr);
}

TEST_F(TagIndex, TheOldestOfSeveralMatchesWins) {
    auto& a = sc.add_joint("A", 1);
    auto& b = sc.add_joint("B", 2);
    // Creation order decides, not the order of writing.
    b.put_stream(parent_tag_id, le(5), tag_owner);
    a.put_stream(parent_tag_id, le(5), tag_owner);
    auto copies = sc.copy({&a, &b});
    // Four shapes carry 5 at this point. b was written first, but a was created first and wins.
    EXPECT_EQ(find(sc, parent_tag_id, 5), &a);
    sc.remove(a);
    EXPECT_EQ(find(sc, parent_tag_id, 5), &b);
    b.remove_stream(parent_tag_id);
    EXPECT_EQ(find(sc, parent_tag_id, 5), copies[0]);
    // Overwriting the content with 6 withdraws the first copy as a match for 5 just as removing
    // its stream would, so the second is next.
    copies[0]->put_stream(parent_tag_id, le(6), tag_owner);
    EXPECT_EQ(find(sc, parent_tag_id, 5), copies[1]);
}

TEST_F(TagIndex, FindsEachOfAHundredThousandShapes) {
    std::vector<sim_shape*> shapes;
    for (int i = 1; i <= 100000; ++i) {
        auto& s = sc.add_joint("J", i);
        // Both streams get a key of their own per shape: i * 7 in one and -i in the other. A
        // lookup therefore has a single right answer and the age rule does not come into it.
        s.put_stream(child_tag_id, le(i * 7), tag_owner);
        s.put_stream(parent_tag_id, le(-i), tag_owner);
        shapes.push_back(&s);
    }
    for (int i = 1; i <= 100000; i += 997) {
        EXPECT_EQ(find(sc, child_tag_id, i * 7), shapes[size_t(i - 1)]) << i;
        EXPECT_EQ(find(sc, parent_tag_id, -i), shapes[size_t(i - 1)]) << i;
    }
    EXPECT_EQ(find(sc, child_tag_id, 8), nullptr);
}

// ---------------------------------------------------------------- tree and copies

std::vector<shape*> children_by_host(shape& parent) {
    std::vector<shape*> out;
    shape* end = parent.children_end();
    // next_sibling of the last child gives the marker back, which ends the loop. Asking the marker
    // itself for anything would throw.
    for (shape* c = parent.first_child(); c != end; c = c->next_sibling()) out.push_back(c);
    return out;
}

TEST_F(SimTree, ChildIterationThroughHostOperations) {
    auto& a = sc.add_joint("A", 1);
    // Type 3 with part kind 0 and no joint, so b appears among the shapes but not among the
    // joints.
    auto& b = sc.add_shape("B", 2, 3, 0, false);
    auto& c = sc.add_joint("C", 3);
    auto& a1 = sc.add_joint("A1", 4, 2, &a);
    EXPECT_EQ(children_by_host(*sc.root_shape()), (std::vector<shape*>{&a, &b, &c}));
    EXPECT_EQ(children_by_host(a), (std::vector<shape*>{&a1}));
    EXPECT_TRUE(children_by_host(a1).empty());
    EXPECT_EQ(sc.all_shapes(), (std::vector<sim_shape*>{&a, &a1, &b, &c}));
    EXPECT_EQ(sc.all_joints(), (std::vector<sim_shape*>{&a, &a1, &c}));
    sc.remove(b);
    EXPECT_EQ(children_by_host(*sc.root_shape()), (std::vector<shape*>{&a, &c}));
    EXPECT_EQ(sc.by_number(2), nullptr);
    // Shapes that are not parts answer kind 0.
    EXPECT_EQ(b.type(), 3);
    // Removal took b out of the tree without ending its life, so the reference may still be used
    // here.
    EXPECT_EQ(b.part()->kind(), 0);
    EXPECT_EQ(a.part()->kind(), 2);
}

TEST(SimTreeMarker, OperationsOnChildrenEndAreProblems) {
    scene sc;
    shape* end = sc.root_shape()->children_end();
    EXPECT_THROW(end->number(), host_failure);
    EXPECT_TRUE(has_problem(sc, "children_end")) << listed(sc);
}

TEST_F(SimTree, CopyIsDeepWithNewNumbersAsLastSiblings) {
    auto& arm = sc.add_joint("Arm[parent] 2", 1);
    auto& hand = sc.add_joint("Hand[child] 2", 2, 3, &arm);
    auto& other = sc.add_joint("Other", 10);
    arm.put_stream(parent_tag_id, le(1), tag_owner);
    hand.put_stream(child_record_id, parse_hex("17 00 00 00"), 0);
    hand.joint->value = 12;
    hand.joint->keys = {{0, 1}, {5, 2}};
    hand.global[3] = 4;

    auto tops = sc.copy({&arm});
    // An ASSERT and not an EXPECT, since the next line dereferences the first entry.
    ASSERT_EQ(tops.size(), 1u);
    sim_shape& arm2 = *tops[0];
    EXPECT_EQ(sc.root().children, (std::vector<sim_shape*>{&arm, &other, &arm2}));
    ASSERT_EQ(arm2.children.size(), 1u);
    sim_shape& hand2 = *arm2.children[0];
    EXPECT_EQ(hand2.parent_node, &arm2);
    // Pairs each copy with its original so that the top and the child below it pass the same
    // checks. Names are compared whole, so copying leaves the [parent] and [child] parts as they
    // are.
    for (auto [copy, original] : {std::pair{&arm2, &arm}, std::pair{&hand2, &hand}}) {
        SCOPED_TRACE(original->name_utf8());
        EXPECT_NE(copy, original);
        EXPECT_GT(copy->num, 10) << "a number no shape has had";
        EXPECT_EQ(sc.by_number(copy->num), copy);
        EXPECT_EQ(copy->label, original->label);
        EXPECT_EQ(copy->streams(), original->streams());
        EXPECT_EQ(copy->part_kind, original->part_kind);
        // Owners are asked for one by one, because comparing streams() covers the content but need
        // not cover them.
        for (auto& [id, bytes] : original->streams()) EXPECT_EQ(copy->stream_owner(id), original->stream_owner(id));
    }
    EXPECT_NE(arm2.num, hand2.num);
    // Value, key points and matrix were set to something other than a new joint's, so a copy that
    // merely started afresh would be noticed.
    EXPECT_EQ(hand2.joint->value, 12);
    EXPECT_EQ(hand2.joint->keys, hand.joint->keys);
    EXPECT_EQ(hand2.global[3], 4);
    // The copy's data is its own.
    hand2.joint->value = 1;
    // Changing the copy must not reach back, which would happen if both pointed to one joint
    // record.
    EXPECT_EQ(hand.joint->value, 12);
    EXPECT_GT(sc.next_number(), hand2.num);
}

TEST_F(SimTree, BuildingRejectsTakenNumbers) {
    sc.add_joint("A", 5);
    EXPECT_THROW(sc.add_joint("B", 5), std::invalid_argument);
    // The 0 is a request and does not become the shape's number.
    auto& c = sc.add_joint("C", 0);  // 0: the scene picks one
    EXPECT_NE(c.num, 0);
    EXPECT_NE(c.num, 5);
    EXPECT_THROW(sc.remove(sc.root()), std::invalid_argument);
}

// ---------------------------------------------------------------- host calls

// Each host operation counts once; add_ref and release never.
TEST_F(HostCalls, EveryOperationCountsOnce) {
    auto& j = sc.add_joint("J", 1);
    // One integer is what stream::read_int32 below needs after its seek; an empty stream would
    // throw.
    j.put_stream(child_record_id, le(1));
    ref<stream> s(j.open_stream(child_record_id));
    ref<motion> m(j.motion());
    ref<dialog> d(sc.create_dialog(0));
    ref<updater> u(sc.updater());
    ref<time_settings> t(sc.time_settings());
    float matrix[16];
    int32_t key = 1;
    // The text in front is what a failure prints. message_box is called with false because a
    // question would need a scripted answer, and item_divider is given no label.
    const std::pair<const char*, std::function<void()>> operations[] = {
        {"host::find_shape_by_stream", [&] { sc.find_shape_by_stream(child_record_id, 4, &key); }},
        {"host::to_stream_order", [&] { sc.to_stream_order(4, &key); }},
        {"host::root_shape", [&] { sc.root_shape(); }},
        {"host::current_time", [&] { sc.current_time(); }},
        {"host::set_current_time", [&] { sc.set_current_time(2); }},
        {"host::frame_count", [&] { sc.frame_count(); }},
        {"host::rate", [&] { sc.rate(); }},
        {"host::redraw", [&] { sc.redraw(); }},
        {"host::get_bake_switch", [&] { sc.get_bake_switch(); }},
        {"host::set_bake_switch", [&] { sc.set_bake_switch(true); }},
        {"host::version", [&] { sc.version(); }},
        {"host::activate_shape", [&] { sc.activate_shape(1); }},
        {"host::is_japanese", [&] { sc.is_japanese(); }},
        {"host::print_message", [&] { sc.print_message("x"); }},
        {"host::message_box", [&] { sc.message_box("x", false); }},
        {"shape::type", [&] { j.type(); }},
        {"shape::part", [&] { j.part(); }},
        {"shape::number", [&] { j.number(); }},
        {"shape::name", [&] { j.name(); }},
        {"shape::set_name", [&] { j.set_name("J"); }},
        {"shape::first_child", [&] { j.first_child(); }},
        {"shape::children_end", [&] { j.children_end(); }},
        {"shape::next_sibling", [&] { j.next_sibling(); }},
        {"shape::open_stream (absent)", [&] { j.open_stream(parent_state_id); }},
        {"shape::delete_stream", [&] { j.delete_stream(parent_state_id); }},
        {"shape::global_matrix", [&] { j.global_matrix(matrix); }},
        {"shape::local_matrix", [&] { j.local_matrix(matrix); }},
        {"part::kind", [&] { j.kind(); }},
        {"part::transformation", [&] { j.transformation(matrix); }},
        {"stream::read_int32", [&] { s->seek(0), s->read_int32(); }},
        {"stream::size", [&] { s->size(); }},
        {"stream::skip", [&] { s->skip(0); }},
        {"stream::is_japanese", [&] { s->is_japanese(); }},
        {"stream::print_message", [&] { s->print_message("y"); }},
        {"motion::value", [&] { m->value(); }},
        {"motion::set_value", [&] { m->set_value(1); }},
        {"motion::min", [&] { m->min(); }},
        {"motion::key_point_count", [&] { m->key_point_count(); }},
        {"motion::current_time", [&] { m->current_time(); }},
        {"motion::first_point", [&] { m->first_point(matrix); }},
        {"motion::prepare_a", [&] { m->prepare_a(); }},
        {"dialog::set_title", [&] { d->set_title("t"); }},
        {"dialog::append_item", [&] { d->append_item(item_divider, nullptr, -1); }},
        {"dialog::has_values", [&] { d->has_values(); }},
        {"updater::update", [&] { u->update(); }},
        {"time_settings::scale", [&] { t->scale(); }},
    };
    for (const auto& [name, op] : operations) {
        long before = sc.host_calls;
        // Every entry makes one host call except read_int32, whose comma expression first seeks
        // back to the start.
        op();
        // seek + read count two
        long expected = std::string(name) == "stream::read_int32" ? 2 : 1;
        EXPECT_EQ(sc.host_calls - before, expected) << name;
    }
    long before = sc.host_calls;
    s->add_ref();
    s->release();
    sc.add_ref();
    sc.release();
    // Fault positions are given as counts, so reference traffic must not shift them.
    EXPECT_EQ(sc.host_calls, before);
}

TEST_F(HostCalls, InjectedFailureHitsExactlyThatCall) {
    auto& j = sc.add_joint("J", 1);
    sc.fail_at = 3;
    // Calls 1 and 2 pass untouched and leave injected unset; it turns true at the failure and not
    // when fail_at is assigned.
    EXPECT_NO_THROW(j.number());
    EXPECT_NO_THROW(sc.version());
    EXPECT_FALSE(sc.injected);
    EXPECT_THROW(j.name(), host_failure);
    EXPECT_TRUE(sc.injected);
    EXPECT_NO_THROW(j.name());
    EXPECT_EQ(sc.host_calls, 4);
    // A failing create hands out nothing.
    sc.fail_at = 5;
    // Call 5, as four were counted above. has_stream shows that the stream was not made, and the
    // zero that no reference stayed behind for an object the caller never received.
    EXPECT_THROW(j.create_stream(child_list_id, 0), host_failure);
    EXPECT_FALSE(j.has_stream(child_list_id));
    EXPECT_EQ(sc.outstanding_references(), 0);
}

// The engine: the clean run first, then each kind of fault at each point
// where it can strike; an action with nothing to fail fails the sweep.
TEST(HostFailures, EngineInjectsEachFaultAtEachPoint) {
    // The list holds one integer, so the read in the action succeeds when no fault strikes.
    const auto setup = [](scene& sc) { sc.add_joint("J", 1).put_stream(child_list_id, le(1)); };
    // open_stream (may answer null), read_int32, print_message; one release.
    const auto act = [](scene& sc) {
        try {
            // A throw from the read unwinds through this ref, so the stream is released on that
            // path too.
            ref<stream> s(sc.by_number(1)->open_stream(child_list_id));
            // Under a null answer this line is skipped, the action goes on to the message, and no
            // exception is raised.
            if (s) s->read_int32();
            sc.print_message("done");
        } catch (const host_failure&) {
        }
    };
    std::vector<std::string> seen;
    const sweep_figures f = sweep_host_faults(
        setup, act,
        [&](scene& sc, const fault_point& p) {
            seen.push_back(p.describe());
            // With no fault the right side below is true through !injected. With a throwing one it
            // is false, and the action must have left no message.
            const bool done = !sc.messages().empty();
            // A null stream is skipped; the release fails after the line.
            EXPECT_EQ(done, !sc.injected || p.kind == fault_kind::null_answer || p.kind == fault_kind::release);
        },
        {.thrown = true, .persistent = true, .null_answers = true, .releases = true, .bursts = {}, .failing_runs_shown = 20});
    EXPECT_EQ(f.calls, 3);
    EXPECT_EQ(f.releases, 1);
    // The sequence is part of the check: single failures in call order, then lasting ones, then
    // null answers, then releases.
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "clean run", "host call 1 failing", "host call 2 failing", "host call 3 failing",
                        "host call 1 failing from here on", "host call 2 failing from here on",
                        "host call 3 failing from here on", "host call 1 answering null or false", "release 1 failing release"}));
    EXPECT_EQ(f.runs, 9);
    EXPECT_EQ(f.injected(), 8);

    // An action that makes no host call would pass having tested nothing.
    EXPECT_NONFATAL_FAILURE(sweep_host_faults(setup, [](scene&) {}), "makes no host call");
    // The empty third argument passes no check of the caller's. With the three other kinds
    // switched off, releases are all that is left, and printing a line makes none.
    EXPECT_NONFATAL_FAILURE(sweep_host_faults(setup, [](scene& sc) { sc.print_message("x"); }, {},
                                              {.thrown = false, .persistent = false, .null_answers = false, .releases = true, .bursts = {}, .failing_runs_shown = 20}),
                            "releases nothing");
    // A problem of the clean run stops the sweep there.
    long runs = 0;
    // answer_question queues an answer that nothing asks for. A fault injected on top of that
    // would say little, so one run is all that takes place.
    EXPECT_NONFATAL_FAILURE(runs = sweep_host_faults(setup, [](scene& sc) { sc.answer_question(true); sc.print_message("x"); }).runs,
                            "left unused");
    EXPECT_EQ(runs, 1);
}

// ---------------------------------------------------------------- contract checks

struct misdeed {
    const char* name;
    // Receives an empty scene and builds what it needs itself, so the cases do not depend on their
    // order.
    std::function<void(scene&)> act;
    const char* problem;  // part of the expected problem line
};

TEST(ContractChecks, EachBrokenContractIsListed) {
    // An entry passes when some problem contains its text, so further problems in the same scene
    // do not disturb it. Cases that expect a throw check it inside the lambda and still need the
    // listed line.
    const misdeed cases[] = {
        {"leaked stream",
         [](scene& sc) {
             auto& j = sc.add_joint("J", 1);
             j.put_stream(child_record_id, {});
             j.open_stream(child_record_id);
         },
         "still held: stream 0x40000013 of \"J\""},
        {"leaked created stream", [](scene& sc) { sc.add_joint("J", 1).create_stream(child_list_id, 0); },
         "still held: stream 0x40000010"},
        {"leaked motion", [](scene& sc) { sc.add_joint("J", 1).motion(); }, "still held: motion of \"J\""},
        {"leaked dialog", [](scene& sc) { sc.create_dialog(0x40000011); }, "still held: dialog 0x40000011"},
        {"leaked updater", [](scene& sc) { sc.updater(); }, "still held: updater"},
        {"leaked time settings", [](scene& sc) { sc.time_settings(); }, "still held: time settings"},
        {"leaked host", [](scene& sc) { sc.add_joint("J", 1).host(); }, "still held: host"},
        {"update bracket left open", [](scene& sc) { sc.begin_update(); }, "update bracket left open"},
        {"end without begin", [](scene& sc) { sc.end_update(); }, "end_update without begin_update"},
        {"motion edit left open",
         [](scene& sc) {
             // Releasing the motion does not close the bracket: it is listed as open although the
             // ref has let go.
             ref<motion> m(sc.add_joint("J", 1).motion());
             m->begin_edit();
         },
         "motion edit bracket of \"J\" left open"},
        {"answer left unused", [](scene& sc) { sc.answer_question(true); }, "question answer OK left unused"},
        {"dialog answer left unused", [](scene& sc) { sc.answer_dialog(false); }, "dialog answer Cancel left unused"},
        {"unscripted question",
         [](scene& sc) { EXPECT_FALSE(sc.message_box("Sure?", true)); }, "question \"Sure?\" asked with no scripted"},
        {"question given a dialog answer",
         [](scene& sc) {
             sc.answer_dialog(true);
             // Both parties are wrong-footed in the same way: the caller gets false, as for
             // Cancel, and the list names the kind that was scripted.
             EXPECT_FALSE(sc.message_box("Sure?", true));
         },
         "where a dialog answer was scripted"},
        {"unscripted dialog",
         [](scene& sc) {
             ref<dialog> d(sc.create_dialog(0));
             // The title is set so that the problem line can name the dialog.
             d->set_title("T");
             EXPECT_FALSE(d->run());
         },
         "dialog \"T\" shown with no scripted answer"},
        {"dialog given a question answer",
         [](scene& sc) {
             sc.answer_question(true);
             ref<dialog> d(sc.create_dialog(0));
             EXPECT_FALSE(d->run());
         },
         "where a question answer was scripted"},
        {"borrowed host released", [](scene& sc) { sc.release(); }, "release of the host, which is not held"},
        {"stream released twice",
         [](scene& sc) {
             auto& j = sc.add_joint("J", 1);
             stream* s = j.create_stream(child_list_id, 0);
             s->release();
             // The object has to outlive its count of zero here, since this call still needs
             // something to arrive at.
             s->release();
         },
         "release of stream 0x40000010"},
        {"stream used after release",
         [](scene& sc) {
             stream* s = sc.add_joint("J", 1).create_stream(child_list_id, 0);
             s->release();
             EXPECT_THROW(s->size(), host_failure);
         },
         "stream::size on a released stream"},
        {"key point out of range",
         [](scene& sc) {
             ref<motion> m(sc.add_joint("J", 1).motion());
             EXPECT_THROW(m->key_point_value(0), host_failure);
         },
         "motion::key_point_value(0) out of range"},
        {"negative seek",
         [](scene& sc) {
             ref<stream> s(sc.add_joint("J", 1).create_stream(child_list_id, 0));
             // A negative offset is refused at once, whereas one beyond the end fails at the next
             // read.
             EXPECT_THROW(s->seek(-1), host_failure);
         },
         "seek to -1"},
        {"null name", [](scene& sc) { EXPECT_THROW(sc.add_joint("J", 1).set_name(nullptr), host_failure); },
         "set_name with a null text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case, so an earlier misdeed cannot supply the text a later one looks
        // for.
        scene sc;
        c.act(sc);
        EXPECT_TRUE(has_problem(sc, c.problem)) << "expected \"" << c.problem << "\" among" << listed(sc);
    }
}

TEST(ContractChecks, ReleasedObjectsAndBalancedBracketsAreClean) {
    scene sc;
    auto& j = sc.add_joint("J", 1);
    {
        // Takes over the reference that create_stream counted for its caller, which is why the
        // explicit add_ref further down answers 2 and not 3.
        ref<stream> s(j.create_stream(child_list_id, 0));
        ref<motion> m(j.motion());
        m->begin_edit();
        m->end_edit();
        // This is the scene again, now with a counted reference. The scene variable itself is
        // merely borrowed and must not be released.
        ref<host> h(j.host());
        h->begin_update();
        h->end_update();
        EXPECT_EQ(s->add_ref(), 2);
        s->release();
        // Counted before the block ends; the three refs bring it to zero on the way out.
        EXPECT_EQ(sc.outstanding_references(), 3);
        sc.answer_question(false);
        EXPECT_FALSE(h->message_box("?", true));
    }
    EXPECT_EQ(sc.outstanding_references(), 0);
    EXPECT_TRUE(sc.problems().empty()) << listed(sc);
}

// ---------------------------------------------------------------- messages and boxes

TEST_F(SimMessages, NoticesQuestionsAndLinesAreRecordedInUtf8) {
    auto& j = sc.add_joint("腕", 4);
    // Answers form a queue: the first question takes the false and the second the true.
    sc.answer_question(false);
    sc.answer_question(true);
    // With false as second argument the box is a notice. It answers true and leaves the queue
    // alone; had it taken an answer, First? would get true.
    EXPECT_TRUE(sc.message_box(sim::to_cp932("お知らせ").c_str(), false));  // takes no answer
    EXPECT_FALSE(sc.message_box("First?", true));
    // An empty line is recorded like any other, as the third event.
    sc.print_message("");
    {
        ref<stream> s(j.create_stream(child_list_id, 0));
        // Asked through the stream, yet it draws on the scene's queue and lands in the same event
        // list.
        EXPECT_TRUE(s->message_box("Second?", true));
        s->print_message(sim::to_cp932("行").c_str());
    }
    // The call takes a number, while the event keeps the shape's name.
    sc.activate_shape(4);
    ASSERT_EQ(sc.events.size(), 6u);
    const std::pair<sim::event::kind_t, std::string> expected[] = {
        {sim::event::notice, "お知らせ"}, {sim::event::question, "First?"}, {sim::event::message, ""},
        {sim::event::question, "Second?"}, {sim::event::message, "行"},    {sim::event::activated, "腕"},
    };
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(sc.events[i].kind, expected[i].first) << i;
        EXPECT_EQ(sc.events[i].text, expected[i].second) << i;
    }
    EXPECT_FALSE(sc.events[1].ok);
    EXPECT_TRUE(sc.events[3].ok);
    // Only the printed lines, in order; notices and questions are left out.
    EXPECT_EQ(sc.messages(), (std::vector<std::string>{"", "行"}));
    EXPECT_EQ(sc.active_number, 4);
    EXPECT_EQ(sc.answers_left(), 0u);
}

TEST(Encoding, Cp932RoundTripAndBrokenBytes) {
    // The last text holds characters that are easily lost: the second byte of ソ and 表 in CP932 is
    // 5C, the code of a backslash, and ① belongs to the extensions that plain Shift JIS lacks.
    const char* texts[] = {"", "plain ASCII", "ベータ機能を使用する", "「%s」は全ての[child]を失いました。", "～①ソ表"};
    for (const char* t : texts) {
        SCOPED_TRACE(t);
        std::string cp = sim::to_cp932(t);
        EXPECT_EQ(sim::to_utf8(cp), t);
    }
    std::string so = sim::to_cp932("ソ");  // its second byte is a backslash
    // Code that looks at CP932 text byte by byte would take the 5C for a backslash.
    EXPECT_EQ(sim::to_hex(std::vector<uint8_t>(so.begin(), so.end())), "83 5C");
    // A lead byte without its trail still shows what it can.
    std::string shown = sim::to_utf8(std::string("A\x83"));
    // 83 opens a two-byte character that never comes. The conversion must neither throw nor drop
    // it silently: A comes first and something follows.
    EXPECT_EQ(shown.substr(0, 1), "A");
    EXPECT_GT(shown.size(), 1u);
}

TEST(Encoding, ByteHelpers) {
    // Lowest byte first: -2 is 0xFFFFFFFE, hence FE FF FF FF.
    EXPECT_EQ(sim::to_hex(sim::ints_bytes({1, -2})), "01 00 00 00 FE FF FF FF");
    // Small letters are accepted, and a line break separates bytes as a space does.
    EXPECT_EQ(sim::parse_hex("01 0a\nFF"), (std::vector<uint8_t>{1, 10, 255}));
    // Half a byte is refused, not read as 01.
    EXPECT_THROW(sim::parse_hex("1"), std::invalid_argument);
    EXPECT_THROW(sim::parse_hex("zz"), std::invalid_argument);
}

// ---------------------------------------------------------------- dialogs

TEST_F(SimDialogs, RecordsWhatWasShownAndAnswersFromTheScript) {
    // The numbers are item positions in the order of appending. Items 2 and 4 get no answer on
    // purpose, to show what they fall back to.
    sc.answer_dialog(true, {{0, false}, {1, 2}, {3, std::string("新しい")}});
    {
        ref<dialog> d(sc.create_dialog(0));
        EXPECT_FALSE(d->has_values());
        d->set_title(sim::to_cp932("子ジョイント").c_str());
        d->append_item(item_check_box, "active", -1);
        d->append_item(item_selector, "Select/none/A/B", -1);
        d->append_item(item_selector, "Other/x/y", -1);
        d->append_item(item_text_field, "Formula", -1);
        d->append_item(item_text_field, "Kept", -1);
        d->append_item(item_divider, nullptr, -1);
        d->append_item(item_static_text, "Note", -1);
        // These set what the dialog opens with. The script overrides items 0 and 3, while item 4
        // keeps its text through run().
        d->set_bool(0, true);
        d->set_text(3, "A");
        d->set_text(4, "B*2");
        EXPECT_TRUE(d->run());
        EXPECT_FALSE(d->get_bool(0));
        // The first piece of the label is the caption and the choices count from 0 after it: none
        // is 0, A is 1 and B is 2.
        EXPECT_EQ(d->get_int(1), 2);
        EXPECT_EQ(d->get_int(2), 0);  // nothing set, nothing answered
        // The script is written in UTF-8, but the plug-in gets the text in CP932.
        EXPECT_EQ(std::string(d->get_text(3)), sim::to_cp932("新しい"));
        EXPECT_STREQ(d->get_text(4), "B*2");
    }
    ASSERT_EQ(sc.dialogs.size(), 1u);
    // The record belongs to the scene, so it can be read after the dialog itself was released.
    const auto& shown = sc.dialogs[0];
    EXPECT_EQ(shown.id, 0);
    EXPECT_EQ(shown.title, "子ジョイント");
    EXPECT_TRUE(shown.ran);
    EXPECT_TRUE(shown.ok);
    ASSERT_EQ(shown.items.size(), 7u);
    // The numeric item kinds in appending order: check box 1, selector 2, text field 7, divider
    // 10, static text 9. A divider takes up a position like the others.
    const int kinds[] = {1, 2, 2, 7, 7, 10, 9};
    for (size_t i = 0; i < 7; ++i) EXPECT_EQ(shown.items[i].kind, kinds[i]) << i;
    EXPECT_EQ(shown.items[1].label, "Select/none/A/B");
    // set_value is what the plug-in put in, not the answer: it stays true although the script
    // answered false, and item 3 likewise keeps A.
    EXPECT_EQ(shown.items[0].set_value, std::optional<sim::item_value>(true));
    EXPECT_EQ(shown.items[3].set_value, std::optional<sim::item_value>(std::string("A")));
    // The script answered 2 here, but the plug-in set nothing, so the record stays empty.
    EXPECT_FALSE(shown.items[1].set_value.has_value());
    ASSERT_EQ(sc.events.size(), 1u);
    EXPECT_EQ(sc.events[0].kind, sim::event::dialog);
    EXPECT_EQ(sc.events[0].text, "子ジョイント");
    // Leads from the event to its entry in the scene's dialogs.
    EXPECT_EQ(sc.events[0].dialog_index, 0);
    EXPECT_TRUE(sc.events[0].ok);
}

TEST_F(SimDialogs, PreferencesDialogKeepsItsValues) {
    // Each block makes its dialog anew, so whatever carries over between them must come from the
    // scene.
    auto build = [&] {
        ref<dialog> d(sc.create_dialog(0x40000011));
        d->append_item(item_check_box, "", -1);
        d->append_item(item_check_box, "", -1);
        return d;
    };
    {
        auto d = build();
        EXPECT_FALSE(d->has_values());
        sc.answer_dialog(true, {{0, true}});
        EXPECT_TRUE(d->run());
    }
    // Box 1 was neither set nor answered and is kept as false. OK stores every box, not just the
    // answered ones.
    EXPECT_EQ(sc.kept_preferences, (std::map<int, bool>{{0, true}, {1, false}}));
    {
        // Read without running: the kept values.
        auto d = build();
        // True before the dialog has run, because the earlier OK left values behind. That is how a
        // caller learns whether there is something to read.
        EXPECT_TRUE(d->has_values());
        EXPECT_TRUE(d->get_bool(0));
        EXPECT_FALSE(d->get_bool(1));
        // Shown again, the boxes hold the kept values; Cancel keeps them.
        sc.answer_dialog(false, {{0, false}, {1, true}});
        EXPECT_FALSE(d->run());
    }
    // The cancelled script wanted both values swapped, so any leak of it into the kept ones would
    // show.
    EXPECT_EQ(sc.kept_preferences, (std::map<int, bool>{{0, true}, {1, false}}));
    {
        auto d = build();
        sc.answer_dialog(true, {{1, true}});
        EXPECT_TRUE(d->run());
        // This time the script names box 1 alone; box 0 is true because the dialog started from
        // the kept values.
        EXPECT_TRUE(d->get_bool(0));
        EXPECT_TRUE(d->get_bool(1));
    }
    EXPECT_EQ(sc.kept_preferences, (std::map<int, bool>{{0, true}, {1, true}}));
    ref<dialog> other(sc.create_dialog(0));
    // The kept values belong to the preferences dialog's id, and a dialog with another id does not
    // see them.
    EXPECT_FALSE(other->has_values());
}

TEST(SimDialogMisuse, WrongItemsAndWrongAnswersAreProblems) {
    scene sc;
    ref<dialog> d(sc.create_dialog(0));
    d->append_item(item_selector, "Pick/a/b", -1);
    d->append_item(item_check_box, "Box", 0);
    // The item is appended all the same, as the answer to item 1 below needs it; the extra
    // argument is just listed.
    EXPECT_TRUE(has_problem(sc, "append_item with extra 0")) << listed(sc);
    EXPECT_THROW(d->get_bool(5), host_failure);
    EXPECT_TRUE(has_problem(sc, "dialog::get_bool(5)")) << listed(sc);
    // The item exists but is of another kind, so this is listed without a throw, unlike the
    // missing item 5.
    d->get_bool(0);
    EXPECT_TRUE(has_problem(sc, "dialog::get_bool(0) on a selector")) << listed(sc);
    // Three wrong answers: the selector has choices 0 and 1 but gets 2, the check box gets the
    // integer 1 in place of a bool, and item 7 does not exist.
    sc.answer_dialog(true, {{0, 2}, {1, 1}, {7, true}});
    d->run();
    EXPECT_TRUE(has_problem(sc, "answer for item 0")) << "choice out of range" << listed(sc);
    EXPECT_TRUE(has_problem(sc, "answer for item 1")) << "wrong type" << listed(sc);
    EXPECT_TRUE(has_problem(sc, "answer for item 7")) << "no such item" << listed(sc);
}

// ---------------------------------------------------------------- motions

TEST_F(SimMotion, KeyPointsAndTime) {
    auto& j = sc.add_joint("J", 1);
    // The range a new joint starts with.
    EXPECT_EQ(j.joint->min, -180);
    EXPECT_EQ(j.joint->max, 180);
    ref<motion> m(j.motion());
    m->set_value(10);
    // A key point stores the value the motion has at that moment, so set_value has to come first.
    m->create_key_point(5);
    m->set_value(20);
    m->create_key_point(1);
    m->set_value(30);
    m->create_key_point(5);  // same time: the value is replaced
    // Sorted by time and not by creation: the point at 1 was made second but stands first. The
    // third creation replaced the 10 at time 5 with 30.
    EXPECT_EQ(j.joint->keys, (std::vector<sim::key_point>{{1, 20}, {5, 30}}));
    // Positions follow that time order, so 0 is the point at time 1.
    m->set_key_point_value(0, 22);
    EXPECT_EQ(m->key_point_value(0), 22);
    EXPECT_EQ(m->key_point_time(1), 5);

    // Straight-line between points and held outside them. At time 3, halfway from 1 to 5, 22 + (30
    // - 22) * 2 / 4 = 26; time 0 gives the first value and time 9 the last.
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
    // Five times in the loop and once here; creating key points does not count as setting the
    // time.
    EXPECT_EQ(sc.set_time_calls, 6);
    // Parts of kinds 0, 1 and 100 have no motion.
    for (int kind : {0, 1, 100}) EXPECT_EQ(sc.add_joint("N", 0, kind).motion(), nullptr) << kind;
}

TEST_F(SimMotion, UpdaterIsOptional) {
    {
        ref<updater> u(sc.updater());
        ASSERT_TRUE(u);
        u->update();
    }
    EXPECT_EQ(sc.updater_calls, 1);
    sc.offers_updater = false;
    // A host without an updater answers null, so users of it have to test the pointer.
    EXPECT_EQ(sc.updater(), nullptr);
}

// ---------------------------------------------------------------- sessions

// Components that misbehave on purpose, to check what the session catches.
int fake_extra_refs = 0;
// The components made last: the attribute at 0, the preferences at 1. They let the test give back
// references that the session does not know of.
unknown_interface* fake_made[2] = {nullptr, nullptr};

// Throws an int from one operation and a standard exception from the other, so both ways of
// catching are tried; the second carries a text that can be listed.
struct fake_attribute final : component_of<fake_attribute, attribute_interface> {
    bool ask_shape(shape&, int) override { throw 7; }
    void make_wireframe(shape&, int) override { throw std::runtime_error("drag broke"); }
};

struct fake_preferences final : component_of<fake_preferences, plugin_interface> {};

// Stands in for the plug-in's create function: compares the 16 bytes of the interface id, makes
// the matching component and hands it out through place. An outer object or an unknown id throws,
// and then place is left unwritten.
void fake_create(const interface_id* iid, unknown_interface* outer, unknown_interface** place, void*, void*) {
    if (outer) throw std::runtime_error("outer");
    unknown_interface* made = nullptr;
    if (std::memcmp(iid, &attribute_iid, 16) == 0)
        made = fake_made[0] = new fake_attribute;
    else if (std::memcmp(iid, &plugin_iid, 16) == 0)
        made = fake_made[1] = new fake_preferences;
    else
        throw std::runtime_error("unknown");
    // Runs fake_extra_refs + 1 times. With 0 the caller gets the one reference it is due, with 1
    // it gets a second that it cannot know about.
    for (int i = 0; i <= fake_extra_refs; ++i) made->add_ref();
    *place = made;
}

// Throws an int rather than handing out a component, to see what the session makes of a failing
// creation.
void refusing_create(const interface_id*, unknown_interface*, unknown_interface**, void*, void*) { throw 0; }

TEST(Session, CatchesEscapingExceptionsAndBadCounts) {
    {
        fake_extra_refs = 0;
        scene sc;
        auto& j = sc.add_joint("J", 1);
        {
            sim::session s(fake_create, sc);
            // An exception that escapes counts as a no: the session catches it, lists it and
            // answers false.
            EXPECT_FALSE(s.ask_shape(j));
            s.drag(j);
            s.start_up();  // the default does nothing
        }
        EXPECT_TRUE(has_problem(sc, "exception escaped ask_shape")) << listed(sc);
        EXPECT_TRUE(has_problem(sc, "exception escaped make_wireframe: drag broke")) << listed(sc);
        // Exactly the two escapes. The session has ended by now, so a wrong reference count would
        // have added a third line.
        EXPECT_EQ(sc.problems().size(), 2u) << listed(sc);
    }
    {
        fake_extra_refs = 1;
        scene sc;
        { sim::session s(fake_create, sc); }
        // The surplus is noticed at both ends: the attribute as it arrives with 2, and the
        // preferences when 1 remains after the session released its own.
        EXPECT_TRUE(has_problem(sc, "new attribute component has reference count 2")) << listed(sc);
        EXPECT_TRUE(has_problem(sc, "preferences component still has 1 references after release")) << listed(sc);
        // Gives back the surplus reference of both components; the 0 shows that it was the last
        // one.
        for (auto* c : fake_made) EXPECT_EQ(c->release(), 0);
        fake_extra_refs = 0;
    }
    scene sc;
    // The create function threw an int, but the constructor reports a runtime_error, so callers
    // have one type to catch.
    EXPECT_THROW(sim::session(refusing_create, sc), std::runtime_error);
}

} // namespace
} // namespace tendrel::test
