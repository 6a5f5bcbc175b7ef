// The frame cache: least recently used frames go first when the budget is reached, protected frames stay,
// and decoding threads fill it ahead of the play head.
#include "frame_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "decode_ahead.h"
#include "frame_buffers.h"

namespace {

// A 10x10 colour frame: 400 bytes.
std::shared_ptr<cached_frame> frame(uint8_t value) {
  auto f = std::make_shared<cached_frame>();
  f->width = f->height = 10;
  f->colour = std::shared_ptr<uint8_t[]>(new uint8_t[400]);
  f->colour[0] = value;
  return f;
}

TEST(FrameCache, EvictsTheLeastRecentlyUsed) {
  frame_cache c(1, 10, 1200);  // room for three frames
  for (int f : {1, 2, 3}) EXPECT_TRUE(c.store(f, frame(uint8_t(f))));
  ASSERT_NE(c.take(1), nullptr);  // 1 is now the most recently used
  EXPECT_TRUE(c.store(4, frame(4)));
  EXPECT_EQ(c.order(), (std::vector<int>{4, 1, 3}));
  EXPECT_FALSE(c.holds(2));
  EXPECT_EQ(c.used(), 1200u);
  EXPECT_EQ(c.take(3)->colour[0], 3);
}

// A range of any length costs nothing until frames are stored; frames outside it are refused.
TEST(FrameCache, HugeRangesHoldOnlyWhatIsStored) {
  frame_cache c(-999999999, 999999999, 1200);
  EXPECT_TRUE(c.store(999999999, frame(9)));
  EXPECT_TRUE(c.store(-999999999, frame(1)));
  EXPECT_FALSE(c.store(1000000000, frame(2)));
  EXPECT_EQ(c.order(), (std::vector<int>{-999999999, 999999999}));
  EXPECT_EQ(c.take(999999999)->colour[0], 9);
}

struct ceiling_case {
  const char *value;  // PIXVUE_CACHE_MB, or null when unset
  size_t bytes;
};

TEST(FrameCache, CeilingFromTheEnvironment) {
  const ceiling_case cases[] = {
      {nullptr, default_cache_ceiling}, {"8192", size_t(8192) << 20}, {"64", size_t(64) << 20},
      {"0", default_cache_ceiling},     {"lots", default_cache_ceiling}, {"12x", default_cache_ceiling},
  };
  for (const ceiling_case &c : cases) {
    if (c.value)
      setenv("PIXVUE_CACHE_MB", c.value, 1);
    else
      unsetenv("PIXVUE_CACHE_MB");
    EXPECT_EQ(cache_ceiling(), c.bytes) << (c.value ? c.value : "unset");
  }
  unsetenv("PIXVUE_CACHE_MB");
}

TEST(FrameCache, KeepsTheFrameOnScreenAndRefusesWhatNeverFits) {
  frame_cache c(1, 10, 800);
  c.store(1, frame(1));
  c.store(2, frame(2));
  c.take(1);
  c.take(2);                             // order 2, 1
  EXPECT_TRUE(c.store(3, frame(3), 1));  // 1 is kept though least recently used; 2 goes
  EXPECT_EQ(c.order(), (std::vector<int>{3, 1}));
  auto big = std::make_shared<cached_frame>(*frame(9));
  big->width = 100;
  EXPECT_FALSE(c.store(5, big));
  EXPECT_FALSE(c.store(11, frame(11)));  // outside the range
}

TEST(FrameCache, BuffersOutliveEviction) {
  frame_cache c(1, 2, 400);
  c.store(1, frame(7));
  auto shown = c.take(1);
  c.store(2, frame(8));
  EXPECT_FALSE(c.holds(1));
  EXPECT_EQ(shown->colour[0], 7);
}

TEST(FrameCache, StoreAheadNeverEvictsWantedFrames) {
  frame_cache c(1, 10, 800);
  c.store(1, frame(1));
  c.store(2, frame(2));
  EXPECT_FALSE(c.store_ahead(3, frame(3), {1, 2, 3}));
  EXPECT_TRUE(c.store_ahead(3, frame(3), {2, 3}));
  EXPECT_EQ(c.order(), (std::vector<int>{3, 2}));
}

bool eventually(const std::function<bool()> &done) {
  for (int i = 0; i < 2500; i++) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

TEST(FrameCache, KeepOnlyDropsPassedFramesAndTheirBuffersAreReused) {
  frame_cache c(1, 10, 4000);
  // Frames whose buffers go back for reuse when the cache lets them go, as the loader's do.
  auto reusable = [](uint8_t value) {
    auto f = std::make_shared<cached_frame>();
    f->width = f->height = 10;
    auto *block = static_cast<uint8_t *>(take_frame_buffer(400));
    block[0] = value;
    f->colour = std::shared_ptr<uint8_t[]>(block, [](uint8_t *p) { give_frame_buffer(p, 400); });
    return std::pair{f, static_cast<void *>(block)};
  };
  std::vector<void *> blocks;
  for (int f = 1; f <= 5; f++) {
    auto [fr, block] = reusable(uint8_t(f));
    blocks.push_back(block);
    c.store(f, fr);
  }
  c.keep_only({3, 4, 5});
  EXPECT_EQ(c.order(), (std::vector<int>{5, 4, 3}));
  EXPECT_EQ(kept_frame_buffers(), 2u);
  // The next frame of that size takes a returned block, zero-filled; another size gets a new one.
  auto *again = static_cast<uint8_t *>(take_frame_buffer(400));
  EXPECT_TRUE(again == blocks[0] || again == blocks[1]);
  EXPECT_EQ(again[0], 0);
  give_frame_buffer(again, 400);
  void *other = take_frame_buffer(800);
  EXPECT_EQ(kept_frame_buffers(), 2u);
  std::free(other);
  release_frame_buffers();
  EXPECT_EQ(kept_frame_buffers(), 0u);
}

TEST(DecodeAhead, FillsTheWantedFramesOnceEach) {
  frame_cache c(1, 20, 400 * 20);
  std::atomic<int> calls{0};
  {
    decode_ahead ahead(
        c,
        [&](int f) {
          calls++;
          return f == 13 ? nullptr : frame(uint8_t(f));
        },
        2);
    EXPECT_EQ(ahead.threads(), 2);
    ahead.want({5, 6, 7, 13});
    for (int f : {5, 6, 7}) EXPECT_TRUE(eventually([&] { return c.holds(f); })) << f;
    for (int i = 0; i < 500 && calls < 4; i++) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_FALSE(ahead.wait_for(13, 100));
    ahead.want({5, 6, 7, 8});
    EXPECT_TRUE(eventually([&] { return c.holds(8); }));
    EXPECT_EQ(ahead.decoded(), 4);
  }
  EXPECT_EQ(calls, 5);  // 13 tried once; 5, 6, 7 never twice
  EXPECT_EQ(c.take(7)->colour[0], 7);
}

}  // namespace
