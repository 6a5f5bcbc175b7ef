// The render library the launchers load: registers the batch renderer with the core and turns the
// override record and the open scene into a batch render.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "batch_render.h"
#include "kova_app.h"
#include "project_paths.h"
#include "render_globals_overrides.h"
#include "scene.h"
#include "scene_module.h"
#include "services.h"

namespace {

// Samples per pixel for the anti-aliasing qualities highest, high, medium, low when no count is given.
constexpr int quality_samples[] = {16, 9, 4, 1};

// Without a separator find_last_of gives npos, and npos + 1 wraps to 0, so a bare file name is
// kept whole. "shots/a.b.kvu" becomes "a.b.kvu" and then "a.b", as the last dot alone marks the
// extension.
std::string scene_name_of(const std::string &file) {
  std::string name = file.substr(file.find_last_of("/\\") + 1);
  size_t dot = name.rfind('.');
  // The dot > 0 test keeps a name such as ".kvu" whole, where erasing from the dot would leave it
  // empty.
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  // An empty path, or one that ends in a separator, leaves no name and gives "untitled".
  return name.empty() ? "untitled" : name;
}

template <typename T, typename U>
void take(const Toverride<T> &o, U &field) {
  // The explicit conversion lets the record and the settings hold a value in different types. A
  // value that was not overridden leaves the field as the scene set it.
  if (o.overridden) field = U(o.value);
}

// Expects settings already filled from the scene and writes over them. Where two record values
// feed one setting, the later statement wins, so the order of these lines is part of the
// behaviour.
void apply_overrides(krender::render_settings &s, const TrenderGlobalsOverrides &o) {
  take(o.startFrame, s.start_frame);
  take(o.endFrame, s.end_frame);
  take(o.byFrame, s.by_frame);
  // The two extension settings may be absent. Left unassigned here, they keep the state they came
  // with, and write_naming_plan tests for that.
  if (o.startExtension.overridden) s.start_extension = o.startExtension.value;
  if (o.byExtension.overridden) s.by_extension = o.byExtension.value;
  take(o.extensionPadding, s.padding);
  take(o.renderDirectory, s.render_directory);
  take(o.image, s.image);
  take(o.kovaExtension, s.kova_extension);
  take(o.kovaFormat, s.kova_format);
  take(o.gamma, s.gamma);
  take(o.ignoreFilmGate, s.ignore_film_gate);
  take(o.imageWidth, s.width);
  take(o.imageHeight, s.height);
  // Comes after imageWidth and imageHeight, so the resolution pair wins: imageWidth 640 with
  // xResolution 512 renders 512 wide.
  take(o.xResolution, s.width);
  take(o.yResolution, s.height);
  take(o.deviceAspectRatio, s.device_aspect);
  if (o.aspectRatio.overridden) s.aspect = o.aspectRatio.value;
  if (o.shutterAngle.overridden) s.shutter = o.shutterAngle.value;
  take(o.motionBlur, s.motion_blur);
  take(o.motionBlurByFrame, s.motion_blur_by_frame);
  take(o.enableDepthMaps, s.depth_maps);
  take(o.enableRayTrace, s.ray_trace);
  take(o.reflections, s.reflections);
  take(o.shadowLevel, s.shadow_level);
  // One override has two forms: a list of layer names, or a switch for rendering each layer.
  if (o.renderLayers.overridden) {
    if (o.renderLayersByName)
      s.render_layers = o.renderLayerNames;
    else
      s.each_render_layer = o.renderLayers.value;
  }
  take(o.renderSubdirs, s.render_subdirs);
  take(o.useFilter, s.use_filter);
  take(o.pixelFilterType, s.filter);
  // An explicit sample count beats the quality. Otherwise the quality indexes the table, so 0
  // gives 16 samples and 2 gives 4; a value outside 0 to 3 leaves the scene's count.
  if (o.shadingSamples.overridden)
    s.samples = o.shadingSamples.value;
  else if (o.edgeAntiAliasing.overridden && o.edgeAntiAliasing.value >= 0 && o.edgeAntiAliasing.value <= 3)
    s.samples = quality_samples[o.edgeAntiAliasing.value];
  take(o.outputFormat, s.format);
  take(o.abortOnMissingTexture, s.abort_on_missing_texture);
  take(o.dontReplaceRendering, s.dont_replace);
  // Copied without an override test, so the record's value replaces the scene's in every case.
  s.verbose = o.verbose;
  if (o.xLeft.overridden) s.x_left = o.xLeft.value;
  if (o.xRight.overridden) s.x_right = o.xRight.value;
  if (o.yLow.overridden) s.y_low = o.yLow.value;
  if (o.yHigh.overridden) s.y_high = o.yHigh.value;
  if (o.numberOfProcessorsGiven) s.threads = o.numberOfProcessors;
  // Has to follow the processor count, which it replaces: 8 processors with an IPR file still end
  // as 1 thread.
  if (o.iprFile.overridden && o.iprFile.value) s.threads = 1;
  take(o.tileHeight, s.tile_height);
  if (o.maximumMemory.overridden) s.max_memory_mb = o.maximumMemory.value;
  // The record keeps the newest camera first; render in command-line order.
  for (const TcameraOverride *c = o.cameras; c; c = c->next) {
    krender::camera_choice choice{c->name, {}, {}};
    if (c->aspectRatio.overridden) choice.aspect = c->aspectRatio.value;
    if (c->shutterAngle.overridden) choice.shutter = c->shutterAngle.value;
    // Inserting at the front reverses the list: a record holding c, b, a yields a, b, c.
    s.cameras.insert(s.cameras.begin(), choice);
  }
}

// One "key length" line and the value's bytes: names may hold any character, line ends included.
void put_entry(std::string &text, const char *key, const std::string &value) {
  // The length counts bytes of the value alone, so image "test" is written as "image 4", a line
  // end, "test" and a line end. A reader must take that many bytes rather than look for the line
  // end.
  text += std::string(key) + " " + std::to_string(value.size()) + "\n" + value + "\n";
}

std::string number_text(double v) {
  char buffer[40];
  // Seventeen significant digits bring a double back exactly; 0.1 is written as
  // 0.10000000000000001. The longest result has 24 characters, well within the buffer.
  std::snprintf(buffer, sizeof buffer, "%.17g", v);
  return buffer;
}

// With KOVA_RENDER_PLAN set, the render writes how it would name its images into that file and renders
// nothing: kovafarm learns a render's image names from the renderer itself before it shares the frames out.
int write_naming_plan(const kscene::scene_model &scene, const krender::render_settings &s, const char *path) {
  krender::image_naming naming;
  std::string error;
  // Naming is worked out before the file is opened, so a failure here leaves an existing plan file
  // untouched.
  if (!krender::plan_naming(scene, s, naming, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::string text;
  put_entry(text, "directory", s.render_directory);
  put_entry(text, "image", s.image);
  put_entry(text, "scene_name", s.scene_name);
  put_entry(text, "kova_extension", s.kova_extension ? "1" : "0");
  put_entry(text, "kova_format", s.kova_format ? "1" : "0");
  put_entry(text, "render_subdirs", s.render_subdirs ? "1" : "0");
  put_entry(text, "padding", std::to_string(s.padding));
  put_entry(text, "start_frame", number_text(s.start_frame));
  put_entry(text, "end_frame", number_text(s.end_frame));
  put_entry(text, "by_frame", number_text(s.by_frame));
  // Left out when unset, so that a reader can tell "not given" from zero.
  if (s.start_extension) put_entry(text, "start_extension", number_text(*s.start_extension));
  if (s.by_extension) put_entry(text, "by_extension", number_text(*s.by_extension));
  put_entry(text, "extension", naming.extension);
  // Each key adds three entries in fixed order, so a "camera" entry starts a new group.
  for (const krender::image_key &k : naming.keys) {
    put_entry(text, "camera", k.camera);
    put_entry(text, "several_cameras", k.several_cameras ? "1" : "0");
    put_entry(text, "layer", k.layer);
  }
  // Binary mode keeps line ends untranslated, so the byte lengths in the text stay true.
  FILE *f = std::fopen(path, "wb");
  bool ok = f && std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // fclose stands before "&& ok" so the file is closed even after a short write. Its result counts
  // too, because buffered data may fail to reach the disk only then.
  if (f) ok = std::fclose(f) == 0 && ok;
  if (!ok) std::fprintf(stderr, "// Error: cannot write the render plan %s\n", path);
  return ok ? 0 : 1;
}

int render_batch(Tmodel *model, TrenderGlobalsOverrides *overrides) {
  Tscene *scene = Tscene::current();
  kscene::scene_model *scene_model = kscene::model_of(scene);
  if (!model || !scene_model || !overrides) {
    std::fprintf(stderr, "// Error: there is no scene to render.\n");
    return 1;
  }
  // Scene values come first and overrides second; the output folder is resolved after both, since
  // an override may replace it.
  krender::render_settings s = krender::settings_from_scene(*scene_model);
  apply_overrides(s, *overrides);
  s.scene_name = scene_name_of(scene->fileName());
  // Relative texture names are found in the project folder and the scene's folder too; relative output
  // goes into the project folder.
  for (const std::string &dir : relativeNameDirs(scene->fileName())) s.texture_dirs.push_back(dir);
  s.render_directory = resolveProjectOutput(s.render_directory);
  s.render_all = model->renderGlobals()->renderAll;
  if (auto *app = static_cast<TkovaApp *>(gTheApplication))
    s.continue_on_error = app->fContinueOnRenderErrors;
  // An empty variable counts as unset. The test comes after the settings are complete, so the plan
  // describes the same settings a render would use.
  if (const char *plan = std::getenv("KOVA_RENDER_PLAN"); plan && *plan)
    return write_naming_plan(*scene_model, s, plan);
  std::fflush(stdout);
  krender::batch_outcome outcome = krender::run_batch(*scene_model, s, model->activeList(), stdout, stderr);
  return krender::batch_status(outcome);
}

}  // namespace

// C linkage keeps the name unmangled, so it can be looked up by its plain text, and the visibility
// attribute exports it even from a build that hides symbols by default.
extern "C" __attribute__((visibility("default"))) int kovaInitializeLibrary() {
  Tcondition::find("RenderingExists", true);
  // render_batch has internal linkage, so the core reaches it through this pointer.
  TbaseAccessor::setBatchRenderer(render_batch);
  return 0;
}
