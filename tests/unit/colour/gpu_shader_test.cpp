// A processor's GLSL shader as data: function and resource names, lookup textures with their sizes and
// values, and dynamic uniforms.
#include "colour/gpu_shader.h"

#include <gtest/gtest.h>

#include <string>

namespace {

namespace OCIO = colour::OCIO;

// Builds OCIO processors from the shipped config and checks what extract_gpu_shader returns for
// them: the shader text, the textures and the uniforms. The two strings passed along with a
// processor name the GLSL function and prefix the sampler names. The checks then compare that data
// with the text, since a sampler or uniform is of use only if the shader names it. No shader is
// compiled or drawn, so the tests need no graphics context.
OCIO::ConstConfigRcPtr config() {
  return colour::load_config(colour::shipped_config_path(), [](const std::string &) {});
}

TEST(GpuShader, DisplayTransformIsOneNamedFunctionOfGlsl130) {
  auto dv = OCIO::DisplayViewTransform::Create();
  dv->setSrc("scene_linear");
  dv->setDisplay("sRGB");
  dv->setView("Standard");
  auto s = colour::extract_gpu_shader(config()->getProcessor(dv), "pv_to_display", "pv_b");
  EXPECT_NE(s.text.find("vec4 pv_to_display(vec4 inPixel)"), std::string::npos) << s.text;
  EXPECT_EQ(s.text.find("#version"), std::string::npos);
  EXPECT_TRUE(s.uniforms.empty());
}

TEST(GpuShader, LookupTexturesComeWithSizesValuesAndPrefixedSamplers) {
  auto lut3 = OCIO::Lut3DTransform::Create(5);
  lut3->setValue(4, 0, 0, 0.25f, 0.5f, 0.75f);
  auto lut1 = OCIO::Lut1DTransform::Create(64, false);
  // The three channels get different curves, so the texture has to carry three values per entry.
  for (unsigned i = 0; i < 64; i++) lut1->setValue(i, i / 63.0f, (i / 63.0f) * 0.5f, 1.0f - i / 63.0f);
  auto group = OCIO::GroupTransform::Create();
  group->appendTransform(lut1);
  group->appendTransform(lut3);
  auto s = colour::extract_gpu_shader(config()->getProcessor(group), "pv_f", "pv_q");
  // Stops the test here on a wrong count, because the next line indexes both textures.
  ASSERT_EQ(s.textures.size(), 2u) << s.text;
  const colour::gpu_texture &one = s.textures[0], &three = s.textures[1];
  EXPECT_EQ(one.width, 64);
  EXPECT_EQ(one.channels, 3);
  EXPECT_EQ(one.values.size(), size_t(one.width) * one.height * 3);
  EXPECT_EQ(three.dimensions, 3);
  EXPECT_EQ(three.width, 5);
  ASSERT_EQ(three.values.size(), 5u * 5 * 5 * 3);
  // The shader samples the texture with blue running fastest: the entry set is red's last.
  EXPECT_FLOAT_EQ(three.values[4 * 25 * 3 + 0], 0.25f);
  EXPECT_FLOAT_EQ(three.values[4 * 25 * 3 + 1], 0.5f);
  EXPECT_FLOAT_EQ(three.values[4 * 25 * 3 + 2], 0.75f);
  // Index 4 * 3 + 2 is the blue value of the entry with red 0, green 0 and blue 4.
  EXPECT_FLOAT_EQ(three.values[4 * 3 + 2], 1.0f);  // identity elsewhere: blue at its last step
  for (const auto &t : s.textures) {
    // rfind from position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(t.sampler.rfind("pv_q", 0), 0u) << t.sampler;
    std::string kind = t.dimensions == 3 ? "sampler3D " : t.dimensions == 2 ? "sampler2D " : "sampler1D ";
    EXPECT_NE(s.text.find(kind + t.sampler), std::string::npos) << s.text;
  }
}

TEST(GpuShader, DynamicExposureIsAUniformWithItsValue) {
  auto ec = OCIO::ExposureContrastTransform::Create();
  ec->setExposure(1.5);
  ec->makeExposureDynamic();
  auto s = colour::extract_gpu_shader(config()->getProcessor(ec), "pv_e", "pv_e");
  ASSERT_FALSE(s.uniforms.empty()) << s.text;
  bool found = false;
  // 1.5 is exact in a float, so comparing with == is sound here.
  for (const auto &u : s.uniforms)
    if (u.type == colour::gpu_uniform::kind::scalar && !u.floats.empty() && u.floats[0] == 1.5f) found = true;
  EXPECT_TRUE(found);
  for (const auto &u : s.uniforms) EXPECT_NE(s.text.find(u.name), std::string::npos) << u.name;
}

}  // namespace
