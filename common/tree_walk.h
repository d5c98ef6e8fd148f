#pragma once
// The one walk over the shape tree: children before their shape, each list
// in the host's order. Iterative, since shape trees nest far deeper than a
// stack of calls could follow.
#include <vector>

#include "host/shape.h"

namespace tendrel {

template <class Payload>
struct walk_level {
    shape* node;  // the shape whose children are visited
    shape* next;  // the child being visited
    shape* end;
    Payload payload;
};

// The children come from the host at once, as the visit of node begins with
// them; the level is on the stack before, for a caller's report.
template <class Payload>
void push_level(std::vector<walk_level<Payload>>& stack, shape& node, Payload payload) {
    stack.push_back(walk_level<Payload>{&node, nullptr, nullptr, payload});
    walk_level<Payload>& l = stack.back();
    l.next = node.first_child();
    l.end = node.children_end();
}

// Runs the levels on the stack to their end. enter(child) pushes the child's
// level and returns true, or returns false to skip it and all below it;
// done(level) follows the level's children; the next sibling is asked for
// once a shape has been visited. `current` names the shape whose visit is
// running.
template <class Payload, class Enter, class Done>
void walk_levels(std::vector<walk_level<Payload>>& stack, shape*& current, Enter enter, Done done) {
    while (!stack.empty()) {
        walk_level<Payload>& l = stack.back();
        current = l.node;
        if (l.next && l.next != l.end) {
            shape* c = l.next;
            current = c;
            if (enter(*c)) continue;  // `l` is not used after this
            current = l.node;
            l.next = c->next_sibling();
            continue;
        }
        done(l);
        stack.pop_back();
        if (!stack.empty()) {
            walk_level<Payload>& up = stack.back();
            current = up.node;
            up.next = up.next->next_sibling();
        }
    }
}

} // namespace tendrel
