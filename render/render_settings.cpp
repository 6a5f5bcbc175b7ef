// The scene's render settings node read into a render_settings record.
#include "render_settings.h"

#include <cmath>

namespace krender {

// Copies the scene's globals node into a fresh render_settings record. Numbers are fetched by
// attribute name and stored as they are, rounded to int, or turned into flags that are on for any
// value but 0; the image and environment strings come straight from the node. Fields not assigned
// here, such as scene_name, cameras and the optional ones, keep the record's defaults.
render_settings settings_from_scene(const kscene::scene_model &scene) {
  const kscene::node &g = scene.globals();
  auto num = [&](const char *attr) { return g.value(attr); };
  // Rounds to the nearest integer, halves away from zero, so a stored 2.9999 gives 3 where a plain
  // cast would give 2.
  auto whole = [&](const char *attr) { return int(std::lround(num(attr))); };
  render_settings s;
  s.start_frame = num("startFrame");
  s.end_frame = num("endFrame");
  s.by_frame = num("byFrame");
  s.padding = whole("extensionPadding");
  s.image = g.image;
  s.kova_extension = num("kovaExtension") != 0;
  s.kova_format = num("kovaFormat") != 0;
  s.width = whole("xResolution");
  s.height = whole("yResolution");
  s.device_aspect = num("deviceAspectRatio");
  s.ignore_film_gate = num("ignoreFilmGate") != 0;
  s.gamma = num("gamma");
  s.samples = whole("shadingSamples");
  s.use_filter = num("useFilter") != 0;
  s.filter = whole("pixelFilterType");
  s.ray_trace = num("enableRayTrace") != 0;
  s.reflections = whole("reflections");
  s.shadow_level = whole("shadowLevel");
  s.depth_maps = num("enableDepthMaps") != 0;
  s.motion_blur = num("motionBlur") != 0;
  s.motion_blur_by_frame = num("motionBlurByFrame");
  s.format = whole("outputFormat");
  s.render_all = num("renderAll") != 0;
  s.texture_filter = num("textureFilter") != 0;
  s.background[0] = num("backgroundR");
  s.background[1] = num("backgroundG");
  s.background[2] = num("backgroundB");
  s.environment = g.environment;
  return s;
}

}  // namespace krender
