// Shapes as the plug-in walks them: names, tree, matrices.
#include "simhost/handles.h"

#include <algorithm>

namespace tendrel::sim {

// Answers the plug-in's calls on a shape: its name, its place in the tree and its matrices. The
// do_ methods, do_destroy apart, pass through enter first, which hands a call on the children_end
// marker to refuse. A walk starts at do_first_child and goes on with do_next_sibling until it
// meets the marker that do_children_end returns, one object shared by the whole scene. The
// constructor draws the shape's creation sequence from the scene, so the scene's impl must exist
// before its first shape.
sim_shape::sim_shape(scene& owner) : scene_(owner) {
    identity(global);
    identity(local);
    identity(transform);
    sequence_ = owner.d->next_sequence++;
}

[[gnu::cold, gnu::noinline]] void sim_shape::refuse(const char* what) {
    scene_.problem(std::string(what) + " on the children_end marker");
    fail("operation on the children_end marker");
}

void* sim_shape::do_destroy(unsigned) {
    scene_.problem("destroy of " + quoted(label) + " called by the plug-in");
    return this;
}

tendrel::host* sim_shape::do_host() {
    enter("shape::host");
    ++scene_.d->host_refs;
    return &scene_;
}
int sim_shape::do_type() {
    enter("shape::type");
    return shape_type;
}
tendrel::part* sim_shape::do_part() {
    enter("shape::part");
    return this;
}
int32_t sim_shape::do_number() {
    enter("shape::number");
    return num;
}
const char* sim_shape::do_name() {
    enter("shape::name");
    return scene_.maybe_null(label.c_str());
}
void sim_shape::do_set_name(const char* text) {
    enter("shape::set_name");
    if (!text) {
        scene_.problem("set_name with a null text on " + quoted(label));
        fail("set_name(null)");
    }
    label = text;
}
tendrel::shape* sim_shape::do_first_child() {
    enter("shape::first_child");
    // An empty list answers with the marker and not with null, so a walk compares against
    // do_children_end.
    return children.empty() ? scene_.d->end_marker.get() : children.front();
}
tendrel::shape* sim_shape::do_children_end() {
    enter("shape::children_end");
    return scene_.d->end_marker.get();
}
tendrel::shape* sim_shape::do_next_sibling() {
    enter("shape::next_sibling");
    sim_shape* end = scene_.d->end_marker.get();
    if (!parent_node) return end;
    auto& sib = parent_node->children;
    // The stored index is only a hint: it is used when the list still holds this shape there, and
    // otherwise the list is searched.
    size_t i = sibling_index_;
    if (i >= sib.size() || sib[i] != this) {
        auto it = std::find(sib.begin(), sib.end(), this);
        if (it == sib.end()) return end;
        i = size_t(it - sib.begin());
    }
    return i + 1 < sib.size() ? sib[i + 1] : end;
}

void sim_shape::do_global_matrix(float out[16]) {
    enter("shape::global_matrix");
    std::copy(global, global + 16, out);
}
void sim_shape::do_local_matrix(float out[16]) {
    enter("shape::local_matrix");
    std::copy(local, local + 16, out);
}
int sim_shape::do_kind() {
    enter("part::kind");
    return shape_type == shape_type_part ? part_kind : 0;
}
void sim_shape::do_transformation(float out[16]) {
    enter("part::transformation");
    std::copy(transform, transform + 16, out);
}

std::string sim_shape::name_utf8() const { return to_utf8(label); }

} // namespace tendrel::sim
