// The path of the propagation walk: exactly its members, through pushes and
// pops in any order a depth-first walk makes, through the rebuilds of its
// filter, and with shapes close together or far apart in memory; clear()
// forgets a walk and keeps the room for the next.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <vector>

#include "evaluation/walk.h"

namespace tendrel::test {
namespace {

TEST(PathMembers, HoldsExactlyThePath) {
    struct row {
        const char* what;
        size_t spacing;    // bytes between neighbouring shapes
        int push_percent;  // chance that a step pushes rather than pops
    };
    const row rows[] = {
        {"a long chain of neighbours", 64, 95},
        {"a long chain, shapes far apart", size_t{1} << 20, 95},
        {"a bushy tree", 8, 55},
        {"a shallow tree", 1040, 30},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        auto at = [&r](size_t i) { return reinterpret_cast<const shape*>(uintptr_t{0x10000} + i * r.spacing); };
        std::mt19937 random(7);
        path_members path;
        std::vector<size_t> stack;  // the model: shape numbers on the path
        std::set<size_t> on_path;
        size_t next = 0;
        for (int walk = 0; walk < 2; ++walk) {
            for (int step = 0; step < 60000; ++step) {
                if (stack.empty() || int(random() % 100) < r.push_percent) {
                    // A shape met before (off the path by now) or a new one.
                    size_t n = next > 0 && random() % 4 == 0 ? random() % next : next++;
                    if (on_path.count(n)) n = next++;
                    path.push(at(n));
                    stack.push_back(n);
                    on_path.insert(n);
                } else {
                    path.pop();
                    on_path.erase(stack.back());
                    stack.pop_back();
                }
                ASSERT_EQ(path.size(), stack.size()) << step;
                if (step % 499 == 0) {
                    for (size_t n : stack) ASSERT_TRUE(path.contains(at(n))) << "member " << n << " at step " << step;
                    for (size_t n = 0; n < next + 10; ++n)
                        ASSERT_EQ(path.contains(at(n)), on_path.count(n) == 1) << n << " at step " << step;
                }
            }
            const size_t room = path.capacity();
            path.clear();
            stack.clear();
            on_path.clear();
            EXPECT_EQ(path.size(), 0u);
            for (size_t n = 0; n < next; ++n) ASSERT_FALSE(path.contains(at(n))) << n;
            EXPECT_EQ(path.capacity(), room);
        }
    }
}

} // namespace
} // namespace tendrel::test
