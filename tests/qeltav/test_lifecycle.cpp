// Life-cycle dispatchers, base refusals, the live list and reference counting.
#include "support.h"

using Life = TavTest;

namespace {
// The class's start and stop entries bump these counters; the state-table test resets them before
// each call.
int g_startCalls, g_stopCalls;
int countStart(tavImage *) { return ++g_startCalls, 0; }
int countStop(tavImage *) { return ++g_stopCalls, 0; }
int okClose(tavImage *) { return 0; }
// newCounting takes the record with tavMemAlloc, so it goes back through tavMemFree after its
// name.
int freeDestroy(tavImage *im) {
  tavMemFree(im->name);
  return tavMemFree(im);
}
// The base class's entries, except destroy, close, start and stop, which are replaced so the tests
// can count calls and free records themselves.
const tavClass countingClass = {baseCreate,    freeDestroy,   baseInit,      baseConfig,        baseOpen,
                                okClose,       countStart,    countStop,     baseReadPixel,     baseWritePixel,
                                baseReadLine,  baseWriteLine, baseBufferedPixel, baseFlush,     baseGetPixelAddr,
                                baseSelectPage};
tavImage *newCounting(const char *name = nullptr, int flags = 0) {
  auto *im = static_cast<tavImage *>(tavMemAlloc(sizeof(tavImage)));
  imageRecordInit(im);
  im->cls = &countingClass;
  im->flags = flags;
  // Only named records go onto the list through imageListAdd.
  if (name) imageListAdd(im, name);
  return im;
}
}  // namespace

// From states 3, 4, 7, 10 and 11, a start calls the class once and leaves state 6. From 6, 8 and 9
// it calls nothing and still leaves 6. From 0, 2 and 5 it fails, logs one code and keeps the
// state. Stop mirrors this around state 7, calling the class only from 6, 8 and 9.
TEST_F(Life, StartStopStateTable) {
  struct {
    int state;
    bool start;
    int result, calls, code, after;
  } cases[] = {
      {3, true, 0, 1, 0, 6},    {4, true, 0, 1, 0, 6},   {7, true, 0, 1, 0, 6},   {10, true, 0, 1, 0, 6},
      {11, true, 0, 1, 0, 6},   {6, true, 0, 0, 0, 6},   {8, true, 0, 0, 0, 6},   {9, true, 0, 0, 0, 6},
      {0, true, -1, 0, 305, 0}, {2, true, -1, 0, 307, 2}, {5, true, -1, 0, 379, 5},
      {6, false, 0, 1, 0, 7},   {8, false, 0, 1, 0, 7},  {9, false, 0, 1, 0, 7},  {3, false, 0, 0, 0, 7},
      {5, false, 0, 0, 0, 7},   {7, false, 0, 0, 0, 7},  {10, false, 0, 0, 0, 7}, {11, false, 0, 0, 0, 7},
      {0, false, -1, 0, 312, 0}, {2, false, -1, 0, 314, 2}, {4, false, -1, 0, 368, 4},
  };
  for (const auto &c : cases) {
    tavImage *im = newCounting();
    im->state = c.state;
    g_startCalls = g_stopCalls = 0;
    tavLogReset();
    int r = c.start ? tavStartImage(im) : tavStopImage(im);
    EXPECT_EQ(r, c.result) << c.state << (c.start ? " start" : " stop");
    EXPECT_EQ(c.start ? g_startCalls : g_stopCalls, c.calls) << c.state;
    EXPECT_EQ(im->state, c.after) << c.state;
    // A code of 0 marks a case whose log is not checked.
    if (c.code) {
      EXPECT_EQ(log(), (std::vector<int>{c.code}));
    }
    imageDestroy(im);
  }
}

TEST_F(Life, NullRecordRefusesEverything) {
  // Each dispatcher fails on the null record and logs its own code, in call order.
  tavImage *nul = &tavNullRecord;
  EXPECT_EQ(tavReadPixel(nul, 0, 0), -1);
  EXPECT_EQ(tavGetPixelAddr(nul, 0, 0), nullptr);
  EXPECT_EQ(tavWritePixel(nul, 0, 0, 1), -1);
  EXPECT_EQ(tavReadLine(nul, nullptr, 0, 0, 1), -1);
  EXPECT_EQ(tavWriteLine(nul, nullptr, 0, 0, 1), -1);
  EXPECT_EQ(tavOpenImage(nul, 1), -1);
  EXPECT_EQ(tavSelectPage(nul, 0), -1);
  EXPECT_EQ(tavFlushImage(nul), -1);
  EXPECT_EQ(log(), (std::vector<int>{351, 357, 352, 353, 354, 349, 358, 356}));
  EXPECT_EQ(nul->state, 10);  // dispatchers set the state whatever the result
}

TEST_F(Life, LookUpByName) {
  EXPECT_EQ(tavFindImageByName("a"), nullptr);
  tavImage *older = newCounting("a", 1 | 8 | 32);
  tavImage *newer = newCounting("a", 1 | 8 | 32);
  tavImage *other = newCounting("b");
  // Of two records with one name, the later one is found first, and lookup is case-sensitive.
  EXPECT_EQ(tavFindImageByName("a"), newer);
  EXPECT_EQ(tavFindImageByName("A"), nullptr);
  // flags must match within the mask; bit 0x100 only makes a fallback
  newer->flags |= 0x100;
  // With only the newer record marked, the unmarked older one wins.
  EXPECT_EQ(imageListFindByName("a", 1 | 8 | 32, 1 | 8 | 32, 0), older);
  older->flags |= 0x100;
  // With both marked, the newer one comes back as the fallback.
  EXPECT_EQ(imageListFindByName("a", 1 | 8 | 32, 1 | 8 | 32, 0), newer);
  older->flags = 2;
  newer->flags = 2;
  // No record's flags match the mask, so the lookup returns the null record rather than nullptr.
  EXPECT_TRUE(isNull(imageListFindByName("a", 1, 1, 0)));
  // free references
  newer->flags = older->flags = 1;
  newer->refs = 1;  // maxRefs 1: no free reference left
  // The last argument asks for a free reference, so newer, already at its limit, is passed over
  // for older.
  EXPECT_EQ(imageListFindByName("a", 1, 1, 1), older);
  newer->refs = 0;
  for (tavImage *im : {older, newer, other}) imageDestroy(im);
  EXPECT_EQ(tavFindImageByName("a"), nullptr);  // destroyed records left the list
}

TEST_F(Life, ReleaseCountsDownAndNotBelowZero) {
  tavImage *im = newCounting("x");
  // Each hold returns the new count. Releases return 0, and the release that reaches 0 takes the
  // record off the list.
  EXPECT_EQ(tavHoldInterface(im), 1);
  EXPECT_EQ(tavHoldInterface(im), 2);
  EXPECT_EQ(tavRelease(im), 0);
  EXPECT_EQ(tavGetRefs(im), 1);
  EXPECT_EQ(tavFindImageByName("x"), im);
  EXPECT_EQ(tavRelease(im), 0);
  EXPECT_EQ(tavFindImageByName("x"), nullptr);
  // Null handles are accepted and return 0.
  EXPECT_EQ(tavHoldInterface(nullptr), 0);
  EXPECT_EQ(tavRelease(nullptr), 0);
  // below zero fails
  tavImage *none = newCounting("y");
  none->refs = 0;
  // A record already at 0 refuses a release and logs 644, so the test destroys it itself.
  EXPECT_EQ(tavRelease(none), -1);
  EXPECT_EQ(log(), (std::vector<int>{644}));
  imageDestroy(none);
}

TEST_F(Life, ReleaseWithSharedUpstream) {
  for (int input = 0; input < 2; ++input) {
    tavImage *up = newCounting("up");
    tavImage *a = newCounting("a", input ? 1 : 2);
    tavImage *b = newCounting("b", input ? 1 : 2);
    a->up[0] = up;
    b->up[0] = up;
    up->refs = 2;  // one per upstream pointer
    a->refs = b->refs = 1;
    // Releasing a drops up from 2 to 1, and up stays listed; releasing b drops it to 0, and up
    // leaves the list.
    EXPECT_EQ(tavRelease(a), 0);
    EXPECT_EQ(up->refs, 1);
    EXPECT_EQ(tavFindImageByName("up"), up);
    EXPECT_EQ(tavRelease(b), 0);
    EXPECT_EQ(tavFindImageByName("up"), nullptr);  // the last holder let it go
  }
}

TEST_F(Life, UpstreamStartFailureIsLogged) {
  tavImage *up = newCounting();
  tavImage *im = newCounting();
  // upstreamStartAll passes the empty up[0] and starts up[1]. From state 0 that start logs 305,
  // then the failure of the whole call is logged as 360.
  im->up[1] = up;  // gaps are skipped
  up->state = 0;
  EXPECT_EQ(upstreamStartAll(im), -1);
  EXPECT_EQ(log(), (std::vector<int>{305, 360}));
  up->state = 4;
  EXPECT_EQ(upstreamStartAll(im), 0);
  EXPECT_EQ(upstreamStopAll(im), 0);
  imageDestroy(im);
  imageDestroy(up);
}
