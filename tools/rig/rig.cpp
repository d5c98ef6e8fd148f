/*
 * Turns a scene description into a rig model. Shapes are listed in tree order, their link streams
 * are read from a simulated scene, and those with a role become nodes. Slots become edges only
 * once all nodes are known, since a child may come before its parent in the tree; cycles are then
 * searched over the edges. The nodes and what was read of their links lie in two vectors that
 * share their indices.
 */
#include "tools/rig/rig.h"

#include <algorithm>
#include <map>
#include <optional>

#include "host/ref.h"
#include "links/marks.h"
#include "links/records.h"
#include "simhost/sim.h"
#include "tools/run/run.h"
#include "tools/run/run_formulas.h"

namespace tendrel::rig {

namespace {

struct placed {
    // Borrowed from the scene description, which must outlive the list.
    const run::shape_description* s;
    std::string place;
};

void collect(const std::vector<run::shape_description>& shapes, const std::string& place, std::vector<placed>& out) {
    for (size_t i = 0; i < shapes.size(); ++i) {
        out.push_back({&shapes[i], place + "[" + std::to_string(i) + "]"});
        // The place is joined into a new string before the call, so the list can grow inside it
        // without leaving a dangling reference.
        collect(shapes[i].children, out.back().place + ".children", out);
    }
}

// A link stream the plug-in reads whole, opened through the links layer.
ref<stream> whole_stream(sim::sim_shape& s, uint32_t id) {
    const std::vector<uint8_t>* bytes = s.stream_bytes(id);
    // A missing stream and a torn one both give a null ref, so the callers treat damaged link data
    // as none.
    if (!bytes || !torn_link_stream(id, *bytes).empty()) return ref<stream>();
    return open_link_stream(s, id);
}

std::optional<int32_t> tag_of(sim::sim_shape& s, uint32_t id) {
    ref<stream> tag = whole_stream(s, id);
    if (!tag) return std::nullopt;
    return read_link_id(*tag);
}

std::string bare_name(const std::string& name) {
    std::string out = name_without_child_mark(name_without_parent_mark(name, nullptr), nullptr);
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// What the links layer reads of one shape.
struct links_of {
    std::optional<int32_t> parent_tag, child_tag;
    std::optional<child_record> record;
    std::vector<int32_t> list;
};

links_of read_links(sim::sim_shape& s) {
    links_of l;
    l.parent_tag = tag_of(s, parent_tag_id);
    l.child_tag = tag_of(s, child_tag_id);
    if (ref<stream> record = whole_stream(s, child_record_id)) l.record = read_child_record(*record);
    if (ref<stream> list = whole_stream(s, child_list_id)) l.list = read_child_list(*list);
    return l;
}

node make_node(const placed& p, const links_of& l) {
    node n;
    n.number = p.s->number;
    n.name = bare_name(p.s->name);
    n.place = p.place;
    n.parent = l.parent_tag.has_value();
    n.child = l.record.has_value();
    if (p.s->motion) {
        n.min = p.s->motion->min;
        n.max = p.s->motion->max;
    }
    if (l.record) {
        n.formula = sim::to_utf8(l.record->formula);
        n.flags = l.record->flags;
        n.min_limited = (n.flags & flag_min_limited) != 0;
        n.max_limited = (n.flags & flag_max_limited) != 0;
    }
    return n;
}

void add_edges(const node& child, const links_of& l, const std::map<int32_t, std::vector<size_t>>& parents_by_id,
               const std::vector<node>& nodes, const std::vector<links_of>& links, std::vector<edge>& out) {
    // The parent's list is searched by link id, not by shape number. Shape 7 with child tag 12 is
    // sought as 12; without a tag its own number stands in.
    const int32_t child_id = l.child_tag.value_or(child.number);
    for (int slot = 0; slot < slot_count; ++slot) {
        const int32_t id = l.record->parents[slot];
        if (id == 0) continue;
        edge e{0, child.number, slot, id, edge::state::no_parent};
        auto found = parents_by_id.find(id);
        if (found == parents_by_id.end()) {
            out.push_back(e);
            continue;
        }
        // Several shapes can carry the same parent tag, and each gets an edge. If shapes 2 and 9
        // both carry id 5 and only 2 lists the child, the slot gives a linked edge from 2 and a
        // not_in_list edge from 9.
        for (size_t at : found->second) {
            const std::vector<int32_t>& list = links[at].list;
            e.parent = nodes[at].number;
            e.link = std::find(list.begin(), list.end(), child_id) == list.end() ? edge::state::not_in_list
                                                                                  : edge::state::linked;
            out.push_back(e);
        }
    }
}

// A warning belongs to the shape whose place is the longest start of it.
void place_warnings(rig_model& m) {
    for (const std::string& w : m.warnings) {
        node* owner = nullptr;
        for (node& n : m.nodes) {
            const size_t len = n.place.size();
            // A warning at shapes[0].children[1] starts with the outer shape's place as well as
            // the inner one's, and the longer wins. If the inner shape is no node, the warning
            // falls to the nearest outer shape that is one, or else stays in m.warnings alone.
            if (w.compare(0, len, n.place) == 0 && w.size() > len && (w[len] == '.' || w[len] == ':') &&
                (!owner || owner->place.size() < len))
                owner = &n;
        }
        if (owner) owner->warnings.push_back(w);
    }
}

// The walk from a parent to its children follows the links both ends agree
// on; each loop found on it once, by a depth-first search that keeps its path.
void find_cycles(rig_model& m) {
    std::map<int32_t, std::vector<int32_t>> next;
    for (const edge& e : m.edges)
        if (e.link == edge::state::linked) next[e.parent].push_back(e.child);
    std::map<int32_t, int> state;  // 0 unseen, 1 on the path, 2 done
    // Every node is tried as a start, since a rig may have several roots and a closed loop has
    // none.
    for (const node& start : m.nodes) {
        if (state[start.number]) continue;
        // Each entry is a shape number and the index of its next child to visit, which takes the
        // place of recursion.
        std::vector<std::pair<int32_t, size_t>> path{{start.number, 0}};
        state[start.number] = 1;
        while (!path.empty()) {
            auto& [at, index] = path.back();
            const std::vector<int32_t>& to = next[at];
            if (index == to.size()) {
                state[at] = 2;
                path.pop_back();
                continue;
            }
            // The child is copied and the index moved on before the path grows, as emplace_back
            // can invalidate the references at and index.
            const int32_t n = to[index++];
            // A child already on the path closes a loop. With 1, 2, 3 on the path and 3 driving 2,
            // the cycle is 2, 3, 2; shape 1 only leads to it. A finished child is passed over.
            if (state[n] == 1) {
                std::vector<int32_t> cycle;
                auto from = std::find_if(path.begin(), path.end(), [n](const auto& p) { return p.first == n; });
                for (; from != path.end(); ++from) cycle.push_back(from->first);
                cycle.push_back(n);
                m.cycles.push_back(std::move(cycle));
            } else if (state[n] == 0) {
                state[n] = 1;
                path.emplace_back(n, 0);
            }
        }
    }
}

} // namespace

const node* rig_model::find(int32_t number) const {
    for (const node& n : nodes)
        if (n.number == number) return &n;
    return nullptr;
}

std::string rig_model::cycle_text(const std::vector<int32_t>& cycle) const {
    std::string out;
    for (int32_t number : cycle) {
        const node* n = find(number);
        out += (out.empty() ? "" : " -> ") + (n ? n->name : std::string("?")) + " (" + std::to_string(number) + ")";
    }
    return out;
}

rig_model build_rig(const run::scene_description& scene) {
    rig_model m;
    m.warnings = run::load_warnings(scene);
    sim::scene sc;
    run::build_scene(scene, sc);
    std::vector<placed> shapes;
    collect(scene.shapes, "shapes", shapes);

    std::vector<links_of> links;
    std::map<int32_t, std::vector<size_t>> parents_by_id;
    for (const placed& p : shapes) {
        sim::sim_shape* s = sc.by_number(p.s->number);
        if (!s) continue;
        links_of l = read_links(*s);
        // A child list alone gives no role, so such a shape is left out.
        if (!l.parent_tag && !l.child_tag && !l.record) continue;
        // The node is pushed just below, so the size now is the index it will have.
        if (l.parent_tag) parents_by_id[*l.parent_tag].push_back(m.nodes.size());
        m.nodes.push_back(make_node(p, l));
        links.push_back(std::move(l));
    }
    for (size_t i = 0; i < m.nodes.size(); ++i)
        if (links[i].record) add_edges(m.nodes[i], links[i], parents_by_id, m.nodes, links, m.edges);
    place_warnings(m);
    find_cycles(m);
    return m;
}

} // namespace tendrel::rig
