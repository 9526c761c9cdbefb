// Native-memory and generator images.
#include "support.h"

#include <algorithm>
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
// pixel, the pixel's address where there is one, a whole line and how many lines are at hand.
TEST_F(Native, PixelsOfNativeAndGeneratedImages) {
  const int kNone = -1000;
  const struct {
    const char *words;
    int x, y, write, read;
    std::vector<unsigned char> line = {};  // line y from x 0
    int plines = kNone;
  } cases[] = {
      {"n -nat -w 9 -h 3 -d 1", 8, 2, 5, 1},
      {"n -nat -w 9 -h 3 -d 1", 8, 2, 0, 0},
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
      EXPECT_EQ(tavWritePixel(im, c.x, c.y, c.write), 0);
    }
    EXPECT_EQ(tavReadPixel(im, c.x, c.y), c.read);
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

TEST_F(Native, OneBitPixelsPackMostSignificantFirst) {
  tavImage *im = makeInput("n -nat -w 10 -h 1 -d 1");
  tavStartImage(im);
  std::memset(tavGetDataAddr(im), 0, 2);
  tavWritePixel(im, 0, 0, 1);
  tavWritePixel(im, 9, 0, 1);
  auto *p = static_cast<unsigned char *>(tavGetDataAddr(im));
  EXPECT_EQ(p[0], 0x80);
  EXPECT_EQ(p[1], 0x40);
  tavRelease(im);
}

TEST_F(Native, CoordinatesAreChecked) {
  tavImage *im = makeInput("n -nat -w 4 -h 2 -d 8");
  tavStartImage(im);
  EXPECT_EQ(tavGetPixelAddr(im, 4, 0), nullptr);
  EXPECT_EQ(tavGetPixelAddr(im, 0, 2), nullptr);
  EXPECT_EQ(tavGetPixelAddr(im, -1, 0), nullptr);
  EXPECT_EQ(tavWritePixel(im, 0, -1, 1), -1);
  EXPECT_EQ(tavReadPixel(im, 9, 9), 0);
  unsigned char line[4];
  EXPECT_EQ(tavReadLine(im, line, 0, 5, 4), -1);
  EXPECT_EQ(tavWriteLine(im, line, 0, 2, 4), -1);
  EXPECT_EQ(log(), (std::vector<int>{377, 377, 377, 479, 378, 378, 479}));
  tavRelease(im);
}

TEST_F(Native, LineReadsAndWritesFillBeyondTheData) {
  tavImage *im = makeInput("n -nat -w 10 -h 2 -d 8 -f 9");
  tavStartImage(im);
  unsigned char in[10] = {1, 2, 3, 4, 5, 0, 0, 0, 0, 0};
  ASSERT_EQ(tavWriteLine(im, in, 0, 0, 5), 0);
  auto *p = static_cast<unsigned char *>(tavGetDataAddr(im));
  EXPECT_EQ(std::vector<int>(p, p + 10), (std::vector<int>{1, 2, 3, 4, 5, 9, 9, 9, 9, 9}));
  EXPECT_EQ(tavWriteLine(im, in, 1, 0, 5), -1);
  EXPECT_EQ(log(), (std::vector<int>{431}));
  tavRelease(im);

  // reads past the line take the fill; one-bit pixels keep their bit positions, the bits before x
  // and after the pixels read take the fill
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
    tavImage *e = makeInput(r.words);
    ASSERT_EQ(tavStartImage(e), 0);
    std::memcpy(tavGetDataAddr(e), r.line.data(), r.line.size());
    std::vector<unsigned char> out(r.read.size(), 0);
    ASSERT_EQ(tavReadLine(e, out.data(), r.x, 0, r.n), 0);
    EXPECT_EQ(out, r.read);
    tavRelease(e);
  }
}

TEST_F(Native, PagesAndOpenModes) {
  tavImage *im = makeInput("n -nat -w 2 -h 2 -d 8");
  EXPECT_EQ(tavSelectPage(im, 0), 0);
  EXPECT_EQ(tavSelectPage(im, 1), 1);
  EXPECT_EQ(tavSelectPage(im, -1), -1);
  EXPECT_EQ(tavOpenImage(im, 8), -1);
  EXPECT_EQ(log(), (std::vector<int>{339, 451}));
  tavRelease(im);
}

TEST_F(Native, CallerMemoryWithAddressWord) {
  unsigned char mem[8] = {10, 11, 12, 13, 14, 15, 16, 17};
  char words[128];
  std::snprintf(words, sizeof words, "m -nat -w 4 -h 2 -d 8 -addr %llu -size 8",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(mem)));
  tavImage *im = makeInput(words);
  ASSERT_FALSE(isNull(im));
  ASSERT_EQ(tavStartImage(im), 0);
  EXPECT_EQ(tavGetDataAddr(im), mem);
  EXPECT_EQ(tavReadPixel(im, 3, 1), 17);
  EXPECT_EQ(tavGetAlloc(im), 0);
  tavRelease(im);
  tavImage *bad = makeInput("m -nat -w 4 -h 2 -d 8 -addr 0x10 -size 4");
  tavStartImage(bad);
  EXPECT_TRUE(logHas(453));
  tavRelease(bad);
}

// A random generator gives 15-bit samples that vary; it has no pixel to read one at a time.
TEST_F(Native, RandomGenerator) {
  tavImage *r = makeInput("r -random -w 64 -h 2 -d 16");
  ASSERT_FALSE(isNull(r));
  EXPECT_EQ(tavGetSubType(r), SUB_GEN);
  uint16_t vals[64];
  tavReadLine(r, vals, 0, 0, 64);
  bool varied = false;
  for (int i = 0; i < 64; ++i) {
    EXPECT_LE(vals[i], 32767);
    if (vals[i] != vals[0]) varied = true;
  }
  EXPECT_TRUE(varied);
  EXPECT_EQ(tavReadPixel(r, 0, 0), -1);
  EXPECT_TRUE(logHas(441));
  tavRelease(r);
}

TEST_F(Native, GeneratorWordsAndRefusals) {
  EXPECT_TRUE(isNull(makeInput("g -count")));
  EXPECT_TRUE(isNull(makeInput("g -nothing")));
  EXPECT_EQ(makeInput("g -count x"), nullptr);
  EXPECT_TRUE(logHas(912));
  tavLogReset();
  EXPECT_EQ(makeInput("g -const -w"), nullptr);
  EXPECT_EQ(log(), (std::vector<int>{912, 452, 671}));
  tavImage *g = makeInput("g -const -w 2 -h 2 -d 8");
  tavLogReset();
  EXPECT_EQ(tavOpenImage(g, 2), -1);
  EXPECT_EQ(log(), (std::vector<int>{436}));
  EXPECT_EQ(tavWritePixel(g, 0, 0, 1), -1);
  EXPECT_EQ(tavSelectPage(g, 1), 1);
  tavRelease(g);
  // without the create bit only the words are counted
  int argc = 0;
  char **argv = nullptr;
  tavCommandSplit(&argc, &argv, "g -count 3 -w 4 -h 1 -d 8 extra", nullptr);
  int left = 0;
  EXPECT_TRUE(isNull(genCreateFromOptions(argc, argv, &left, 0x10, nullptr)));
  EXPECT_EQ(left, 1);
  tavMemFree(argv);
}
