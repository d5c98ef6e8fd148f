#pragma once
#include <array>

namespace tendrel {

// x, y, z.
using point = std::array<float, 3>;
// Row-major 4x4, applied to row vectors: translation in row 3.
using matrix = std::array<float, 16>;

point transform_point(const point& p, const matrix& m);
// The inverse of an affine matrix; a matrix whose 3x3 block is singular is
// returned unchanged.
matrix invert_affine(const matrix& m);

} // namespace tendrel
