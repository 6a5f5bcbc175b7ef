// Extraction of a processor's GLSL shader, lookup textures and uniforms into plain data.
#include "colour/gpu_shader.h"

#include <algorithm>

namespace colour {

namespace {

// OpenColorIO declares a one-row lookup as sampler1D or sampler2D depending on the language and version:
// the shader text it wrote says which.
int declared_dimensions(const std::string &text, const std::string &sampler, unsigned height) {
  if (text.find("sampler1D " + sampler) != std::string::npos) return 1;
  if (text.find("sampler2D " + sampler) != std::string::npos) return 2;
  // Used only when the text declares the sampler in neither form; more than one row then needs two
  // dimensions.
  return height > 1 ? 2 : 1;
}

// Calls the getters once and stores what they return, so the result is a snapshot: a value changed
// later in the processor does not show in it.
gpu_uniform uniform_of(const char *name, const OCIO::GpuShaderDesc::UniformData &d) {
  gpu_uniform u;
  u.name = name;
  switch (d.m_type) {
    case OCIO::UNIFORM_DOUBLE:
      u.type = gpu_uniform::kind::scalar;
      u.floats = {float(d.m_getDouble())};
      break;
    case OCIO::UNIFORM_BOOL:
      u.type = gpu_uniform::kind::boolean;
      u.ints = {d.m_getBool() ? 1 : 0};
      break;
    case OCIO::UNIFORM_FLOAT3: {
      u.type = gpu_uniform::kind::vec3;
      const OCIO::Float3 &v = d.m_getFloat3();
      u.floats = {v[0], v[1], v[2]};
      break;
    }
    case OCIO::UNIFORM_VECTOR_FLOAT: {
      u.type = gpu_uniform::kind::float_array;
      int n = d.m_vectorFloat.m_getSize();
      const float *v = d.m_vectorFloat.m_getVector();
      // An empty or null array leaves `floats` empty, but the type is still set.
      if (n > 0 && v) u.floats.assign(v, v + n);
      break;
    }
    case OCIO::UNIFORM_VECTOR_INT: {
      u.type = gpu_uniform::kind::int_array;
      int n = d.m_vectorInt.m_getSize();
      const int *v = d.m_vectorInt.m_getVector();
      if (n > 0 && v) u.ints.assign(v, v + n);
      break;
    }
    default:
      break;
  }
  return u;
}

}  // namespace

// Has OpenColorIO write the shader into a description, then copies the text, textures and uniforms
// out of it. The function name and resource prefix go into the generated text, so the caller
// chooses them to fit the surrounding shader.
gpu_shader extract_gpu_shader(const OCIO::ConstProcessorRcPtr &processor, const std::string &function,
                              const std::string &prefix) {
  auto desc = OCIO::GpuShaderDesc::CreateShaderDesc();
  desc->setLanguage(OCIO::GPU_LANGUAGE_GLSL_1_3);
  desc->setFunctionName(function.c_str());
  desc->setResourcePrefix(prefix.c_str());
  processor->getDefaultGPUProcessor()->extractGpuShaderInfo(desc);

  gpu_shader out;
  // Taken before the textures, because declared_dimensions searches this text for each sampler.
  out.text = desc->getShaderText();
  for (unsigned i = 0; i < desc->getNumTextures(); ++i) {
    const char *name = nullptr, *sampler = nullptr;
    unsigned width = 0, height = 0;
    OCIO::GpuShaderDesc::TextureType channel{};
    OCIO::Interpolation interpolation{};
    desc->getTexture(i, name, sampler, width, height, channel, interpolation);
    const float *values = nullptr;
    desc->getTextureValues(i, values);
    gpu_texture t;
    t.sampler = sampler;
    t.width = int(width);
    // At least 1, so that the count of values below does not come to zero.
    t.height = int(std::max(1u, height));
    t.dimensions = declared_dimensions(out.text, t.sampler, height);
    t.channels = channel == OCIO::GpuShaderDesc::TEXTURE_RED_CHANNEL ? 1 : 3;
    // Every mode but nearest counts as linear here, tetrahedral and default included.
    t.linear = interpolation != OCIO::INTERP_NEAREST;
    // Copied because the pointer belongs to the description, which is released on return. A table
    // 4096 wide and 1 high with three channels takes 12288 floats.
    if (values) t.values.assign(values, values + size_t(t.width) * size_t(t.height) * size_t(t.channels));
    out.textures.push_back(std::move(t));
  }
  for (unsigned i = 0; i < desc->getNum3DTextures(); ++i) {
    const char *name = nullptr, *sampler = nullptr;
    unsigned edge = 0;
    OCIO::Interpolation interpolation{};
    desc->get3DTexture(i, name, sampler, edge, interpolation);
    const float *values = nullptr;
    desc->get3DTextureValues(i, values);
    gpu_texture t;
    t.sampler = sampler;
    t.dimensions = 3;
    // A 3D lookup is a cube, so one edge length gives all three sizes.
    t.width = t.height = t.depth = int(edge);
    t.channels = 3;
    t.linear = interpolation != OCIO::INTERP_NEAREST;
    // An edge of 33 gives 33 * 33 * 33 * 3 = 107811 floats; the cast comes first so that the whole
    // product is worked out in size_t.
    if (values) t.values.assign(values, values + size_t(edge) * edge * edge * 3);
    out.textures.push_back(std::move(t));
  }
  for (unsigned i = 0; i < desc->getNumUniforms(); ++i) {
    OCIO::GpuShaderDesc::UniformData data;
    const char *name = desc->getUniform(i, data);
    // A uniform without a name could not be set by the caller, so it is left out.
    if (name) out.uniforms.push_back(uniform_of(name, data));
  }
  return out;
}

}  // namespace colour
