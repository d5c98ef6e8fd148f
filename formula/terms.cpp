#include "formula/terms.h"

#include "common/kinds.h"
#include "host/host.h"
#include "host/motion.h"
#include "host/ref.h"
#include "host/shape.h"
#include "host/time_settings.h"

namespace tendrel {

namespace {

matrix global_of(shape& s) {
    matrix m;
    s.global_matrix(m.data());
    return m;
}

// The inverse of the child's own transformation: local coordinates to default ones.
matrix undo_transformation(part& child_part) {
    matrix t;
    child_part.transformation(t.data());
    return invert_affine(t);
}

} // namespace

point joint_position(part& p, motion& m) {
    const bool two_points = p.kind() == part_kind::two_point_joint;
    point first;
    m.first_point(first.data());
    if (!two_points) return first;
    point second;
    m.second_point(second.data());
    point mid;
    for (int i = 0; i < 3; ++i)
        mid[i] = static_cast<float>((static_cast<double>(first[i]) + second[i]) * 0.5);
    return mid;
}

float parent_position(part& p, motion& m, part& child_part, int axis, const char* text, unsigned& position) {
    // The joint's points before its matrix: named, so that the host is asked
    // in this order whatever order the compiler gives to arguments.
    const point own = joint_position(p, m);
    const matrix global = global_of(p);
    const point w = transform_point(own, global);
    const char coordinates = text[position + 2];
    if (coordinates == 'g') {
        position += 2;
        return w[axis];
    }
    matrix local;
    child_part.local_matrix(local.data());
    const point l = transform_point(w, local);
    if (coordinates == 'l') {
        position += 2;
        return l[axis];
    }
    position += 1;
    return transform_point(l, undo_transformation(child_part))[axis];
}

float position_term(int axis, char coordinates, part& child_part, motion& child_motion) {
    const point p = joint_position(child_part, child_motion);
    if (coordinates == 'g') return transform_point(p, global_of(child_part))[axis];
    if (coordinates == 'l') return p[axis];
    return transform_point(p, undo_transformation(child_part))[axis];
}

float time_term(host& h, motion& child_motion) {
    ref<time_settings> settings(h.time_settings());
    const double m = child_motion.current_time();
    const double r = static_cast<float>(h.rate());
    // A host without time settings: T counts seconds at the plain rate.
    const double s = settings ? settings->scale() : 1.0f;
    settings.reset();
    return static_cast<float>(m / (r * s));
}

} // namespace tendrel
