// The path index of the propagation walk: entries follow their shape
// through growth, and one clear() forgets a whole walk at once while the
// table keeps its room for the next.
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

} // namespace
} // namespace tendrel::test
