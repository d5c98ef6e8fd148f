// Scene descriptions into the simulated host and back, and compared.
#include <algorithm>
#include <cmath>

#include "links/records.h"
#include "tools/run/run_scene.h"

namespace tendrel::run {

namespace {

// Copies a scene description into the simulated host, copies the host's state back into a
// description, and compares two descriptions. Building and capturing both walk the shape tree
// recursively, parent before children, and mirror each other field by field. A field added to the
// descriptions therefore has to be added to building, capturing and comparing alike. Steps,
// warnings and from_link take no part in any of the three.
void build_shape(const shape_description& s, sim::scene& sc, sim::sim_shape* parent) {
    sim::sim_shape& shape = sc.add_shape(s.name, s.number, s.type, s.kind, s.motion.has_value(), parent);
    if (s.motion) {
        // The dereference relies on add_shape having set shape.joint, as it was told above that
        // the shape has a motion.
        sim::motion_data& m = *shape.joint;
        m.value = s.motion->value;
        m.min = s.motion->min;
        m.max = s.motion->max;
        // Drops keys the joint may already hold, so that only the described ones remain.
        m.keys.clear();
        for (auto [t, v] : s.motion->keys) m.keys.push_back({t, v});
        for (int i = 0; i < 3; ++i) {
            m.first_point[i] = s.motion->first_point[i];
            m.second_point[i] = s.motion->second_point[i];
        }
    } else {
        // Leaves the shape without a joint whatever add_shape made of its kind; capture_shape
        // reads that back as no motion.
        shape.joint.reset();
    }
    std::copy(s.global_matrix.begin(), s.global_matrix.end(), shape.global);
    std::copy(s.local_matrix.begin(), s.local_matrix.end(), shape.local);
    std::copy(s.transformation.begin(), s.transformation.end(), shape.transform);
    for (const auto& [id, bytes] : s.streams) {
        // The tag streams carry the attribute component's id as owner, as
        // when the plug-in wrote them.
        shape.put_stream(id, bytes, owner_of(id));
    }
    // The parent's address goes to each child in turn, so it must stay valid while add_shape adds
    // the whole subtree.
    for (const shape_description& child : s.children) build_shape(child, sc, &shape);
}

// The deleted mark is tested by the callers, not here. All streams come back as raw bytes with
// from_link empty, even if the shape was first described by a readable link.
shape_description capture_shape(const sim::sim_shape& shape) {
    shape_description s;
    s.name = shape.name_utf8();
    s.number = shape.num;
    s.type = shape.shape_type;
    s.kind = shape.part_kind;
    if (shape.joint) {
        motion_description m;
        m.value = shape.joint->value;
        m.min = shape.joint->min;
        m.max = shape.joint->max;
        for (const sim::key_point& k : shape.joint->keys) m.keys.emplace_back(k.time, k.value);
        for (int i = 0; i < 3; ++i) {
            m.first_point[i] = shape.joint->first_point[i];
            m.second_point[i] = shape.joint->second_point[i];
        }
        s.motion = m;
    }
    std::copy(shape.global, shape.global + 16, s.global_matrix.begin());
    std::copy(shape.local, shape.local + 16, s.local_matrix.begin());
    std::copy(shape.transform, shape.transform + 16, s.transformation.begin());
    s.streams = shape.streams();
    // Skipping a deleted child leaves out everything below it too.
    for (const sim::sim_shape* child : shape.children)
        if (!child->deleted) s.children.push_back(capture_shape(*child));
    return s;
}

// --- comparing ---

bool same(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// Passing both ends makes ranges of different length unequal instead of reading past the shorter
// one. The arrays' own == would call two NaN entries different.
template <class Range>
bool same_floats(const Range& a, const Range& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](float x, float y) { return same(x, y); });
}

// After the first two tests both motions are present, so the dereferences below hold. Keys are
// compared in order: the same keys in another order count as different.
bool same_motion(const std::optional<motion_description>& a, const std::optional<motion_description>& b) {
    if (a.has_value() != b.has_value()) return false;
    if (!a) return true;
    if (!same(a->value, b->value) || !same(a->min, b->min) || !same(a->max, b->max)) return false;
    if (a->keys.size() != b->keys.size()) return false;
    for (size_t i = 0; i < a->keys.size(); ++i)
        if (!same(a->keys[i].first, b->keys[i].first) || !same(a->keys[i].second, b->keys[i].second)) return false;
    return same_floats(a->first_point, b->first_point) && same_floats(a->second_point, b->second_point);
}

// Order matters among siblings at every level. Streams must match byte for byte under the same
// ids, while from_link is ignored, so a link given in readable form equals the same bytes given in
// hex.
bool same_shapes(const std::vector<shape_description>& a, const std::vector<shape_description>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const shape_description& x = a[i];
        const shape_description& y = b[i];
        if (x.name != y.name || x.number != y.number || x.type != y.type || x.kind != y.kind ||
            !same_motion(x.motion, y.motion) || !same_floats(x.global_matrix, y.global_matrix) ||
            !same_floats(x.local_matrix, y.local_matrix) || !same_floats(x.transformation, y.transformation) ||
            x.streams != y.streams || !same_shapes(x.children, y.children))
            return false;
    }
    return true;
}

} // namespace

void build_scene(const scene_description& scene, sim::scene& sc) {
    sc.host_version = scene.host.version;
    sc.japanese = scene.host.japanese;
    sc.frame_rate = scene.host.rate;
    sc.time_scale = scene.host.scale;
    sc.frames = scene.host.frames;
    sc.now = scene.host.time;
    sc.bake_switch = scene.host.bake_switch;
    // Index 0 holds use_beta_functions and index 1 optimize_calculation: the pair (true, false)
    // becomes {0: true, 1: false}. Without a pair the map is reset rather than left empty, as
    // capture_scene tells the two apart.
    if (scene.host.preferences)
        sc.kept_preferences = std::map<int, bool>{{0, scene.host.preferences->first}, {1, scene.host.preferences->second}};
    else
        sc.kept_preferences.reset();
    // Shapes at the top level are built with a null parent; capture_scene looks for them among the
    // root's children.
    for (const shape_description& s : scene.shapes) build_shape(s, sc, nullptr);
}

scene_description capture_scene(sim::scene& sc) {
    scene_description scene;
    scene.host.version = sc.host_version;
    scene.host.japanese = sc.japanese;
    scene.host.rate = sc.frame_rate;
    scene.host.scale = sc.time_scale;
    scene.host.frames = sc.frames;
    scene.host.time = sc.now;
    scene.host.bake_switch = sc.bake_switch;
    if (sc.kept_preferences) {
        // An index missing from the map reads as false, so a map holding only {1: true} gives
        // (false, true), and an empty one gives (false, false) rather than no preferences.
        auto value = [&](int index) {
            auto it = sc.kept_preferences->find(index);
            return it != sc.kept_preferences->end() && it->second;
        };
        scene.host.preferences = std::make_pair(value(0), value(1));
    }
    // The root itself is not captured, only its children that are not deleted.
    for (const sim::sim_shape* child : sc.root().children)
        if (!child->deleted) scene.shapes.push_back(capture_shape(*child));
    return scene;
}

// Only the host and the shapes count. Absent preferences differ from a pair of two false values.
bool same_scene(const scene_description& a, const scene_description& b) {
    const host_description& x = a.host;
    const host_description& y = b.host;
    return x.version == y.version && x.japanese == y.japanese && x.rate == y.rate && same(x.scale, y.scale) &&
           x.frames == y.frames && same(x.time, y.time) && x.bake_switch == y.bake_switch &&
           x.preferences == y.preferences && same_shapes(a.shapes, b.shapes);
}

} // namespace tendrel::run
