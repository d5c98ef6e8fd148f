// The link streams' bytes: what each writer produces, what each reader takes
// back, and what a reader refuses.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "links/codec.h"
#include "simhost/sim.h"

namespace tendrel {
namespace {

using sim::parse_hex;
using sim::to_hex;

child_record make_record(int32_t flags, std::vector<int32_t> parents, std::string formula) {
    child_record r;
    r.flags = flags;
    for (size_t i = 0; i < parents.size(); ++i) r.parents[i] = parents[i];
    r.formula = std::move(formula);
    return r;
}

// The bytes every writer gives, field by field, little-endian.
TEST(Codec, WritesTheLayout) {
    EXPECT_EQ(to_hex(encode_link_id(101)), "65 00 00 00");
    EXPECT_EQ(to_hex(encode_link_id(-2)), "FE FF FF FF");
    EXPECT_EQ(to_hex(encode_child_list({1, 0x01020304})), "01 00 00 00 04 03 02 01");
    EXPECT_EQ(encode_child_list({}), link_bytes{});
    // The forearm of the demo scene: flags 0x47, parent A 101, "A*1.5".
    EXPECT_EQ(to_hex(encode_child_record(make_record(0x47, {101}, "A*1.5"))),
              "47 00 00 00 65 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 05 00 00 00 41 2A 31 2E 35");
    EXPECT_EQ(to_hex(encode_child_record(make_record(0x17, {1, 0, 0, 0, 5}, "A+B"))),
              "17 00 00 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 05 00 00 00 03 00 00 00 41 2B 42");
    // A zero byte is a character of the formula like any other here.
    EXPECT_EQ(encode_child_record(make_record(1, {}, std::string("A\0B", 3))).size(), 31u);
    EXPECT_EQ(to_hex(encode_parent_state({2.5f, calc_while_dragging})), "00 00 20 40 10 00 00 00");
}

// What is written reads back as it was; bytes that were not written whole
// read back as nothing.
TEST(Codec, ReadsBackWhatWasWrittenAndRefusesTornBytes) {
    const child_record r = make_record(0x1ff, {3, 0, -4, 0, 2147483647}, std::string("sin(A)\0x", 8));
    EXPECT_EQ(decode_child_record(encode_child_record(r)), r);
    EXPECT_EQ(decode_child_record(encode_child_record(make_record(0, {}, ""))), make_record(0, {}, ""));
    EXPECT_EQ(decode_link_id(encode_link_id(-7)), -7);
    EXPECT_EQ(decode_child_list(encode_child_list({5, -1, 5})), (std::vector<int32_t>{5, -1, 5}));
    const std::optional<parent_state> st = decode_parent_state(encode_parent_state({-3.25f, 0x31}));
    ASSERT_TRUE(st);
    EXPECT_EQ(st->last, -3.25f);
    EXPECT_EQ(st->option, 0x31);

    const struct {
        const char* what;
        uint32_t id;
        const char* hex;
    } torn[] = {
        {"tag of 3 bytes", child_tag_id, "65 00 00"},
        {"tag of 5 bytes", parent_tag_id, "65 00 00 00 00"},
        {"record without its length", child_record_id, "17 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
        {"record one byte short", child_record_id,
         "17 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 02 00 00 00 41"},
        {"record with a byte over", child_record_id,
         "17 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 41"},
        {"record of a negative length", child_record_id,
         "17 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 FF FF FF FF"},
        {"state of 5 bytes", parent_state_id, "00 00 20 40 01"},
        {"state of 3 bytes", parent_state_id, "00 00 20"},
    };
    for (const auto& c : torn) {
        SCOPED_TRACE(c.what);
        const link_bytes b = parse_hex(c.hex);
        EXPECT_NE(torn_link_stream(c.id, b), "");
        EXPECT_FALSE(as_written(c.id, b));
        if (c.id == child_record_id) {
            EXPECT_FALSE(decode_child_record(b));
        } else if (c.id == parent_state_id) {
            EXPECT_FALSE(decode_parent_state(b));
        } else {
            EXPECT_FALSE(decode_link_id(b));
        }
    }
}

// The plug-in reads a list by whole ids and a state of the value alone as
// an older scene's; only its own writers' form counts as written.
TEST(Codec, ReadsWhatThePlugInReads) {
    EXPECT_EQ(decode_child_list(parse_hex("07 00 00 00 AB CD")), std::vector<int32_t>{7});
    EXPECT_NE(torn_link_stream(child_list_id, parse_hex("07 00 00 00 AB CD")), "");

    const link_bytes old_state = parse_hex("00 00 E0 40");
    const std::optional<parent_state> st = decode_parent_state(old_state);
    ASSERT_TRUE(st);
    EXPECT_EQ(st->last, 7.0f);
    EXPECT_EQ(st->option, calc_while_dragging);
    EXPECT_EQ(torn_link_stream(parent_state_id, old_state), "");
    EXPECT_FALSE(as_written(parent_state_id, old_state));
    EXPECT_TRUE(as_written(parent_state_id, encode_parent_state({7.0f, 0})));
    // A NaN keeps its payload through the codec.
    const link_bytes nan = parse_hex("01 00 C0 7F 10 00 00 00");
    EXPECT_EQ(encode_parent_state(*decode_parent_state(nan)), nan);
    EXPECT_TRUE(as_written(child_list_id, {}));
    EXPECT_EQ(torn_link_stream(0x50000001, parse_hex("01")), "") << "no link stream";
}

// The names cover every bit of the low byte, once each, in bit order; the
// tag streams alone carry the component's id as owner.
TEST(Codec, FlagNamesAndOwners) {
    int32_t seen = 0;
    for (size_t i = 0; i < child_flags.size(); ++i) {
        EXPECT_EQ(child_flags[i].mask, 1 << i) << child_flags[i].name;
        seen |= child_flags[i].mask;
    }
    EXPECT_EQ(seen, named_child_flags);
    EXPECT_EQ(initial_child_flags, flag_active | flag_max_limited | flag_min_limited | flag_initial_extra);
    for (uint32_t id = child_list_id; id <= parent_state_id; ++id)
        EXPECT_EQ(owner_of(id), id == parent_tag_id || id == child_tag_id ? 0x40000010 : 0) << id;
}

} // namespace
} // namespace tendrel
