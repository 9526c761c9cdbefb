// Depth and photometric conversion stage: one line per rule, and whole lines of every width class
// against a per-pixel model.
#include "support.h"

#include <cstring>
#include <random>

using Convert = TavTest;

namespace {
struct Conv {
  std::string inWords;  // attribute words of the source after "-nat"
  std::vector<unsigned char> data;
  int outDepth, outPhoto;
  std::vector<unsigned char> expect;
  int code = -1;         // the stage's rule bits; -1: not looked at
  bool refused = false;  // no rule for the pair
};

// What the chain puts above a native source of the words (its lines' bytes copied in) for the
// depth and photometric, started: the conversion stage, holding the source's only reference, or
// the source itself when no stage is made; nullptr when none is given or it does not start.
tavImage *stageOver(const std::string &words, const std::vector<std::vector<unsigned char>> &lines, int depth,
                    int photo) {
  tavImage *src = started("src -nat " + words);
  if (!src) return nullptr;
  for (size_t y = 0; y < lines.size(); ++y)
    std::memcpy(static_cast<unsigned char *>(tavGetDataAddr(src)) + y * static_cast<size_t>(tavGetLinebytes(src)),
                lines[y].data(), lines[y].size());
  tavImage *top = inputChainBuild(src, 41, depth, photo, 0);
  if (!top) return tavRelease(src), nullptr;
  if (top != src) imageUnhold(src);  // the stage owns the caller's reference now
  if (tavStartImage(top) != 0) return tavRelease(top), nullptr;
  return top;
}

// Runs one line through a conversion stage above a native source.
std::vector<unsigned char> convert(const std::string &words, const std::vector<unsigned char> &data, int depth,
                                   int photo, size_t outBytes, int *code = nullptr) {
  tavImage *top = stageOver(words, {data}, depth, photo);
  if (!top) return {};
  std::vector<unsigned char> out(outBytes + 4, 0xEE);
  if (code && tavGetSubType(top) == SUB_CONV) *code = static_cast<ConvImage *>(top)->code;
  if (tavReadLine(top, out.data(), 0, 0, tavGetWidth(top)) != 0) out.clear();
  tavRelease(top);
  if (!out.empty()) out.resize(outBytes);
  return out;
}
}  // namespace

// One line of each depth pair the whole-line property below does not take, and the photometric
// each depth starts with; the rule bits a stage chose; pairs without a rule refused.
TEST_F(Convert, RulesByDepthPair) {
  const std::vector<Conv> cases = {
      {"-w 4 -h 1 -d 8", {0, 127, 128, 255}, 1, 1, {0x30}},
      {"-w 2 -h 1 -d 24", {255, 0, 0, 255, 255, 255}, 8, 1, {76, 255}},
      {"-w 2 -h 1 -d 24 -rgb", {255, 0, 0, 255, 255, 255}, 8, 4, {179, 0}},
      {"-w 2 -h 1 -d 24", {1, 2, 3, 200, 100, 50}, 16, 1, {1, 0, 124, 0}},
      {"-w 1 -h 1 -d 16", {0x34, 0x12}, 8, 1, {0x34}},
      {"-w 1 -h 1 -d 8 -s", {0xF0}, 16, 1, {0xF0, 0xFF}},
      {"-w 1 -h 1 -d 8", {0xF0}, 16, 1, {0xF0, 0x00}},
      {"-w 1 -h 1 -d 16 -s", {0xFE, 0xFF}, 32, 1, {0xFE, 0xFF, 0xFF, 0xFF}},
      {"-w 1 -h 1 -d 32", {1, 2, 3, 4}, 16, 1, {1, 2}},
      {"-w 2 -h 1 -d 8", {7, 200}, 24, 1, {7, 7, 7, 200, 200, 200}},
      {"-w 1 -h 1 -d 16", {0x34, 0x12}, 24, 1, {0x34, 0x34, 0x34}},
      {"-w 3 -h 1 -d 1", {0xA0}, 8, 1, {255, 0, 255}},
      {"-w 2 -h 1 -d 8 -w0", {0x0F, 0xF0}, 8, 3, {0xF0, 0x0F}},
      {"-w 2 -h 1 -d 8 -b0", {0x0F, 0xF0}, 8, 5, {0x0F, 0xF0}},  // 3 and 5 never flip
      {"-w 1 -h 1 -d 8 -w0", {1}, 24, 3, {254, 254, 254}, 25 + 256},
      {"-w 1 -h 1 -d 8 -s", {1}, 16, 1, {1, 0}, 1 + 16 + 64 + 128},
      {"-w 8 -h 1 -d 16", std::vector<unsigned char>(16, 0), 1, 1, {}, -1, true},
      {"-w 8 -h 1 -d 1", {0}, 16, 1, {}, -1, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.inWords + " -> " + std::to_string(c.outDepth) + "/" + std::to_string(c.outPhoto));
    tavLogReset();
    int code = -1;
    EXPECT_EQ(convert(c.inWords, c.data, c.outDepth, c.outPhoto, c.refused ? 1 : c.expect.size(), &code), c.expect)
        << ::testing::PrintToString(log());
    EXPECT_EQ(logHas(5209), c.refused);
    if (c.code >= 0) {
      EXPECT_EQ(code, c.code);
    }
  }
}

TEST_F(Convert, ConversionIsOnlyForReading) {
  tavImage *src = makeInput("src -nat -w 2 -h 1 -d 8");
  tavImage *top = convCreateAbove(src, 41, 24, 1);
  ASSERT_NE(top, src);
  tavRelease(src);
  EXPECT_EQ(tavGetSubType(top), SUB_CONV);
  EXPECT_EQ(tavOpenImage(top, 2), -1);
  EXPECT_TRUE(logHas(5203));
  EXPECT_EQ(convCreateAbove(top, 41, 0, 1), top);  // nothing asked: no stage
  tavRelease(top);
}

namespace {
struct Pair {
  const char *srcWords;  // depth and photometric words of the source
  int inDepth, outDepth, outPhoto;
  bool flip;
};

unsigned luma(const unsigned char *p) { return (5016388u * p[0] + 9848226u * p[1] + 1912603u * p[2]) >> 24; }

// One converted line as the rules define it, pixel by pixel.
std::vector<unsigned char> model(const Pair &c, const std::vector<unsigned char> &in, int w, int fillBit) {
  const unsigned char inv = c.flip ? 0xFF : 0;
  std::vector<unsigned char> out;
  if (c.outDepth == 1) {
    out.assign(static_cast<size_t>((w + 7) / 8), 0);
    for (int x = 0; x < (w + 7) / 8 * 8; ++x) {
      int bit = fillBit;
      if (x < w) bit = ((c.inDepth == 8 ? in[x] : luma(&in[3 * static_cast<size_t>(x)])) >= 128) ^ (c.flip ? 1 : 0);
      if (bit) out[x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
    }
    return out;
  }
  for (int x = 0; x < w; ++x) {
    unsigned char v;
    if (c.inDepth == 1) v = ((in[x / 8] >> (7 - x % 8)) & 1) ? 255 : 0;
    else v = static_cast<unsigned char>(luma(&in[3 * static_cast<size_t>(x)]));
    v ^= inv;
    for (int k = 0; k < c.outDepth / 8; ++k) out.push_back(v);
  }
  return out;
}

size_t bytesOf(int w, int depth) { return depth == 1 ? static_cast<size_t>((w + 7) / 8) : static_cast<size_t>(w) * depth / 8; }
}  // namespace

// Every width class (whole vector blocks, whole bytes, a partial last byte) on both ways out of the
// stage: a line read into the caller's buffer and the stage's own converted line.
TEST_F(Convert, WholeLinesMatchThePerPixelRules) {
  const std::vector<Pair> pairs = {
      {"-d 8 -b0", 8, 1, 1, false},  {"-d 8 -b0", 8, 1, 4, true},   {"-d 24 -rgb", 24, 8, 1, false},
      {"-d 24 -w0", 24, 8, 3, true}, {"-d 24 -rgb", 24, 1, 1, false}, {"-d 24 -rgb", 24, 1, 4, true},
      {"-d 1 -b0", 1, 8, 1, false},  {"-d 1 -w0", 1, 8, 3, true},   {"-d 1 -b0", 1, 24, 1, false},
  };
  const int widths[] = {1, 7, 8, 9, 15, 16, 17, 23, 24, 31, 33, 64, 100, 2550};
  std::mt19937 rng(7);
  for (const Pair &c : pairs) {
    for (int w : widths) {
      for (int fill : {0, 1}) {
        const int h = 3;
        const std::string words = "-w " + std::to_string(w) + " -h " + std::to_string(h) + " " + c.srcWords +
                                  " -f " + std::to_string(fill);
        const std::string what = words + " -> " + std::to_string(c.outDepth);
        std::vector<std::vector<unsigned char>> lines(h, std::vector<unsigned char>(bytesOf(w, c.inDepth)));
        for (auto &line : lines)
          for (auto &b : line) b = static_cast<unsigned char>(rng());
        tavImage *top = stageOver(words, lines, c.outDepth, c.outPhoto);
        ASSERT_NE(top, nullptr) << what;
        ASSERT_EQ(tavGetSubType(top), SUB_CONV) << what;
        const size_t outBytes = bytesOf(w, c.outDepth);
        for (int y = 0; y < h; ++y) {
          const auto expect = model(c, lines[y], w, fill);
          // into the caller's line, with a guard behind it
          std::vector<unsigned char> got(outBytes + 8, 0xEE);
          ASSERT_EQ(tavReadLine(top, got.data(), 0, y, w), 0) << what;
          EXPECT_TRUE(std::equal(expect.begin(), expect.end(), got.begin())) << what << " line " << y;
          EXPECT_EQ(got[outBytes], 0xEE) << what << ": written past the line";
          // the stage's own line, asked twice (the second time it is the held line)
          for (int again = 0; again < 2; ++again) {
            auto *p = static_cast<const unsigned char *>(imagePixelAddr(top, 0, y));
            ASSERT_NE(p, nullptr) << what;
            EXPECT_EQ(std::vector<unsigned char>(p, p + outBytes), expect) << what << " line " << y;
          }
        }
        tavRelease(top);
      }
    }
  }
}

TEST_F(Convert, WiderReadIsFilledAndHeldLineSurvivesDirectReads) {
  // 8 -> 1 over 20 pixels read as 32: pixels 20..31 take the stage's own fill
  std::vector<unsigned char> first(20);
  for (int x = 0; x < 20; ++x) first[x] = x % 2 ? 200 : 10;
  tavImage *top = stageOver("-w 20 -h 2 -d 8 -b0 -f 1", {first, std::vector<unsigned char>(20, 255)}, 1, 1);
  ASSERT_NE(top, nullptr);
  ASSERT_EQ(tavGetSubType(top), SUB_CONV);
  auto *held = static_cast<const unsigned char *>(imagePixelAddr(top, 0, 1));
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held[0], 0xFF);
  std::vector<unsigned char> got(4, 0);
  ASSERT_EQ(tavReadLine(top, got.data(), 0, 0, 32), 0);
  EXPECT_EQ(got[0], 0x55);
  EXPECT_EQ(got[1], 0x55);
  EXPECT_EQ(got[2] & 0xF0, 0x50);
  EXPECT_EQ(got[2] & 0x0F, 0x0F);  // fill bits of the stage behind pixel 20
  EXPECT_EQ(got[3], 0xFF);
  // reading line 0 into the caller's buffer leaves the held line 1 as it was
  auto *again = static_cast<const unsigned char *>(imagePixelAddr(top, 0, 1));
  ASSERT_EQ(again, held);
  EXPECT_EQ(again[0], 0xFF);
  EXPECT_EQ(again[1], 0xFF);
  tavRelease(top);
}
