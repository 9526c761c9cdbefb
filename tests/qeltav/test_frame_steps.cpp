// Document-frame finder steps: the luminance sample, the edge trace and the slope fit.
#include "support.h"

#include <cmath>
#include <cstring>
#include <unistd.h>

using FrameSteps = TavTest;

namespace {
// A started frame above an in-memory grey page; pixel values from lum.
tavImage *frameOver(int w, int h, const Lum &lum) {
  char tmpl[] = "/tmp/qeltav-frame-XXXXXX";
  int fd = mkstemp(tmpl);
  if (fd < 0) {
    ADD_FAILURE() << "mkstemp " << tmpl << ": " << std::strerror(errno);
    return nullptr;
  }
  close(fd);
  writeFile(tmpl, page(w, h, lum));
  tavImage *f = frameOf(tmpl);
  if (f && tavStartImage(f) != 0) {
    tavRelease(f);
    f = nullptr;
  }
  unlink(tmpl);
  return f;
}

FrameSummary *summary(tavImage *f) { return static_cast<FrameSummary *>(tavGetDataAddr(f)); }

// Traces with the given levels.
FrameSummary *trace(tavImage *f, int bg, int fg) {
  auto *fi = static_cast<FrameImage *>(f);
  fi->background.v = bg;
  fi->foreground.v = fg;
  EXPECT_EQ(frameWorkClear(f), 0);
  EXPECT_EQ(frameEdgeTrace(f), 0);
  return summary(f);
}

// An unstarted frame whose summary is filled by hand.
struct Hand {
  tavImage *f = frameCreate(nullptr);
  FrameSummary *s = nullptr;
  Hand() {
    imageDataAlloc(f, sizeof(FrameSummary));
    s = summary(f);
    std::memset(s, 0, sizeof *s);
    s->line[FRAME_TOP].flags = s->line[FRAME_BOTTOM].flags = 1;
  }
  ~Hand() { imageDestroyDefault(f); }
  FramePoint &add(int line, int x, int y, uint32_t flags = FP_TRIED | FP_FOUND | FP_USED) {
    FrameLine &ln = s->line[line];
    FramePoint &p = ln.pt[ln.npoints++];
    p.flags = flags;
    p.x = x;
    p.y = y;
    if (flags & FP_FOUND) ++s->nfound;
    return p;
  }
  FrameImage *r() {
    EXPECT_EQ(frameLinesFit(f), 0);
    EXPECT_EQ(frameCorners(f), 0);
    return static_cast<FrameImage *>(f);
  }
};
}  // namespace

TEST_F(FrameSteps, SampleCountsAndLevels) {
  tavImage *f = frameOver(100, 100, [](int, int) { return 128; });
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(frameThreshold(f), 0);
  const auto *h = static_cast<const FrameHistogram *>(tavGetDataAddr(f));
  EXPECT_EQ(h->nedge, 96u + 96u + 97u * 2u);
  EXPECT_EQ(h->ninside, 24u * 23u);
  EXPECT_EQ(h->count[128], h->nedge + h->ninside);
  EXPECT_EQ(tavGetFrameBackground(f), 128);
  EXPECT_EQ(tavGetFrameForeground(f), 128);
  tavStopImage(f);
  tavRelease(f);

  // a dark border band and bright paper: 3rd and 97th percentiles
  f = frameOver(400, 300, [](int x, int y) { return x < 30 || y < 30 || x >= 370 || y >= 270 ? 12 : 240; });
  ASSERT_NE(f, nullptr);
  auto *fi = static_cast<FrameImage *>(f);
  fi->background.st = ST_FIXED;  // a fixed level keeps its requested value
  fi->background.req = 7;
  ASSERT_EQ(frameThreshold(f), 0);
  EXPECT_EQ(tavGetFrameBackground(f), 7);
  EXPECT_EQ(tavGetFrameForeground(f), 240);
  fi->background.st = 0;
  ASSERT_EQ(frameThreshold(f), 0);
  EXPECT_EQ(tavGetFrameBackground(f), 12);
  tavStopImage(f);
  tavRelease(f);
}

TEST_F(FrameSteps, SearchLines) {
  struct {
    int w, h, columns, rows, first;
  } cases[] = {
      {2000, 3000, 31, 47, 16},
      {371, 64, 64, 13, 1},  // 74 columns would fit; a line holds 64 points
  };
  for (const auto &c : cases) {
    tavImage *f = frameOver(c.w, c.h, [](int, int) { return 0; });
    ASSERT_NE(f, nullptr);
    FrameSummary *s = trace(f, 0, 200);
    EXPECT_EQ(s->line[FRAME_TOP].npoints, c.columns) << c.w;
    EXPECT_EQ(s->line[FRAME_BOTTOM].npoints, c.columns) << c.w;
    EXPECT_EQ(s->line[FRAME_LEFT].npoints, c.rows) << c.w;
    EXPECT_EQ(s->line[FRAME_RIGHT].npoints, c.rows) << c.w;
    EXPECT_EQ(s->line[FRAME_TOP].pt[0].x, c.first);
    EXPECT_EQ(s->line[FRAME_LEFT].pt[0].y, c.first);
    EXPECT_EQ(s->line[FRAME_TOP].flags, 1u);
    EXPECT_EQ(s->line[FRAME_LEFT].flags, 0u);
    EXPECT_EQ(s->nfound, 0);  // an all-dark page has no edge
    tavStopImage(f);
    tavRelease(f);
  }
}

TEST_F(FrameSteps, EdgePoints) {
  // paper from row 100 down, and from column 0 across: the left edge is the image border
  tavImage *f = frameOver(640, 480, [](int x, int y) { return y >= 100 && y < 400 && x < 500 ? 220 : 10; });
  ASSERT_NE(f, nullptr);
  FrameSummary *s = trace(f, 10, 220);
  const FrameLine &top = s->line[FRAME_TOP], &left = s->line[FRAME_LEFT];
  const FrameLine &right = s->line[FRAME_RIGHT], &bottom = s->line[FRAME_BOTTOM];
  for (int i = 0; i < top.npoints; ++i) {
    const FramePoint &p = top.pt[i];
    if (p.x >= 500) {
      EXPECT_EQ(p.flags, FP_TRIED) << p.x;  // no paper in this column
      continue;
    }
    EXPECT_EQ(p.y, 100) << p.x;
    EXPECT_EQ(p.sum, 10);
    EXPECT_EQ(p.flags, FP_TRIED | FP_FOUND | FP_USED);
    EXPECT_EQ(bottom.pt[i].y, 399);  // the last paper row, seen from below
  }
  int inside = 0;
  for (int i = 0; i < left.npoints; ++i) {
    const FramePoint &p = left.pt[i];
    if (p.y < 100 || p.y >= 400) continue;
    ++inside;
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.flags, FP_TRIED | FP_FOUND);  // found at the border: not used for slopes
    EXPECT_EQ(right.pt[i].x, 499);
    EXPECT_TRUE(right.pt[i].flags & FP_USED);
  }
  EXPECT_GT(inside, 5);
  tavStopImage(f);
  tavRelease(f);
}

// Hand-made edge points through the slope fit and the corners. kAny (or NaN) leaves a value
// unchecked; rejected is a point that must stay found but be dropped from the slopes.
TEST_F(FrameSteps, SlopesAndCorners) {
  constexpr int kAny = -1000;
  const double nan = std::nan("");
  constexpr uint32_t kBorder = FP_TRIED | FP_FOUND;  // found at the border: bounds, never used
  struct Pt {
    int line, x, y;
    uint32_t flags = FP_TRIED | FP_FOUND | FP_USED;
  };
  struct Row {
    const char *what;
    std::vector<Pt> pts;
    int nslopes;
    double slope;
    int result;
    double angle;
    int x, y, w, h;
    int rejected = -1, rejectedSlopes = kAny;
  };
  auto slant = [](int n, int x0, int y0, int dx, int dy) {
    std::vector<Pt> v;
    for (int k = 0; k < n; ++k) v.push_back({FRAME_TOP, x0 + dx * k, y0 + dy * k});
    return v;
  };
  auto with = [](std::vector<Pt> v, std::initializer_list<Pt> more) {
    v.insert(v.end(), more);
    return v;
  };
  const Row rows[] = {
      {"one point an edge: an upright rectangle over the extremes",
       {{FRAME_LEFT, 40, 300}, {FRAME_TOP, 200, 50}, {FRAME_RIGHT, 500, 310}, {FRAME_BOTTOM, 220, 700}},
       0, nan, 2, 0, 40, 50, 461, 651},
      {"four points on a straight top edge: 12 slopes of 0", with(slant(4, 100, 80, 100, 0), {{FRAME_BOTTOM, 250, 600}}),
       12, 0, 3, 0, kAny, kAny, kAny, 521},
      {"border points bound but do not count",
       with(slant(3, 100, 80, 100, 0), {{FRAME_LEFT, 0, 200, kBorder}, {FRAME_LEFT, 0, 300, kBorder}}),
       6, nan, 2, nan, 0, kAny, 301, kAny},
      {"skewed top edge from (100, 200) to (1100, 210)", slant(11, 100, 200, 100, 1),
       kAny, 0.01, 3, std::atan(0.01) * 180 / M_PI, kAny, kAny, kAny, kAny},
      {"too few slopes for an angle", with(slant(3, 100, 100, 100, 5), {{FRAME_BOTTOM, 150, 500, kBorder}}),
       kAny, 0.05, 2, 0, 100, 100, 201, 401},
      // the rejected point still bounds the rectangle
      {"a torn spot on a straight edge", with(slant(6, 100, 80, 100, 0), {{FRAME_TOP, 700, 130}}),
       30, 0, kAny, 0, kAny, kAny, kAny, 51, 6},
      {"a point without two partners goes when the frame is skewed",
       with(slant(6, 100, 100, 100, 5), {{FRAME_LEFT, 50, 400}, {FRAME_LEFT, 48, 600, kBorder}}),
       kAny, 0.05, kAny, nan, kAny, kAny, kAny, kAny, 6, 0},
  };
  for (const Row &c : rows) {
    SCOPED_TRACE(c.what);
    Hand h;
    std::vector<FramePoint *> pts;
    for (const Pt &p : c.pts) pts.push_back(&h.add(p.line, p.x, p.y, p.flags));
    FrameImage *r = h.r();
    auto check = [](int got, int want, const char *name) {
      if (want != kAny) {
        EXPECT_EQ(got, want) << name;
      }
    };
    check(h.s->nslopes, c.nslopes, "slopes");
    check(r->result, c.result, "result");
    check(r->cornerX, c.x, "corner x");
    check(r->cornerY, c.y, "corner y");
    check(r->rectWidth, c.w, "width");
    check(r->rectHeight, c.h, "height");
    if (!std::isnan(c.slope)) {
      EXPECT_NEAR(h.s->slope, c.slope, 1e-12);
    }
    if (!std::isnan(c.angle)) {
      EXPECT_NEAR(r->angle, c.angle, 1e-6);
    }
    if (c.rejected >= 0) {
      EXPECT_FALSE(pts[c.rejected]->flags & FP_USED);
      EXPECT_TRUE(pts[c.rejected]->flags & FP_FOUND);
      check(pts[c.rejected]->nslopes, c.rejectedSlopes, "slopes of the rejected point");
    }
  }
}

// What the steps refuse: a page too small to sample (also with fixed levels, a level below 0
// counting as unset); the fit and the corners of a frame without its work data, instead of
// reading nothing; a slope of a line that is not there.
TEST_F(FrameSteps, Refusals) {
  tavImage *small = frameOver(64, 64, [](int x, int) { return x * 4; });
  ASSERT_NE(small, nullptr);
  tavImage *bare = frameCreate(nullptr);
  Hand h;
  unsigned char line[64];
  expectCalls({
      {"too small to sample", [&] { return tavReadLine(small, line, 0, 0, 64); }, -1, {4658, 4634, 4649, 4635, 4610}},
      {"too small, fixed levels", [&] {
         tavStopImage(small);
         tavStartImage(small);
         tavSetFrameAutoLuminanceOff(small);
         tavSetFrameBackground(small, -1);
         tavSetFrameForeground(small, 200);
         tavLogReset();
         return tavReadLine(small, line, 0, 0, 64);
       }, -1, {4658, 4634, 4649, 4635, 4610}},
      {"fit without work data", [&] { return frameLinesFit(bare); }, -1, {4654, 4659}},
      {"reject without work data", [&] { return frameLineReject(bare); }, -1, {4655}},
      {"corners without work data", [&] { return frameCorners(bare); }, -1, {4660}},
      {"slope of line 4", [&] { return frameLineSlope(h.f, 4); }, -1, {4654}},
  });
  imageDestroyDefault(bare);
  tavStopImage(small);
  tavRelease(small);
}

