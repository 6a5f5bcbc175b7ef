// The batch render loop: checks first, then frames x layers x cameras, each image rendered and written under
// a temporary name.
#include "batch_render.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <set>
#include <system_error>
#include <thread>

#include "embree_accel.h"
#include "memory_figures.h"
#include "flib/access.h"
#include "frame_render.h"
#include "image_output.h"
#include "output_formats.h"
#include "output_naming.h"
#include "world.h"

namespace krender {
namespace {

using kscene::node;
using kscene::node_kind;

// One pass over the scene. renders() lets an object through when layer is empty or when members
// holds its name, so a named layer without members yields a picture with no objects in it.
struct render_pass {
  std::string layer;  // empty: the whole scene
  std::set<std::string> members;
};

// camera points into the scene model, which must outlive the batch. choice carries the aspect and
// shutter given for this camera; where they are unset, render_image falls back to the settings and
// then to the node.
struct chosen_camera {
  const node *camera;
  camera_choice choice;
};

// frame_list compares its count with this while it is still a double, so the later conversion to
// int cannot overflow.
constexpr int max_frames = 1000000;
constexpr int max_reflections = 64;

// True for an entry of whatever kind, directories included; the render loop uses it to decide
// which images to keep.
bool exists(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Frames of the range; empty with a message when the range is unusable.
std::vector<double> frame_list(const render_settings &s, std::string &error) {
  std::vector<double> frames;
  // The sign of the quotient tells whether the step leads towards the end: 10 to 1 by -1 gives 9
  // and is accepted, 1 to 10 by -1 gives -9 and is refused. The finite checks come first because a
  // NaN would slip past the comparison.
  if (!std::isfinite(s.start_frame) || !std::isfinite(s.end_frame) || !std::isfinite(s.by_frame) ||
      s.by_frame == 0 || (s.end_frame - s.start_frame) / s.by_frame < 0) {
    error = "The frame range " + fl_number_string(s.start_frame) + " to " + fl_number_string(s.end_frame) +
            " by " + fl_number_string(s.by_frame) + " holds no frame.";
    return frames;
  }
  // The small addend makes up for rounding in the division. For 0 to 0.3 by 0.1 the quotient is
  // just under 3, and floor alone would drop the last frame; with the addend the count is 4.
  double count = std::floor((s.end_frame - s.start_frame) / s.by_frame + 1e-9) + 1;
  if (count > max_frames) {
    error = "The frame range holds more than " + std::to_string(max_frames) + " frames.";
    return frames;
  }
  // Each frame is computed from the start rather than by adding the step again and again, so
  // rounding errors do not pile up over a long range.
  for (int i = 0; i < int(count); ++i) frames.push_back(s.start_frame + i * s.by_frame);
  return frames;
}

std::vector<chosen_camera> choose_cameras(const kscene::scene_model &scene, const render_settings &s,
                                          std::string &error) {
  std::vector<chosen_camera> chosen;
  // Cameras asked for by name are taken in the order given, and their renderable attribute is not
  // consulted. One unknown name empties the whole list, which check_batch reads as failure.
  if (!s.cameras.empty()) {
    for (const camera_choice &c : s.cameras) {
      const node *n = scene.find(c.name);
      if (!n || n->kind != node_kind::camera) {
        error = "Camera \"" + c.name + "\" does not exist";
        return {};
      }
      // A camera named twice renders once, with what its later mention adds.
      auto same =
          std::find_if(chosen.begin(), chosen.end(), [&](const chosen_camera &k) { return k.camera == n; });
      if (same == chosen.end()) {
        chosen.push_back({n, c});
        continue;
      }
      // Only values that are set overwrite earlier ones: a first mention with aspect 1.5 and a
      // second with shutter 90 leave one camera with both.
      if (c.aspect) same->choice.aspect = c.aspect;
      if (c.shutter) same->choice.shutter = c.shutter;
    }
    return chosen;
  }
  // The attribute is read at the start frame alone, so an animated renderable does not switch a
  // camera on or off in mid-range.
  for (const node *n : scene.of_kind(node_kind::camera))
    if (n->value("renderable", s.start_frame) != 0) chosen.push_back({n, camera_choice{n->name, {}, {}}});
  if (chosen.empty()) error = "The scene has no renderable camera";
  return chosen;
}

std::vector<render_pass> choose_passes(const kscene::scene_model &scene, const render_settings &s,
                                       std::string &error) {
  // With no layers asked for, a single pass with an empty name covers the whole scene.
  if (!s.each_render_layer && s.render_layers.empty()) return {render_pass{}};
  std::vector<const node *> layers;
  if (!s.render_layers.empty()) {
    for (const std::string &name : s.render_layers) {
      const node *n = scene.find(name);
      if (!n || n->kind != node_kind::render_layer) {
        error = "RenderLayer \"" + name + "\" does not exist";
        return {};
      }
      layers.push_back(n);
    }
  } else {
    for (const node *n : scene.of_kind(node_kind::render_layer))
      if (n->value("renderable") != 0) layers.push_back(n);
    // When no layer is renderable the whole scene is rendered instead of failing. An empty result
    // from this function therefore means just one thing: a named layer was not found.
    if (layers.empty()) return {render_pass{}};
  }
  std::vector<render_pass> passes;
  // The members go into a set because renders() looks names up in it while a world is being built.
  for (const node *n : layers) passes.push_back({n->name, {n->members.begin(), n->members.end()}});
  return passes;
}

// The picture as the settings give it: size, aspect, region, samples, filter and workers.
frame_request request_of(const render_settings &s) {
  frame_request q;
  q.width = s.width;
  q.height = s.height;
  q.device_aspect = s.device_aspect;
  q.ignore_film_gate = s.ignore_film_gate;
  q.x_left = s.x_left;
  q.x_right = s.x_right;
  q.y_low = s.y_low;
  q.y_high = s.y_high;
  q.region_only = true;
  // Held to 1 to 1024, so zero or a negative count still gives one sample.
  q.samples = std::clamp(s.samples, 1, 1024);
  q.filter = make_filter(s.filter, s.use_filter);
  // Either kind of shadow setting turns shadows on, while reflections below depend on ray tracing
  // alone.
  q.options.shadows = s.depth_maps || s.ray_trace;
  q.options.shadow_level = s.shadow_level;
  q.options.reflections = s.ray_trace;
  // Mirrors facing each other would otherwise recurse as deep as any number asks.
  q.options.reflection_limit = std::clamp(s.reflections, 0, max_reflections);
  q.options.texture_filter = s.texture_filter;
  q.gamma = s.gamma;
  // hardware_concurrency may return 0 when the count is unknown, hence the floor of one worker.
  q.threads = s.threads > 0 ? s.threads : int(std::max(1u, std::thread::hardware_concurrency()));
  // A tile height of zero or less leaves the default band size of frame_request in place.
  if (s.tile_height > 0) q.band_rows = s.tile_height;
  return q;
}

// Image names are relative to the render directory and never climb out of it.
bool stays_inside(const std::string &relative) {
  // The check works on the text of the name; the file system is not consulted. An empty name or
  // one starting at the root is refused outright.
  if (relative.empty() || relative[0] == '/') return false;
  int depth = 0;
  size_t start = 0;
  // The walk keeps the depth below the render directory and fails as soon as it turns negative.
  // "a/../b" goes 1, 0, 1 and passes; "a/../../b" goes 1, 0, -1 and is refused, even though a
  // later part would lead down again.
  while (start <= relative.size()) {
    size_t end = relative.find('/', start);
    if (end == std::string::npos) end = relative.size();
    std::string part = relative.substr(start, end - start);
    if (part == "..") {
      if (--depth < 0) return false;
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
    start = end + 1;
  }
  return true;
}

// Memory the meshes that may render hold and what Embree builds over them (in hierarchy), each shared mesh
// once.
double geometry_memory(const kscene::scene_model &scene, double &hierarchy) {
  // What Embree's hierarchy takes per triangle (measured on meshes of 1M and 5M triangles), and the
  // normals made for a mesh that has none.
  constexpr double hierarchy_per_triangle = 64, normals_per_vertex = 12;
  // Keyed by the geometry's address, so nodes sharing one mesh count it once, just as
  // embree_context keeps one mesh_accel for it.
  std::set<const kscene::mesh_geometry *> seen;
  double bytes = 0;
  hierarchy = 0;
  for (const node *n : scene.of_kind(node_kind::mesh))
    if (n->geometry && seen.insert(n->geometry.get()).second) {
      const kscene::mesh_geometry &g = *n->geometry;
      // A mesh of 1,000,000 triangles adds 64,000,000 bytes here. The same amount is also part of
      // the returned sum, so a caller that wants the memory without the hierarchy has to subtract
      // it.
      hierarchy += hierarchy_per_triangle * double(g.triangle_count());
      bytes += double(g.bytes()) + hierarchy_per_triangle * double(g.triangle_count());
      if (g.normals.empty()) bytes += normals_per_vertex * double(g.vertex_count());
    }
  return bytes;
}

// What the images of one render share. The scene, settings and Embree context are held by
// reference and must outlive it. Fill hidden, and settle request, before the first render_image,
// which reads both.
struct batch_run {
  const kscene::scene_model &scene;
  const render_settings &s;
  FILE *out, *err;
  frame_request request;  // fitted to the memory there is
  std::set<std::string> hidden;  // members of invisible display layers
  // Consulted only when render_all is off.
  std::set<std::string> active;
  texture_cache textures;
  bool texture_warned = false;
  // Reused from image to image: render_image writes its result here, so the caller has to write
  // the picture out before rendering the next one.
  frame_buffer buffer;
  embree_context &embree;      // meshes built once for the whole render
  texture_cache sky_pictures;  // the environment picture, apart from the materials' textures
  sky backdrop;
  bool sky_ready = false;
  std::set<std::string> warned;  // warnings said once per render

  batch_run(const kscene::scene_model &scene, const render_settings &s, const std::vector<std::string> &active,
            FILE *out, FILE *err, const frame_request &request, embree_context &embree)
      : scene(scene),
        s(s),
        out(out),
        err(err),
        request(request),
        active(active.begin(), active.end()),
        textures(s.texture_dirs),
        embree(embree),
        sky_pictures(s.texture_dirs) {}

  // Hiding is tested first and wins over everything else: an object in an invisible display layer
  // stays out even when it is selected and belongs to the pass's layer.
  bool renders(const render_pass &pass, const std::string &name) const {
    if (hidden.count(name)) return false;
    if (!s.render_all && !active.count(name)) return false;
    return pass.layer.empty() || pass.members.count(name);
  }

  // insert reports whether the text is new. Worlds are rebuilt for every image and time slice and
  // bring the same warnings back, which would otherwise flood the log.
  void warn(const std::string &text) {
    if (warned.insert(text).second) std::fprintf(err, "Warning: %s.\n", text.c_str());
  }

  // The sky, its picture read once; false with a message when the picture is missing under -amt.
  bool prepare_sky(std::string &error) {
    // The flag is set only at the end, so a failure under -amt leaves it false and a later call
    // fails again with the message. run_checked counts on this when it drops the message of its
    // own early call.
    if (sky_ready) return true;
    backdrop.background = {s.background[0], s.background[1], s.background[2]};
    backdrop.filter = s.texture_filter;
    if (!s.environment.empty() && !(backdrop.environment = sky_pictures.get(s.environment))) {
      if (s.abort_on_missing_texture) {
        error = "missing texture: " + sky_pictures.errors().front();
        return false;
      }
      std::fprintf(err, "Warning: environment %s; the background colour is used.\n",
                   sky_pictures.errors().front().c_str());
    }
    sky_ready = true;
    return true;
  }

  // Every material's picture, read before the first frame so that their memory is known.
  void read_textures() {
    // The result of get is not looked at here; render_image reports missing pictures when a world
    // asks for them.
    for (const node *m : scene.of_kind(node_kind::material))
      if (!m->texture.empty()) textures.get(m->texture);
  }

  // Renders one image into the buffer; false with a message when a texture is missing under -amt.
  // Geometry that cannot be built throws build_error.
  bool render_image(const chosen_camera &cam, const render_pass &pass, double frame, std::string &error) {
    const node &c = *cam.camera;
    // The camera's own choice comes first, then the setting for the whole render, then the node's
    // attribute at this frame. The film aspect follows the same order.
    double shutter = cam.choice.shutter.value_or(s.shutter.value_or(c.value("shutterAngle", frame)));
    double film = cam.choice.aspect.value_or(s.aspect.value_or(c.value("filmAspect", frame)));
    int slices = 1;
    double open = 0;
    if (s.motion_blur && shutter > 0) {
      // The slices follow the sample count within 4 to 16: 1 sample gives 4 slices, 9 give 9, 64
      // give 16. Each slice costs a world and an acceleration structure of its own.
      slices = std::clamp(s.samples, 4, 16);
      // The time the shutter is open, in frames: an angle of 180 with a blur step of 1 opens it
      // for 0.5 frame.
      open = std::clamp(shutter, 0.0, 360.0) / 360.0 * s.motion_blur_by_frame;
    }
    std::vector<world> worlds;
    std::vector<std::unique_ptr<embree_accel>> accels;
    std::vector<time_slice> views;
    std::vector<std::string> missing;
    // Needed for correctness, not just speed: the accels and views keep references to elements of
    // worlds, which a reallocation during push_back would leave dangling.
    worlds.reserve(slices);
    for (int k = 0; k < slices; ++k) {
      // Slices sit at the middles of equal parts of the open time, centred on the frame. With 4
      // slices and 0.5 open, the first is at frame - 0.1875 and the last at frame + 0.1875.
      double t = frame + (slices == 1 ? 0 : ((k + 0.5) / slices - 0.5) * open);
      worlds.push_back(build_world(
          scene, t, [&](const std::string &n) { return renders(pass, n); }, textures,
          k == 0 ? &missing : nullptr, false));
      // The camera is read at the slice's own time, so its movement blurs the picture as the
      // movement of objects does.
      vec3 eye{c.value("translateX", t), c.value("translateY", t), c.value("translateZ", t)};
      vec3 aim{c.value("aimX", t), c.value("aimY", t), c.value("aimZ", t)};
      // Embree works around the eye, where single precision is finest for what the camera sees.
      accels.push_back(std::make_unique<embree_accel>(embree, worlds.back(), eye));
      // This has to follow the making of the accel, whose constructor adds its own warnings to the
      // world's list.
      for (const std::string &w : worlds.back().warnings) warn(w);
      views.push_back({&worlds.back(), make_camera(eye, aim, c.value("fov", t), film)});
    }
    // missing was handed to the first slice's world only. Under -amt the image fails; otherwise
    // the pictures that could not be read are listed once for the whole render.
    if (!missing.empty()) {
      if (s.abort_on_missing_texture) {
        error = "missing texture: " + textures.errors().front();
        return false;
      }
      if (!texture_warned) {
        for (const std::string &e : textures.errors())
          std::fprintf(err, "Warning: texture %s; the material's colour is used.\n", e.c_str());
        texture_warned = true;
      }
    }
    if (!prepare_sky(error)) return false;
    frame_request q = request;
    q.options.backdrop = &backdrop;
    // Samples are seeded by the frame itself, so a frame renders the same in whatever range or chunk it falls.
    uint64_t bits = 0;
    // The 64 bits are folded to 32 because small whole frames have nothing but zeros in the low
    // half: frame 1 is 0x3FF0000000000000 and gives the seed 0x3FF00000. Taking the low half alone
    // would give those frames one common seed.
    std::memcpy(&bits, &frame, sizeof bits);
    q.seed = unsigned(bits ^ (bits >> 32));
    render_frame(q, views, buffer);
    return true;
  }
};

}  // namespace

namespace {

// The images of the render in order, each with the frame that makes it; two that would be written under one
// name are refused before anything is rendered.
struct planned_image {
  // An index into the frame list, not the frame number itself.
  size_t frame;
  // This and the camera below point into the vectors handed to plan_images, which must not be
  // altered while the plan is in use.
  const render_pass *pass;
  const chosen_camera *camera;
  std::string path;
};

bool plan_images(const render_settings &s, const std::vector<double> &frames, const std::vector<render_pass> &passes,
                 const std::vector<chosen_camera> &cameras, const char *extension, std::vector<planned_image> &plan,
                 std::string &error) {
  // Maps a path to the plan's index of the image that claimed it first, so that the message can
  // name both images.
  std::map<std::string, size_t> named;
  for (size_t i = 0; i < frames.size(); ++i)
    for (const render_pass &pass : passes)
      for (const chosen_camera &cam : cameras) {
        image_key key{cam.camera->name, cameras.size() > 1, pass.layer, int(i), frames[i]};
        std::string path = image_path(s, key, extension);
        // plan.size() is the index that the push_back below will give this image. When the path is
        // taken, emplace changes nothing and returns the earlier entry.
        auto [it, fresh] = named.emplace(path, plan.size());
        if (!fresh) {
          const planned_image &other = plan[it->second];
          auto which = [&](size_t f, const chosen_camera &c) {
            char number[32];
            std::snprintf(number, sizeof number, "%.10g", frames[f]);
            return "frame " + std::string(number) + (cameras.size() > 1 ? " of camera " + c.camera->name : "");
          };
          error = "The " + which(other.frame, *other.camera) + " and the " + which(i, cam) +
                  " would both be written as \"" + path +
                  "\"; nothing was rendered. Choose a frame step, padding or extension numbering (-se, -be) that "
                  "names every image apart.";
          return false;
        }
        plan.push_back({i, &pass, &cam, std::move(path)});
      }
  return true;
}

// Unlike exists, this is false for a plain file of that name.
bool is_directory(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// "a/b/c.png" gives "a/b", "c.png" gives "." and "/c.png" gives "/".
std::string folder_of(const std::string &path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// What a batch will make, known before any frame: its format, frames, cameras, layer passes and every
// image's name. False with the reason when the settings make the render impossible.
struct checked_batch {
  output_format format;
  std::vector<double> frames;
  std::vector<chosen_camera> cameras;
  std::vector<render_pass> passes;
  frame_request request;
  // Its entries point into passes and cameras above, so those two must be final before the plan is
  // made, and a copy of this struct would still point into the original.
  std::vector<planned_image> plan;
};

// Shared by run_checked and plan_naming, so both accept and refuse the same settings. It creates
// no files and renders nothing; b may be partly filled when the result is false.
bool check_batch(const kscene::scene_model &scene, const render_settings &s, checked_batch &b, std::string &error) {
  auto refuse = [&](const std::string &message) {
    error = message;
    return false;
  };
  b.format = find_format(s.format);
  const output_format &format = b.format;
  if (!format.writable)
    return refuse("Cannot render to the output format " + std::string(format.name) + " (code " +
                  std::to_string(s.format) +
                  "): this suite has no writer for it. Choose another -of format.");
  if (s.width < 1 || s.height < 1 || s.width > 32768 || s.height > 32768)
    return refuse("The image size " + std::to_string(s.width) + "x" + std::to_string(s.height) +
                  " is outside 1x1 to 32768x32768.");
  std::vector<double> &frames = b.frames;
  frames = frame_list(s, error);
  // The three helpers signal failure by an empty list and have set error by then, which is why no
  // message is made here.
  if (frames.empty()) return false;
  std::vector<chosen_camera> &cameras = b.cameras;
  cameras = choose_cameras(scene, s, error);
  if (cameras.empty()) return false;
  std::vector<render_pass> &passes = b.passes;
  passes = choose_passes(scene, s, error);
  if (passes.empty()) return false;
  b.request = request_of(s);
  if (region_bounds(b.request).empty()) return refuse("The render region lies outside the image.");
  // With the directory cleared, the name holds just the part that must stay below it. It is tried
  // with the first frame, for each pair of pass and camera.
  render_settings relative = s;
  relative.render_directory.clear();
  for (const render_pass &p : passes)
    for (const chosen_camera &c : cameras) {
      std::string name =
          image_path(relative, {c.camera->name, cameras.size() > 1, p.layer, 0, frames[0]}, format.extension);
      if (!stays_inside(name))
        return refuse("The image name \"" + name + "\" leads outside the render directory " +
                      (s.render_directory.empty() ? std::string(".") : s.render_directory) +
                      "; image names are relative to it and may not climb out of it.");
    }
  if (!plan_images(s, frames, passes, cameras, format.extension, b.plan, error)) return false;
  if (!s.render_directory.empty() && !is_directory(s.render_directory))
    return refuse("The render directory " + s.render_directory + " does not exist; nothing was rendered.");
  return true;
}

batch_outcome run_checked(const kscene::scene_model &scene, const render_settings &s,
                          const std::vector<std::string> &active, FILE *out, FILE *err, embree_context &embree) {
  batch_outcome outcome;
  std::string error;
  // Refusing marks the outcome as stopped, which batch_status turns into exit status 1 although no
  // image has failed.
  auto refuse = [&](const std::string &message) {
    std::fprintf(err, "%s\n", message.c_str());
    outcome.stopped = true;
    return outcome;
  };
  checked_batch b;
  if (!check_batch(scene, s, b, error)) return refuse(error);
  const output_format &format = b.format;
  const std::vector<double> &frames = b.frames;
  const std::vector<chosen_camera> &cameras = b.cameras;
  const std::vector<render_pass> &passes = b.passes;
  const frame_request &request = b.request;
  const std::vector<planned_image> &plan = b.plan;

  batch_run run(scene, s, active, out, err, request, embree);
  // Pictures are read before the first frame, so that the memory check counts them.
  run.read_textures();
  // A missing sky under -amt fails the first frame, as a missing texture does.
  std::string later;
  // The result is dropped on purpose; render_image calls this again and reports the failure as
  // that of its image.
  run.prepare_sky(later);
  double hierarchy;
  double held = geometry_memory(scene, hierarchy) + double(run.textures.bytes() + run.sky_pictures.bytes());
  // Tries the request as it stands, then a leaner one within what geometry and textures leave.
  // With a limit of 1000 MB and 700 MB held, the frame buffers must fit into 300 MB. run.request
  // changes only if the leaner one fits.
  auto fit = [&](double limit, const std::string &what) {
    if (held + frame_memory(run.request) <= limit) return true;
    frame_request lean = run.request;
    std::string ignored;
    // When held alone exceeds the limit, fit_memory gets 0 rather than a negative amount.
    fit_memory(lean, std::max(0.0, limit - held), what, ignored);
    if (held + frame_memory(lean) <= limit) {
      run.request = lean;
      return true;
    }
    error = "The render needs " + megabytes(held + frame_memory(lean)) + " (geometry and textures " +
            megabytes(held) + ", frame buffers " + megabytes(frame_memory(lean)) + "), more than the " +
            megabytes(limit) + " " + what + "; nothing was rendered.";
    return false;
  };
  if (s.max_memory_mb && *s.max_memory_mb > 0) {
    // A megabyte is 1,000,000 bytes here. The limit set below adds the hierarchy estimate back: of
    // 1000 MB, with 700 held including 200 for the hierarchy and 100 for buffers, Embree gets 400.
    // The floor of 1 byte matters because on_memory takes 0 as no limit.
    double limit = *s.max_memory_mb * 1e6;
    if (!fit(limit, "that -mm allows")) return refuse(error);
    // Embree may take what is left once the buffers, the scene's meshes and the pictures are counted.
    run.embree.set_limit(std::max(1.0, limit - (held - hierarchy) - frame_memory(run.request)));
  } else if (double available = free_memory(); available > 0) {
    if (!fit(available, "of memory that is free")) return refuse(error);
  }

  // Filled before the loop, since renders() consults it for every object of every world.
  for (const node *layer : scene.of_kind(node_kind::display_layer))
    if (layer->value("visibility") == 0) run.hidden.insert(layer->members.begin(), layer->members.end());
  // An existing directory is fine. This has to come before the folder check below, which would
  // otherwise refuse the images meant for these directories.
  if (s.render_subdirs)
    for (const render_pass &p : passes)
      if (!p.layer.empty()) {
        std::string dir = (s.render_directory.empty() ? "" : s.render_directory + "/") + p.layer;
        if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) return refuse("Cannot make the directory " + dir);
      }
  // A missing folder is found here rather than after an image has been computed and cannot be
  // written.
  for (const planned_image &image : plan)
    if (std::string folder = folder_of(image.path); !is_directory(folder))
      return refuse("The folder " + folder + " of the image " + image.path + " does not exist; nothing was rendered.");
  if (s.verbose)
    std::fprintf(
        out, "Rendering %zu frame(s) x %zu camera(s) x %zu layer pass(es) at %dx%d, %d sample(s), %s\n",
        frames.size(), cameras.size(), passes.size(), s.width, s.height, std::max(1, s.samples), format.name);

  using clock = std::chrono::steady_clock;
  auto started = clock::now();
  for (const planned_image &image : plan) {
    if (outcome.stopped) break;
    const std::string &path = image.path;
    const std::string &camera = image.camera->camera->name;
    std::string frame_text = fl_number_string(frames[image.frame]);
    // Tested when the image's turn comes, not during planning, so a file that another process
    // wrote in the meantime is kept too.
    if (s.dont_replace && exists(path)) {
      std::fprintf(out, "frame %s camera %s -> %s, kept\n", frame_text.c_str(), camera.c_str(), path.c_str());
      std::fflush(out);
      ++outcome.kept;
      continue;
    }
    auto t0 = clock::now();
    std::string message;
    bool ok = false;
    // Failures are caught per image so that -cont can go on with the next. write_image runs only
    // after a successful render. The handler for std::exception stands last because it would also
    // take bad_alloc and system_error, which have messages of their own.
    try {
      ok = run.render_image(*image.camera, *image.pass, frames[image.frame], message) &&
           write_image(path, format, run.buffer, message);
    } catch (const build_error &e) {
      message = e.what();
    } catch (const std::bad_alloc &) {
      message = "not enough memory to render it (" + memory_state() + ")";
    } catch (const std::system_error &e) {
      message = std::string("the render's threads could not start: ") + e.what() + " (" + memory_state() + ")";
    } catch (const std::exception &e) {
      // Threads that could not start, among others.
      message = std::string(e.what()) + " (" + memory_state() + ")";
    }
    double seconds = std::chrono::duration<double>(clock::now() - t0).count();
    if (ok) {
      std::fprintf(out, "frame %s camera %s -> %s, %.2f s\n", frame_text.c_str(), camera.c_str(), path.c_str(),
                   seconds);
      ++outcome.written;
    } else {
      std::fprintf(err, "frame %s camera %s -> %s failed: %s\n", frame_text.c_str(), camera.c_str(), path.c_str(),
                   message.c_str());
      // The test below is for a prefix: render_image and prepare_sky begin their -amt messages
      // with "missing texture", and rewording them would let -cont carry on past a missing
      // picture.
      ++outcome.failed;
      // A missing texture under -amt ends the render even with -cont.
      if (!s.continue_on_error || message.rfind("missing texture", 0) == 0) outcome.stopped = true;
    }
    std::fflush(out);
  }
  double total = std::chrono::duration<double>(clock::now() - started).count();
  std::fprintf(out, "Render done: %d written, %d kept, %d failed, %.2f s\n", outcome.written, outcome.kept,
               outcome.failed, total);
  std::fflush(out);
  return outcome;
}

}  // namespace

batch_outcome run_batch(const kscene::scene_model &scene, const render_settings &s,
                        const std::vector<std::string> &active, FILE *out, FILE *err) {
  batch_outcome outcome;
  // Embree's device and threads end with the render.
  embree_context embree(request_of(s).threads);
  // Catches what is thrown outside the per-image handlers, such as while planning or reading
  // pictures. The outcome then has zero counts and is marked stopped. The context is declared
  // before this block, so it outlives the worlds and scenes made inside.
  try {
    outcome = run_checked(scene, s, active, out, err, embree);
  } catch (const std::exception &e) {
    std::fprintf(err, "Cannot render: %s (%s)\n", e.what(), memory_state().c_str());
    outcome.stopped = true;
  }
  return outcome;
}

bool plan_naming(const kscene::scene_model &scene, const render_settings &s, image_naming &naming,
                 std::string &error) {
  checked_batch b;
  if (!check_batch(scene, s, b, error)) return false;
  // The extension may be null, which a std::string cannot be built from.
  naming.extension = b.format.extension ? b.format.extension : "";
  naming.keys.clear();
  // The first frame's images stand for all frames, as the camera and layer pairs repeat: 2 layers
  // and 3 cameras give 6 keys, whatever the length of the range.
  for (const planned_image &image : b.plan)
    if (image.frame == 0)
      naming.keys.push_back({image.camera->camera->name, b.cameras.size() > 1, image.pass->layer, 0, 0});
  return true;
}

}  // namespace krender
