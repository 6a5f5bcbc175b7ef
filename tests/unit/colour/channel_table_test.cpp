// Per-channel tables: which floats are halves, tables give exactly what the processor gives, and transforms
// whose channels mix get none.
#include "colour/channel_table.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "colour/rows.h"

namespace {

using colour::alpha_form;
namespace OCIO = colour::OCIO;

OCIO::ConstConfigRcPtr config() {
  unsetenv("OCIO");
  return colour::load_config("", {});
}

TEST(ColourChannelTable, ExactHalvesAreFoundAndOthersRefused) {
  const float inf = std::numeric_limits<float>::infinity();
  struct row {
    float v;
    int32_t half;
  } rows[] = {
      {0.f, 0x0000},
      {-0.f, 0x8000},
      {1.f, 0x3c00},
      {-2.f, 0xc000},
      {65504.f, 0x7bff},
      {std::ldexp(1.f, -14), 0x0400},
      {std::ldexp(1.f, -24), 0x0001},
      {std::ldexp(3.f, -24), 0x0003},
      {std::ldexp(1023.f, -24), 0x03ff},
      {-std::ldexp(5.f, -24), 0x8005},
      {inf, 0x7c00},
      {-inf, 0xfc00},
      {1.f + std::ldexp(1.f, -10), 0x3c01},
      // not halves: too fine, too large, too small, between subnormals, NaN
      {1.f + std::ldexp(1.f, -11), -1},
      {65536.f, -1},
      {std::ldexp(1.f, -25), -1},
      {std::ldexp(3.f, -25), -1},
      {0.1f, -1},
      {std::numeric_limits<float>::quiet_NaN(), -1},
  };
  for (const auto &r : rows) {
    EXPECT_EQ(colour::exact_half(r.v), r.half) << r.v;
    // The quick test for normal halves agrees, and leaves zeros, subnormals and infinities to the full one.
    const int32_t quick = colour::exact_normal_half(std::bit_cast<uint32_t>(r.v));
    const bool normal = r.half >= 0 && (r.half & 0x7c00) != 0 && (r.half & 0x7c00) != 0x7c00;
    EXPECT_EQ(quick, normal ? r.half : -1) << r.v;
  }
}

TEST(ColourChannelTable, RowsOfHalvesComeOutAsTheProcessorGivesThem) {
  // The sRGB and Rec.1886 encodings (one curve for all channels) and a power that differs by channel.
  const auto cfg = config();
  auto power = OCIO::ExponentTransform::Create();
  const double exponents[4] = {2.2, 1.8, 0.5, 1.0};
  power->setValue(exponents);
  power->setNegativeStyle(OCIO::NEGATIVE_MIRROR);
  const struct {
    const char *to;
    OCIO::ConstProcessorRcPtr processor;
    bool shared;
  } cases[] = {{"sRGB", cfg->getProcessor("Linear Rec.709 (sRGB)", "sRGB"), true},
               {"Rec.1886", cfg->getProcessor("Linear Rec.709 (sRGB)", "Rec.1886 Rec.709"), true},
               {"powers", cfg->getProcessor(power), false}};
  for (const auto &[to, processor, shared] : cases) {
    ASSERT_FALSE(processor->hasChannelCrosstalk()) << to;
    EXPECT_EQ(colour::channel_table::of(processor, processor->getDefaultCPUProcessor())->shared(), shared)
        << to;
    const colour::row_transform t(processor);
    // Every 7th half, positive and negative, in all three channels; alpha 1.
    std::vector<float> row, want;
    for (uint32_t h = 0; h < 65536; h += 7) {
      if (((h >> 10) & 0x1f) == 0x1f) continue;  // no NaN or infinities: the processor's own business
      const uint16_t hb = uint16_t(h);
      const uint32_t e = (hb >> 10) & 0x1f, m = hb & 0x3ff;
      float v = e == 0 ? std::ldexp(float(m), -24) : std::ldexp(1.f + float(m) / 1024.f, int(e) - 15);
      if (hb & 0x8000) v = -v;
      row.insert(row.end(), {v, v * 0.5f, -v, 1.f});
    }
    want = row;
    OCIO::PackedImageDesc desc(want.data(), long(want.size() / 4), 1, 4);
    processor->getDefaultCPUProcessor()->apply(desc);
    t.apply(row.data(), row.size() / 4, alpha_form::straight, alpha_form::straight);
    for (size_t i = 0; i < row.size(); ++i) {
      if (std::isnan(want[i])) continue;
      ASSERT_EQ(row[i], want[i]) << to << " value " << i;
    }
    // A pixel holding a value that is no half goes to the processor, its neighbour through the table.
    std::vector<float> mixed = {0.5f, 0.25f, 0.1f, 1.f, 2.f, 4.f, 8.f, 1.f};
    std::vector<float> expect = mixed;
    OCIO::PackedImageDesc d2(expect.data(), 2, 1, 4);
    processor->getDefaultCPUProcessor()->apply(d2);
    t.apply(mixed.data(), 2, alpha_form::straight, alpha_form::straight);
    for (size_t i = 0; i < mixed.size(); ++i) EXPECT_EQ(mixed[i], expect[i]) << to << " " << i;
  }
}

TEST(ColourChannelTable, OnlyTransformsWithoutCrosstalkGetOne) {
  const auto cfg = config();
  const auto curve = cfg->getProcessor("Linear Rec.709 (sRGB)", "sRGB");
  const auto matrix = cfg->getProcessor("Linear Rec.709 (sRGB)", "ACEScg");
  ASSERT_FALSE(curve->hasChannelCrosstalk());
  ASSERT_TRUE(matrix->hasChannelCrosstalk());
  const auto table = colour::channel_table::of(curve, curve->getDefaultCPUProcessor());
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(colour::channel_table::of(matrix, matrix->getDefaultCPUProcessor()), nullptr);
  // 0.5 is half 0x3800: the sRGB curve of it.
  EXPECT_NEAR(table->at(1, 0x3800), 1.055f * std::pow(0.5f, 1 / 2.4f) - 0.055f, 1e-4f);
}

}  // namespace
