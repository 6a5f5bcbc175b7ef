// Polygons of any shape split into triangles that cover exactly the polygon (notches stay open).
#pragma once

#include <cstddef>
#include <vector>

namespace kscene {

// Splits the polygon whose corners lie at xyz (x y z per corner, in order around it) into triangles, given
// as corner numbers (0..corners-1) three at a time, appended to triangles. Convex polygons are fanned;
// others are cut ear by ear in the plane they lie closest to. A polygon too twisted to have an ear left
// has its remainder fanned, and so has one of more than 1024 corners.
void split_polygon(const float *xyz, size_t corners, std::vector<unsigned> &triangles);

}  // namespace kscene
