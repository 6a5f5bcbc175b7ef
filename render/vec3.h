// Small 3D vector arithmetic for the ray tracer.
#pragma once

#include <cmath>

namespace krender {

struct vec3 {
  double x = 0, y = 0, z = 0;
};

inline vec3 operator+(vec3 a, vec3 b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline vec3 operator-(vec3 a, vec3 b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline vec3 operator-(vec3 a) {
  return {-a.x, -a.y, -a.z};
}
inline vec3 operator*(vec3 a, double s) {
  return {a.x * s, a.y * s, a.z * s};
}
inline vec3 operator*(double s, vec3 a) {
  return a * s;
}
inline vec3 operator*(vec3 a, vec3 b) {
  return {a.x * b.x, a.y * b.y, a.z * b.z};
}
inline vec3 &operator+=(vec3 &a, vec3 b) {
  return a = a + b;
}
inline double dot(vec3 a, vec3 b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline vec3 cross(vec3 a, vec3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double length(vec3 a) {
  return std::sqrt(dot(a, a));
}
inline vec3 normalize(vec3 a) {
  double l = length(a);
  return l > 0 ? a * (1.0 / l) : vec3{0, 0, 0};
}
inline double component(vec3 a, int i) {
  return i == 0 ? a.x : i == 1 ? a.y : a.z;
}

struct ray {
  vec3 origin;
  vec3 direction;  // unit length
  // The cone of space the ray stands for (its share of a pixel): width at the origin and growth per unit
  // of distance. Texture lookups average over it; 0 and 0 is a thin ray.
  double cone_width = 0, cone_spread = 0;
  // For a camera sample: the direction through the centre of its share of the pixel. Texture lookups are
  // moved there, so that the shares of a pixel cover it evenly wherever the samples fell; 0: at the hit.
  vec3 share_centre{};
};

}  // namespace krender
