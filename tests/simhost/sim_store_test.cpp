// The simulated host's store: streams, the tag index, the shape tree and its
// copies behave like the host's where the plug-in relies on them.
#include "host/ref.h"
#include "tests/simhost/sim_problems.h"
#include "tests/support/fixture.h"

namespace tendrel::test {
namespace {

using sim::parse_hex;

// Checks the scene as a data store from two sides: the operations the plug-in calls, such as
// create_stream and first_child, and the calls tests build and inspect with, such as put_stream
// and stream_ints. What one side writes, the other must see. Stream bytes feed an index from
// stream id and leading bytes to a shape, so writing, emptying or deleting a stream and removing a
// shape all have to keep it current. A removed shape leaves the tree and the index but stays
// usable as an object, which several tests rely on.
class SimStreams : public scene_test {};
class TagIndex : public scene_test {};
class SimTree : public scene_test {};

// Looks a shape up by the first four bytes of one of its streams, and gives null when none
// matches. The key is passed as it lies in memory, which on a little-endian machine is the order
// write_int32 stores: 5 is 05 00 00 00.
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
        // 4 + 4 + 1 + 2: the string is stored without a length or a terminating zero.
        EXPECT_EQ(s->size(), 11);
        EXPECT_EQ(sim::to_hex(*j.stream_bytes(child_record_id)), "FB FF FF FF 00 00 C0 3F 78 61 62");

        s->seek(0);
        EXPECT_EQ(s->read_int32(), -5);
        EXPECT_EQ(s->read_float(), 1.5f);
        EXPECT_EQ(s->read_char(), 'x');
        // Three bytes left: a failed read leaves the position where it was.
        s->seek(8);
        // Both reads need four bytes, and 8 + 4 is past the end at 11. The x at offset 8 is still
        // next, so neither failure moved the position.
        EXPECT_THROW(s->read_int32(), host_failure);
        EXPECT_THROW(s->read_float(), host_failure);
        EXPECT_EQ(s->read_char(), 'x');
        // Steps over the a at offset 9, so the b at 10 is the last byte and the read after it has
        // nothing left.
        s->skip(1);
        EXPECT_EQ(s->read_char(), 'b');
        EXPECT_THROW(s->read_char(), host_failure);
        // Writes append wherever the read position is.
        s->seek(0);
        s->write_char('!');
        EXPECT_EQ(s->size(), 12);
        EXPECT_EQ(j.stream_bytes(child_record_id)->back(), '!');
        s->seek(20);
        // Seeking past the end is accepted; the read is what throws.
        EXPECT_THROW(s->read_char(), host_failure);
    }
    {
        ref<stream> empty(j.create_stream(child_list_id, 0));
        EXPECT_EQ(empty->size(), 0);
        EXPECT_THROW(empty->read_int32(), host_failure);
        EXPECT_THROW(empty->read_char(), host_failure);
    }
}

TEST_F(SimStreams, OpenCreateDelete) {
    auto& j = sc.add_joint("J", 1);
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
    EXPECT_EQ(j.stream_owner(parent_tag_id), tag_owner);
    j.delete_stream(parent_tag_id);
    EXPECT_FALSE(j.has_stream(parent_tag_id));
    EXPECT_EQ(j.open_stream(parent_tag_id), nullptr);
    // An absent stream answers owner 0, just like one stored with owner 0, so the owner cannot
    // tell whether a stream exists.
    EXPECT_EQ(j.stream_owner(parent_tag_id), 0);
    j.delete_stream(parent_tag_id);  // absent: nothing happens
    EXPECT_TRUE(j.streams().empty());
}

// A handle held across a delete or a re-creation keeps its bytes and cannot
// reach the stream that replaced its own.
TEST_F(SimStreams, StaleHandlesStayHarmless) {
    auto& j = sc.add_joint("J", 1);
    j.put_stream(child_tag_id, encode_link_id(5), tag_owner);
    ref<stream> old(j.open_stream(child_tag_id));
    j.delete_stream(child_tag_id);
    EXPECT_EQ(old->read_int32(), 5);
    {
        ref<stream> fresh(j.create_stream(child_tag_id, tag_owner));
        fresh->write_int32(6);
        // Opened before the next create, so this handle belongs to the stream holding 6. That
        // create must put a new stream in place, not empty the bytes under the handle.
        ref<stream> recreated_under(j.open_stream(child_tag_id));
        ref<stream> again(j.create_stream(child_tag_id, tag_owner));
        again->write_int32(8);
        EXPECT_EQ(recreated_under->read_int32(), 6);
        recreated_under->write_int32(66);
    }
    old->write_int32(99);
    old->write_int32(99);
    // The late writes of 66 and 99 went to streams the joint no longer has, so it still holds the
    // 8 alone.
    EXPECT_EQ(j.stream_ints(child_tag_id), std::vector<int32_t>{8});
    // The link id's 4 bytes and two appended integers of 4 each.
    EXPECT_EQ(old->size(), 12);
    EXPECT_EQ(find(sc, child_tag_id, 99), nullptr);
    EXPECT_EQ(find(sc, child_tag_id, 8), &j);
}

// ---------------------------------------------------------------- tag index

TEST_F(TagIndex, FollowsWritesCreatesAndDeletes) {
    auto& j = sc.add_joint("J", 1);
    auto& k = sc.add_joint("K", 2, 2, &j);
    EXPECT_EQ(find(sc, child_tag_id, 5), nullptr);
    {
        // Written byte by byte: found once the fourth byte is there.
        ref<stream> s(j.create_stream(child_tag_id, tag_owner));
        for (uint8_t b : encode_link_id(5)) {
            // The lookup comes before the write, so it runs with 0, 1, 2 and 3 bytes in place and
            // must fail each time.
            EXPECT_EQ(find(sc, child_tag_id, 5), nullptr);
            s->write_char(char(b));
        }
        EXPECT_EQ(find(sc, child_tag_id, 5), &j);
        s->write_int32(77);  // bytes after the fourth are no part of the key
        EXPECT_EQ(find(sc, child_tag_id, 5), &j);
        EXPECT_EQ(find(sc, child_tag_id, 77), nullptr);
    }
    EXPECT_EQ(find(sc, parent_tag_id, 5), nullptr) << "another stream id";
    {
        ref<stream> s(j.create_stream(child_tag_id, tag_owner));
        // The old key goes as soon as the create empties the stream, before new bytes arrive.
        EXPECT_EQ(find(sc, child_tag_id, 5), nullptr);
        s->write_int32(6);
    }
    EXPECT_EQ(find(sc, child_tag_id, 6), &j);
    j.delete_stream(child_tag_id);
    EXPECT_EQ(find(sc, child_tag_id, 6), nullptr);

    j.put_stream(child_tag_id, encode_link_id(6));
    EXPECT_EQ(find(sc, child_tag_id, 6), &j);
    j.remove_stream(child_tag_id);
    EXPECT_EQ(find(sc, child_tag_id, 6), nullptr);

    // Any stream id, and keys of other lengths.
    k.put_stream(0x1234, parse_hex("0A 0B 0C 0D 0E"));
    // A key is compared with as many leading bytes as it is long. 0A 0B 0C 0D read as a
    // little-endian integer is 0x0D0C0B0A; the fifth byte matters to the five-byte key alone.
    uint8_t two[] = {0x0A, 0x0B}, five[] = {0x0A, 0x0B, 0x0C, 0x0D, 0x0E}, wrong[] = {0x0A, 0x0C};
    EXPECT_EQ(find(sc, 0x1234, 0x0D0C0B0A), &k);
    EXPECT_EQ(sc.find_shape_by_stream(0x1234, 2, two), &k);
    EXPECT_EQ(sc.find_shape_by_stream(0x1234, 5, five), &k);
    EXPECT_EQ(sc.find_shape_by_stream(0x1234, 2, wrong), nullptr);

    // A short stream never matches a 4-byte key.
    k.put_stream(parent_tag_id, parse_hex("05 00 00"));
    // Padded with a zero, 05 00 00 would read as 5, so the length has to count as well.
    EXPECT_EQ(find(sc, parent_tag_id, 5), nullptr);

    // Removed shapes, and everything below them, are not found.
    k.put_stream(child_tag_id, encode_link_id(9));
    j.put_stream(child_tag_id, encode_link_id(8));
    // k hangs below j, so this one removal has to drop the keys of both.
    sc.remove(j);
    EXPECT_EQ(find(sc, child_tag_id, 8), nullptr);
    EXPECT_EQ(find(sc, child_tag_id, 9), nullptr);
    EXPECT_EQ(find(sc, 0x1234, 0x0D0C0B0A), nullptr);
}

TEST_F(TagIndex, WritesToARemovedShapeStayOutOfTheIndex) {
    auto& j = sc.add_joint("J", 1);
    j.put_stream(parent_tag_id, {});
    ref<stream> s(j.open_stream(parent_tag_id));
    sc.remove(j);
    // The handle was opened while j was still in the tree. Both ways of writing, through it and
    // through put_stream, must notice the removal.
    s->write_int32(3);
    j.put_stream(child_tag_id, encode_link_id(3));
    EXPECT_EQ(find(sc, parent_tag_id, 3), nullptr);
    EXPECT_EQ(find(sc, child_tag_id, 3), nullptr);
}

TEST_F(TagIndex, TheOldestOfSeveralMatchesWins) {
    auto& a = sc.add_joint("A", 1);
    auto& b = sc.add_joint("B", 2);
    // Creation order decides, not the order of writing.
    b.put_stream(parent_tag_id, encode_link_id(5), tag_owner);
    a.put_stream(parent_tag_id, encode_link_id(5), tag_owner);
    // The copies come after both originals and in the order given, so by age the matches are a, b,
    // copies[0], copies[1]. The steps below take away one at a time and expect the next.
    auto copies = sc.copy({&a, &b});
    EXPECT_EQ(find(sc, parent_tag_id, 5), &a);
    sc.remove(a);
    EXPECT_EQ(find(sc, parent_tag_id, 5), &b);
    b.remove_stream(parent_tag_id);
    EXPECT_EQ(find(sc, parent_tag_id, 5), copies[0]);
    copies[0]->put_stream(parent_tag_id, encode_link_id(6), tag_owner);
    EXPECT_EQ(find(sc, parent_tag_id, 5), copies[1]);
}

TEST_F(TagIndex, FindsEachOfAHundredThousandShapes) {
    std::vector<sim_shape*> shapes;
    for (int i = 1; i <= 100000; ++i) {
        auto& s = sc.add_joint("J", i);
        s.put_stream(child_tag_id, encode_link_id(i * 7), tag_owner);
        s.put_stream(parent_tag_id, encode_link_id(-i), tag_owner);
        shapes.push_back(&s);
    }
    // A step of 997 tries 101 shapes, the last being 99701. Numbers start at 1 and the vector at
    // 0, hence i - 1.
    for (int i = 1; i <= 100000; i += 997) {
        EXPECT_EQ(find(sc, child_tag_id, i * 7), shapes[size_t(i - 1)]) << i;
        EXPECT_EQ(find(sc, parent_tag_id, -i), shapes[size_t(i - 1)]) << i;
    }
    // The keys under this id are multiples of 7, so 8 belongs to no shape.
    EXPECT_EQ(find(sc, child_tag_id, 8), nullptr);
}

// ---------------------------------------------------------------- tree and copies

std::vector<shape*> children_by_host(shape& parent) {
    std::vector<shape*> out;
    // The end is a marker object and not null, so the loop compares pointers. For a shape without
    // children first_child already equals the marker.
    shape* end = parent.children_end();
    for (shape* c = parent.first_child(); c != end; c = c->next_sibling()) out.push_back(c);
    return out;
}

TEST_F(SimTree, ChildIterationThroughHostOperations) {
    auto& a = sc.add_joint("A", 1);
    auto& b = sc.add_shape("B", 2, 3, 0, false);
    auto& c = sc.add_joint("C", 3);
    auto& a1 = sc.add_joint("A1", 4, 2, &a);
    EXPECT_EQ(children_by_host(*sc.root_shape()), (std::vector<shape*>{&a, &b, &c}));
    EXPECT_EQ(children_by_host(a), (std::vector<shape*>{&a1}));
    EXPECT_TRUE(children_by_host(a1).empty());
    // Depth first with a parent before its children, and without the root: a1 precedes b although
    // it was added last.
    EXPECT_EQ(sc.all_shapes(), (std::vector<sim_shape*>{&a, &a1, &b, &c}));
    EXPECT_EQ(sc.all_joints(), (std::vector<sim_shape*>{&a, &a1, &c}));
    sc.remove(b);
    EXPECT_EQ(children_by_host(*sc.root_shape()), (std::vector<shape*>{&a, &c}));
    EXPECT_EQ(sc.by_number(2), nullptr);
    // Shapes that are not parts answer kind 0.
    EXPECT_EQ(b.type(), 3);
    // b has left the tree but still answers. part() gives an object even for a shape that is not a
    // part, so the kind has to be tested, not the pointer.
    EXPECT_EQ(b.part()->kind(), 0);
    EXPECT_EQ(a.part()->kind(), 2);
}

TEST(SimTreeMarker, OperationsOnChildrenEndAreProblems) {
    scene sc;
    shape* end = sc.root_shape()->children_end();
    // The marker may be compared but not asked anything: the call throws and is also listed.
    EXPECT_THROW(end->number(), host_failure);
    EXPECT_TRUE(has_problem(sc, "children_end")) << listed(sc);
}

TEST_F(SimTree, CopyIsDeepWithNewNumbersAsLastSiblings) {
    auto& arm = sc.add_joint("Arm[parent] 2", 1);
    auto& hand = sc.add_joint("Hand[child] 2", 2, 3, &arm);
    auto& other = sc.add_joint("Other", 10);
    arm.put_stream(parent_tag_id, encode_link_id(1), tag_owner);
    hand.put_stream(child_record_id, record_cut(record{}, 4), 0);  // the flags alone
    hand.joint->value = 12;
    hand.joint->keys = {{0, 1}, {5, 2}};
    hand.global[3] = 4;

    auto tops = sc.copy({&arm});
    ASSERT_EQ(tops.size(), 1u);
    sim_shape& arm2 = *tops[0];
    // The copied arm goes to the end of its siblings, after other, not next to its original. The
    // copied hand is not among the returned tops and is reached through its parent.
    EXPECT_EQ(sc.root().children, (std::vector<sim_shape*>{&arm, &other, &arm2}));
    ASSERT_EQ(arm2.children.size(), 1u);
    sim_shape& hand2 = *arm2.children[0];
    EXPECT_EQ(hand2.parent_node, &arm2);
    for (auto [copy, original] : {std::pair{&arm2, &arm}, std::pair{&hand2, &hand}}) {
        SCOPED_TRACE(original->name_utf8());
        EXPECT_NE(copy, original);
        // 10 is the highest number given so far, so a copy above it cannot share one with an
        // original.
        EXPECT_GT(copy->num, 10) << "a number no shape has had";
        EXPECT_EQ(sc.by_number(copy->num), copy);
        EXPECT_EQ(copy->label, original->label);
        EXPECT_EQ(copy->streams(), original->streams());
        EXPECT_EQ(copy->part_kind, original->part_kind);
        for (auto& [id, bytes] : original->streams()) EXPECT_EQ(copy->stream_owner(id), original->stream_owner(id));
    }
    EXPECT_NE(arm2.num, hand2.num);
    EXPECT_EQ(hand2.joint->value, 12);
    EXPECT_EQ(hand2.joint->keys, hand.joint->keys);
    EXPECT_EQ(hand2.global[3], 4);
    // The copy's data is its own.
    hand2.joint->value = 1;
    EXPECT_EQ(hand.joint->value, 12);
    // Copying moves the number supply on, so a shape added later cannot collide with a copy.
    EXPECT_GT(sc.next_number(), hand2.num);
}

TEST_F(SimTree, BuildingRejectsTakenNumbers) {
    sc.add_joint("A", 5);
    EXPECT_THROW(sc.add_joint("B", 5), std::invalid_argument);
    auto& c = sc.add_joint("C", 0);  // 0: the scene picks one
    EXPECT_NE(c.num, 0);
    EXPECT_NE(c.num, 5);
    // The root carries the whole tree, and removing it is refused.
    EXPECT_THROW(sc.remove(sc.root()), std::invalid_argument);
}

} // namespace
} // namespace tendrel::test
