// A large copy in one operation: 2,000 families of every shape the copy
// handling meets, and one nested tree, copied at once. The scene after the
// copy (names, stream bytes and owners of every shape) and every line and
// box shown are held to a digest taken from the first, quadratic copy
// handling, so that a faster one cannot change a byte of what the user gets.
#include <cstdint>
#include <string>
#include <vector>

#include "links/copies.h"
#include "tests/support/fixture.h"

namespace tendrel::test {
namespace {

// FNV-1a, 64 bits, over a length-prefixed sequence of fields.
class digest {
public:
    void add(const void* data, size_t n) {
        add_raw(&n, sizeof n);
        add_raw(data, n);
    }
    void add(const std::string& s) { add(s.data(), s.size()); }
    void add(int64_t v) { add(&v, sizeof v); }
    uint64_t value() const { return h_; }

private:
    void add_raw(const void* data, size_t n) {
        auto p = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < n; ++i) h_ = (h_ ^ p[i]) * 0x100000001b3ULL;
    }
    uint64_t h_ = 0xcbf29ce484222325ULL;
};

uint64_t digest_of(scene& sc) {
    digest d;
    for (sim_shape* s : sc.all_shapes()) {
        d.add(s->num);
        d.add(s->name_utf8());
        for (const auto& [id, bytes] : s->streams()) {
            d.add(int64_t{id});
            d.add(int64_t{s->stream_owner(id)});
            d.add(bytes.data(), bytes.size());
        }
    }
    for (const sim::event& e : sc.events) {
        d.add(int64_t{e.kind});
        d.add(e.text);
        d.add(int64_t{e.ok});
    }
    return d.value();
}

// Builds the scene and makes the copy; returns the array the host reports.
// Numbers run from 1 in creation order, so the copies' numbers are fixed.
std::vector<sim_shape*> large_copy(scene& sc, int families, int tree_size) {
    std::vector<sim_shape*> originals;
    sim_shape& outside = sc.add_joint("Outside", 0);
    std::vector<sim_shape*> parents;
    for (int f = 0; f < families; ++f) {
        const std::string n = std::to_string(f);
        sim_shape& p = sc.add_joint("P" + n, 0, 2 + f % 8);
        parents.push_back(&p);
        originals.push_back(&p);
        if (f % 31 == 0) originals.push_back(&p);  // two copies of one parent
        const int children = 1 + f % 3;
        for (int c = 0; c < children; ++c) {
            sim_shape& ch = sc.add_joint("C" + n + "_" + std::to_string(c), 0, 2 + (f + c) % 8, &p);
            link(p, ch, 0);
            if (c == 1) link(p, ch, 2);  // the same parent in two slots
            if (f % 11 == 0) link(outside, ch, 1);
            if (f % 13 == 0 && f > 0) link(*parents[size_t(f - 1)], ch, 3);  // an earlier family
            set_formula(ch, "A*" + std::to_string(1 + c) + (f % 7 == 0 ? "+T" : ""),
                        f % 9 == 0 ? flag_active | flag_quiet | flag_show_result : initial_child_flags);
        }
        if (f % 5 == 0) {
            // A child left behind: the copy's name keeps its id.
            sim_shape& away = sc.add_joint("Away" + n, 0);
            link(p, away, 0);
        }
        if (f % 19 == 0) {
            // Hidden below a part of kind 1 from the copy handling.
            sim_shape& group = sc.add_shape("G" + n, 0, shape_type_part, 1, false, &p);
            link(p, sc.add_joint("H" + n, 0, 2, &group), 0);
        }
        if (f % 23 == 0) {
            // Inside a part that is no joint: walked, not handled as a joint.
            sim_shape& box = sc.add_shape("B" + n, 0, shape_type_part, 0, false, &p);
            link(p, sc.add_joint("I" + n, 0, 3, &box), 1);
        }
        if (f % 37 == 0) {
            // Bytes behind the formula, which the first rewrite drops.
            sim_shape& first = *p.children[0];
            auto bytes = *first.stream_bytes(child_record_id);
            bytes.push_back(0x7f);
            first.put_stream(child_record_id, bytes, 5);
        }
        if (f % 43 == 0) {
            // A stored parent id 0: not handled as a parent.
            put_parent_tag(p, 0);
        }
    }
    // Children copied alone join their source parents.
    for (int f = 3; f < families; f += 97) originals.push_back(parents[size_t(f)]->children[0]);

    // The nested tree: each joint the child of the one above it in the tree,
    // some also of the tree's top and of a joint outside the copy.
    std::vector<sim_shape*> tree{&sc.add_joint("T0", 0)};
    for (int i = 1; i < tree_size; ++i) {
        sim_shape& above = *tree[size_t((i - 1) / 3)];
        sim_shape& t = sc.add_joint("T" + std::to_string(i), 0, 2 + i % 8, &above);
        link(above, t, 0);
        if (i % 7 == 0) link(*tree[0], t, 2);
        if (i % 10 == 0) link(outside, t, 4);
        tree.push_back(&t);
    }
    originals.push_back(tree[0]);

    std::vector<sim_shape*> entries = sc.copy(originals);
    // Shapes that are entries and also lie below another entry.
    const size_t tops = entries.size();
    for (size_t i = 0; i < tops; i += 211)
        if (!entries[i]->children.empty()) entries.push_back(entries[i]->children[0]);
    entries.push_back(entries[1]);
    return entries;
}

TEST(CopiesLarge, SameResultsAsTheFirstCopyHandling) {
    scene sc;
    const std::vector<sim_shape*> entries = large_copy(sc, 2000, 400);
    sc.events.clear();
    std::vector<shape*> list(entries.begin(), entries.end());
    shapes_copied(sc, static_cast<int>(list.size()), list.data());
    // Taken from the copy handling that walked every copied tree for every
    // copied parent.
    EXPECT_EQ(sc.all_shapes().size(), 14200u);
    EXPECT_EQ(sc.messages().size(), 24988u);
    EXPECT_EQ(digest_of(sc), 7457745940521010169u);
    expect_clean(sc);
}

} // namespace
} // namespace tendrel::test
