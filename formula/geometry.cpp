/*
 * Moves points through matrices and inverts affine ones by cofactors, working in double and
 * returning floats.
 */
#include "formula/geometry.h"

namespace tendrel {

namespace {

double at(const matrix& m, int r, int c) { return static_cast<double>(m[4 * r + c]); }

// Determinant of the 3x3 matrix left of m without row `row` and column `col`.
double minor(const matrix& m, int row, int col) {
    int rs[3], cs[3];
    // Keeps the other three indices in order: row 1 leaves 0, 2, 3.
    for (int i = 0, n = 0; i < 4; ++i)
        if (i != row) rs[n++] = i;
    for (int i = 0, n = 0; i < 4; ++i)
        if (i != col) cs[n++] = i;
    auto e = [&](int r, int c) { return at(m, rs[r], cs[c]); };
    return e(0, 0) * (e(1, 1) * e(2, 2) - e(1, 2) * e(2, 1))
         - e(0, 1) * (e(1, 0) * e(2, 2) - e(1, 2) * e(2, 0))
         + e(0, 2) * (e(1, 0) * e(2, 1) - e(1, 1) * e(2, 0));
}

} // namespace

point transform_point(const point& p, const matrix& m) {
    const double x = p[0], y = p[1], z = p[2];
    double out[3];
    for (int c = 0; c < 3; ++c) out[c] = x * at(m, 0, c) + y * at(m, 1, c) + z * at(m, 2, c) + at(m, 3, c);
    // Only the corner element divides; the rest of column 3 is never read.
    if (m[15] != 1.0f)
        for (double& v : out) v /= at(m, 3, 3);
    return {static_cast<float>(out[0]), static_cast<float>(out[1]), static_cast<float>(out[2])};
}

matrix invert_affine(const matrix& m) {
    // Deleting row 3 and column 3 leaves the upper-left 3x3 block.
    const double d = minor(m, 3, 3);
    if (d == 0) return m;
    const double q = static_cast<float>(1.0 / d);
    matrix out;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            const double sign = ((i + j) % 2 == 0) ? 1.0 : -1.0;
            // The swapped indices transpose the cofactors. With a diagonal of 2, 2, 2, 1, d is 8
            // and the first entry is 4 * 0.125 = 0.5.
            out[4 * i + j] = static_cast<float>(sign * minor(m, j, i) * q);
        }
    // Rounding in q can leave the corner just off 1; exactly 1 lets transform_point skip its
    // division.
    out[15] = 1.0f;
    return out;
}

} // namespace tendrel
