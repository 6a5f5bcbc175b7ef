// A processor as GLSL: OpenColorIO's shader function with its lookup textures and uniforms, as plain data
// for a drawing layer to compile and upload.
#pragma once

#include <string>
#include <vector>

#include "colour/config.h"

namespace colour {

// One lookup texture of the shader: 1D/2D (width x height) or 3D (width = height = depth = edge).
struct gpu_texture {
  std::string sampler;  // the sampler's name in the shader text
  int dimensions = 1;   // 1, 2 or 3
  int width = 0, height = 1, depth = 1;
  int channels = 3;    // 1 (red only) or 3 (RGB)
  bool linear = true;  // linear filtering, else nearest
  std::vector<float> values;
};

// One uniform with its values at extraction time (a scalar, a vec3, or an array).
struct gpu_uniform {
  std::string name;
  enum class kind { scalar, boolean, vec3, float_array, int_array } type = kind::scalar;
  std::vector<float> floats;
  std::vector<int> ints;
};

struct gpu_shader {
  std::string text;  // declarations, helpers and `vec4 FUNCTION(in vec4 inPixel)`, GLSL 1.30
  std::vector<gpu_texture> textures;
  std::vector<gpu_uniform> uniforms;
};

// The processor's shader as a function named `function`, its textures and uniforms named with `prefix`
// so that several shaders can live in one program.
gpu_shader extract_gpu_shader(const OCIO::ConstProcessorRcPtr &processor, const std::string &function,
                              const std::string &prefix);

}  // namespace colour
