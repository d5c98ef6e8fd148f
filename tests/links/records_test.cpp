// Link records: the layout of the five streams as the readers and writers
// see it, with the defaults and the damaged streams they meet.
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "links/records.h"
#include "links/unlinking.h"
#include "links/linking.h"
#include "tests/support/fixture.h"

namespace tendrel::test {
namespace {

using Records = scene_test;

constexpr int32_t active_shown = flag_active | flag_show_result;

// A list of 6 bytes holds one id; the remainder goes when it is rewritten.
TEST_F(Records, ChildListIgnoresRemainder) {
    // The name and the list are set by hand to agree on id 7, while the joint's own tag is 3, so
    // the name check at the end can tell whether either rewrite disturbed the mark.
    sim_shape& arm = sc.add_joint("Arm[parent] 7", 3);
    put_parent_tag(arm, 3);
    // Four bytes for id 7 plus two stray ones make 6 bytes, and 6 / 4 rounds down to one id.
    arm.put_stream(child_list_id, joined(encode_child_list({7}), {0xAB, 0xCD}));
    {
        // The inner block ends the life of this stream reference before the calls below rewrite
        // the same stream.
        ref<stream> list(arm.open_stream(child_list_id));
        ASSERT_TRUE(list);
        EXPECT_EQ(child_list_count(*list), 1);
        EXPECT_EQ(read_child_list(*list), std::vector<int32_t>{7});
    }
    // 99 is not in the list, so nothing is taken out and the answer is true because 7 remains. The
    // rewrite still happens, which shortens the stream from 6 bytes to 4.
    EXPECT_TRUE(delete_each_parent(arm, 99));
    EXPECT_EQ(*arm.stream_bytes(child_list_id), encode_child_list({7}));
    EXPECT_EQ(arm.name_utf8(), "Arm[parent] 7");

    // The remainder is put back to test appending. The new id must start at byte 4, right behind
    // the 7; written behind the stray bytes it would start at byte 6 and be read back as a wrong
    // number.
    arm.put_stream(child_list_id, joined(encode_child_list({7}), {1, 2}));
    EXPECT_TRUE(set_each_parent(arm, 8));
    EXPECT_EQ(*arm.stream_bytes(child_list_id), encode_child_list({7, 8}));
}

// One row of the parent state table. Rows that leave out the last two fields get 0 for both and
// run without an injected failure.
struct state_case {
    const char* what;
    std::optional<std::vector<uint8_t>> bytes;  // nullopt: no stream
    // Handed to the reader as its fallback, and expected back when there is no stream. The 4-byte
    // row passes missing_last_value and still expects the stored 7.0.
    float missing_last;
    // When true, last and option are not compared, so those rows just fill them with 0.
    bool throws;
    float last;
    int32_t option;
    long failing_call = 0;  // the host call that fails (1 seek, 2 float, 3 option word, 4 size)
    // End of a range of failing calls: 3 with 4 here fails both the option word's read and the
    // size query after it. Left at 0, the row fails the one call named by failing_call.
    long failing_until = 0;
};

// Both readers: the propagation passes -1000000, the parent dialog 0. Only a
// missing option word is forgiven; a missing float is a failure.
TEST_F(Records, ParentStateDefaults) {
    // The float takes the first 4 bytes and the option word the next 4. With 5 bytes the float
    // reads as 7.0 and the single byte left is no whole word, so the option becomes
    // calc_while_dragging. With 3 bytes even the float is incomplete and the reader throws. A
    // stream of 0 bytes also throws, unlike an absent stream, which gives the defaults.
    const std::vector<state_case> cases = {
        {"missing, propagation", std::nullopt, missing_last_value, false, missing_last_value, calc_while_dragging},
        {"missing, dialog", std::nullopt, 0.0f, false, 0.0f, calc_while_dragging},
        {"8 bytes", state_bytes(2.5f, 0), 0.0f, false, 2.5f, 0},
        {"8 bytes, other bits", state_bytes(-1.0f, 0x31), 0.0f, false, -1.0f, 0x31},
        {"4 bytes", float_bytes(7.0f), missing_last_value, false, 7.0f, calc_while_dragging},
        {"5 bytes", joined(float_bytes(7.0f), {1}), 0.0f, false, 7.0f, calc_while_dragging},
        {"0 bytes", std::vector<uint8_t>{}, 0.0f, true, 0, 0},
        {"3 bytes", std::vector<uint8_t>{1, 2, 3}, 0.0f, true, 0, 0},
        // A host failing is no old scene: the word is not made up.
        {"8 bytes, the option word's read fails", state_bytes(2.5f, 0), 0.0f, true, 0, 0, 3},
        {"8 bytes, the read and the size fail", state_bytes(2.5f, 0), 0.0f, true, 0, 0, 3, 4},
        {"4 bytes, the size fails", float_bytes(7.0f), 0.0f, true, 0, 0, 4},
    };
    for (const state_case& c : cases) {
        SCOPED_TRACE(c.what);
        sim_shape& j = sc.add_joint("Arm", 0);
        // A row without bytes leaves the joint without the stream, so the reader below is given a
        // null pointer and must answer with the defaults.
        if (c.bytes) j.put_stream(parent_state_id, *c.bytes);
        ref<stream> s(j.open_stream(parent_state_id));
        // The count restarts after the stream is opened, so that call 1 is the reader's own seek.
        // Reset any earlier, the setup's calls would shift the numbers used in the table.
        sc.host_calls = 0;
        sc.fail_at = c.failing_call;
        sc.fail_until = c.failing_until;
        if (c.throws) {
            EXPECT_ANY_THROW(read_parent_state(s.get(), c.missing_last));
            continue;
        }
        const tendrel::parent_state st = read_parent_state(s.get(), c.missing_last);
        // Exact comparison is right for these floats: the values are stored and read back bit for
        // bit, with no arithmetic between.
        EXPECT_EQ(st.last, c.last);
        EXPECT_EQ(st.option, c.option);
    }
}

TEST_F(Records, ParentStateWrittenWhole) {
    sim_shape& j = sc.add_joint("Arm", 3);
    // The joint starts with the short 4-byte form, so the write has to lengthen the stream to 8
    // bytes as well as replace the float.
    j.put_stream(parent_state_id, float_bytes(1.0f));
    write_parent_state(j, tendrel::parent_state{4.5f, 0x12});
    EXPECT_EQ(*j.stream_bytes(parent_state_id), state_bytes(4.5f, 0x12));
    EXPECT_EQ(j.stream_owner(parent_state_id), 0);
}

// One row of the record table. A row that throws leaves expected empty, since nothing is compared
// after the throw.
struct record_case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool throws;
    tendrel::child_record expected;
};

// Builds the expected record slot by slot. The formula is a std::string, so a zero byte inside it
// survives, provided the caller gives the length.
tendrel::child_record make_record(int32_t flags, std::array<int32_t, 5> parents, std::string formula) {
    tendrel::child_record r;
    r.flags = flags;
    for (int i = 0; i < 5; ++i) r.parents[i] = parents[size_t(i)];
    r.formula = std::move(formula);
    return r;
}

// The length field is checked against what the stream holds before anything
// is taken on trust: too long or negative fails like a short read.
TEST_F(Records, ReadChildRecord) {
    // The same five ids are needed as a plain array and as a record, because the byte helpers take
    // different forms. Zeros and a negative id are included, and must come back unchanged.
    const int32_t p[5] = {3, 0, 4, 0, -2};
    const record fields{active_shown, {3, 0, 4, 0, -2}, ""};
    // The flags take 4 bytes, the five parents 20 and the length 4, so the formula starts at byte
    // 28. Cutting at 24 therefore removes just the length. "One byte short" claims 3 bytes where
    // "AB" supplies 2. Extra bytes behind the formula are no error for this reader: with length 1,
    // "A" is read and the 'x' ignored.
    const std::vector<record_case> cases = {
        {"plain", record_bytes(active_shown, p, "A*2"), false, make_record(active_shown, {3, 0, 4, 0, -2}, "A*2")},
        {"length 0", record_bytes(active_shown, p, ""), false, make_record(active_shown, {3, 0, 4, 0, -2}, "")},
        {"zero byte kept", record_bytes(active_shown, p, std::string("A\0B", 3)), false,
         make_record(active_shown, {3, 0, 4, 0, -2}, std::string("A\0B", 3))},
        {"bytes after the formula", joined(record_bytes(active_shown, p, "A"), {'x'}), false,
         make_record(active_shown, {3, 0, 4, 0, -2}, "A")},
        {"negative length", record_claiming(fields, -1), true, {}},
        {"most negative length", record_claiming(fields, INT32_MIN), true, {}},
        {"huge length", record_claiming({active_shown, fields.parents, "A"}, 0x7fffffff), true, {}},
        {"one byte short", record_claiming({active_shown, fields.parents, "AB"}, 3), true, {}},
        {"no length", record_cut(fields, 24), true, {}},
        {"flags only", record_cut(record{}, 4), true, {}},
        {"empty", {}, true, {}},
    };
    for (const record_case& c : cases) {
        SCOPED_TRACE(c.what);
        sim_shape& j = sc.add_joint("Hand", 0);
        j.put_stream(child_record_id, c.bytes);
        ref<stream> s(j.open_stream(child_record_id));
        ASSERT_TRUE(s);
        if (c.throws) {
            // Any exception derived from std::exception will do; the test does not fix which kind
            // each sort of damage raises.
            EXPECT_THROW(read_child_record(*s), std::exception);
            continue;
        }
        const tendrel::child_record r = read_child_record(*s);
        EXPECT_EQ(r.flags, c.expected.flags);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(r.parents[i], c.expected.parents[i]) << "slot " << i;
        EXPECT_EQ(r.formula, c.expected.formula);

        // 9 is in no expected slot, so a slot the reader failed to fill would show.
        int32_t ids[5] = {9, 9, 9, 9, 9};
        // The stream was just read through its formula and is not rewound here, so this reader and
        // the two after it must find their own starting position.
        read_record_parents(*s, ids);
        // The extra parentheses keep the macro from splitting the braced list at its commas.
        EXPECT_EQ(std::vector<int32_t>(ids, ids + 5), (std::vector<int32_t>{3, 0, 4, 0, -2}));
        std::fill(ids, ids + 5, 9);
        read_record_parents_skipping_flags(*s, ids);
        EXPECT_EQ(std::vector<int32_t>(ids, ids + 5), (std::vector<int32_t>{3, 0, 4, 0, -2}));
        EXPECT_EQ(read_record_flags(*s), active_shown);
    }
}

// The ordinary writer measures the formula up to its first zero byte; the
// copy handling writes the length as read and every character.
TEST_F(Records, WriteChildRecord) {
    sim_shape& j = sc.add_joint("Hand", 5);
    const int32_t p[5] = {0, 7, 0, 0, 0};
    // The formula has 8 characters with a zero byte at the fourth place. One writer should
    // therefore store length 3 and the other length 8.
    const tendrel::child_record r = make_record(0x1ff, {0, 7, 0, 0, 0}, std::string("A+B\0junk", 8));

    // The old formula is longer than the new one: 28 + 11 = 39 bytes must shrink to 28 + 3 = 31,
    // with no tail of the old text left.
    j.put_stream(child_record_id, record_bytes(initial_child_flags, p, "old formula"), 0);
    write_child_record(j, r);
    EXPECT_EQ(*j.stream_bytes(child_record_id), record_bytes(0x1ff, p, "A+B"));
    EXPECT_EQ(j.stream_owner(child_record_id), 0);

    write_child_record_as_read(j, r);
    EXPECT_EQ(*j.stream_bytes(child_record_id), record_bytes(0x1ff, p, std::string("A+B\0junk", 8)));

    // With an empty formula the stream must still hold its length field of 0. Comparing with
    // encode_child_record also ties that encoder to the writer's layout.
    write_child_record(j, make_record(initial_child_flags, {0, 0, 0, 0, 0}, ""));
    EXPECT_EQ(*j.stream_bytes(child_record_id),
              encode_child_record(make_record(initial_child_flags, {0, 0, 0, 0, 0}, "")));
}

// Only the tag streams, which are searched by content, carry the owner.
TEST_F(Records, OwnersAndTags) {
    sim_shape& j = sc.add_joint("Arm", 6);
    for (uint32_t id : {child_list_id, parent_tag_id, child_tag_id, child_record_id, parent_state_id}) {
        SCOPED_TRACE(id);
        create_link_stream(j, id);
        // The conditional binds more loosely than ||, so this reads as (either tag) ? tag_owner :
        // 0.
        EXPECT_EQ(j.stream_owner(id), id == parent_tag_id || id == child_tag_id ? tag_owner : 0);
    }
    write_link_id(j, parent_tag_id, 6);
    // The sign must survive the write: -6 is stored as it is, not as 6.
    write_link_id(j, child_tag_id, -6);
    EXPECT_EQ(*j.stream_bytes(parent_tag_id), encode_link_id(6));
    EXPECT_EQ(*j.stream_bytes(child_tag_id), encode_link_id(-6));
    // The second argument is the fallback for a joint without the child tag. The stored -6 wins
    // over 99 here, and 99 comes back once the stream is removed.
    EXPECT_EQ(child_link_id(j, 99), -6);
    j.remove_stream(child_tag_id);
    EXPECT_EQ(child_link_id(j, 99), 99);
}

// A role needs both streams of its pair.
TEST_F(Records, RolesByPairs) {
    struct row {
        std::vector<uint32_t> streams;
        bool parent, child;
    };
    // The row with parent_tag_id and child_record_id has one half of each pair, which must not add
    // up to either role.
    const std::vector<row> rows = {
        {{}, false, false},
        {{parent_tag_id}, false, false},
        {{child_list_id}, false, false},
        {{parent_tag_id, child_list_id}, true, false},
        {{child_tag_id}, false, false},
        {{child_record_id}, false, false},
        {{child_tag_id, child_record_id}, false, true},
        {{parent_tag_id, child_record_id}, false, false},
        {{parent_tag_id, child_list_id, child_tag_id, child_record_id}, true, true},
    };
    for (const row& r : rows) {
        sim_shape& j = sc.add_joint("J", 0);
        std::string trace;
        for (uint32_t id : r.streams) {
            // The same 4 bytes go into whichever stream is named, although a record needs at least
            // 28. The roles must thus follow from which streams are present, not from what they
            // hold.
            scene_links::put(j, id, encode_link_id(1));
            trace += std::to_string(id) + " ";
        }
        SCOPED_TRACE(trace);
        EXPECT_EQ(is_parent(j), r.parent);
        EXPECT_EQ(is_child(j), r.child);
    }
}

// What every tool and test calls whole, read back by the plug-in's own
// readers: a whole stream reads without a failure. An empty list and a
// state of the float alone are states the plug-in reads and keeps, not
// damage; remainder bytes and short fields are what a cut write leaves.
TEST_F(Records, WholeLinkStreams) {
    const int32_t p[5] = {3, 0, 0, 0, 0};
    const record fields{active_shown, {3, 0, 0, 0, 0}, ""};
    // Each row pairs a stream with the exact message expected for it. The wording follows the
    // numbers: "1 byte follows" but "2 bytes follow". An empty list is whole, as 0 is a multiple
    // of 4, while an empty tag is torn because a tag must be exactly 4 bytes. The last row has an
    // id that is no link stream, for which no damage is reported.
    const struct {
        const char* what;
        uint32_t id;
        std::vector<uint8_t> bytes;
        std::string torn;  // "" when whole
    } cases[] = {
        {"list of two", child_list_id, encode_child_list({7, 8}), ""},
        {"empty list", child_list_id, {}, ""},
        {"list with a remainder", child_list_id, joined(encode_child_list({7}), {1, 2}),
         "child list of 6 bytes, expected link ids of 4 bytes each"},
        {"parent tag", parent_tag_id, encode_link_id(5), ""},
        {"empty parent tag", parent_tag_id, {}, "parent tag of 0 bytes, expected 4 (the link id)"},
        {"long child tag", child_tag_id, encode_child_list({5, 6}), "child tag of 8 bytes, expected 4 (the link id)"},
        {"short child tag", child_tag_id, {1}, "child tag of 1 byte, expected 4 (the link id)"},
        {"record", child_record_id, record_bytes(active_shown, p, "A*2"), ""},
        {"record of the empty formula", child_record_id, record_bytes(active_shown, p, ""), ""},
        {"record without its length", child_record_id, record_cut(fields, 24),
         "child record of 24 bytes, expected at least 28 (flags, parents A to E, formula length)"},
        {"record one byte short", child_record_id, record_claiming({active_shown, fields.parents, "A"}, 2),
         "child record says its formula has 2 bytes, and 1 byte follows"},
        {"record with a byte after the formula", child_record_id, joined(record_bytes(active_shown, p, "A"), {'x'}),
         "child record says its formula has 1 byte, and 2 bytes follow"},
        {"record of a negative length", child_record_id, record_claiming(fields, -1),
         "child record gives its formula a length of -1"},
        {"state", parent_state_id, state_bytes(2.5f, 0), ""},
        {"state of the value alone", parent_state_id, float_bytes(2.5f), ""},
        {"state cut inside the options", parent_state_id, joined(float_bytes(2.5f), {1, 2}),
         "parent state of 6 bytes, expected 8 (last value, options) or 4 (last value)"},
        {"empty state", parent_state_id, {},
         "parent state of 0 bytes, expected 8 (last value, options) or 4 (last value)"},
        {"no link stream", 0x40000015, {1}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(torn_link_stream(c.id, c.bytes), c.torn);
        // Two sorts of row stop here: the torn ones, whose reading is not promised, and the
        // foreign id, which is reported as whole but has no reader.
        if (!c.torn.empty() || !is_link_stream(c.id)) continue;
        sim_shape& j = sc.add_joint("J", 0);
        j.put_stream(c.id, c.bytes);
        ref<stream> s(j.open_stream(c.id));
        ASSERT_TRUE(s);
        switch (c.id) {
        case child_list_id: EXPECT_NO_THROW(read_child_list(*s)); break;
        case child_record_id: EXPECT_NO_THROW(read_child_record(*s)); break;
        // The stream exists, so the fallback 0.0 plays no part. The row with the float alone must
        // pass here without a throw.
        case parent_state_id: EXPECT_NO_THROW(read_parent_state(s.get(), 0.0f)); break;
        // The tag streams arrive here; the foreign id was already skipped above.
        default: EXPECT_NO_THROW(read_link_id(*s)); break;
        }
    }
}

// Id 0 is an empty slot: it finds nothing even where a damaged scene holds a
// tag of 0, and the host is not asked.
TEST_F(Records, FindByTag) {
    sim_shape& zero = sc.add_joint("Zero", 2);
    put_parent_tag(zero, 0);
    sim_shape& arm = sc.add_joint("Arm", 3);
    put_parent_tag(arm, 3);
    sim_shape& hand = sc.add_joint("Hand", 4);
    put_child_tag(hand, -4);

    using key = stream_order_id;
    // Taken after the setup, so the comparison below covers just the two lookups of id 0,
    // including the making of the key by lookup_key.
    const long calls = sc.host_calls;
    EXPECT_EQ(find_by_tag(sc, parent_tag_id, key::as_held(0)), nullptr);
    EXPECT_EQ(find_by_tag(sc, parent_tag_id, lookup_key(sc, 0)), nullptr);
    EXPECT_EQ(sc.host_calls, calls);

    // A key can be made from the number as held or by lookup_key through the scene; both must lead
    // to the same joint.
    EXPECT_EQ(find_by_tag(sc, parent_tag_id, key::as_held(3)), &arm);
    EXPECT_EQ(find_by_tag(sc, parent_tag_id, lookup_key(sc, 3)), &arm);
    // Id 3 exists, but as a parent tag. The stream id is part of the search, so asking for a child
    // tag of 3 finds nothing.
    EXPECT_EQ(find_by_tag(sc, child_tag_id, key::as_held(3)), nullptr);
    // Negative ids are ordinary keys; 0 alone stands for an empty slot.
    EXPECT_EQ(find_by_tag(sc, child_tag_id, key::as_held(-4)), &hand);
    EXPECT_EQ(find_by_tag(sc, child_tag_id, lookup_key(sc, -4)), &hand);
    EXPECT_EQ(find_by_tag(sc, parent_tag_id, key::as_held(5)), nullptr);
}

} // namespace
} // namespace tendrel::test
