// Colour-mapping programs, qualifiers and the mapping image's line engine.
#include "support.h"

#include <cstring>

namespace {
// Builds one qualifier node of the given type with optional left and right children.
mapcQualifier *node(int type, mapcQualifier *l = nullptr, mapcQualifier *r = nullptr) {
  mapcQualifier *q = mapcQualNew(type);
  q->left = l;
  q->right = r;
  return q;
}
}  // namespace

using MapProgram = TavTest;

// Each case lists stage codes and the source and destination buffer each stage should get. Here
// codes 6 then 6 give 0 to 1, then 1 to 2, but 6 then 1 give 0 to 1, then 1 to 1. Only buffers 0
// to 2 are handed out, so after 1 to 2 the next stage writes buffer 1 again.
TEST_F(MapProgram, StagesShareThreeBuffers) {
  struct {
    std::vector<int> codes;
    std::vector<std::pair<int, int>> bufs;
  } cases[] = {
      {{6, 6}, {{0, 1}, {1, 2}}},
      {{6, 1}, {{0, 1}, {1, 1}}},
      {{0, 49, 6, 6}, {{0, 0}, {0, 1}, {1, 2}, {2, 1}}},
      {{1, 47, 27}, {{0, 0}, {0, 1}, {1, 1}}},
  };
  for (const auto &c : cases) {
    mapcProgram *p = mapcProgramNew();
    for (int code : c.codes) ASSERT_NE(mapcStageAdd(p, code), nullptr);
    size_t k = 0;
    for (mapcStage *s = p->first; s; s = s->next, ++k) {
      ASSERT_LT(k, c.bufs.size());
      EXPECT_EQ(s->srcBuf, c.bufs[k].first) << k;
      EXPECT_EQ(s->dstBuf, c.bufs[k].second) << k;
    }
    // The stage count must match too, and last must end the chain.
    EXPECT_EQ(k, c.bufs.size());
    EXPECT_EQ(p->last->next, nullptr);
    EXPECT_EQ(mapcProgramFree(p), 0);
  }
}

TEST_F(MapProgram, QualifierEvaluation) {
  // The colour lies 10 from (100, 100, 100) along the first axis, which sets every boundary case
  // below.
  const double c[3] = {110, 100, 100};
  auto sphere = [](double r) {
    mapcQualifier *q = node(9);
    q->point[0] = q->point[1] = q->point[2] = 100;
    q->param = r;
    q->param2 = r * r;
    return q;
  };
  auto range = [](double lo, double hi) {
    mapcQualifier *q = node(7);
    for (int k = 0; k < 3; ++k) q->low[k] = lo, q->high[k] = hi;
    return q;
  };
  auto plane = [](double x, double normal) {
    mapcQualifier *q = node(6);
    q->point[0] = x;
    q->normal[0] = normal;
    return q;
  };
  mapcQualifier *quad = node(8);
  quad->matrix[0] = 1;  // (c0 - 100)^2 <= 100
  quad->point[0] = 100;
  quad->param = 100;
  // Missing children are not errors. An or with either child missing is true, an and with a false
  // or missing left is false, an and with a true left and no right is true, and a not without a
  // child is false. Bounds are inclusive: radius 10 holds the colour at distance 10, 9.99 does
  // not, and (110 - 100)^2 = 100 meets the quadratic bound 100.
  struct {
    const char *what;
    mapcQualifier *q;
    int expect;
    std::vector<int> codes = {};  // logged by evaluating and checking; the check fails with any
  } cases[] = {
      {"false", node(0), 0},
      {"true", node(1), 1},
      {"empty group", node(2), 1},
      {"and without left", node(3, nullptr, node(0)), 0},
      {"and without right", node(3, node(1)), 1},
      {"and false left", node(3, node(0), node(1)), 0},
      {"or without left", node(4, nullptr, node(0)), 1},
      {"or without right", node(4, node(0)), 1},
      {"or false false", node(4, node(0), node(0)), 0},
      {"not without child", node(5), 0},
      {"not false", node(5, node(0)), 1},
      {"zero normal plane", node(6), 1},
      {"behind a plane", plane(120, 1), 0},
      {"before a plane", plane(120, -1), 1},
      {"range on the high corner", range(100, 110), 1},
      {"range on the low corner", range(110, 120), 0},
      {"range low corner exact", range(100, 200), 1},
      {"sphere at its radius", sphere(10), 1},
      {"sphere just short", sphere(9.99), 0},
      {"quadratic on its bound", quad, 1},
      {"unknown type", node(12), 0, {2954, 2973}},
      {"unknown type under an and", node(3, node(1), node(12)), 0, {2954, 2973}},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.what);
    tavLogReset();
    // A range needs every component in bounds, so 100 below the low 110 fails. A plane at x 120
    // excludes 110 with normal +1 and includes it with -1. The unknown type 12 logs 2954 when
    // evaluated and 2973 when checked, also under an and.
    EXPECT_EQ(mapcRegionEval(c, k.q), k.expect);
    EXPECT_EQ(mapcQualCheck(k.q), k.codes.empty() ? 0 : -1);
    EXPECT_EQ(log(), k.codes);
    mapcQualFree(k.q);
  }
}

TEST_F(MapProgram, PrintOfOneNopStage) {
  mapcProgram *p = mapcProgramNew();
  mapcStageAdd(p, 0);
  // A program holding only a nop stage prints one line with stage number, operator, buffers and
  // flags.
  EXPECT_EQ(captured([&] { mapcProgramPrint(p); }), "stage  1  opr  0  sbuf 0  dbuf 0  flags 0x0\n");
  mapcStage *s = mapcStageAdd(p, 9);
  // marks prints as the flags, here 0x3, and a qualifier adds its bracketed values and a nested
  // dump of its tree.
  s->marks = 3;
  s->qualifier = node(5, node(0));
  const std::string out = captured([&] { mapcProgramPrint(p); });
  EXPECT_NE(out.find("stage  2  opr  9  sbuf 0  dbuf 0  flags 0x3\t[(    0.0000"), std::string::npos) << out;
  EXPECT_NE(out.find("]\n\n  type  5  { not  type  0  { false }\n  }\n"), std::string::npos) << out;
  mapcProgramFree(p);
}

using MapEngine = TavTest;

TEST_F(MapEngine, GraySourceUnderDefaultProgramGivesColour) {
  // An 8-bit source of three pixels: the mapping image reports 24 bits and copies each gray value
  // into all three channels.
  tavImage *src = nativeWith("src", 3, 1, 8, {0, 77, 255});
  tavImage *map = makeMap("src");
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(tavGetSubType(map), 20);
  EXPECT_EQ(mapLine(map), (std::vector<unsigned char>{0, 0, 0, 77, 77, 77, 255, 255, 255}));
  EXPECT_EQ(tavGetDepth(map), 24);
  // a second pass keeps the chain it built
  tavImage *chain = map->up[0];
  EXPECT_EQ(mapLine(map), (std::vector<unsigned char>{0, 0, 0, 77, 77, 77, 255, 255, 255}));
  // Reading again must not rebuild the upstream chain, so up[0] stays the same record.
  EXPECT_EQ(map->up[0], chain);
  releaseAll({map, src});
}

// Each operator on colour pixels of line y of a source of h lines; results are rounded and
// clamped to a byte, a clamp raising its warning bits. The input operators read the images
// "other" and "ograys".
TEST_F(MapEngine, OperatorsOnColourPixels) {
  // Two lines of three colour pixels and two lines of two gray pixels, read by -inc and -ing at
  // the line being mapped.
  tavImage *other = nativeWith("other", 3, 2, 24, {50, 50, 50, 9, 9, 9, 0, 0, 0, 60, 60, 60, 70, 70, 70, 0, 0, 0});
  tavImage *ograys = nativeWith("ograys", 2, 2, 8, {11, 12, 13, 14});
  const std::vector<unsigned char> in2 = {1, 1, 1, 200, 200, 200, 2, 2, 2, 3, 3, 3};
  // For example, -m/c2 takes the second matrix row, 1*10 + 2*20 + 1*30 = 80, and -dot gives 5 + 10
  // = 15. -oc adds per channel, and 30 + 300 = 330 clamps to 255 with bit 0x20. -norm divides by
  // the component sum, so (2, 2, 2) becomes a third each, times 300 is 100, while (1, 2, 2)
  // becomes 0.2 and 0.4 and rounds to 0. -quadratic gives (12 - 10)^2 + (13 - 10)^2 = 13.
  struct {
    const char *words;
    std::vector<unsigned char> in, out;
    unsigned warnings = 0;
    // -sg 0.5 turns 127 into 63.5, under the threshold 64, and 128 into 64, which passes. -align
    // maps 0 to 100 onto 10 to 60, so 50 becomes 35. In -c 255.5 -0.5 254.5, the low clamp of -0.5
    // adds 0x10 to the high clamp's 0x20.
    int y = 0, h = 1;
  } cases[] = {
      {"-c1", {10, 20, 30}, {10}},
      {"-c3", {10, 20, 30}, {30}},
      {"-min", {40, 20, 30}, {20}},
      {"-max", {40, 20, 30}, {40}},
      {"-m 0 0 1 0 1 0 1 0 0", {10, 20, 30}, {30, 20, 10}},
      {"-m/c2 1 1 1 1 2 1 1 1 1", {10, 20, 30}, {80}},
      {"-dot 0.5 0.5 0", {10, 20, 30}, {15}},
      {"-c 1 2 3", {10, 20, 30}, {1, 2, 3}},
      {"-sc 2 0.5 1", {10, 20, 30}, {20, 10, 30}},
      {"-oc -5 5 300", {10, 20, 30}, {5, 25, 255}, 0x20},
      {"-norm -sc 300 300 300", {2, 2, 2}, {100, 100, 100}},
      {"-norm", {1, 2, 2}, {0, 0, 0}},
      {"-c2 -sg 0.5 -thresh 64", {0, 127, 0, 0, 128, 0}, {0, 255}},
      {"-c1 -og 10 -dup", {5, 0, 0}, {15, 15, 15}},
      {"-c1 -g 9", {5, 0, 0}, {9}},
      {"-quadratic 1 0 0 0 1 0 0 0 0 10 10 10", {12, 13, 99}, {13}},
      {"-c 0 0 0 { sphere 100 100 100 10 }", {110, 100, 100, 111, 100, 100}, {0, 0, 0, 111, 100, 100}},
      {"-c 0 0 0 { not { false } }", {1, 2, 3}, {0, 0, 0}},
      {"-c 7 7 7 { { range 0 0 0 50 50 50 } and { plane 10 0 0 1 0 0 } }", {5, 5, 5, 20, 5, 5}, {5, 5, 5, 7, 7, 7}},
      {"-m 1 0 0 0 1 0 0 0 1 -c 7 7 7 -srcc -qsrc { range 0 0 0 9 9 9 }", {5, 5, 5, 20, 5, 5}, {5, 5, 5, 7, 7, 7}},
      // in-place stages on buffer 0 change what the source operators read
      {"-c 7 7 7 -srcc -qsrc { range 0 0 0 9 9 9 }", {5, 5, 5, 20, 5, 5}, {7, 7, 7, 7, 7, 7}},
      {"-align 0 0 0 100 100 100 0 0 0 200 200 200 -unalign 0 0 0 100 100 100 0 0 0 200 200 200", {9, 50, 99}, {9, 50, 99}},
      {"-align 0 0 0 100 100 100 10 10 10 60 60 60", {0, 50, 100}, {10, 35, 60}},
      {"-ycbcr/y", {100, 100, 100}, {100}},
      {"-yiq-white", {1, 2, 3}, {255, 0, 0}},
      {"-c 255.5 -0.5 254.5", {0, 0, 0}, {255, 0, 255}, 0x30},
      {"-inc other src", in2, {50, 50, 50, 9, 9, 9}, 0, 0, 2},
      {"-inc other { range 0 0 0 100 100 100 } src", in2, {50, 50, 50, 200, 200, 200}, 0, 0, 2},
      {"-inc other -qin { range 0 0 0 10 10 10 } src", in2, {1, 1, 1, 9, 9, 9}, 0, 0, 2},
      {"-inc other -qin { range 0 0 0 10 10 10 } src", in2, {2, 2, 2, 3, 3, 3}, 0, 1, 2},
      {"-c1 -ing ograys src", in2, {13, 14}, 0, 1, 2},
      // the in-place stages before it have turned buffer 0 into 2, 400
      {"-c1 -sg 2 -srcg src", in2, {2, 255}, 0x20, 0, 2},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.words);
    // The source width follows from the input: the 12 bytes of in2 over 3 channels and 2 lines
    // make 2 pixels.
    const int w = static_cast<int>(c.in.size() / 3 / c.h);
    tavImage *src = nativeWith("src", w, c.h, 24, c.in);
    tavImage *map = makeMap((std::string(c.words) + " src").c_str());
    ASSERT_NE(map, nullptr);
    // Clearing the warning bits keeps clamps from earlier cases out of this comparison; only the
    // two clamp bits are compared.
    warnClear();
    EXPECT_EQ(mapLine(map, c.y), c.out);
    EXPECT_EQ(tavWarningBits & 0x30u, c.warnings);
    warnClear();
    releaseAll({map, src});
  }
  releaseAll({ograys, other});
}

// What starting a mapping image and reading its lines refuse or report: two gray stages in a row,
// a table of fewer than 256 bytes, a gray input image that is colour, an input image narrower
// than the source, lines outside the image, a table stage whose image the close let go; a
// clamped table index is logged unless the program is quiet; a gray fill is the extracted byte.
// One mapping image at a time: it takes its source's name and would be claimed instead.
TEST_F(MapEngine, StartLinesAndRefusals) {
  // src is 2 x 2 and starts with the pixel (200, 0, 0); tab holds 256 bytes of 3, so any index
  // into it yields 3.
  tavImage *src = nativeWith("src", 2, 2, 24, {200, 0, 0});
  tavImage *small = nativeWith("small", 100, 1, 8);
  tavImage *gray24 = nativeWith("gray24", 2, 2, 24);
  tavImage *narrow = nativeWith("narrow", 1, 2, 24);
  tavImage *tab = nativeWith("tab", 256, 1, 8, std::vector<unsigned char>(256, 3));
  auto start = [](const char *words) {
    tavImage *map = makeMap(words);
    // -9 stands for a mapping image that could not be made, kept apart from the -1 of a refused
    // start.
    const int rc = map ? tavStartImage(map) : -9;
    tavRelease(map);
    return rc;
  };
  // Reads n pixels from (x, y) of a map over the 2 x 2 source, so (0, 1, 2) fits, while (1, 0, 2),
  // (0, 2, 1) and (-1, 0, 1) each leave the image.
  auto line = [](int x, int y, int n) {
    tavImage *map = makeMap("-c1 src");
    unsigned char b[8];
    const int rc = tavStartImage(map) == 0 ? tavReadLine(map, b, x, y, n) : -9;
    tavRelease(map);
    return rc;
  };
  // -sg 2 doubles 200 to 400, beyond the 256-entry table, so the index is clamped, logging 2935
  // unless -quiet. Both pixels still map to 3.
  auto lineIs3 = [](const char *words) {
    tavImage *map = makeMap(words);
    const bool three = mapLine(map) == std::vector<unsigned char>{3, 3};
    tavRelease(map);
    return three;
  };
  expectCalls({
      {"two gray stages", [&] { return start("-c1 -c2 src"); }, -1, {2906}},
      {"table too small", [&] { return start("-c1 -tabg small src"); }, -1, {3109}},
      {"gray input in colour", [&] { return start("-ing gray24 src"); }, -1, {3111}},
      {"input narrower than the source", [&] { return start("-inc narrow src"); }, -1, {3111}},
      {"line inside", [&] { return line(0, 1, 2); }, 0},
      {"line past the right", [&] { return line(1, 0, 2); }, -1, {2947}},
      {"line below", [&] { return line(0, 2, 1); }, -1, {2947}},
      {"line left of the image", [&] { return line(-1, 0, 1); }, -1, {2947}},
      {"clamped table index", [&] { return lineIs3("-c1 -sg 2 -tabg tab src"); }, 1, {2935}},
      {"clamped quietly", [&] { return lineIs3("-quiet -c1 -sg 2 -tabg tab src"); }, 1},
      {"closed table stage", [&] {
         tavImage *map = makeMap("-c1 -tabg tab src");
         // The map holds one reference to tab while open and gives it up on close, so restarting
         // after reopening finds no table image and fails with 3109.
         EXPECT_EQ(tavGetRefs(tab), 2);
         EXPECT_EQ(mapLine(map), (std::vector<unsigned char>{3, 3}));
         EXPECT_EQ(tavCloseImage(map), 0);
         EXPECT_EQ(tavGetRefs(tab), 1);
         EXPECT_EQ(tavOpenImage(map, 41), 0);
         const int rc = tavStartImage(map);
         tavRelease(map);
         return rc;
       }, -1, {3109}},
      {"gray fill", [&] {
         // -c2 extracts the middle byte of the fill 0x332211, so the gray fill is 0x22.
         tavSetFill(src, 0x332211);
         tavImage *map = makeMap("-c2 src");
         const int fill = tavStartImage(map) == 0 ? tavGetFill(map) : -1;
         tavRelease(map);
         return fill;
       }, 0x22},
  });
  for (tavImage *im : {tab, narrow, gray24, small, src}) tavRelease(im);
}

TEST_F(MapEngine, EveryTableOperatorFastEqualsGeneral) {
  // colour tables of 64 x 64 x 64 entries; gray tables indexed the same way
  std::vector<unsigned char> ctab(512 * 512 * 3), gtab(64 * 64 * 64);
  for (size_t i = 0; i < ctab.size(); ++i) ctab[i] = static_cast<unsigned char>((i * 7) ^ (i >> 9));
  for (size_t i = 0; i < gtab.size(); ++i) gtab[i] = static_cast<unsigned char>((i * 13) ^ (i >> 11));
  tavImage *ct = nativeWith("ctab", 512, 512, 24, ctab);
  tavImage *gt = nativeWith("gtab", 512, 512, 8, gtab);
  std::vector<unsigned char> colour(64 * 3), gray(64);
  for (int i = 0; i < 64; ++i) {
    colour[3 * i] = static_cast<unsigned char>(i * 4 + 1);
    colour[3 * i + 1] = static_cast<unsigned char>(255 - i * 3);
    colour[3 * i + 2] = static_cast<unsigned char>(i * 37);
    gray[i] = static_cast<unsigned char>(i * 4 + 3);
  }
  tavImage *cs = nativeWith("csrc", 64, 1, 24, colour);
  tavImage *gs = nativeWith("gsrc", 64, 1, 8, gray);
  struct {
    // The general variant adds a -nop or -sg 1 stage, which leaves values alone but turns off the
    // fast path, checked through fastPath.
    const char *fast, *general;
  } cases[] = {
      {"-tabc ctab csrc", "-nop -tabc ctab csrc"},
      {"-tabcg gtab csrc", "-nop -tabcg gtab csrc"},
      {"-tabg gtab gsrc", "-sg 1 -tabg gtab gsrc"},
      {"-tabgc ctab gsrc", "-sg 1 -tabgc ctab gsrc"},
  };
  for (const auto &c : cases) {
    // one at a time: a mapping image takes its source's name and would be claimed instead
    auto lineOf = [](const char *words, int fastPath) {
      tavImage *m = makeMap(words);
      const std::vector<unsigned char> line = mapLine(m);
      EXPECT_EQ(static_cast<MapImage *>(m)->program->fastPath, fastPath) << words;
      tavRelease(m);
      return line;
    };
    const std::vector<unsigned char> a = lineOf(c.fast, 1);
    EXPECT_FALSE(a.empty()) << c.fast;
    EXPECT_EQ(a, lineOf(c.general, 0)) << c.fast;
  }
  // spot checks against the table layout
  tavImage *f = makeMap("-tabc ctab csrc");
  std::vector<unsigned char> a = mapLine(f);
  for (int i : {0, 17, 63}) {
    // The colour index takes the top six bits of each channel, the first channel lowest: for i =
    // 17 the pixel (69, 204, 117) gives 17 + 51 * 64 + 29 * 4096 = 122065.
    const int k = (colour[3 * i] >> 2) | (colour[3 * i + 1] >> 2) << 6 | (colour[3 * i + 2] >> 2) << 12;
    EXPECT_EQ(a[3 * i], ctab[3 * k]) << i;
    EXPECT_EQ(a[3 * i + 2], ctab[3 * k + 2]) << i;
  }
  tavRelease(f);
  // the gray table is looked up by value, also from an offset into the line
  f = makeMap("-tabg gtab gsrc");
  ASSERT_EQ(tavStartImage(f), 0);
  std::vector<unsigned char> b(6);
  // Reading from x 58 checks that the lookup uses each pixel's value, gtab[gray[58 + i]], and not
  // its position in the line.
  ASSERT_EQ(tavReadLine(f, b.data(), 58, 0, 6), 0);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(b[i], gtab[gray[58 + i]]) << 58 + i;
  tavStopImage(f);
  releaseAll({f, gs, cs, gt, ct});
}

TEST_F(MapEngine, TracePrintsProgramAndFirstLines) {
  tavImage *src = nativeWith("src", 1, 6, 24, {1, 2, 3});
  tavImage *map = makeMap("-trace -c1 src");
  const std::string out = captured([&] {
    ASSERT_EQ(tavStartImage(map), 0);
    unsigned char b;
    for (int y = 0; y < 6; ++y) tavReadLine(map, &b, 0, y, 1);
    tavStopImage(map);
  });
  // rfind from position 0 matches only at the start, so the program print must come first.
  EXPECT_EQ(out.rfind("stage  1  opr  1  sbuf 0  dbuf 0  flags 0x0\n", 0), 0u) << out;
  EXPECT_NE(out.find("line  0 initially        (    1.0000    2.0000    3.0000),\nline  0  opr  1(    1.0000"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("line  4  opr  1"), std::string::npos);
  EXPECT_EQ(out.find("line  5"), std::string::npos);
  releaseAll({map, src});
}
