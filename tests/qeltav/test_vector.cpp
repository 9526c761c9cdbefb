// Vector and matrix helpers, their print forms, the colour-space table and its print, the
// conversions and the self-test.
#include "support.h"

#include <cmath>

using Vectors = TavTest;

namespace {
// Counts matches that may overlap, since each search restarts one character past the last hit:
// "aa" occurs twice in "aaa".
int countOf(const std::string &text, const std::string &what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}
}  // namespace

TEST_F(Vectors, DotAndDeterminant) {
  double v[3], w[3], m[9];
  vecSet3(v, 1, 2, 3);
  vecSet3(w, 4, -5, 6);
  // 1*4 + 2*(-5) + 3*6 = 4 - 10 + 18 = 12.
  EXPECT_EQ(vecDot3(v, w), 12.0);
  struct Case {
    double m[9];
    double det;
  };
  // Expected determinants: identity 1, a singular matrix whose rows are in arithmetic progression
  // 0, a diagonal matrix 2*3*4 = 24, a row swap -1, and 2*(3*2-2*1) + 1*(1*1-3*1) = 6. A
  // transposed layout has the same determinant, so these cases hold whichever way matSet3 orders
  // its nine values.
  const Case cases[] = {
      {{1, 0, 0, 0, 1, 0, 0, 0, 1}, 1},  {{1, 2, 3, 4, 5, 6, 7, 8, 9}, 0}, {{2, 0, 0, 0, 3, 0, 0, 0, 4}, 24},
      {{0, 1, 0, 1, 0, 0, 0, 0, 1}, -1}, {{2, 0, 1, 1, 3, 2, 1, 1, 2}, 6},
  };
  for (const Case &c : cases) {
    matSet3(m, c.m);
    // Streaming the expected value names the failing case in the message.
    EXPECT_DOUBLE_EQ(matDet3(m), c.det) << c.det;
  }
}

TEST_F(Vectors, PrintForms) {
  const double v[3] = {1, -2.5, 1234567.125};
  // Each component is printed fifteen characters wide with six decimals. 1234567.125 is exact in
  // binary, so its digits print without rounding.
  EXPECT_EQ(captured([&] { vecPrint3(v); }), "(       1.000000      -2.500000 1234567.125000)");
  // The label is right-aligned in ten columns before " = ".
  EXPECT_EQ(captured([&] { vecPrintLabel3("v", v); }),
            "         v = (       1.000000      -2.500000 1234567.125000)\n");
  const double lo[3] = {0, 0, 0}, hi[3] = {1, 2, 3};
  EXPECT_EQ(captured([&] { rangePrintLabel3("range", lo, hi); }),
            "     range = lo (       0.000000       0.000000       0.000000)  hi (       1.000000       2.000000  "
            "     3.000000)\n");
  const double m[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  EXPECT_EQ(captured([&] { matPrintLabel3("matrix", m); }),
            "matrix\t[(       1.000000       2.000000       3.000000)\n"
            "\t (       4.000000       5.000000       6.000000)\n"
            "\t (       7.000000       8.000000       9.000000)]\n");
}

TEST_F(Vectors, SelfTest) {
  const std::string out = captured([] { EXPECT_EQ(tavExecute("tavVector", 0x1), 0); });
  for (int i = 0; i < 4; ++i) EXPECT_NE(out.find("&buf[" + std::to_string(i) + "] = 0x"), std::string::npos);
  // The "&i 0x" marker must appear exactly twice.
  EXPECT_EQ(countOf(out, "&i 0x"), 2);
  EXPECT_NE(out.find("v1 dot v2 =    32.000000\n"), std::string::npos) << out;
  EXPECT_NE(out.find("determinant(n1) =     6.000000\n"), std::string::npos) << out;
  EXPECT_NE(out.find("   v1 + v2 = (       5.000000       7.000000       9.000000)\n"), std::string::npos);
}

TEST_F(Vectors, LabBranchesAtTheirLimits) {
  const double *w = colorSpaceEntry(2)->white;
  // t exactly at the limit takes the linear branch of f
  double xyz[3] = {0.008856 * w[0], 0.008856 * w[1], 0.008856 * w[2]}, lab[3];
  // The ratio must round back to the threshold exactly; otherwise the case would not test the
  // boundary.
  ASSERT_EQ(xyz[1] / w[1], 0.008856);
  xyzToLab(xyz, lab);
  // The linear branch gives L = 116*(7.787*t + 16/116) - 16, where 0.13793103448275862 is 16/116.
  EXPECT_DOUBLE_EQ(lab[0], 116 * (7.787 * 0.008856 + 0.13793103448275862) - 16);
  // v exactly at the limit takes the linear branch of g: fy = (L + 16) / 116 = 0.206893034
  const double lim = 0.206893034;
  // The inverse seldom lands exactly on the limit. L is stepped one ulp at a time, for at most 64
  // steps, until (L + 16)/116 equals it bit for bit.
  double L = lim / 0.008620689655172414 - 16;
  for (int i = 0; i < 64 && (L + 16) * 0.008620689655172414 != lim; ++i)
    L = std::nextafter(L, (L + 16) * 0.008620689655172414 < lim ? 1e9 : -1e9);
  ASSERT_EQ((L + 16) * 0.008620689655172414, lim);
  double in[3] = {L, 0, 0}, out[3];
  labToXyz(in, out);
  // The linear inverse is (fy - 16/116) / 7.787 * white, with 0.1284191601386927 standing for
  // 1/7.787.
  EXPECT_DOUBLE_EQ(out[1], (lim - 0.13793103448275862) * 0.1284191601386927 * w[1]);
  // white is L* 100 with no colour
  double white[3] = {255, 255, 255};
  rgbToLab(white, lab);
  EXPECT_NEAR(lab[0], 100, 1e-9);
  EXPECT_NEAR(lab[1], 0, 1e-9);
  EXPECT_NEAR(lab[2], 0, 1e-9);
}

using ColorSpaces = TavTest;

// The colour-space table after init and its print (the interpreter knows the command): every
// space in order by name, with its white and one line of each kind.
TEST_F(ColorSpaces, TableAndItsPrint) {
  const std::string out = captured([] { EXPECT_EQ(tavColor("", 0), 0); });
  // Running the command through the interpreter must print the same text as the direct call.
  EXPECT_EQ(captured([] { EXPECT_EQ(tavExecute("tavColor", 0x1), 0); }), out);
  // An empty white list leaves that space's white unchecked.
  const std::pair<const char *, std::vector<double>> spaces[] = {
      {"RGB", {255, 255, 255}}, {"YCBCR", {}}, {"XYZ", {252.45255, 254.982405, 255.0}}, {"YUV", {}},
      {"YIQ", {}},              {"YIQm", {}},  {"LAB", {100, 0, 0}},                    {"LHC", {}}};
  size_t at = 0;
  for (int i = 0; i < 8; ++i) {
    const auto &[name, white] = spaces[i];
    SCOPED_TRACE(name);
    const ColorSpace *cs = colorSpaceEntry(i);
    ASSERT_NE(cs, nullptr);
    EXPECT_STREQ(cs->name, name);
    for (size_t k = 0; k < white.size(); ++k) EXPECT_NEAR(cs->white[k], white[k], 1e-9) << k;
    // Searching on from the previous match requires the headers to appear in table order.
    at = out.find(std::string(name) + " color space:\n", at);
    ASSERT_NE(at, std::string::npos);
    // The white line, printed the way vecPrintLabel3 prints it, must appear after that space's
    // header.
    EXPECT_NE(out.find(captured([&] { vecPrintLabel3("white", cs->white); }), at), std::string::npos);
  }
  EXPECT_EQ(colorSpaceEntry(8), nullptr);
  // Each label appears exactly once per space, eight times in all.
  for (const char *label : {"matrix\t[", "     range = lo (", "     white = (", "      align scale = (",
                            "      align offset = (", "    unalign scale = (", "    unalign offset = ("})
    EXPECT_EQ(countOf(out, label), 8) << label;
  const ColorSpace *lhc = colorSpaceEntry(7);
  EXPECT_EQ(lhc->lo[1], -180.0);
  EXPECT_EQ(lhc->hi[1], 180.0);
  EXPECT_EQ(colorSpaceEntry(0)->alignScale[0], 0.0);  // RGB has no align values
  // align maps every space's range into the RGB range, unalign is its inverse
  for (int i = 1; i < 8; ++i) {
    const ColorSpace *cs = colorSpaceEntry(i);
    for (int k = 0; k < 3; ++k) {
      double lo = cs->alignScale[k] * cs->lo[k] + cs->alignOffset[k];
      double hi = cs->alignScale[k] * cs->hi[k] + cs->alignOffset[k];
      EXPECT_GE(lo, -1e-9) << cs->name;
      EXPECT_LE(hi, 255 + 1e-9) << cs->name;
      EXPECT_NEAR(cs->unalignScale[k] * lo + cs->unalignOffset[k], cs->lo[k], 1e-9) << cs->name;
    }
  }
}

TEST_F(ColorSpaces, ConversionsAndLuma) {
  double black[3] = {0, 0, 0}, out[3];
  rgbToLab(black, out);
  EXPECT_NEAR(out[0], 0.0, 1e-9);
  double lab[3] = {50, 0, 1}, lhc[3];
  labToLhc(lab, lhc);
  // 57.29577951471995 is 180/pi, so the hue of (0, 1) is 90 degrees and its chroma is 1.
  EXPECT_NEAR(lhc[1], std::atan2(1.0, 0.0) * 57.29577951471995, 1e-12);
  EXPECT_NEAR(lhc[2], 1.0, 1e-12);
  double back[3], xyz[3], lab2[3];
  lhcToLab(lhc, back);
  // The tolerance is looser because cos(90 degrees) in floating point is not exactly zero.
  EXPECT_NEAR(back[1], 0.0, 1e-6);
  EXPECT_NEAR(back[2], 1.0, 1e-9);
  labToXyz(lab, xyz);
  xyzToLab(xyz, lab2);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(lab2[k], lab[k], 1e-3);
  // Full white gives 254, one below the top of the range.
  EXPECT_EQ(lumaBt601(255, 255, 255), 254);
  EXPECT_EQ(lumaBt601(256, 0, 0), 0);
}
