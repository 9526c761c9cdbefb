// Native-memory and generator images.
#include "support.h"

#include <cstring>

using Native = TavTest;

TEST_F(Native, CreatedFromWordsAndAllocatedAtStart) {
  tavImage *im = makeInput("img -nat -w 4 -h 2 -d 8");
  ASSERT_NE(im, nullptr);
  ASSERT_FALSE(isNull(im));
  EXPECT_EQ(tavGetSubType(im), SUB_NAT);
  EXPECT_STREQ(tavGetName(im), "img");
  EXPECT_EQ(tavFindImageByName("img"), im);
  EXPECT_EQ(tavGetFlags(im), 1 | 2 | 4 | 8 | 16 | 32);
  EXPECT_EQ(tavGetDataAddr(im), nullptr);
  ASSERT_EQ(tavStartImage(im), 0);
  auto *base = static_cast<unsigned char *>(tavGetDataAddr(im));
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(tavGetPixelAddr(im, 1, 1), base + 5);
  EXPECT_EQ(tavGetPlines(im), 2);
  EXPECT_EQ(tavRelease(im), 0);
}

// Pixels of native images (written, then read back as the depth keeps them) and of generators: a
// pixel, the pixel's address where there is one, a whole line and how many lines are at hand; the
// memory after the writes where it is given (one-bit pixels pack most significant first).
TEST_F(Native, PixelsOfNativeAndGeneratedImages) {
  const int kNone = -1000;
  const struct {
    const char *words;
    int x, y, write, read;
    std::vector<unsigned char> line = {};  // line y from x 0
    int plines = kNone;
    std::vector<unsigned char> memory = {};  // from the start, after writing write at (x, y) and at (0, 0)
  } cases[] = {
      {"n -nat -w 9 -h 3 -d 1", 8, 2, 5, 1},
      {"n -nat -w 9 -h 3 -d 1", 8, 2, 0, 0},
      {"n -nat -w 10 -h 1 -d 1", 9, 0, 1, 1, {}, kNone, {0x80, 0x40}},
      {"n -nat -w 9 -h 3 -d 8", 8, 2, 255, -1},
      {"n -nat -w 9 -h 3 -d 8", 8, 2, 200, -56},
      {"n -nat -w 9 -h 3 -d 16", 8, 2, 0x18000, -32768},
      {"n -nat -w 9 -h 3 -d 24", 8, 2, 0x7F123456, 0x123456},
      {"n -nat -w 9 -h 3 -d 32", 8, 2, -7, -7, {}, 3},
      {"g -count 2 -w 4 -h 3 -d 8", 3, 1, kNone, 14, {8, 10, 12, 14}, 1},
      {"g -count 2 -w 4 -h 3 -d 24", 0, 1, kNone, 8, {8, 0, 0, 10, 0, 0, 12, 0, 0, 14, 0, 0}},
      // 300 + 5 = 305: c0 = 49, c1 = 1, c2 = 0
      {"g -count 1 -w 300 -h 2 -d 24", 5, 1, kNone, 49 | (1 << 8)},
      {"g -const -f 7 -w 3 -h 2 -d 8", 2, 1, kNone, 7, {7, 7, 7}, 2},
      {"g -const -f 7 -w 3 -h 2 -d 8 -w0", 0, 0, kNone, 248},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.words);
    tavImage *im = makeInput(c.words);
    ASSERT_FALSE(isNull(im));
    if (c.write != kNone) {
      ASSERT_EQ(tavStartImage(im), 0);
      std::memset(tavGetDataAddr(im), 0, static_cast<size_t>(tavGetDataSize(im)));
      EXPECT_EQ(tavWritePixel(im, c.x, c.y, c.write), 0);
    }
    EXPECT_EQ(tavReadPixel(im, c.x, c.y), c.read);
    if (!c.memory.empty()) {
      EXPECT_EQ(tavWritePixel(im, 0, 0, c.write), 0);
      const auto *p = static_cast<const unsigned char *>(tavGetDataAddr(im));
      EXPECT_EQ(std::vector<unsigned char>(p, p + c.memory.size()), c.memory);
    }
    if (!c.line.empty()) {
      std::vector<unsigned char> line(c.line.size());
      ASSERT_EQ(tavReadLine(im, line.data(), 0, c.y, tavGetWidth(im)), 0);
      EXPECT_EQ(line, c.line);
      const size_t n = c.line.size() / tavGetWidth(im);  // bytes of a pixel
      const auto *px = static_cast<const unsigned char *>(tavGetPixelAddr(im, c.x, c.y));
      ASSERT_NE(px, nullptr);
      EXPECT_TRUE(std::equal(px, px + n, c.line.begin() + c.x * n));
    }
    if (c.plines != kNone) {
      EXPECT_EQ(tavGetPlines(im), c.plines);
    }
    tavRelease(im);
  }
}

// Lines written short are completed with the fill; reads past the line take the fill; one-bit
// pixels keep their bit positions, the bits before x and after the pixels read take the fill.
TEST_F(Native, LinesAreFilledBeyondTheData) {
  tavImage *im = started("n -nat -w 10 -h 2 -d 8 -f 9");
  const unsigned char in[5] = {1, 2, 3, 4, 5};
  ASSERT_EQ(tavWriteLine(im, in, 0, 0, 5), 0);
  auto *p = static_cast<unsigned char *>(tavGetDataAddr(im));
  EXPECT_EQ(std::vector<int>(p, p + 10), (std::vector<int>{1, 2, 3, 4, 5, 9, 9, 9, 9, 9}));
  tavRelease(im);
  const struct {
    const char *words;
    std::vector<unsigned char> line;
    int x, n;
    std::vector<unsigned char> read;
  } reads[] = {
      {"e -nat -w 8 -h 1 -d 8 -f 7", {0, 1, 2, 3, 4, 5, 6, 7}, 6, 10, {6, 7, 7, 7, 7, 7, 7, 7, 7, 7}},
      {"b -nat -w 16 -h 1 -d 1 -f 1", {0x0F, 0x00}, 2, 4, {0xCF}},
  };
  for (const auto &r : reads) {
    SCOPED_TRACE(r.words);
    tavImage *e = started(r.words);
    ASSERT_NE(e, nullptr);
    std::memcpy(tavGetDataAddr(e), r.line.data(), r.line.size());
    std::vector<unsigned char> out(r.read.size(), 0);
    ASSERT_EQ(tavReadLine(e, out.data(), r.x, 0, r.n), 0);
    EXPECT_EQ(out, r.read);
    tavRelease(e);
  }
}

// What native images and generators refuse: coordinates outside, a line written from x > 0, pages
// and open modes, generator words, writing into a generator, a random generator's single pixel,
// caller memory that is no memory.
TEST_F(Native, Refusals) {
  tavImage *im = started("n -nat -w 10 -h 2 -d 8");
  tavImage *unstarted = makeInput("u -nat -w 2 -h 2 -d 8");
  tavImage *g = makeInput("gen -const -w 2 -h 2 -d 8");
  tavImage *r = makeInput("r -random -w 64 -h 2 -d 16");
  unsigned char line[10] = {};
  expectCalls({
      {"address right of the line", [&] { return addr(tavGetPixelAddr(im, 10, 0)); }, 0, {377}},
      {"address below the image", [&] { return addr(tavGetPixelAddr(im, 0, 2)); }, 0, {377}},
      {"address left of the line", [&] { return addr(tavGetPixelAddr(im, -1, 0)); }, 0, {377}},
      {"pixel written above", [&] { return tavWritePixel(im, 0, -1, 1); }, -1, {479}},
      {"pixel read outside", [&] { return tavReadPixel(im, 19, 9); }, 0, {378}},
      {"line read below", [&] { return tavReadLine(im, line, 0, 5, 10); }, -1, {378}},
      {"line written below", [&] { return tavWriteLine(im, line, 0, 2, 10); }, -1, {479}},
      {"line written from x 1", [&] { return tavWriteLine(im, line, 1, 0, 5); }, -1, {431}},
      {"first page", [&] { return tavSelectPage(unstarted, 0); }, 0},
      {"second page", [&] { return tavSelectPage(unstarted, 1); }, 1},
      {"page -1", [&] { return tavSelectPage(unstarted, -1); }, -1, {339}},
      {"open mode 8", [&] { return tavOpenImage(unstarted, 8); }, -1, {451}},
      {"count without its value", [] { return isNull(makeInput("g -count")); }, 1},
      {"unknown generator word", [] { return isNull(makeInput("g -nothing")); }, 1},
      {"count not a number", [] { return addr(makeInput("g -count x")); }, 0, {912, 671}},
      {"width without its value", [] { return addr(makeInput("g -const -w")); }, 0, {912, 452, 671}},
      {"generator opened for writing", [&] { return tavOpenImage(g, 2); }, -1, {436}},
      {"pixel written into a generator", [&] { return tavWritePixel(g, 0, 0, 1); }, -1, {352}},
      {"generator's second page", [&] { return tavSelectPage(g, 1); }, 1},
      {"random generator's pixel", [&] { return tavReadPixel(r, 0, 0); }, -1, {441}},
      {"caller memory at 0x10", [] {
         tavImage *bad = makeInput("m -nat -w 4 -h 2 -d 8 -addr 0x10 -size 4");
         const int rc = tavStartImage(bad);
         tavRelease(bad);
         return rc;
       }, -1, {453, 425, 372, 373}},
  });
  for (tavImage *p : {im, unstarted, g, r}) tavRelease(p);
  // without the create bit only the words are counted
  int left = 0;
  EXPECT_TRUE(isNull(imageFromWords(genCreateFromOptions, "g -count 3 -w 4 -h 1 -d 8 extra", 0x10, nullptr, &left)));
  EXPECT_EQ(left, 1);
}

TEST_F(Native, CallerMemoryWithAddressWord) {
  unsigned char mem[8] = {10, 11, 12, 13, 14, 15, 16, 17};
  tavImage *im = started("m -nat -w 4 -h 2 -d 8 -addr " + std::to_string(reinterpret_cast<uintptr_t>(mem)) + " -size 8");
  ASSERT_NE(im, nullptr);
  EXPECT_EQ(tavGetDataAddr(im), mem);
  EXPECT_EQ(tavReadPixel(im, 3, 1), 17);
  EXPECT_EQ(tavGetAlloc(im), 0);
  tavRelease(im);
}

// A random generator gives 15-bit samples that vary.
TEST_F(Native, RandomGenerator) {
  tavImage *r = makeInput("r -random -w 64 -h 2 -d 16");
  ASSERT_FALSE(isNull(r));
  EXPECT_EQ(tavGetSubType(r), SUB_GEN);
  uint16_t vals[64];
  ASSERT_EQ(tavReadLine(r, vals, 0, 0, 64), 0);
  EXPECT_LE(*std::max_element(vals, vals + 64), 32767);
  EXPECT_NE(*std::max_element(vals, vals + 64), *std::min_element(vals, vals + 64));
  tavRelease(r);
}
