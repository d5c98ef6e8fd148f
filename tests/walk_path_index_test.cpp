// The path index of the propagation walk: entries follow their shape
// through growth, and one clear() forgets a whole walk at once while the
// table keeps its room for the next. Its filter in front never turns a
// member away, and lets few others through.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "evaluation/walk.h"

namespace tendrel::test {
namespace {

const shape* fake(size_t i) { return reinterpret_cast<const shape*>(uintptr_t{0x1000} + i * 64); }

TEST(path_index, entries_survive_growth_and_a_clear_forgets_them_all) {
    path_index path;
    EXPECT_EQ(path.find(fake(1)), path_index::none);
    for (uint32_t walk = 0; walk < 3; ++walk) {
        SCOPED_TRACE(walk);
        const size_t n = walk == 1 ? 10 : 5000;  // grows, then reuses the room
        for (size_t i = 0; i < n; ++i) path.set(fake(i + walk), static_cast<uint32_t>(i));
        path.set(fake(walk), 77);  // a shape given a new frame
        EXPECT_EQ(path.find(fake(walk)), 77u);
        for (size_t i = 1; i < n; ++i) ASSERT_EQ(path.find(fake(i + walk)), static_cast<uint32_t>(i)) << i;
        EXPECT_EQ(path.find(fake(n + walk)), path_index::none);
        const size_t room = path.capacity();
        path.clear();
        for (size_t i = 0; i < n + 1; ++i) ASSERT_EQ(path.find(fake(i + walk)), path_index::none) << i;
        EXPECT_EQ(path.capacity(), room);
    }
}

TEST(path_filter, never_turns_a_member_away_and_lets_few_others_through) {
    // Shapes far apart and close together, as allocators hand them out.
    for (size_t spacing : {size_t{8}, size_t{64}, size_t{1} << 20}) {
        SCOPED_TRACE(spacing);
        auto at = [spacing](size_t i) { return reinterpret_cast<const shape*>(uintptr_t{0x10000} + i * spacing); };
        path_filter front;
        size_t members = 0;
        for (size_t round = 0; round < 3; ++round) {
            // Filled up to crowded (as a walk would, growing), then reset smaller.
            front.reset(round == 1 ? 0 : 100000);
            const size_t base = round * 1000000;
            while (!front.crowded()) front.add(at(base + members++));
            for (size_t i = 0; i < members; ++i) ASSERT_TRUE(front.may_contain(at(base + i))) << i;
            size_t wrong = 0;
            for (size_t i = 0; i < 100000; ++i) wrong += front.may_contain(at(base + 500000 + i));
            EXPECT_LT(wrong, 100000 / 10) << "of 100000 others at load " << members;
            members = 0;
        }
    }
}

} // namespace
} // namespace tendrel::test
