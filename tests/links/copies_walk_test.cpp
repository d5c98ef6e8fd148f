// The copy handling against the plain walk it replaces: every copied parent
// walking every copied tree and rewriting every copied child record it
// reads, written here as directly as the rules read; a copied child never
// joins the source of a copied parent that keeps what it had. Generated scenes with
// damaged links (records and tags cut short, lengths that do not fit, bytes
// behind a formula, stored parent ids 0, entries below other entries, two
// copies of one parent, hidden parts) are copied by both on two equal
// scenes; the streams, names and every line and box must come out the same.
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "host/host.h"
#include "host/ref.h"
#include "host/shape.h"
#include "host/stream.h"
#include "links/copies.h"
#include "links/linking.h"
#include "links/marks.h"
#include "links/records.h"
#include "links/unlinking.h"
#include "common/kinds.h"
#include "tests/support/fixture.h"

namespace tendrel::test {
namespace {

// ------------------------------------------------------------ the walk

void print_up(shape& s, const char* line) {
    ref<host> h(s.host());
    if (h) h->print_message(line);
}

// Children first, in the host's order; parts of kind 1 hide what is below.
void walk(shape& s, const std::function<void(shape&, int)>& visit) {
    if (s.type() != shape_type_part) return;
    const int kind = s.part()->kind();
    if (!walked_by_copies(kind)) return;
    shape* end = s.children_end();
    for (shape* c = s.first_child(); c && c != end; c = c->next_sibling()) walk(*c, visit);
    visit(s, kind);
}

bool has_pair(shape& s, uint32_t a, uint32_t b) {
    ref<stream> x = open_link_stream(s, a);
    ref<stream> y = x ? open_link_stream(s, b) : ref<stream>();
    return x && y;
}

void relink_child_record(shape& child, shape& parent, int32_t old_id, int32_t new_id, bool& found, bool dry) {
    child_record r;
    {
        ref<stream> record = open_link_stream(child, child_record_id);
        r.flags = read_record_flags(*record);
        for (int i = 0; i < slot_count; ++i) {
            r.parents[i] = record->read_int32();
            if (r.parents[i] != old_id) continue;
            r.parents[i] = new_id;
            const int32_t id = child_link_id(child, 0);
            if (!dry) remove_lost_child_id(*record, parent, id, false);
            found = true;
        }
        const int32_t length = record->read_int32();
        if (length < 0) throw 0;
        r.formula.clear();
        for (int32_t i = 0; i < length; ++i) r.formula.push_back(record->read_char());
    }
    if (!dry) write_child_record_as_read(child, r);
}

// The copy as the rules read: a copied parent whose walk would meet a
// damaged child (or whose own tag is cut short) reports and keeps what it
// had, and the copied children that point to it (or that it lists) stay as
// copied; the others take over their children, then every copied child
// registers, its mark last.
struct reference_copy {
    const std::vector<shape*>& copies;
    std::set<int32_t> kept_ids;
    std::set<int32_t> kept_children;
    std::set<const shape*> seen_parents;

    bool held(shape& child) {
        child_record r;
        {
            ref<stream> record = open_link_stream(child, child_record_id);
            if (read_child_record_prefix(*record, r).slots < slot_count) return true;
        }
        for (int32_t id : r.parents)
            if (id != 0 && kept_ids.count(id)) return true;
        ref<stream> tag = open_link_stream(child, child_tag_id);
        return tag->size() >= 4 && kept_children.count(read_link_id(*tag));
    }

    void each_child(const std::function<void(shape&)>& f) {
        for (shape* top : copies)
            walk(*top, [&](shape& s, int) {
                if (has_pair(s, child_record_id, child_tag_id)) f(s);
            });
    }

    // Before any write: which parents keep what they had.
    void find_kept(shape& parent) {
        const bool again = !seen_parents.insert(&parent).second;
        ref<stream> tag = open_link_stream(parent, parent_tag_id);
        if (tag->size() < 4) {
            ref<stream> list = open_link_stream(parent, child_list_id);
            if (!again)
                for (int32_t id : read_child_list(*list)) kept_children.insert(id);
            return;
        }
        const int32_t old_id = read_link_id(*tag);
        if (old_id == 0) return;
        bool found = false;
        try {
            each_child([&](shape& s) { relink_child_record(s, parent, old_id, 0, found, true); });
        } catch (...) {
            kept_ids.insert(old_id);
        }
    }

    void regist_copied_parent(shape& parent) {
        try {
            int32_t old_id;
            {
                ref<stream> tag = open_link_stream(parent, parent_tag_id);
                old_id = read_link_id(*tag);
            }
            if (old_id == 0) return;
            if (kept_ids.count(old_id)) throw 0;
            const int32_t new_id = parent.number();
            bool found = false;
            each_child([&](shape& s) {
                if (!held(s)) relink_child_record(s, parent, old_id, new_id, found, false);
            });
            if (found) {
                write_link_id(parent, parent_tag_id, new_id);
                write_child_list(parent, {});
            } else {
                delete_each_parent(parent);
            }
        } catch (...) {
            print_up(parent, "Error occurred in regist_copied_parent() of Tendrel.");
        }
    }

    void regist_copied_child(shape& child) {
        try {
            const int32_t new_id = child.number();
            write_link_id(child, child_tag_id, new_id);
            int32_t ids[slot_count] = {0, 0, 0, 0, 0};
            {
                ref<stream> record = open_link_stream(child, child_record_id);
                read_record_parents_skipping_flags(*record, ids);
            }
            for (int32_t id : ids) {
                ref<host> h(child.host());
                if (shape* parent = find_by_tag(*h, parent_tag_id, lookup_key(*h, id))) set_each_parent(*parent, new_id);
            }
            renew_child_mark(child, new_id);
        } catch (...) {
            print_up(child, "Error occurred in regist_copied_child() of Tendrel.");
        }
    }

    void run() {
        const auto parents = [&](const std::function<void(shape&)>& f) {
            for (shape* top : copies)
                walk(*top, [&](shape& s, int kind) {
                    if (may_be_parent(kind) && has_pair(s, parent_tag_id, child_list_id)) f(s);
                });
        };
        parents([&](shape& s) { find_kept(s); });
        parents([&](shape& s) { regist_copied_parent(s); });
        for (shape* top : copies)
            walk(*top, [&](shape& s, int kind) {
                if (may_be_child(kind) && has_pair(s, child_record_id, child_tag_id) && !held(s)) regist_copied_child(s);
            });
    }
};

void walk_copies(const std::vector<shape*>& copies) { reference_copy{copies, {}, {}, {}}.run(); }

// ------------------------------------------------------------ the scenes

// Builds one scene from seed and makes the copy; returns the entries the
// host reports. The same seed builds the same scene, numbers included.
std::vector<sim_shape*> damaged_copy(scene& sc, unsigned seed) {
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    auto chance = [&](int percent) { return pick(100) < percent; };

    std::vector<sim_shape*> joints;
    const int tops = 2 + pick(4);
    for (int t = 0; t < tops; ++t) {
        std::vector<sim_shape*> tree{&sc.add_joint("T" + std::to_string(t), 0, 2 + pick(9))};
        const int below = pick(6);
        for (int i = 0; i < below; ++i) {
            sim_shape* above = tree[size_t(pick(static_cast<int>(tree.size())))];
            const int kind = chance(10) ? 1 : chance(10) ? 0 : 2 + pick(10);
            tree.push_back(&sc.add_joint("J" + std::to_string(t) + "_" + std::to_string(i), 0, kind, above));
        }
        joints.insert(joints.end(), tree.begin(), tree.end());
    }
    const int links = 2 + pick(10);
    for (int l = 0; l < links; ++l) {
        sim_shape& p = *joints[size_t(pick(static_cast<int>(joints.size())))];
        sim_shape& c = *joints[size_t(pick(static_cast<int>(joints.size())))];
        if (&p != &c) link(p, c, pick(slot_count));
    }
    for (sim_shape* j : joints) {
        if (j->has_stream(child_record_id) && chance(30)) set_formula(*j, chance(50) ? "A*2" : "");
    }

    std::vector<sim_shape*> originals;
    for (sim_shape* j : joints)
        if (chance(25)) originals.push_back(j);
    if (originals.empty()) originals.push_back(joints[0]);
    if (chance(30)) originals.push_back(originals[0]);  // two copies of one joint
    std::vector<sim_shape*> entries = sc.copy(originals);
    if (chance(30) && !entries[0]->children.empty()) entries.push_back(entries[0]->children[0]);

    // The damage, on the copies only: the sources stay readable.
    std::vector<sim_shape*> copies;
    std::vector<sim_shape*> todo = entries;
    while (!todo.empty()) {
        sim_shape* s = todo.back();
        todo.pop_back();
        copies.push_back(s);
        todo.insert(todo.end(), s->children.begin(), s->children.end());
    }
    for (sim_shape* s : copies) {
        if (const auto* bytes = s->stream_bytes(child_record_id); bytes && chance(20)) {
            std::vector<uint8_t> b = *bytes;
            switch (pick(3)) {
            case 0: b.resize(size_t(pick(static_cast<int>(b.size())))); break;    // cut short
            case 1: b[24] = static_cast<uint8_t>(b[24] + 1 + pick(4)); break;      // a length that does not fit
            default: b.push_back(0x7f); break;                                    // a byte behind the formula
            }
            s->put_stream(child_record_id, b);
        }
        if (const auto* bytes = s->stream_bytes(child_tag_id); bytes && chance(10)) {
            std::vector<uint8_t> b = *bytes;
            b.resize(size_t(pick(4)));
            s->put_stream(child_tag_id, b, tag_owner);
        }
        if (s->has_stream(parent_tag_id) && chance(10)) {
            if (chance(50))
                put_parent_tag(*s, 0);
            else
                s->put_stream(parent_tag_id, {1, 0}, tag_owner);
        }
    }
    return entries;
}

using scene_state = std::vector<std::tuple<int32_t, std::string, std::map<uint32_t, std::vector<uint8_t>>>>;

scene_state state_of(scene& sc) {
    scene_state out;
    for (sim_shape* s : sc.all_shapes()) out.emplace_back(s->num, s->name_utf8(), s->streams());
    return out;
}

std::vector<std::string> shown(const scene& sc) {
    std::vector<std::string> out;
    for (const sim::event& e : sc.events) out.push_back(std::to_string(int(e.kind)) + ": " + e.text);
    return out;
}

TEST(CopiesWalk, SameStreamsNamesAndLinesAsTheWalk) {
    int damaged_lines = 0;
    for (unsigned seed = 1; seed <= 400; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        scene ours;
        scene reference;
        std::vector<sim_shape*> ours_entries = damaged_copy(ours, seed);
        std::vector<sim_shape*> reference_entries = damaged_copy(reference, seed);
        ASSERT_EQ(state_of(ours), state_of(reference));
        ours.events.clear();
        reference.events.clear();

        std::vector<shape*> list(ours_entries.begin(), ours_entries.end());
        shapes_copied(ours, static_cast<int>(list.size()), list.data());
        walk_copies(std::vector<shape*>(reference_entries.begin(), reference_entries.end()));

        EXPECT_EQ(shown(ours), shown(reference));
        EXPECT_EQ(state_of(ours), state_of(reference));
        for (const std::string& l : shown(reference)) damaged_lines += l.find("Error occurred") != std::string::npos;
        expect_clean(ours);
        if (::testing::Test::HasFailure()) break;
    }
    // The scenes reach the damage: some copies fail where the walk fails.
    EXPECT_GT(damaged_lines, 20);
}

} // namespace
} // namespace tendrel::test
