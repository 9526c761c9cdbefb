// Colour replacement edits, undo, table update and the tavMapColor command.
#include "support.h"

#include <cstring>

namespace {
int stageCount(tavImage *map) {
  int n = 0;
  for (mapcStage *s = static_cast<MapImage *>(map)->program->first; s; s = s->next) ++n;
  return n;
}
mapcStage *lastStage(tavImage *map) { return static_cast<MapImage *>(map)->program->last; }

const unsigned char *cell(tavImage *table, int i0, int i1, int i2) {
  return static_cast<const unsigned char *>(tavGetDataAddr(table)) + 3 * (i2 << 12 | i1 << 6 | i0);
}
}  // namespace

class MapEdit : public TavTest {
 protected:
  void SetUp() override {
    TavTest::SetUp();
    src_ = started("src -nat -w 4 -h 2 -d 24");
    map_ = makeMap("src");
    table_ = started("table -nat -w 512 -h 512 -d 24");
    std::memset(tavGetDataAddr(table_), 0, 512 * 512 * 3);
  }
  void TearDown() override {
    releaseAll({table_, map_, src_});
    TavTest::TearDown();
  }
  tavImage *src_ = nullptr, *map_ = nullptr, *table_ = nullptr;
};

// An undone table stage lets its table image go.
TEST_F(MapEdit, UndoReleasesATableStagesImage) {
  tavImage *map = makeMap("-tabc table src");
  ASSERT_NE(map, nullptr);
  ASSERT_FALSE(isNull(map));
  EXPECT_EQ(tavGetRefs(table_), 2);
  ASSERT_EQ(tavColorUndo(map, 0), 0);
  EXPECT_EQ(tavGetRefs(table_), 1);
  EXPECT_EQ(stageCount(map), 1);
  EXPECT_EQ(lastStage(map)->code, 0);
  tavRelease(map);
}

// A replacement stage: a sphere around the colour (components take their low byte) with the new
// colour, marked once written into a table. Written, the cells within the radius take the new
// colour, or with keep the cell's own; radius 0 replaces only the exact colour and stays out of
// the table; written stages are not written again.
TEST_F(MapEdit, ReplacementStages) {
  struct Cell {
    int i0, i1, i2;
    std::vector<int> rgb;
  };
  const struct {
    const char *what;
    int r, g, b, radius, keep, nr, ng, nb;
    int code, marks;  // marks after the table update
    int cube;         // >= 0: the cells within 2 of (cube, cube, cube) along each axis take the new colour
    std::vector<Cell> cells;
    std::vector<unsigned char> in = {}, out = {};  // a source line and what the map gives of it
  } cases[] = {
      {"radius 10", 100, 100, 100, 10, 0, 1, 2, 3, 27, 3, 25, {}},
      {"keeping the source", 40, 40, 40, 4, 1, 9, 9, 9, 57, 3, -1, {{11, 10, 10, {44, 40, 40}}}},
      {"radius 0", 5, 6, 7, 0, 0, 200, 201, 202, 27, 1, -1, {{1, 1, 1, {0, 0, 0}}},
       {5, 6, 7, 5, 6, 8}, {200, 201, 202, 5, 6, 8}},
      {"components out of range", 300, -1, 256, 1, 0, 511, 0, 0, 27, 3, -1, {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(tavColorUndo(map_, 99), 0);
    std::memset(tavGetDataAddr(table_), 0, 512 * 512 * 3);
    ASSERT_EQ(tavColorReplace(map_, c.r, c.g, c.b, c.radius, c.keep, c.nr, c.ng, c.nb), 0);
    mapcStage *s = lastStage(map_);
    EXPECT_EQ(s->code, c.code);
    EXPECT_EQ(s->marks, 0x1);
    EXPECT_EQ(s->qualifier->type, 9);
    EXPECT_EQ(s->qualifier->param2, c.radius * c.radius);
    const int want[3] = {c.r & 255, c.g & 255, c.b & 255};
    for (int k = 0; k < 3; ++k) EXPECT_EQ(s->qualifier->point[k], want[k]) << k;
    EXPECT_EQ(s->vector[0], c.nr & 255);
    ASSERT_EQ(tavColorUpdateTable(map_, table_), 0);
    EXPECT_EQ(s->marks, c.marks);
    std::vector<Cell> cells = c.cells;
    const std::vector<int> to = {c.nr, c.ng, c.nb}, none = {0, 0, 0};
    for (int axis = 0; c.cube >= 0 && axis < 3; ++axis)
      for (int i = c.cube - 5; i <= c.cube + 5; ++i) {
        int at[3] = {c.cube, c.cube, c.cube};
        at[axis] = i;
        cells.push_back({at[0], at[1], at[2], std::abs(i - c.cube) <= 2 ? to : none});
      }
    auto cellsAre = [&](bool written) {
      for (const Cell &e : cells) {
        const unsigned char *got = cell(table_, e.i0, e.i1, e.i2);
        EXPECT_EQ((std::vector<int>{got[0], got[1], got[2]}), written ? e.rgb : none) << e.i0 << " " << e.i1 << " " << e.i2;
      }
    };
    cellsAre(true);
    std::memset(tavGetDataAddr(table_), 0, 512 * 512 * 3);
    ASSERT_EQ(tavColorUpdateTable(map_, table_), 0);
    cellsAre(false);
    if (!c.in.empty()) {
      std::memcpy(tavGetDataAddr(src_), c.in.data(), c.in.size());
      std::vector<unsigned char> out = mapLine(map_);
      ASSERT_EQ(out.size(), 12u);
      out.resize(c.out.size());
      EXPECT_EQ(out, c.out);
    }
  }
}

TEST_F(MapEdit, UndoTakesBackWholeBatches) {
  struct {
    int undo;
    int stagesLeft;
    int lastCode;
  } cases[] = {{1, 2, 27}, {2, 1, 0}, {5, 1, 0}, {0, 3, 57}};
  for (const auto &c : cases) {
    ASSERT_EQ(tavColorUndo(map_, 99), 0);
    ASSERT_EQ(stageCount(map_), 1);
    ASSERT_EQ(tavColorReplace(map_, 10, 10, 10, 5, 0, 0, 0, 0), 0);
    ASSERT_EQ(tavColorReplace(map_, 20, 20, 20, 5, 1, 0, 0, 0), 0);
    ASSERT_EQ(tavColorUpdateTable(map_, table_), 0);
    EXPECT_EQ(tavColorUndo(map_, c.undo), 0);
    EXPECT_EQ(stageCount(map_), c.stagesLeft) << c.undo;
    EXPECT_EQ(lastStage(map_)->code, c.lastCode) << c.undo;
    for (mapcStage *s = static_cast<MapImage *>(map_)->program->first; s; s = s->next)
      EXPECT_EQ(s->marks & 0x2, 0) << c.undo;
  }
  // the nop added to an emptied program
  tavColorUndo(map_, 99);
  mapcStage *only = static_cast<MapImage *>(map_)->program->first;
  EXPECT_EQ(only->code, 0);
  EXPECT_EQ(tavColorUndo(map_, 1), 0);
  EXPECT_EQ(stageCount(map_), 1);
}

// Updating a table, replacing and undoing refuse other images and stages and broken qualifiers.
TEST_F(MapEdit, UpdateRefusals) {
  tavImage *m = makeMap("-m 1 0 0 0 1 0 0 0 1 src");
  ASSERT_EQ(tavColorReplace(m, 1, 1, 1, 3, 0, 0, 0, 0), 0);
  tavImage *small = started("small -nat -w 100 -h 100 -d 24");
  ASSERT_EQ(tavColorReplace(map_, 1, 1, 1, 3, 0, 0, 0, 0), 0);
  expectCalls({
      {"behind a matrix stage", [&] { return tavColorUpdateTable(m, table_); }, -1, {3017}},
      {"a small table", [&] { return tavColorUpdateTable(map_, small); }, -1, {3017}},
      {"no mapping image", [&] { return tavColorUpdateTable(src_, table_); }, -1, {3017}},
      {"replace in no mapping image", [&] { return tavColorReplace(src_, 1, 1, 1, 3, 0, 0, 0, 0); }, -1, {2940, 2914}},
      {"undo in no mapping image", [&] { return tavColorUndo(src_, 1); }, -1, {2998}},
      {"negative radius", [&] { return lastStage(map_)->qualifier->param = -1, tavColorUpdateTable(map_, table_); }, -1, {3007}},
      {"not a sphere", [&] { return lastStage(map_)->qualifier->type = 7, tavColorUpdateTable(map_, table_); }, -1, {3008}},
  });
  EXPECT_EQ(lastStage(m)->marks & 0x2, 0);
  releaseAll({small, m});
}

// A box's darkest colours in turn, each below the luma limit (its low byte) and not within the
// radius of one chosen before, a replacement stage each, at most maxCount; the last stage is
// marked even when nothing is found. Colour images only, corners not negative.
TEST_F(MapEdit, BoxPicksTheDarkestDistinctColours) {
  // luma order: (10,10,10) < (12,12,12) < (50,50,50) < (90,90,90); 12 lies within 5 of 10
  const unsigned char px[24] = {50, 50, 50, 12, 12, 12, 90, 90, 90, 200, 200, 200,
                                10, 10, 10, 90, 90, 90, 50, 50, 50, 255, 255, 255};
  std::memcpy(tavGetDataAddr(src_), px, sizeof px);
  tavImage *gray = started("gray -nat -w 4 -h 2 -d 8");
  const struct {
    const char *what;
    tavImage *image;
    int x, y, w, h, maxCount, luma, rc;
    std::vector<double> picked;  // the first component of each stage added, in turn
    std::vector<int> codes = {};
  } rows[] = {
      {"the first three columns", src_, 0, 0, 3, 10, 20000, 100, 0, {10, 50, 90}},
      {"one sweep", src_, 0, 0, 4, 2, 1, 300, 0, {10}},
      {"a luma limit of 0", src_, 0, 0, 4, 2, 10, 0, 0, {}},
      {"a box right of the image", src_, 4, 0, 4, 2, 10, 255, 0, {}},
      {"a gray image", gray, 0, 0, 4, 2, 10, 255, -1, {}, {3014}},
      {"a negative corner", src_, -1, 0, 4, 2, 10, 255, -1, {}, {3014}},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.what);
    ASSERT_EQ(tavColorUndo(map_, 99), 0);
    ASSERT_EQ(stageCount(map_), 1);
    tavLogReset();
    EXPECT_EQ(tavColorReplaceBox(map_, r.image, r.x, r.y, r.w, r.h, r.maxCount, r.luma, 5, 0, 0, 0, 0), r.rc);
    EXPECT_EQ(log(), r.codes);
    std::vector<double> picked;
    for (mapcStage *s = static_cast<MapImage *>(map_)->program->first->next; s; s = s->next) {
      picked.push_back(s->qualifier->point[0]);
      EXPECT_EQ(s->marks, s->next ? 0 : 1);
    }
    EXPECT_EQ(picked, r.picked);
    if (r.rc == 0) {
      EXPECT_EQ(lastStage(map_)->marks, 1);
    }
  }
  tavRelease(gray);
}

using MapCommand = TavTest;

TEST_F(MapCommand, QualifiersAttachToTheLastStage) {
  tavImage *src = started("src -nat -w 2 -h 1 -d 24");
  tavImage *map = makeMap("{ true } -c 1 1 1 { false } { not { true } } src");
  ASSERT_NE(map, nullptr);
  mapcStage *first = static_cast<MapImage *>(map)->program->first;
  EXPECT_EQ(first->code, 0);
  ASSERT_NE(first->qualifier, nullptr);
  EXPECT_EQ(first->qualifier->type, 1);
  EXPECT_EQ(first->next->qualifier->type, 5);
  EXPECT_EQ(first->next->qualifier->left->type, 1);
  releaseAll({map, src});
}

// A gray source copied to a file through the command's forms: the default program repeats the
// gray in three channels, with or without the interpreter's flags.
TEST_F(MapCommand, CopiesThroughTheProgramEndToEnd) {
  tavImage *src = nativeWith("src", 2, 2, 8, {0, 100, 200, 255});
  const std::string rgb = std::string("P6\n2 2\n255\n") + std::string("\0\0\0ddd\xc8\xc8\xc8\xff\xff\xff", 12);
  const struct {
    int (*run)(const char *, int);
    const char *words, *file;
    int flags;
    std::string want;
  } cases[] = {
      {tavExecute, "tavMapColor src ", "out.ppm", kAll, rgb},
      {tavMapColor, "-c1 -sg 0.5 src ", "half.pgm", kAll, std::string("P5\n2 2\n255\n") + std::string("\0\x32\x64\x80", 4)},
      {[](const char *w, int f) { return runWords(tavMapColorCommand, w, f); }, "src ", "nop.ppm", kAll & ~0x4, rgb},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.words) + c.file);
    ASSERT_EQ(c.run((c.words + path(c.file)).c_str(), c.flags), 0);
    EXPECT_EQ(readFile(path(c.file)), c.want);
    EXPECT_EQ(tavGetRefs(src), 1);
  }
  tavRelease(src);
}

TEST_F(MapCommand, UseBorrowsAnotherMappingImagesProgram) {
  tavImage *src = nativeWith("src", 2, 1, 24, {1, 2, 3, 4, 5, 6});
  tavImage *lender = makeMap("-c3 src");
  ASSERT_NE(lender, nullptr);
  imageSetName(lender, "lender");
  // releasing the lender first must not take the program from under the borrower
  tavExecuteStart();
  tavImage *borrower = makeMap("-use lender src");
  tavExecuteStop();
  ASSERT_NE(borrower, nullptr);
  EXPECT_EQ(static_cast<MapImage *>(borrower)->program, static_cast<MapImage *>(lender)->program);
  EXPECT_EQ(tavRelease(lender), 0);
  EXPECT_EQ(mapLine(borrower), (std::vector<unsigned char>{3, 6}));
  EXPECT_EQ(tavRelease(borrower), 0);

  tavExecuteStart();
  tavLogReset();
  EXPECT_EQ(makeMap("-use src src"), nullptr);  // not a mapping image
  EXPECT_TRUE(logHas(3104));
  tavImage *m2 = makeMap("-c1 src");
  imageSetName(m2, "m2");
  tavLogReset();
  EXPECT_EQ(makeMap("-c1 -use m2 src"), nullptr);
  EXPECT_TRUE(logHas(3024));
  tavExecuteStop();
  releaseAll({m2, src});
}

TEST_F(MapCommand, PageSelectionGoesToTheSource) {
  tavImage *src = started("src -nat -w 1 -h 1 -d 24");
  tavImage *map = makeMap("-c1 src");
  EXPECT_EQ(tavSelectPage(map, 0), 0);
  EXPECT_EQ(tavGetPage(map), 0);
  EXPECT_EQ(tavSelectPage(map, 3), 1);  // the source's own answer: no such page
  EXPECT_EQ(tavSelectPage(map, -1), -1);
  EXPECT_EQ(tavGetFlags(map), 41);
  releaseAll({map, src});
}
