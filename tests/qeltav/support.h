// Shared helpers of the library tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "internal.h"
#include "rotate_cases.h"

using rotcase::readFile;
using rotcase::writeFile;

// A new private folder under /tmp named from stem; empty, with the test failed and the system's
// reason given, when none can be made (a full /tmp).
inline std::string makeTempDir(const char *stem) {
  std::string t = std::string("/tmp/") + stem + "-XXXXXX";
  if (!mkdtemp(t.data())) {
    ADD_FAILURE() << "mkdtemp " << t << ": " << std::strerror(errno);
    return {};
  }
  return t;
}

// What fn prints on standard output.
template <class Fn> std::string captured(Fn fn) {
  ::testing::internal::CaptureStdout();
  fn();
  return ::testing::internal::GetCapturedStdout();
}

// One call and what it must give: its result (a pointer counts as its address, 0 for none) and
// the whole log it leaves.
struct Call {
  std::string what;
  std::function<long long()> run;
  long long rc;
  std::vector<int> codes = {};
};
template <class T> long long addr(T *p) { return static_cast<long long>(reinterpret_cast<uintptr_t>(p)); }

// Starts the library with heap checking for every test and checks that nothing leaks.
class TavTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tavInit(TAV_SYS_HEAPCHECK | TAV_SYS_HEAPPRINT | TAV_SYS_HEAPLEAK);
    dir_ = makeTempDir("qeltav-test");
    ASSERT_FALSE(dir_.empty());  // the body does not run without its folder
  }
  void TearDown() override {
    linePoolFree();
    if (dir_.empty()) {  // the body did not run, and capturing output needs /tmp too
      tavTerminate(0);
      return;
    }
    ::testing::internal::CaptureStdout();
    tavTerminate(0);
    std::string out = ::testing::internal::GetCapturedStdout();
    if (checkLeaks_) {
      EXPECT_EQ(out.find("HEAP"), std::string::npos) << out;
    }
    (void)std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  std::string path(const std::string &name) const { return dir_ + "/" + name; }
  std::vector<int> log() const {
    std::vector<int> v;
    for (int i = 0; i < tavGetLogSize(); ++i) v.push_back(tavGetLog(i));
    return v;
  }
  bool logHas(int code) const {
    for (int c : log()) {
      if (c == code) return true;
    }
    return false;
  }
  // Runs each call on a fresh log, in order.
  void expectCalls(const std::vector<Call> &calls) {
    for (const Call &c : calls) {
      SCOPED_TRACE(c.what);
      tavLogReset();
      EXPECT_EQ(c.run(), c.rc);
      EXPECT_EQ(log(), c.codes);
    }
  }
  std::string dir_;
  bool checkLeaks_ = true;
};

inline int liveCount() {
  int n = 0;
  for (tavImage *p = imageListHead(); p; p = p->nextLive) ++n;
  return n;
}

// Releases each image in turn.
inline void releaseAll(std::initializer_list<tavImage *> images) {
  for (tavImage *im : images) tavRelease(im);
}
// A record as its initialisation leaves it.
inline tavImage record() {
  tavImage im;
  imageRecordInit(&im);
  return im;
}

// Splits and runs a command form with the words of s.
template <class Fn> int runWords(Fn fn, const char *s, int flags, int *left = nullptr) {
  int argc = 0;
  char **argv = nullptr;
  if (tavCommandSplit(&argc, &argv, s, nullptr) != 0) return -2;
  int r = fn(argc, argv, left, flags);
  tavMemFree(argv);
  return r;
}

// Splits s and makes an image of its words with one of the library's create-from-words functions;
// left, when given, takes the count of words it did not take.
template <class Fn>
tavImage *imageFromWords(Fn create, const std::string &s, int flags, tavImage *tmpl = nullptr, int *left = nullptr) {
  int argc = 0;
  char **argv = nullptr;
  tavCommandSplit(&argc, &argv, s.c_str(), nullptr);
  int rest = 0;
  tavImage *im = create(argc, argv, &rest, flags, tmpl);
  tavMemFree(argv);
  if (left) *left = rest;
  return im;
}
// An input, an output and a mapping image made from words with the given creation bits.
inline tavImage *makeInput(const std::string &s, int flags = 0x30) {
  return imageFromWords(inputCreateFromOptions, s, flags);
}
inline tavImage *makeOutput(const std::string &s, tavImage *tmpl = nullptr, int flags = 0x30) {
  return imageFromWords([](int c, char **v, int *l, int f, tavImage *t) { return outputCreateFromOptions(c, v, l, f, t); },
                        s, flags, tmpl);
}
inline tavImage *makeMap(const std::string &s, int flags = 0x34) { return imageFromWords(mapcOptionsParse, s, flags); }

// A class's record as its create slot initialises it, held by value.
template <class R> R freshRecord(tavImage *(*create)(tavImage *)) {
  R rec{};
  tavImage *im = create(nullptr);
  std::memcpy(static_cast<void *>(&rec), im, sizeof rec);
  tavMemFree(im);
  return rec;
}

// Line y of a mapping image in one pass of its own; empty when the pass or the read fails.
inline std::vector<unsigned char> mapLine(tavImage *map, int y = 0) {
  std::vector<unsigned char> out;
  if (tavStartImage(map) != 0) return out;
  out.resize(static_cast<size_t>(tavGetWidth(map)) * (tavGetDepth(map) / 8));
  if (tavReadLine(map, out.data(), 0, y, tavGetWidth(map)) != 0) out.clear();
  tavStopImage(map);
  return out;
}

// An input made from words and started; nullptr when either fails.
inline tavImage *started(const std::string &words) {
  tavImage *im = makeInput(words);
  if (!im || isNull(im)) return nullptr;
  if (tavStartImage(im) != 0) {
    tavRelease(im);
    return nullptr;
  }
  return im;
}
// A started native image named name, its memory filled with bytes.
inline tavImage *nativeWith(const std::string &name, int w, int h, int d, const std::vector<unsigned char> &bytes = {}) {
  tavImage *im = started(name + " -nat -w " + std::to_string(w) + " -h " + std::to_string(h) + " -d " + std::to_string(d));
  if (im && !bytes.empty())
    std::memcpy(tavGetDataAddr(im), bytes.data(), std::min<size_t>(bytes.size(), tavGetDataSize(im)));
  return im;
}

using Lum = std::function<int(int, int)>;

// A binary grey (bpp 1) or RGB (bpp 3, the value given for each component unless rgb is set) page.
inline std::string page(int w, int h, const Lum &lum, int bpp = 1,
                        const std::function<void(int, int, unsigned char *)> &rgb = nullptr) {
  std::string s = (bpp == 1 ? "P5\n" : "P6\n") + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  const size_t head = s.size();
  s.resize(head + static_cast<size_t>(w) * h * bpp);
  unsigned char *p = reinterpret_cast<unsigned char *>(&s[head]);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x, p += bpp) {
      if (rgb) rgb(x, y, p);
      else
        for (int k = 0; k < bpp; ++k) p[k] = static_cast<unsigned char>(lum(x, y));
    }
  return s;
}

// The frame image above a file, created from option words; the caller releases it.
inline tavImage *frameOf(const std::string &words, int flags = 0x34) {
  return imageFromWords(frameOptionsParse, words, flags);
}

// Full command flags, as the driver uses them.
constexpr int kAll = 0x1 | 0x2 | 0x4 | 0x10 | 0x20 | 0x40 | 0x100 | 0x200 | 0x400 | 0x1000;
