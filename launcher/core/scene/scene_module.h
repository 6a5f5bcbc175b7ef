// The scene model as a module of the core: one model per scene, its commands in the command engine.
#pragma once

#include "scene_model.h"

class Tscene;

namespace kscene {

// The model of the scene (null when the scene carries none).
scene_model *model_of(Tscene *scene);
// The model of the current scene (null before the first scene).
scene_model *current_scene_model();

}  // namespace kscene
