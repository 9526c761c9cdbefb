// Code log, guarded heap, line pool, square root and warnings.
#include "support.h"

#include <cstring>
#include <functional>

using Runtime = TavTest;

TEST_F(Runtime, LogKeepsAtMost1024CodesAndUnlogIsBounded) {
  for (int i = 0; i < 1100; ++i) tavLog(static_cast<uint16_t>(i));
  EXPECT_EQ(tavGetLogSize(), 1024);
  EXPECT_EQ(tavGetLog(1023), 1023);
  EXPECT_EQ(tavGetLog(1024), 0);
  EXPECT_EQ(tavGetLog(-1), 0);
  tavLogReset();
  tavLog(1); tavLog(2); tavLog(3);
  tavUnlog(0);
  EXPECT_EQ(tavGetLogSize(), 3);
  tavUnlog(1);
  EXPECT_EQ(log(), (std::vector<int>{1, 2}));
  tavUnlog(5);
  EXPECT_EQ(tavGetLogSize(), 0);
}

TEST_F(Runtime, LogPrintLayout) {
  const struct {
    int n;
    const char *expected;
  } cases[] = {{0, ""},
               {2, "LOG:   1     2  \n"},
               {8, "LOG:   1     2     3     4     5     6     7     8\n\n"},
               {9, "LOG:   1     2     3     4     5     6     7     8\n   9  \n"}};
  for (const auto &c : cases) {
    tavLogReset();
    for (int i = 1; i <= c.n; ++i) tavLog(static_cast<uint16_t>(i));
    EXPECT_EQ(captured(tavLogPrint), c.expected) << c.n;
    EXPECT_EQ(tavGetLogSize(), 0);
  }
}

TEST_F(Runtime, AllocAlignsGuardsAndRefusesSizesBelowOne) {
  EXPECT_EQ(tavMemAlloc(0), nullptr);
  EXPECT_EQ(tavMemAlloc(-5), nullptr);
  EXPECT_EQ(log(), (std::vector<int>{463, 463}));
  EXPECT_EQ(tavMemFree(nullptr), 0);
  tavLogReset();
  void *p = tavMemAlloc(13);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
  EXPECT_EQ(memCheckBlock(p), 0);
  // a block from before checking was switched off is still freed as a checked one
  tavSysFlags &= ~TAV_SYS_HEAPCHECK;
  void *plain = tavMemAlloc(32);
  EXPECT_EQ(tavMemFree(p), 0);
  EXPECT_EQ(tavMemFree(plain), 0);
  tavSysFlags |= TAV_SYS_HEAPCHECK;
  EXPECT_EQ(tavGetLogSize(), 0);
}

// A free that the guards refuse: each damage or bad pointer with the codes it logs and what it
// prints. The checks run in a fixed order (links, freed mark, size, start mark, end mark, list),
// so a damaged link is named before a damaged end mark. Mended, the block frees.
TEST_F(Runtime, GuardViolationsAreRefused) {
  unsigned char onStack[64];
  struct Row {
    const char *what;
    std::function<void *(unsigned char *)> bad;  // damages the 64-byte block p; the pointer to free
    std::function<void(unsigned char *)> mend;   // none: the block is gone
    std::vector<int> codes;
    std::vector<std::string> printed;
  };
  uint32_t mark;
  void *link;
  const void *wild = reinterpret_cast<void *>(uintptr_t{8});
  const Row rows[] = {
      {"end mark", [](unsigned char *p) { return p[64] = 0, p; }, [](unsigned char *p) { p[64] = 0xDE; }, {385, 454}, {}},
      {"start mark", [&](unsigned char *p) { std::memcpy(&mark, p - 4, 4), std::memset(p - 4, 0, 4); return p; },
       [&](unsigned char *p) { std::memcpy(p - 4, &mark, 4); }, {384, 454}, {}},
      {"previous link before end mark",
       [&](unsigned char *p) { std::memcpy(&link, p - 24, sizeof link), std::memcpy(p - 24, &wild, sizeof wild);
                               return p[64] = 0, p; },
       [&](unsigned char *p) { std::memcpy(p - 24, &link, sizeof link), p[64] = 0xDE; }, {281, 454}, {}},
      {"pointer inside a block", [](unsigned char *p) { return p + 16; }, [](unsigned char *) {}, {386, 454},
       {"not found in allocation list"}},
      {"second free", [](unsigned char *p) { return tavMemFree(p), p; }, nullptr, {382, 454},
       {"> HEAP CORRUPTION:         64 (0x00000040) bytes at ", ", 2309737967 (0x89abcdef) marked as already freed\n"}},
      {"stack address", [&](unsigned char *) { return onStack; }, [](unsigned char *) {}, {276, 454}, {}},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    auto *p = static_cast<unsigned char *>(tavMemAlloc(64));
    void *other = tavMemAlloc(64);  // a neighbour on the list
    ASSERT_NE(p, nullptr);
    void *bad = r.bad(p);
    tavLogReset();
    const std::string out = captured([&] { EXPECT_EQ(tavMemFree(bad), -1); });
    EXPECT_EQ(log(), r.codes);
    for (const std::string &text : r.printed) EXPECT_NE(out.find(text), std::string::npos) << out;
    if (r.mend) {
      r.mend(p);
      EXPECT_EQ(tavMemFree(p), 0);
    }
    EXPECT_EQ(tavMemFree(other), 0);
  }
}

// What termination reports and clears: blocks still allocated (freed by the report), warning bits
// as log codes, images still alive. A second termination after it reports nothing.
TEST_F(Runtime, TerminationReportsAndClears) {
  checkLeaks_ = false;
  const struct {
    const char *what;
    std::function<void()> leave;
    const char *printed;  // nullptr: not looked at
  } rows[] = {
      {"two blocks", [] { tavMemAlloc(100), tavMemAlloc(28); },
       "> HEAP MEMORY LEAK:    2 allocations of        128 bytes were not freed\n"},
      {"two warnings", [] { warnSet(16 | 32); }, "LOG:3304  3305  \n"},
      {"an image", [] { makeInput("kept -nat -w 2 -h 2 -d 8"); }, nullptr},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.what);
    tavInit(TAV_SYS_HEAPCHECK | TAV_SYS_HEAPPRINT | TAV_SYS_HEAPLEAK);
    r.leave();
    for (const char *want : {r.printed, ""}) {
      const std::string out = captured([] { EXPECT_EQ(tavTerminate(0), 0); });
      if (want) {
        EXPECT_EQ(out, want);
      }
      EXPECT_EQ(tavWarningBits, 0u);
      EXPECT_EQ(imageListHead(), nullptr);
      tavInit(TAV_SYS_HEAPCHECK | TAV_SYS_HEAPPRINT | TAV_SYS_HEAPLEAK);
    }
  }
}

TEST_F(Runtime, TraceLines) {
  tavSysFlags |= TAV_SYS_HEAPTRACE;
  const std::string out = captured([] { tavMemFree(tavMemAlloc(7)); });
  tavSysFlags &= ~TAV_SYS_HEAPTRACE;
  EXPECT_EQ(out.rfind("> HEAP ALLOC:                7 (0x00000007) bytes at ", 0), 0u) << out;
  EXPECT_NE(out.find("now    1 allocations of          7 bytes"), std::string::npos);
  EXPECT_NE(out.find("> HEAP FREE:                 7 (0x00000007)"), std::string::npos);
}

TEST_F(Runtime, IntegerSquareRoot) {
  struct {
    int v, root;
  } cases[] = {{-4, 0}, {0, 0}, {1, 1}, {2, 1}, {3, 2}, {992, 31}, {993, 32}, {1023, 32}, {1024, 32},
               {4096, 64}, {1000000, 992}, {2147441940, 47104}, {2147441941, 46341}, {2147483647, 46341}};
  for (const auto &c : cases) EXPECT_EQ(isqrtFast(c.v), c.root) << c.v;
}

TEST_F(Runtime, LinePoolRecyclesBuffers) {
  EXPECT_EQ(linePoolGet(65537), nullptr);
  EXPECT_EQ(log(), (std::vector<int>{319}));
  void *a = linePoolGet(100);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(linePoolUsedCount(), 1);
  linePoolPut(a);
  EXPECT_EQ(linePoolFreeCount(), 1);
  EXPECT_EQ(linePoolGet(65536), a);
  // a buffer still in use at the end is reported and freed
  tavLogReset();
  linePoolFree();
  EXPECT_EQ(log(), (std::vector<int>{331}));
  EXPECT_EQ(linePoolUsedCount(), 0);
}

TEST_F(Runtime, FillRoutines) {
  unsigned char b[12];
  std::memset(b, 0, sizeof b);
  memFill24(b, 3, 0x030201);
  EXPECT_EQ(b[0], 1);
  EXPECT_EQ(b[2], 3);
  EXPECT_EQ(b[8], 3);
  EXPECT_EQ(b[9], 0);
  EXPECT_TRUE(strEndsWith("a.pgm", ".pgm"));
  EXPECT_FALSE(strEndsWith("a.PGM", ".pgm"));
  EXPECT_FALSE(strEndsWith("m", ".pgm"));
}

TEST_F(Runtime, ClockCountsMilliseconds) {
  EXPECT_EQ(tavTicksPerSecond(), 1000);
  int t0 = tavTime();
  timespec ts{0, 20 * 1000 * 1000};
  nanosleep(&ts, nullptr);
  int dt = tavTime() - t0;
  EXPECT_GE(dt, 19);
  EXPECT_LT(dt, 2000);
}

namespace {
// Runs fn in a library started without heap checking, then ends it with the leak report on; what
// both printed.
template <class Fn> std::string startedLate(Fn fn) {
  tavInit(0);
  return captured([&] {
    fn();
    tavSysFlags |= TAV_SYS_HEAPPRINT | TAV_SYS_HEAPLEAK;
    tavTerminate(0);
  });
}
}  // namespace

// "-STheap" in a script switches checking on while the script's own words, allocated before, are
// still live: they are given back without a complaint and the command runs.
TEST(RuntimeLate, HeapCheckingSwitchedOnByAScript) {
  const std::string dir = makeTempDir("qeltav-late");
  ASSERT_FALSE(dir.empty());
  int rc = -1;
  std::vector<int> codes;
  const std::string out = startedLate([&] {
    rc = tavExecute(("-STheap tavCopy g -count 1 -w 3 -h 2 -d 8 " + dir + "/o.pgm").c_str(), kAll);
    for (int i = 0; i < tavGetLogSize(); ++i) codes.push_back(tavGetLog(i));
  });
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(codes, std::vector<int>{});
  EXPECT_NE(out.find("> HEAP ALLOC:"), std::string::npos);  // the trace is on
  EXPECT_EQ(out.find("CORRUPTION"), std::string::npos) << out;
  EXPECT_EQ(out.find("LEAK"), std::string::npos) << out;
  EXPECT_EQ(readFile(dir + "/o.pgm"), std::string("P5\n3 2\n255\n\x00\x01\x02\x03\x04\x05", 17));
  (void)std::system(("rm -rf '" + dir + "'").c_str());
}

// Checking switched on through the API while blocks from before are alive (the line pool's
// always are): those go back without a complaint, anything else is refused and logged.
TEST(RuntimeLate, HeapCheckingSwitchedOnLateStillRefusesBadFrees) {
  std::vector<std::string> wrong;
  const std::string out = startedLate([&] {
    void *early = tavMemAlloc(32);
    void *line = linePoolGet(100);
    ASSERT_EQ(tavSystemOptions("-STheap", 3), 0);
    auto *checked = static_cast<char *>(tavMemAlloc(64));
    unsigned char stackBuffer[64];
    const struct {
      const char *what;
      void *p;
      int rc, last;  // last: the last code logged, 0 none, -1 not looked at
    } frees[] = {
        {"stack address", stackBuffer, -1, 454},
        {"inside a checked block", checked + 16, -1, 454},
        {"block from before", early, 0, 0},
        {"block from before, again", early, -1, -1},  // unknown now
        {"checked block", checked, 0, 0},
    };
    for (const auto &f : frees) {
      tavLogReset();
      const int rc = tavMemFree(f.p);
      const int last = tavGetLogSize() ? tavGetLog(tavGetLogSize() - 1) : 0;
      if (rc != f.rc || (f.last >= 0 && last != f.last))
        wrong.push_back(std::string(f.what) + ": " + std::to_string(rc) + ", log ends " + std::to_string(last));
    }
    linePoolPut(line);
  });
  EXPECT_EQ(wrong, std::vector<std::string>{});
  EXPECT_EQ(out.find("LEAK"), std::string::npos) << out;
}

#ifdef TAV_BINARY
// The timer never reports a negative time, also when it starts in the first millisecond.
TEST(RuntimeLate, TimerIsNeverNegative) {
  for (int i = 0; i < 25; ++i) {
    FILE *f = popen(TAV_BINARY " -c '-Sstarttimer -Sstoptimer'", "r");
    ASSERT_NE(f, nullptr);
    char line[128] = {};
    (void)std::fgets(line, sizeof line, f);
    pclose(f);
    EXPECT_EQ(std::string(line).rfind("Time Elapsed ", 0), 0u) << line;
    EXPECT_EQ(std::string(line).find('-'), std::string::npos) << line;
  }
}
#endif
