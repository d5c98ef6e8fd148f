#pragma once
// The link check (links/check.h) over a whole simulated scene, judged as the
// plug-in's operations leave it: the roles come in pairs, lists hold each
// child once and are never empty, every child slot and every list entry lead
// to a joint that links back, tags are unique and a child's is its number,
// streams are whole and made with their owners, and the names carry the
// marks of the roles they hold and no others. Reads the scene directly, so
// it makes no host calls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "simhost/sim.h"

namespace invariants {

struct options {
    // A nonzero slot whose parent is gone (deleted joint) is allowed.
    bool allow_lost_parents = false;
    // A list entry whose child is gone is allowed.
    bool allow_lost_children = false;
};

// One line per broken invariant, naming the joint; empty when all hold.
std::vector<std::string> link_problems(tendrel::sim::scene& sc, const options& opt = {});

// For EXPECT_TRUE: lists every problem on failure.
::testing::AssertionResult links_consistent(tendrel::sim::scene& sc, const options& opt = {});

} // namespace invariants

#define EXPECT_LINKS_CONSISTENT(sc, ...) \
    EXPECT_TRUE(::invariants::links_consistent((sc) __VA_OPT__(, ) __VA_ARGS__))
