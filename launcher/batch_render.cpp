// The batch render preparation: display layers into the active list, render-all switched for the render.
#include <cstdio>

#include "kova_app.h"
#include "render_globals_overrides.h"
#include "scene.h"
#include "services.h"

// Adds the members of each display layer named in the overrides to the model's active list, then
// runs the batch render and returns its status. It returns -1 before rendering when the model, its
// globals, a needed layer manager or a named layer is missing.
int TkovaApp::prepareBatchRender() {
  Tmodel *model = TmodelList::activeModel();
  TrenderGlobalsNode *globals = model ? model->renderGlobals() : nullptr;
  if (!model || !globals) return -1;
  TrenderGlobalsOverrides &ov = TrenderGlobalsOverrides::theInstance();
  TdisplayLayerManager *layers = model->displayLayerManager();
  if (!ov.displayLayers.empty() && !layers) return -1;
  bool added = false;
  for (auto &name : ov.displayLayers) {
    TdisplayLayer *layer = layers->find(name);
    if (!layer) {
      fprintf(stderr, "DisplayLayer \"%s\" does not exist\n", name.c_str());
      fflush(stderr);
      return -1;
    }
    for (auto &member : layer->members) {
      model->makeActive(member, 2);
      added = true;
    }
  }
  // With layers added, render-all goes off so that it cannot widen the choice; with nothing
  // active, it goes on.
  bool renderAll = globals->renderAll;
  bool switched = false;
  if (added && renderAll) {
    globals->renderAll = false;
    switched = true;
  } else if (model->activeList().empty() && !renderAll) {
    globals->renderAll = true;
    switched = true;
  }
  int status = TbaseAccessor::appRenderBatchMode(model, &ov);
  if (switched) globals->renderAll = renderAll;
  return status;
}
