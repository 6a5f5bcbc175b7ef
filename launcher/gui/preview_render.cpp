// The picture of the scene that the main window shows: the scene at a moment through one camera, at a small
// size, over the interface's background colour.
#include "preview_render.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>

#include "embree_accel.h"
#include "frame_render.h"
#include "world.h"

using kscene::node;
using kscene::node_kind;

namespace {
const node *find_camera(const kscene::scene_model &scene, const std::string &name) {
  if (!name.empty()) {
    const node *n = scene.find(name);
    return n && n->kind == node_kind::camera ? n : nullptr;
  }
  if (const node *persp = scene.find("persp"); persp && persp->kind == node_kind::camera) return persp;
  auto cameras = scene.of_kind(node_kind::camera);
  return cameras.empty() ? nullptr : cameras.front();
}

// Members of display layers that are switched off do not show, as in a render.
std::set<std::string> hidden_objects(const kscene::scene_model &scene, double time) {
  std::set<std::string> hidden;
  for (const node *layer : scene.of_kind(node_kind::display_layer))
    if (layer->value("visibility", time) == 0) hidden.insert(layer->members.begin(), layer->members.end());
  return hidden;
}

// A scene without lights is still seen in the preview (never in a render): a light that comes from over
// the camera's shoulder, so that what faces the camera is lit and round things look round.
krender::light_data default_light(const krender::vec3 &eye, const krender::vec3 &aim) {
  krender::vec3 forward = aim - eye;
  if (krender::length(forward) < 1e-9) forward = {0, 0, -1};
  forward = krender::normalize(forward);
  krender::vec3 up{0, 1, 0};
  krender::vec3 right = krender::cross(forward, up);
  right = krender::length(right) < 1e-9 ? krender::vec3{1, 0, 0} : krender::normalize(right);
  krender::light_data light;
  light.directional = true;
  light.direction = krender::normalize(forward - right * 0.3 - krender::cross(right, forward) * 0.4);
  light.colour = {1, 1, 1};
  light.shadows = false;
  return light;
}

unsigned char to_byte(double v) {
  return (unsigned char)std::lround(std::clamp(v, 0.0, 1.0) * 255.0);
}
}  // namespace

bool render_preview(const kscene::scene_model &scene, const preview_request &request, preview_image &out,
                    std::string &error) {
  const node *camera = find_camera(scene, request.camera);
  if (!camera) {
    error =
        request.camera.empty() ? "The scene has no camera." : "No camera named \"" + request.camera + "\".";
    return false;
  }
  const double t = request.time;
  std::set<std::string> hidden = hidden_objects(scene, t);
  krender::texture_cache textures(request.texture_dirs);
  krender::vec3 eye{camera->value("translateX", t), camera->value("translateY", t),
                    camera->value("translateZ", t)};
  krender::vec3 aim{camera->value("aimX", t), camera->value("aimY", t), camera->value("aimZ", t)};
  auto renders = [&](const std::string &n) { return !hidden.count(n); };
  // Rays are cast through Embree, as a batch render casts them: testing every object for every ray costs
  // seconds at ten thousand objects. Meshes then need no triangles of their own, unless Embree fails and
  // every primitive is tested after all.
  krender::embree_context embree(std::max(1, request.threads));
  krender::world w = krender::build_world(scene, t, renders, textures, nullptr, false);
  std::unique_ptr<krender::embree_accel> accel;
  try {
    accel = std::make_unique<krender::embree_accel>(embree, w, eye);
  } catch (const krender::build_error &) {
    accel.reset();
    w = krender::build_world(scene, t, renders, textures, nullptr, true);
  }
  if (w.lights.empty()) w.lights.push_back(default_light(eye, aim));
  std::vector<krender::time_slice> slices{
      {&w, krender::make_camera(eye, aim, camera->value("fov", t), camera->value("filmAspect", t))}};

  krender::frame_request q;
  q.width = std::max(1, request.width);
  q.height = std::max(1, request.height);
  q.threads = std::max(1, request.threads);
  fill_background(out, q.width, q.height, request.background);
  const double bg[3] = {request.background.r, request.background.g, request.background.b};
  // Rows [top, bottom] of the buffer into bytes over the background (colour is premultiplied).
  auto to_bytes = [&](const krender::frame_buffer &buffer, int top, int bottom) {
    for (size_t i = size_t(top) * q.width, n = size_t(bottom + 1) * q.width; i < n; ++i) {
      const float *p = &buffer.rgba[4 * i];
      for (int c = 0; c < 3; ++c) out.rgb[3 * i + c] = to_byte(p[c] + bg[c] * (1.0 - p[3]));
    }
  };
  krender::frame_buffer buffer;
  if (!request.band_done) {
    krender::render_frame(q, slices, buffer);
    to_bytes(buffer, 0, q.height - 1);
    out.notes = textures.errors();
    return true;
  }
  // Band by band, so that the picture shows as it is made and a picture no longer wanted stops early.
  constexpr int band = 24;
  for (int top = 0; top < q.height; top += band) {
    if (request.cancelled && request.cancelled()) return false;
    int bottom = std::min(q.height, top + band) - 1;
    q.y_high = q.height - 1 - top;  // the region counts rows from the bottom
    q.y_low = q.height - 1 - bottom;
    krender::render_frame(q, slices, buffer);
    to_bytes(buffer, top, bottom);
    if (bottom + 1 == q.height) out.notes = textures.errors();
    request.band_done(out, bottom + 1);
  }
  return true;
}

void fill_background(preview_image &out, int width, int height, const rgb_colour &background) {
  out.width = width;
  out.height = height;
  out.rgb.resize(size_t(width) * height * 3);
  const unsigned char bg[3] = {to_byte(background.r), to_byte(background.g), to_byte(background.b)};
  for (size_t i = 0; i < out.rgb.size(); i += 3) std::copy(bg, bg + 3, out.rgb.begin() + i);
}

std::string preview_fingerprint(const kscene::scene_model &scene) {
  return scene.to_script();
}
