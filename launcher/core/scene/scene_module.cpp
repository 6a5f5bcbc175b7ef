// Plugs the scene model into the core: each scene carries a model that its scene commands edit and that
// it writes back and lists files of; display layers, the selection and render-all are kept in step with
// the core's model, which the batch render preparation reads.
#include "scene_module.h"

#include <algorithm>
#include <memory>
#include <set>

#include "command_engine.h"
#include "project_paths.h"
#include "scene.h"
#include "scene_commands.h"

namespace kscene {
namespace {

struct scene_data : TsceneData {
  scene_model model;
  void write(std::string &script) const override {
    std::string text = model.to_script();
    // The header line is the scene writer's, not ours.
    script += text.substr(text.find('\n') + 1);
  }
  void archiveFiles(TstringArray &files) const override {
    for (const std::string &f : model.archive_list()) files.push_back(Tstring(f));
  }
};

const int slot =
    registerSceneData("kovaSceneModel", [] { return std::unique_ptr<TsceneData>(new scene_data); });

// The words of a statement as the scene commands read them: flags and texts as written, numbers in their
// shortest form, arrays spread out.
std::vector<std::string> words_of(const TkslArgs &args) {
  std::vector<std::string> words;
  words.reserve(args.size());
  for (const TkslValue &v : args) {
    if (v.kind == TkslValue::kStringArray)
      words.insert(words.end(), v.a.begin(), v.a.end());
    else
      words.push_back(v.kind == TkslValue::kString || v.kind == TkslValue::kFlag ? v.s : v.asText());
  }
  return words;
}

// The core's model mirrors the display layers, the selection and render-all of ours.
void mirror(Tscene &scene, const scene_model &model) {
  Tmodel &core = scene.model();
  for (const node *layer : model.of_kind(node_kind::display_layer))
    core.displayLayerManager()->add(layer->name).members = layer->members;
  core.clearActive();
  for (const std::string &name : model.active()) core.makeActive(name, 2);
  core.renderGlobals()->renderAll = model.globals().value("renderAll") != 0;
}

int run_scene_command(TcommandContext &ctx) {
  Tscene *scene = Tscene::current();
  scene_model *model = model_of(scene);
  if (!model) return ctx.fail(ctx.name + ": there is no scene");
  // Files the scene names are found beside it, as its textures are.
  if (ctx.name == "importPly") model->file_dirs = relativeNameDirs(scene->fileName());
  command_result r = run_command(*model, ctx.name, words_of(ctx.args));
  for (const std::string &w : r.warnings) displayWarning(Tstring(w));
  if (!r.ok) return ctx.fail(r.error);
  if (r.is_list) {
    TstringArray list;
    for (const std::string &s : r.list) list.push_back(Tstring(s));
    ctx.result.set(list);
  } else if (!r.text.empty()) {
    ctx.result.set(Tstring(r.text));
  }
  if (model->changed) {
    scene->setChanged(true);
    model->changed = false;
  }
  // Only these commands touch what the core's model mirrors; a scene of many objects skips the rest.
  static const std::set<std::string> mirrored = {"displayLayer", "renderGlobals", "select", "delete", "setAttr",
                                                 "setKey"};
  if (mirrored.count(ctx.name)) mirror(*scene, *model);
  return 0;
}

const bool registered = [] {
  for (const std::string &name : command_names())
    registerCommand(name, run_scene_command, kCmdPure, command_usage(name));
  return true;
}();

}  // namespace

scene_model *model_of(Tscene *scene) {
  if (!scene) return nullptr;
  auto *data = static_cast<scene_data *>(scene->data(slot));
  return data ? &data->model : nullptr;
}

scene_model *current_scene_model() {
  return model_of(Tscene::current());
}

}  // namespace kscene
