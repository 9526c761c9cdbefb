// Document-frame finder: parameters, options, the command and whole analyses of drawn pages.
#include "support.h"

#include <algorithm>
#include <cmath>
#include <functional>

using Frame = TavTest;

namespace {
Lum sheet(int x0, int y0, int x1, int y1, int bg = 20, int fg = 230) {
  return [=](int x, int y) { return x >= x0 && x <= x1 && y >= y0 && y <= y1 ? fg : bg; };
}

// A sheet of size sw x sh with its top-left corner at (cx, cy), turned by deg degrees
// (positive: the top edge falls to the right).
Lum turned(double cx, double cy, double sw, double sh, double deg) {
  const double a = deg * M_PI / 180.0, c = std::cos(a), s = std::sin(a);
  return [=](int x, int y) {
    const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
    const double u = dx * c + dy * s, v = -dx * s + dy * c;
    return u >= 0 && u < sw && v >= 0 && v < sh ? 235 : 15;
  };
}

struct Result {
  int result = -1, x = 0, y = 0, w = 0, h = 0;
  double angle = 0;
  std::string out;
};

// Runs the analysis of a page file through the transfer engine.
Result analyse(const std::string &words) {
  Result r;
  tavImage *f = frameOf(words);
  if (!f) return r;
  int rc = -1;
  r.out = captured([&] { rc = tavCopyImage(f, nullptr); });
  if (rc == 0) {
    r.result = tavGetFrameResult(f);
    r.angle = tavGetFrameAngle(f);
    r.x = tavGetFrameCornerX(f);
    r.y = tavGetFrameCornerY(f);
    r.w = tavGetFrameWidth(f);
    r.h = tavGetFrameHeight(f);
  }
  EXPECT_EQ(tavRelease(f), 0);
  return r;
}
}  // namespace

// Each switch from its default, on and off; the levels unset, then set; another kind of image is
// neither read nor written as a frame.
TEST_F(Frame, SwitchesAndOtherImages) {
  const struct {
    int (*get)(tavImage *);
    void (*on)(tavImage *), (*off)(tavImage *);
    int initial;
  } cases[] = {
      {tavGetFramePaperOn, tavSetFramePaperOn, tavSetFramePaperOff, 1},
      {tavGetFrameContentOn, tavSetFrameContentOn, tavSetFrameContentOff, 0},
      {tavGetFrameAutoLuminanceOn, tavSetFrameAutoLuminanceOn, tavSetFrameAutoLuminanceOff, 1},
      {tavGetFrameGreenLuminanceOn, tavSetFrameGreenLuminanceOn, tavSetFrameGreenLuminanceOff, 0},
      {tavGetFrameReportOn, tavSetFrameReportOn, tavSetFrameReportOff, 0},
      {tavGetFrameVerboseOn, tavSetFrameVerboseOn, tavSetFrameVerboseOff, 0},
  };
  tavImage *im = frameCreate(nullptr), *n = natCreate(nullptr);
  for (const auto &c : cases) {
    SCOPED_TRACE(&c - cases);
    EXPECT_EQ(c.get(im), c.initial);
    c.on(im);
    EXPECT_EQ(c.get(im), 1);
    c.off(im);
    EXPECT_EQ(c.get(im), 0);
    c.on(n);
    EXPECT_EQ(c.get(n), 0);
  }
  EXPECT_EQ(tavGetFrameBackground(im), -1);
  EXPECT_EQ(tavGetFrameForeground(im), -1);
  tavSetFrameBackground(im, 33);
  tavSetFrameForeground(im, 210);
  EXPECT_EQ(tavGetFrameBackground(im), 33);
  EXPECT_EQ(tavGetFrameForeground(im), 210);
  tavSetFrameBackground(n, 99);
  EXPECT_EQ(tavGetFrameBackground(n), 0);
  EXPECT_EQ(tavGetFrameWidth(n), 0);
  imageDestroyDefault(n);
  imageDestroyDefault(im);
}

TEST_F(Frame, OptionWords) {
  writeFile(path("p.pgm"), page(80, 80, sheet(10, 10, 70, 70)));
  const std::string in = " " + path("p.pgm");
  struct {
    std::string words;
    int green, autoLum, report, verbose, bg, fg;
  } cases[] = {
      {"", 0, 1, 0, 0, -1, -1},
      {"-green", 1, 1, 0, 0, -1, -1},
      {"-green -color", 0, 1, 0, 0, -1, -1},
      {"-report -verbose", 0, 1, 1, 1, -1, -1},
      {"-lum 0x10 0300", 0, 0, 0, 0, 16, 192},
      {"-lum -5 77x", 0, 0, 0, 0, -5, 77},
      {"-lum 20 200 -auto", 0, 1, 0, 0, 20, 200},
      {"-d 8 -green", 1, 1, 0, 0, -1, -1},  // image attribute options mix with the frame's
  };
  for (const auto &c : cases) {
    tavImage *f = frameOf(c.words + in);
    ASSERT_NE(f, nullptr) << c.words;
    EXPECT_EQ(tavGetFrameGreenLuminanceOn(f), c.green) << c.words;
    EXPECT_EQ(tavGetFrameAutoLuminanceOn(f), c.autoLum) << c.words;
    EXPECT_EQ(tavGetFrameReportOn(f), c.report) << c.words;
    EXPECT_EQ(tavGetFrameVerboseOn(f), c.verbose) << c.words;
    EXPECT_EQ(tavGetFrameBackground(f), c.bg) << c.words;
    EXPECT_EQ(tavGetFrameForeground(f), c.fg) << c.words;
    EXPECT_EQ(tavRelease(f), 0);
  }
}

// Whole analyses of drawn pages: upright grey sheets (the rectangle counts both end pixels), pages
// with no document to find, skewed sheets (held within a few pixels and a tenth of a degree) and
// colour pages, bright by their largest component unless green is asked for.
TEST_F(Frame, DrawnPages) {
  struct Row {
    std::string what, file, opts;
    int result, x, y, w, h;
    double angle, near = 0, angleNear = 0;
  };
  // red paper on a black bed
  const std::string red = page(300, 360, nullptr, 3, [](int x, int y, unsigned char *p) {
    const bool in = x >= 40 && x < 260 && y >= 30 && y < 330;
    p[0] = in ? 200 : 0;
    p[1] = p[2] = in ? 10 : 0;
  });
  const std::string upright = page(300, 400, sheet(50, 60, 249, 339));
  std::vector<Row> rows = {
      {"upright sheet", upright, "", 3, 50, 60, 200, 280, 0},
      {"upright sheet, fixed levels", upright, "-lum 20 230", 3, 50, 60, 200, 280, 0},
      {"levels too close", upright, "-lum 100 130", 1, 0, 0, 300, 400, 0},
      {"uniform page", page(300, 400, [](int, int) { return 128; }), "", 1, 0, 0, 300, 400, 0},
      // the outside counts as dark, so a light bed shows its border as the paper edge
      {"dark sheet on light", page(300, 400, sheet(50, 60, 249, 339, 230, 20)), "", 2, 0, 0, 300, 400, 0},
      {"63 pixels wide", page(63, 400, sheet(10, 60, 50, 339)), "", 1, 0, 0, 63, 400, 0},
      {"63 pixels high", page(400, 63, sheet(10, 10, 390, 50)), "", 1, 0, 0, 400, 63, 0},
      {"red sheet", red, "", 3, 40, 30, 220, 300, 0},
      {"red sheet by its green", red, "-green", 1, 0, 0, 300, 360, 0},
  };
  // the first corner is the sheet's top-left corner
  for (double deg : {-3.0, -0.8, 0.5, 2.0, 4.0})
    rows.push_back({"turned " + std::to_string(deg), page(900, 1200, turned(150, 130, 600, 900, deg)), "", 3, 150,
                    130, 600, 900, deg, 4, 0.1});
  for (const Row &c : rows) {
    SCOPED_TRACE(c.what);
    const std::string f = path(c.file.compare(0, 2, "P6") == 0 ? "p.ppm" : "p.pgm");
    writeFile(f, c.file);
    Result r = analyse(c.opts + " " + f);
    EXPECT_EQ(r.result, c.result);
    EXPECT_NEAR(r.x, c.x, c.near);
    EXPECT_NEAR(r.y, c.y, c.near);
    EXPECT_NEAR(r.w, c.w, c.near);
    EXPECT_NEAR(r.h, c.h, c.near);
    EXPECT_NEAR(r.angle, c.angle, c.angleNear);
  }
}

TEST_F(Frame, AnalysisRunsOncePerStart) {
  writeFile(path("s.pgm"), page(300, 400, sheet(50, 60, 249, 339)));
  tavImage *f = frameOf("-report " + path("s.pgm"));
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(tavStartImage(f), 0);
  EXPECT_EQ(tavGetFrameResult(f), 0);
  EXPECT_EQ(tavGetPlines(f), 400);  // the whole page is held
  unsigned char line[512];
  const std::string out = captured([&] {
    EXPECT_EQ(tavReadLine(f, line, 0, 0, 300), 0);
    EXPECT_EQ(tavReadLine(f, line, 0, 1, 300), 0);
  });
  EXPECT_EQ(tavGetFrameResult(f), 3);
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
  ASSERT_EQ(tavStopImage(f), 0);
  ASSERT_EQ(tavStartImage(f), 0);
  EXPECT_EQ(tavGetFrameResult(f), 0);
  EXPECT_EQ(tavGetFrameWidth(f), 0);
  EXPECT_EQ(captured([&] { EXPECT_EQ(tavReadLine(f, line, 0, 0, 300), 0); }), out);
  EXPECT_EQ(tavSelectPage(f, 1), 1);  // one page only; nothing is cleared
  EXPECT_EQ(tavGetFrameResult(f), 3);
  EXPECT_EQ(tavStopImage(f), 0);
  EXPECT_EQ(tavRelease(f), 0);
  EXPECT_EQ(imageListHead(), nullptr);
}

// What the command prints through the interpreter, by its words (what a page without a document
// prints is held by the frame script's output, scripts/frame.tav); nothing stays alive. Without
// the release the results are reached by the input's name.
TEST_F(Frame, CommandThroughTheInterpreter) {
  writeFile(path("s.pgm"), page(300, 400, sheet(50, 60, 249, 339)));
  const std::string found = "Result SKEW FOUND  Angle    0.000000  CornerX 50  CornerY 60  Width 200  Height 280\n";
  const std::pair<const char *, std::string> cases[] = {
      {"", ""},
      {"-report ", found},
      {"-verbose ", "tavFrame found a document in the input image and enough of the paper\n"
                    "edge to compute an angle measurement, so it returns rotation parameters\n"
                    "that extract the un-rotated document:\n" + found},
  };
  for (const auto &[words, printed] : cases) {
    SCOPED_TRACE(words);
    EXPECT_EQ(captured([&] { EXPECT_EQ(tavExecute(("tavFrame " + (words + path("s.pgm"))).c_str(), kAll), 0); }), printed);
    EXPECT_EQ(imageListHead(), nullptr);
  }
  EXPECT_EQ(tavFrame(path("s.pgm").c_str(), kAll & ~0x40), 0);
  tavImage *f = tavFindImageByName(path("s.pgm").c_str());
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(tavGetSubType(f), 25);
  EXPECT_EQ(tavGetFrameCornerX(f), 50);
  EXPECT_EQ(tavGetFrameHeight(f), 280);
  EXPECT_EQ(tavRelease(f), 0);
  EXPECT_EQ(imageListHead(), nullptr);
}
