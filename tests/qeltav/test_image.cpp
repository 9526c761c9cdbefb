// Image record: bytes per line, option words, negotiation, names and pixel data.
#include "support.h"

#include <cstring>

using Record = TavTest;

// Bytes per line are the bits of w pixels at depth d, rounded up to whole bytes and then up to a
// multiple of a. For example, 641 one-bit pixels are 81 bytes, or 84 at alignment 4, and ten
// 24-bit pixels are 30 bytes, or 32 at alignment 4. An alignment of 0 or below acts as 1. Width 0,
// depth 33 and 2000000000 32-bit pixels (8000000000 bytes, past int) give -1.
TEST_F(Record, LineBytes) {
  struct {
    int w, d, a, bytes;
  } cases[] = {{640, 1, 1, 80}, {641, 1, 1, 81}, {641, 1, 4, 84}, {10, 24, 4, 32}, {10, 32, 1, 40},
               {3, 16, 1, 6},   {5, 8, 0, 5},    {5, 8, -3, 5},   {0, 8, 1, -1},   {8, 33, 1, -1},
               {2000000000, 32, 1, -1}};
  for (const auto &c : cases) EXPECT_EQ(lineBytes(c.w, c.d, c.a), c.bytes) << c.w << " " << c.d << " " << c.a;
}

namespace {
// Applies option words one call at a time, as the callers' loops do; left is the count of words
// not taken.
int applyWords(tavImage *im, const char *s, int *left = nullptr) {
  int argc = 0;
  char **argv = nullptr;
  tavCommandSplit(&argc, &argv, s, nullptr);
  int i = 0, r = 0;
  // Each call reports in rest how many words it left. A call that leaves all of them, as with an
  // unknown word, ends the loop so it cannot spin, and a failing call ends it with its result. For
  // "-zz 5" the first call takes nothing, so left is 2.
  while (i < argc) {
    int rest = 0;
    r = attrOptionsParse(argc - i, argv + i, &rest, 0, im);
    if (r != 0 || rest == argc - i) break;
    i = argc - rest;
  }
  tavMemFree(argv);
  if (left) *left = argc - i;
  return r;
}

// The attributes option words may change, with their states.
std::vector<double> attributes(const tavImage &im) {
  // Only width brings its state and requested value; the others are compared by value, the
  // resolutions as doubles so that 100.5 survives.
  return {double(im.width.v),  double(im.width.st), double(im.width.req), double(im.height.v),
          double(im.depth.v),  double(im.fill.v),   double(im.sign.v),    double(im.photo.v),
          double(im.align.v),  double(im.resizable.v), im.resX.v,         im.resY.v,
          double(im.resUnit.v)};
}
}  // namespace

// Option words change exactly the attributes they name; a bad value fails with its code, an
// unknown word is left for the caller and a fixed attribute's word is skipped with its value.
TEST_F(Record, OptionWords) {
  // Each case's change edits a default record into the one the words should give, so any attribute
  // changed beyond that makes the two vectors differ.
  const struct {
    const char *words;
    int rc, left;
    std::vector<int> codes;
    void (*change)(tavImage &);
    bool fixedWidth = false;  // 50 before the words
  } cases[] = {
      {"-w 0x10 -h 010 -d 24 -f 7 -s -rgb -a 4 -resize", 0, 0, {}, [](tavImage &e) {
         e.width = {16, ST_KNOWN | ST_EXPLICIT, 16};
         e.height.v = 8; e.depth.v = 24; e.fill.v = 7; e.sign.v = 1; e.photo.v = 5; e.align.v = 4; e.resizable.v = 1;
       }},
      {"-r 300", 0, 0, {}, [](tavImage &e) { e.resX.v = e.resY.v = 300; e.resUnit.v = 2; }},
      {"-rcm -r 300", 0, 0, {}, [](tavImage &e) { e.resX.v = e.resY.v = 300; e.resUnit.v = 3; }},
      {"-r 300 -rno", 0, 0, {}, [](tavImage &e) { e.resX.v = e.resY.v = 300; e.resUnit.v = 0; }},
      {"-rx 200 -ry 100.5", 0, 0, {}, [](tavImage &e) { e.resX.v = 200; e.resY.v = 100.5; e.resUnit.v = 2; }},
      {"-b0", 0, 0, {}, [](tavImage &e) { e.photo.v = 3; }},
      {"-zz 5", 0, 2, {}, [](tavImage &) {}},
      {"-w", -1, 1, {912}, [](tavImage &) {}},
      {"-w abc", -1, 2, {912}, [](tavImage &) {}},
      {"-rx", -1, 1, {913}, [](tavImage &) {}},
      {"-r x", -1, 2, {913}, [](tavImage &) {}},
      {"-d 99999999999", -1, 2, {912}, [](tavImage &) {}},
      {"-w 10 -h 5", 0, 0, {914}, [](tavImage &e) { e.height.v = 5; }, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.words);
    tavImage im = record(), want = record();
    // The fixed width goes into both records, so this case passes only if -w 10 leaves 50 in place
    // while -h 5 still applies and code 914 is logged.
    if (c.fixedWidth) im.width = want.width = {50, ST_KNOWN | ST_FIXED, 50};
    c.change(want);
    tavLogReset();
    int left = -1;
    EXPECT_EQ(applyWords(&im, c.words, &left), c.rc);
    EXPECT_EQ(left, c.left);
    EXPECT_EQ(log(), c.codes);
    EXPECT_EQ(attributes(im), attributes(want));
  }
}

// A setter replaces the fixed bit.
TEST_F(Record, SetterOverridesAFixedAttribute) {
  tavImage im = record();
  im.width = {50, ST_KNOWN | ST_FIXED, 50};
  tavSetWidth(&im, 60);
  EXPECT_EQ(im.width.v, 60);
  EXPECT_EQ(im.width.st, ST_KNOWN | ST_EXPLICIT);
}

// Fixed beats explicit, explicit beats known and known beats unset, on either side. On equal
// states the first record's value wins, as 100 against 300 and 3 against 4 show.
TEST_F(Record, NegotiationPriority) {
  const uint8_t kE = ST_KNOWN | ST_EXPLICIT, kF = ST_KNOWN | ST_FIXED;
  const struct {
    uint8_t stA;
    int a;
    uint8_t stB;
    int b, expect;
  } cases[] = {{ST_KNOWN, 100, kE, 200, 200}, {kE, 200, ST_KNOWN, 100, 200}, {ST_KNOWN, 100, ST_KNOWN, 300, 100},
               {0, 100, ST_KNOWN, 300, 300},  {kE, 1, kF, 2, 2},            {kF, 3, kF, 4, 3},
               {0, 5, 0, 6, 5}};
  for (const auto &c : cases) {
    tavImage a = record(), b = record();
    a.width = {c.a, c.stA, c.a};
    b.width = {c.b, c.stB, c.b};
    attrNegotiate(&a, &b, &b);  // out may be b
    EXPECT_EQ(b.width.v, c.expect) << c.a << " against " << c.b;
  }
}

TEST_F(Record, PropagationAndRestore) {
  // The propagated width reaches dst marked only known, while dst's own stored height 5 is kept
  // over src's 20, and dataSize is not carried.
  tavImage src = record(), dst = record();
  attrStore(src.width, 10);
  attrStore(src.height, 20);
  attrStore(src.dataSize, 99);
  attrStore(dst.height, 5);
  attrPropagate(&src, &dst);
  EXPECT_EQ(dst.width.v, 10);
  EXPECT_EQ(dst.width.st, ST_KNOWN);
  EXPECT_EQ(dst.height.v, 5);  // explicit stays
  EXPECT_EQ(dst.dataSize.st, 0);  // never propagated
  dst.height.v = 77;
  // After height.v is overwritten with 77, restoring the requested values puts back 5.
  attrRestoreRequested(&dst);
  EXPECT_EQ(dst.height.v, 5);
  EXPECT_EQ(attrPropagate(nullptr, &dst), 0);
}

// Under photo 4, a fill of 10 at depth 8 is stored as 255 - 10 = 245, and a fill of 1 at depth 16
// as 65535 - 1 = 65534. Depth 24, photo 3 and photo 1 keep the fill as is, and depth 32 gives -1.
TEST_F(Record, FillAsStored) {
  struct {
    int photo, depth, fill, stored;
  } cases[] = {{4, 1, 0, 1}, {4, 1, 3, 0}, {4, 8, 10, 245}, {4, 16, 1, 65534}, {4, 32, 0, -1},
               {4, 24, 9, 9}, {3, 8, 10, 10}, {1, 1, 0, 0}};
  for (const auto &c : cases) {
    tavImage im = record();
    im.photo.v = c.photo;
    im.depth.v = c.depth;
    im.fill.v = c.fill;
    EXPECT_EQ(fillPixelValue(&im), c.stored) << c.photo << " " << c.depth;
  }
}

TEST_F(Record, Names) {
  // A name is refused when it is empty, starts with '-' or a space, or is 1024 characters long;
  // 1023 characters pass.
  const std::pair<std::string, bool> names[] = {{"", false},  {"-a", false}, {" a", false}, {std::string(1024, 'a'), false},
                                               {std::string(1023, 'a'), true}, {"/tmp/x", true}, {"_x", true}, {"\\x", true}};
  for (const auto &[name, valid] : names) EXPECT_EQ(nameIsValid(name.c_str()), valid) << name;

  tavImage base = record(), s1 = record(), s2 = record(), lone = record(), s3 = record();
  // Records with an upstream but no name get .I1 and .I2 in the order they are named. A record
  // without an upstream stays nameless, and once the upstream is named, a nameless record takes
  // its name.
  s1.up[0] = s2.up[0] = s3.up[0] = &base;
  EXPECT_EQ(imageSetName(&s1, nullptr), 0);
  EXPECT_EQ(imageSetName(&s2, ""), 0);
  EXPECT_STREQ(s1.name, ".I1");
  EXPECT_STREQ(s2.name, ".I2");
  EXPECT_EQ(imageSetName(&lone, nullptr), 0);
  EXPECT_EQ(lone.name, nullptr);
  imageSetName(&base, "page");
  imageSetName(&s3, nullptr);
  EXPECT_STREQ(s3.name, "page");
  imageSetName(&s3, "other");
  EXPECT_STREQ(s3.name, "other");
  // The test frees the names set here with tavMemFree.
  for (tavImage *im : {&s1, &s2, &s3, &base}) tavMemFree(im->name);
  EXPECT_STREQ(tavPhotoOptionName(4), "-w0");
  EXPECT_STREQ(tavPhotoOptionName(1), "");
  EXPECT_STREQ(tavPhotoOptionName(2), "");
}

TEST_F(Record, PixelDataAllocation) {
  tavImage im = record();
  ASSERT_EQ(imageDataAlloc(&im, 100), 0);
  void *first = im.dataAddr.v;
  // alloc marks memory the record allocated itself. A request of 50 fits within the 100 already
  // held and keeps the block, while 200 grows dataSize.
  EXPECT_EQ(im.alloc, 1);
  EXPECT_EQ(imageDataAlloc(&im, 50), 0);  // large enough already
  EXPECT_EQ(im.dataAddr.v, first);
  ASSERT_EQ(imageDataAlloc(&im, 200), 0);
  EXPECT_EQ(im.dataSize.v, 200);
  tavMemFree(im.dataAddr.v);

  // caller-supplied memory
  tavImage c = record(), s = record(), big = record();
  unsigned char mem[16];
  tavSetDataAddr(&c, mem);
  tavSetDataSize(&c, 16);
  EXPECT_EQ(imageDataAlloc(&c, 16), 0);
  // With a caller's address and size 16, a request of 16 fits and 17 fails. An address cleared to
  // null, or a size set without an address, also fails; each failure logs one code, in call order.
  EXPECT_EQ(imageDataAlloc(&c, 17), -1);
  tavSetDataAddr(&c, nullptr);
  EXPECT_EQ(imageDataAlloc(&c, 8), -1);
  tavSetDataSize(&s, 8);
  EXPECT_EQ(imageDataAlloc(&s, 9), -1);
  EXPECT_EQ(log(), (std::vector<int>{453, 461, 465}));
  // impossible sizes fail instead of wrapping
  attrStore(big.width, 100000);
  attrStore(big.height, 100000);
  attrStore(big.depth, 32);
  // 100000 x 100000 pixels of 32 bits are 40000000000 bytes.
  EXPECT_EQ(imageDataAllocAll(&big), -1);
  EXPECT_TRUE(logHas(425));
}
