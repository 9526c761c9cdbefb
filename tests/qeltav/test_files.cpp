// PNM and raw files: byte-exact writing, reading, malformed input and netpbm interchange.
#include "support.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <cstddef>
#include <linux/capability.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

using Files = TavTest;
using namespace std::string_literals;

namespace {
bool haveNetpbm() { return std::system("command -v pamtopnm >/dev/null 2>&1") == 0; }

// Copies with the full command flags; the result of tavCopy.
int copy(const std::string &words) { return tavCopy(words.c_str(), kAll); }

// An input copied into a native image (of the extra words), as the bytes of its lines.
std::string pixels(const std::string &input, int *w = nullptr, int *h = nullptr, int *d = nullptr,
                   const std::string &nativeWords = "") {
  if (tavCopy((input + " mem -nat" + nativeWords).c_str(), 0x10 | 0x20 | 0x100 | 0x200 | 0x1000 | 0x40) != 0) {
    tavRelease(tavFindImageByName("mem"));
    return "<fail>";
  }
  tavImage *m = tavFindImageByName("mem");
  if (!m) return "<none>";
  std::string s(static_cast<const char *>(tavGetDataAddr(m)),
                static_cast<size_t>(tavGetLinebytes(m)) * static_cast<size_t>(tavGetHeight(m)));
  if (w) *w = tavGetWidth(m);
  if (h) *h = tavGetHeight(m);
  if (d) *d = tavGetDepth(m);
  tavRelease(m);
  return s;
}
}  // namespace

// What is written for each kind and output word; without a kind word the extension, then the
// depth, chooses it (only the magic is looked at then). Short lines are padded with the fill to
// the file's width; aligned raw lines end in zero bytes.
TEST_F(Files, WrittenBytesOfEveryKind) {
  struct {
    const char *gen, *out;  // generator words; output name and words
    std::string expect;
    bool magicOnly = false;
  } cases[] = {
      {"g -count 1 -w 3 -h 2 -d 8", "o.pnm -pgm -normal", "P2\n3 2\n255\n  0   1   2\n  3   4   5\n"s},
      {"g -count 1 -w 3 -h 2 -d 8", "o.pnm -pgm", "P5\n3 2\n255\n\x00\x01\x02\x03\x04\x05"s},
      {"g -count 1 -w 2 -h 1 -d 24", "o.pnm -ppm -normal", "P3\n2 1\n255\n  0   0   0    1   0   0\n"s},
      {"g -count 1 -w 2 -h 1 -d 24", "o.pnm -ppm", "P6\n2 1\n255\n\x00\x00\x00\x01\x00\x00"s},
      {"g -const -f 1 -w 3 -h 2 -d 1", "o.pnm -pbm -normal", "P1\n3 2\n1 1 1\n1 1 1\n"s},
      {"g -const -f 1 -w 10 -h 1 -d 1", "o.pnm -pbm", "P4\n10 1\n\xFF\xC0"s},
      {"g -const -f 0 -w 3 -h 1 -d 8 -w0", "o.pnm -pgm -normal", "P2\n3 1\n255\n  0   0   0\n"s},
      {"g -count 1 -w 3 -h 1 -d 16", "o.pnm -pgm", "P5\n3 1\n255\n\x00\x01\x02"s},
      {"g -count 1 -w 3 -h 2 -d 24", "pad.ppm -w 5 -f 0x0A0B0C -normal",
       "P3\n5 2\n255\n  0   0   0    1   0   0    2   0   0   12  11  10   12  11  10\n"
       "  3   0   0    4   0   0    5   0   0   12  11  10   12  11  10\n"s},
      {"g -count 3 -w 5 -h 2 -d 8", "g.raw -a 4", "\x00\x03\x06\x09\x0c\0\0\0\x0f\x12\x15\x18\x1b\0\0\0"s},
      {"g -const -w 2 -h 1 -d 1", "a", "P4", true},
      {"g -const -w 2 -h 1 -d 16", "b", "P5", true},
      {"g -const -w 2 -h 1 -d 24", "c", "P6", true},
      {"g -const -w 2 -h 1 -d 8", "d.PPM", "P6", true},
      {"g -const -w 2 -h 1 -d 24", "e.pbm", "P4", true},
      {"g -const -w 2 -h 1 -d 32", "f.pnm", "P5", true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.gen) + " " + c.out);
    const std::string out = path(c.out);
    ASSERT_EQ(copy(std::string(c.gen) + " " + out), 0);
    const std::string name = out.substr(0, out.find(' '));
    EXPECT_EQ(readFile(name).substr(0, c.magicOnly ? 2 : std::string::npos), c.expect);
    unlink(name.c_str());
  }
}

// A file read into memory: its size, depth and the bytes of its lines; or refused with its code,
// leaving nothing alive. A PNM magic wins over the name; a raw file needs its size words.
TEST_F(Files, ReadEveryKindOrRefuseIt) {
  const std::string raw = std::string(512, 'x') + "\x01\x02\x03\x04\x05\x06";
  struct {
    std::string file;
    int w, h, d;
    std::string px;
    const char *name = "in.any", *words = "";
    int code = 0;
  } cases[] = {
      {"P1\n# c\n3\n# between\n2\n1 0 1\n0 1 0\n", 3, 2, 1, "\xA0\x40"s},
      {"P1 4 1 0101", 4, 1, 1, "\x50"s},
      {"P2\n2 2\n255\n1 2\n3\n4\n", 2, 2, 8, "\x01\x02\x03\x04"s},
      {"P3 1 1 255 10 20 30 ", 1, 1, 24, "\x0a\x14\x1e"s},
      {"P4\n9 1\n\xff\x80"s, 9, 1, 1, "\xff\x80"s},
      {"P5 2 1 255\n\x07\x08"s, 2, 1, 8, "\x07\x08"s},
      {"P6\n1 1\n255\r\x01\x02\x03"s, 1, 1, 24, "\x01\x02\x03"s},
      {"P5\n2 1\n65535\n\x12\x34\xAB\xCD"s, 2, 1, 8, "\x12\xAB"s},
      {"P5\n1 1\n255\n\n"s, 1, 1, 8, "\n"s},  // a sample may look like white space
      {"P2\n1 1\n65535\n4660\n", 1, 1, 8, "\x12"s},
      // two-byte samples are scaled to 8 bits with rounding; up to 255 a sample is taken as it is
      {"P5\n3 1\n1000\n\x03\xe8\x01\xf4\x00\x03"s, 3, 1, 8, "\xff\x80\x01"s},
      {"P2\n3 1\n1000\n1000 500 3\n", 3, 1, 8, "\xff\x80\x01"s},
      {"P2\n2 1\n100\n100 7\n", 2, 1, 8, "\x64\x07"s},
      {"P5\n1 1\n255\n\x09"s, 1, 1, 8, "\x09"s, "p.raw"},
      {"P7\n1 1\n", 0, 0, 0, "", "bad.pgm", "", 673},
      {"P5\n1 1\n255x", 0, 0, 0, "", "bad.pgm", "", 5013},
      {"P5\nx 1\n255\n", 0, 0, 0, "", "bad.pgm", "", 5010},
      {"P5\n0 1\n255\n\x01", 0, 0, 0, "", "bad.pgm", "", 5023},
      {"P5\n1 0\n255\n", 0, 0, 0, "", "bad.pgm", "", 5023},
      {"P5\n1 1\n0\n\x01", 0, 0, 0, "", "bad.pgm", "", 5041},
      {"P5\n1 1\n65536\n\x01", 0, 0, 0, "", "bad.pgm", "", 5041},
      {"P5\n99999999999 1\n255\n", 0, 0, 0, "", "bad.pgm", "", 5010},
      // a regular file holding fewer samples than its header declares: nothing is reserved
      {"P5\n4 1\n255\n\x01", 0, 0, 0, "", "bad.pgm", "", 5049},
      {"P5\n2 1\n65535\n\x01\x02\x03", 0, 0, 0, "", "bad.pgm", "", 5049},
      {"P6\n10379 40000\n1\n\x00"s, 0, 0, 0, "", "bad.pgm", "", 5049},
      {"P2\n3 1\n255\n1 2\n", 0, 0, 0, "", "bad.pgm", "", 5049},
      {"P1\n5 1\n0101", 0, 0, 0, "", "bad.pgm", "", 5049},
      {"P2\n2 1\n255\n1 x\n", 0, 0, 0, "", "bad.pgm", "", 5010},
      {"P1\n2 1\n1 2\n", 0, 0, 0, "", "bad.pgm", "", 5003},
      {"P", 0, 0, 0, "", "one", "", 5044},
      // raw files: size words are required, an empty file, an offset without its value, a short file
      {raw, 0, 0, 0, "", "img.raw", "", 5188},
      {"", 0, 0, 0, "", "empty.raw", " -w 1 -h 1 -d 8", 5173},
      {raw, 0, 0, 0, "", "img.raw", " -offset -w 1 -h 1 -d 8", 912},
      {raw, 0, 0, 0, "", "img.raw", " -offset 512 -w 3 -h 3 -d 8", 5186},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.file) + c.words);
    const std::string f = path(c.name);
    writeFile(f, c.file);
    tavLogReset();
    if (c.code) {
      EXPECT_EQ(copy(f + c.words + " " + path(std::strstr(c.name, ".raw") ? "out.raw" : "out.pgm")), -1);
      EXPECT_TRUE(logHas(c.code)) << ::testing::PrintToString(log());
    } else {
      int w = 0, h = 0, d = 0;
      EXPECT_EQ(pixels(f, &w, &h, &d), c.px) << ::testing::PrintToString(log());
      EXPECT_EQ(std::vector<int>({w, h, d}), std::vector<int>({c.w, c.h, c.d}));
    }
    EXPECT_EQ(imageListHead(), nullptr);
    unlink(f.c_str());
  }
  // not a PNM magic, or no file at all: not claimed whatever the name says
  writeFile(path("fake.pgm"), "GIF89a");
  for (const char *name : {"fake.pgm", "nosuch.pgm"}) {
    tavLogReset();
    EXPECT_EQ(copy(path(name) + " " + path("out.pgm")), -1) << name;
    EXPECT_EQ(log(), (std::vector<int>{673, 789, 787})) << name;
    EXPECT_EQ(imageListHead(), nullptr);
  }
}

TEST_F(Files, SequentialRules) {
  std::string f = path("seq.pgm");
  writeFile(f, "P2\n1 8\n255\n0\n1\n2\n3\n4\n5\n6\n7\n");
  tavImage *in = makeInput(f.c_str());
  ASSERT_EQ(tavGetSubType(in), SUB_PNM);
  ASSERT_EQ(tavStartImage(in), 0);
  unsigned char v = 0;
  ASSERT_EQ(tavReadLine(in, &v, 0, 5, 1), 0);  // lines 0 to 4 are consumed
  EXPECT_EQ(v, 5);
  EXPECT_EQ(tavReadLine(in, &v, 0, 5, 1), -1);
  EXPECT_EQ(tavReadLine(in, &v, 1, 6, 1), -1);
  EXPECT_EQ(tavReadPixel(in, 0, 0), -1);
  EXPECT_EQ(tavGetPixelAddr(in, 0, 0), nullptr);
  EXPECT_EQ(tavWriteLine(in, &v, 0, 6, 1), -1);
  EXPECT_EQ(log(), (std::vector<int>{5033, 5034, 5036, 5022, 5031}));
  // a second pass starts at the top again
  ASSERT_EQ(tavStartImage(in), 0);  // state 9 counts as a pass under way
  tavStopImage(in);
  ASSERT_EQ(tavStartImage(in), 0);
  ASSERT_EQ(tavReadLine(in, &v, 0, 0, 1), 0);
  EXPECT_EQ(v, 0);
  tavRelease(in);
  // reading fewer pixels than the file's width still consumes whole file lines
  writeFile(f = path("wide.pgm"), "P5\n4 2\n255\n\x01\x02\x03\x04\x05\x06\x07\x08"s);
  in = makeInput(f);
  ASSERT_EQ(tavStartImage(in), 0);
  unsigned char two[2];
  ASSERT_EQ(tavReadLine(in, two, 0, 0, 2), 0);
  ASSERT_EQ(tavReadLine(in, two, 0, 1, 2), 0);
  EXPECT_EQ(two[0], 5);
  EXPECT_EQ(two[1], 6);
  tavRelease(in);
}

namespace {
// The names in a folder, sorted.
std::vector<std::string> folder(const std::string &dir) {
  std::vector<std::string> names;
  FILE *ls = popen(("ls -A '" + dir + "'").c_str(), "r");
  char line[512];
  while (ls && std::fgets(line, sizeof line, ls)) names.emplace_back(line, std::strcspn(line, "\n"));
  if (ls) pclose(ls);
  return names;
}
}  // namespace

namespace {
// The largest block the library asked for in a heap trace.
long largestBlock(const std::string &trace) {
  long most = 0, size = 0;
  for (size_t at = 0; (at = trace.find("> HEAP ALLOC:", at)) != std::string::npos; ++at)
    if (std::sscanf(trace.c_str() + at, "> HEAP ALLOC: %ld", &size) == 1 && size > most) most = size;
  return most;
}
}  // namespace

// A transfer that fails, also on a full device, leaves no file under the output's name (an older
// one stays as it was), no temporary file beside it and nothing alive, with its whole log. No
// block above 128 KiB is asked for: a line is at most a line buffer's 64 KiB. An alignment beyond
// it is refused before any line is allocated; a line too long to move is refused as soon as the
// image that would take memory for it knows its size, before that memory is taken or any input
// line read: a generator's line, a rotation's output line, a frame finder's line (the inputs are
// one byte long).
TEST_F(Files, FailedTransfersLeaveNothing) {
  writeFile(path("huge.pgm"), "P5\n60000 60000\n255\n"s);
  writeFile(path("short.pgm"), "P5\n4 4\n255\nabcdef"s);
  writeFile(path("short.raw"), "abcdef"s);
  writeFile(path("old.pgm"), "P5\n1 1\n255\n\x07"s);
  writeFile(path("one.raw"), "x");
  const std::string one = path("one.raw");
  struct Case {
    int (*command)(const char *, int);
    std::string words;
    std::vector<int> codes;
  };
  std::vector<Case> cases = {
      {tavCopy, path("huge.pgm") + " " + path("new1.pgm"), {5049, 622, 789, 787}},
      {tavCopy, path("huge.pgm") + " mem -nat", {5049, 622, 789, 787}},  // refused before memory is taken
      {tavCopy, path("short.pgm") + " " + path("new3.raw"), {5049, 622, 789, 787}},
      {tavCopy, path("short.raw") + " -w 4 -h 4 -d 8 " + path("new4.raw"), {5186, 631, 789, 787}},
      {tavCopy, path("short.raw") + " -w 4 -h 4 -d 8 " + path("old.pgm"), {5186, 631, 789, 787}},
      {tavCopy, path("old.pgm") + " " + path("old.pgm"), {5048, 681, 798, 787}},  // the output is the open input
      {tavCopy, "g -const -w 10 -h 10 -d 8 -a 2147483647 " + path("a.raw"), {460, 322, 671, 799, 787}},
      {tavCopy, "g -const -w 10 -h 2 -d 8 " + path("b.raw") + " -a 65537", {5188, 606, 789, 787}},
      {tavCopy, "g -const -w 10 -h 2 -d 8 m -nat -a 65537", {425, 372, 373, 606, 789, 787}},
      {tavCopy, "g -const -w 16777216 -h 1 -d 8 " + path("c.pgm"), {319, 460, 322, 671, 799, 787}},
      {tavCopy, "g -random -w 21846 -h 1 -d 24 m -nat", {319, 460, 322, 671, 799, 787}},
      {tavRotate, "-90 " + one + " -w 4000 -h 21846 -d 24 " + path("r.ppm"), {319, 810, 622, 824, 825}},
      {tavRotate, "-angle 90 " + one + " -w 4000 -h 65537 -d 8 m -nat", {319, 810, 622, 824, 825}},
      {tavFrame, one + " -w 21846 -h 4000 -d 24", {319, 4606, 622, 4625, 4628}},
      {tavCopy, "g -const -f 7 -w 10 -h 2 -d 8 " + path("d.raw") + " -a 65536", {}},  // the longest line
  };
  // a device that takes no byte: the buffered page fails when it is flushed
  if (access("/dev/full", W_OK) == 0)
    cases.push_back({tavCopy, "g -const -w 8 -h 8 -d 8 /dev/full -pgm", {5046, 598, 789, 787}});
  for (const auto &c : cases) {
    SCOPED_TRACE(c.words);
    tavLogReset();
    tavSysFlags |= TAV_SYS_HEAPTRACE;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(c.command(c.words.c_str(), kAll), c.codes.empty() ? 0 : -1);
    const std::string trace = ::testing::internal::GetCapturedStdout();
    tavSysFlags &= ~TAV_SYS_HEAPTRACE;
    EXPECT_EQ(log(), c.codes);
    EXPECT_LE(largestBlock(trace), 1 << 17);
    EXPECT_EQ(imageListHead(), nullptr);
  }
  const std::string line = std::string(10, '\x07') + std::string(65536 - 10, '\0');
  EXPECT_EQ(readFile(path("d.raw")), line + line);
  EXPECT_EQ(readFile(path("old.pgm")), "P5\n1 1\n255\n\x07"s);
  EXPECT_EQ(folder(dir_),
            (std::vector<std::string>{"d.raw", "huge.pgm", "old.pgm", "one.raw", "short.pgm", "short.raw"}));
}

namespace {
// Without CAP_FSETID in effect (as for any user but root), a write clears the set-ID bits.
struct WithoutFsetid {
  __user_cap_header_struct head{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct caps[2]{};
  WithoutFsetid() {
    if (syscall(SYS_capget, &head, caps) != 0) return;
    caps[CAP_FSETID / 32].effective &= ~(1u << (CAP_FSETID % 32));
    (void)!syscall(SYS_capset, &head, caps);
  }
  ~WithoutFsetid() {
    caps[CAP_FSETID / 32].effective |= caps[CAP_FSETID / 32].permitted & (1u << (CAP_FSETID % 32));
    (void)!syscall(SYS_capset, &head, caps);
  }
};
}  // namespace

// An output replaces the file its name leads to: a long name is written, a symbolic link is
// written through to its target (in another folder), an existing file keeps its mode, set-ID
// bits included, a new one gets the umask's; no temporary file is left anywhere.
TEST_F(Files, OutputReplacesTheFileItsNameLeadsTo) {
  ASSERT_EQ(mkdir(path("sub").c_str(), 0755), 0);
  writeFile(path("sub/target.pgm"), "old");
  ASSERT_EQ(chmod(path("sub/target.pgm").c_str(), 0600), 0);
  ASSERT_EQ(symlink("sub/target.pgm", path("link.pgm").c_str()), 0);
  ASSERT_EQ(symlink("../sub/new.pgm", path("sub/dangling.pgm").c_str()), 0);
  writeFile(path("kept.pgm"), "old");
  ASSERT_EQ(chmod(path("kept.pgm").c_str(), 0640), 0);
  writeFile(path("setid.pgm"), "old");
  ASSERT_EQ(chmod(path("setid.pgm").c_str(), 06755), 0);
  const mode_t mask = umask(022);
  const WithoutFsetid asAUser;
  const std::string longName = std::string(240, 'x') + ".pgm";
  const struct {
    std::string name, file;  // the output's name, the file that must hold the image
    mode_t mode;
  } cases[] = {
      {longName, longName, 0644},
      {"link.pgm", "sub/target.pgm", 0600},
      {"sub/dangling.pgm", "sub/new.pgm", 0644},
      {"kept.pgm", "kept.pgm", 0640},
      {"setid.pgm", "setid.pgm", 06755},
  };
  const std::string want = "P5\n3 2\n255\n\x00\x01\x02\x03\x04\x05"s;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    tavLogReset();
    EXPECT_EQ(copy("g -count 1 -w 3 -h 2 -d 8 " + path(c.name)), 0);
    EXPECT_EQ(log(), std::vector<int>{});
    EXPECT_EQ(readFile(path(c.file)), want);
    struct stat st;
    ASSERT_EQ(stat(path(c.file).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.mode);
  }
  umask(mask);
  struct stat st;
  ASSERT_EQ(lstat(path("link.pgm").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(folder(dir_), (std::vector<std::string>{"kept.pgm", "link.pgm", "setid.pgm", "sub", longName}));
  EXPECT_EQ(folder(path("sub")), (std::vector<std::string>{"dangling.pgm", "new.pgm", "target.pgm"}));
}

#ifdef TAV_BINARY
namespace {
// A temporary file in dir of the tav process pid (any tav's for 0), or "".
std::string temporaryIn(const std::string &dir, pid_t pid = 0) {
  const std::string prefix = pid ? ".tav" + std::to_string(pid) + "." : ".tav";
  std::string found;
  DIR *d = opendir(dir.c_str());
  while (dirent *e = d ? readdir(d) : nullptr)
    if (std::strncmp(e->d_name, prefix.c_str(), prefix.size()) == 0) found = dir + "/" + e->d_name;
  if (d) closedir(d);
  return found;
}

// Runs tav writing o.ppm in dir and sends it sig right after the system call that made its
// temporary file or, when written is set, first wrote into it (a seccomp filter stops it at
// every openat and write). The wait status of its end.
int interruptTav(const std::string &dir, int sig, bool written) {
  const pid_t pid = fork();
  if (pid == 0) {
    const rlimit one = {1, 1};  // no core file anywhere, not even through a pipe
    setrlimit(RLIMIT_CORE, &one);
    sock_filter watch[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_write, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRACE),
    };
    const sock_fprog program = {sizeof watch / sizeof watch[0], watch};
#ifdef __SANITIZE_ADDRESS__
    // the leak checker stops a process by tracing it, which a traced process refuses
    const char *asan = std::getenv("ASAN_OPTIONS");
    setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":detect_leaks=0").c_str(), 1);
#endif
    if (chdir(dir.c_str()) == 0 && ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) == 0 && raise(SIGSTOP) == 0 &&
        prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0)
      execl(TAV_BINARY, "tav", "-c", "tavCopy g -random -w 2000 -h 2000 -d 24 o.ppm", static_cast<char *>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ptrace(PTRACE_SETOPTIONS, pid, nullptr,
         reinterpret_cast<void *>(PTRACE_O_TRACESECCOMP | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL));
  auto resume = [&](__ptrace_request how, long pass) {
    return ptrace(how, pid, nullptr, reinterpret_cast<void *>(pass)) == 0 && waitpid(pid, &status, 0) == pid &&
           WIFSTOPPED(status);
  };
  bool sent = false;
  for (long pass = 0; resume(PTRACE_CONT, pass);) {
    pass = 0;
    if (status >> 8 != (SIGTRAP | PTRACE_EVENT_SECCOMP << 8)) {
      pass = status >> 16 ? 0 : WSTOPSIG(status);  // a signal goes on as it came
      continue;
    }
    if (sent || !resume(PTRACE_SYSCALL, 0)) continue;  // to the end of the call
    const std::string tmp = temporaryIn(dir, pid);
    struct stat st;
    sent = !tmp.empty() && (!written || (stat(tmp.c_str(), &st) == 0 && st.st_size > 0));
    if (sent) kill(pid, sig);  // delivered as the call returns, before tav goes on
  }
  return status;
}
}  // namespace

// tav ended by any signal whose default action ends a process, the moment its temporary file
// is made, or while it writes it, leaves no part of the output behind and the older file under
// the output's name as it was; it ends by that signal. A signal it was started ignoring stays
// ignored.
TEST_F(Files, InterruptedTavLeavesNoPartialOutput) {
  writeFile(path("o.ppm"), "old");
  std::vector<std::pair<int, bool>> cases = {{SIGTERM, true}, {SIGHUP, true}, {SIGSEGV, true}, {SIGRTMAX, true}};
  const std::vector<int> lasting = {SIGKILL, SIGSTOP, SIGCHLD, SIGCONT, SIGTSTP, SIGTTIN, SIGTTOU, SIGURG, SIGWINCH};
  for (int sig = 1; sig <= SIGRTMAX; ++sig)
    if (std::count(lasting.begin(), lasting.end(), sig) == 0 && (sig < 32 || sig >= SIGRTMIN)) cases.push_back({sig, false});
  for (const auto &[sig, written] : cases) {
    SCOPED_TRACE(std::string(written ? "writing, " : "created, ") + strsignal(sig));
    const int status = interruptTav(dir_, sig, written);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    EXPECT_EQ(folder(dir_), std::vector<std::string>{"o.ppm"});
    EXPECT_EQ(readFile(path("o.ppm")), "old");
    for (std::string left; !(left = temporaryIn(dir_)).empty();) unlink(left.c_str());
  }
  signal(SIGHUP, SIG_IGN);  // inherited by the child, as from nohup
  const int status = interruptTav(dir_, SIGHUP, true);
  signal(SIGHUP, SIG_DFL);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(readFile(path("o.ppm")).substr(0, 16), "P6\n2000 2000\n255");
}
#endif

// A host that writes part of an output and closes it gets the rest as fill lines.
// An output the host writes itself takes its lines in order (a skipped line is refused); the close
// completes the file with fill lines; an output never started writes nothing. Only the file is left.
TEST_F(Files, HostWrittenOutputs) {
  const std::string fill = "\x01\x02\x03\x01\x02\x03"s, nines(6, '\x09');
  std::string part = "P6\n2 20\n255\n"s;
  for (int y = 0; y < 20; ++y) part += y < 10 ? nines : fill;
  const struct {
    std::string name, words;
    std::vector<int> lines, rc;  // written in turn (all 9s), and what each write gives
    std::vector<int> codes;
    std::string file;  // "": none
    const char *pamfile = nullptr;
  } cases[] = {
      {"w.pgm", " -w 2 -h 4 -d 8", {0, 2}, {0, -1}, {5028}, "P5\n2 4\n255\n\x09\x09\0\0\0\0\0\0"s, "PGM raw, 2 by 4  maxval 255"},
      {"part.ppm", " -w 2 -h 20 -d 24 -f 0x030201", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, std::vector<int>(10, 0), {}, part,
       "PPM raw, 2 by 20  maxval 255"},
      {"never.pgm", " -w 2 -h 2 -d 8", {}, {}, {}, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    tavLogReset();
    tavImage *out = makeOutput(path(c.name) + c.words);
    ASSERT_EQ(tavGetSubType(out), SUB_PNM);
    for (size_t i = 0; i < c.lines.size(); ++i) {
      if (i == 0) {
        ASSERT_EQ(tavStartImage(out), 0);
      }
      EXPECT_EQ(tavWriteLine(out, nines.data(), 0, c.lines[i], 2), c.rc[i]) << c.lines[i];
    }
    EXPECT_EQ(tavRelease(out), 0);
    EXPECT_EQ(log(), c.codes);
    EXPECT_EQ(folder(dir_), c.file.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.name});
    if (c.file.empty()) continue;
    EXPECT_EQ(readFile(path(c.name)), c.file);
    if (haveNetpbm()) {
      FILE *f = popen(("pamfile '" + path(c.name) + "'").c_str(), "r");
      char text[256] = {};
      ASSERT_NE(f, nullptr);
      (void)std::fgets(text, sizeof text, f);
      pclose(f);
      EXPECT_NE(std::string(text).find(c.pamfile), std::string::npos) << text;
    }
    unlink(path(c.name).c_str());
  }
}

// At most TAV_MAX_OPEN_OUTPUTS output files are written at once: the next is refused when it
// would be created, so that tavRemovePartialOutputs never forgets one.
TEST_F(Files, OutputFilesWrittenAtOnceAreBounded) {
  std::vector<tavImage *> outs;
  const unsigned char line[1] = {7};
  for (int i = 0; i <= TAV_MAX_OPEN_OUTPUTS; ++i) {
    outs.push_back(makeOutput((path(std::to_string(i) + ".pgm") + " -w 1 -h 2 -d 8").c_str()));
    ASSERT_EQ(tavStartImage(outs.back()), 0);
    tavLogReset();
    EXPECT_EQ(tavWriteLine(outs.back(), line, 0, 0, 1), i < TAV_MAX_OPEN_OUTPUTS ? 0 : -1) << i;
  }
  EXPECT_EQ(log(), (std::vector<int>{5050, 5025}));
  tavRemovePartialOutputs();
  EXPECT_EQ(folder(dir_), std::vector<std::string>{});
  for (tavImage *out : outs) {
    imageAbandon(out);
    tavRelease(out);
  }
  EXPECT_EQ(folder(dir_), std::vector<std::string>{});
}

// An aligned output line holds the pixels and then zero bytes: nothing past a source line's
// pixels is read, whatever the source's own alignment.
TEST_F(Files, AlignedOutputLinesEndInZeros) {
  const std::string in = path("in.pgm");
  writeFile(in, "P5\n5 2\n255\n\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a"s);
  ASSERT_EQ(copy(in + " " + path("o.raw") + " -a 4"), 0);
  EXPECT_EQ(readFile(path("o.raw")), "\x01\x02\x03\x04\x05\0\0\0\x06\x07\x08\x09\x0a\0\0\0"s);
  // a generator's lines, read in place, into native memory (8 bytes a line)
  EXPECT_EQ(pixels("g -count 3 -w 5 -h 2 -d 8", nullptr, nullptr, nullptr, " -a 4"),
            "\x00\x03\x06\x09\x0c\0\0\0\x0f\x12\x15\x18\x1b\0\0\0"s);
  // a raw input whose lines carry alignment bytes, into lines without them (5 bytes a line)
  EXPECT_EQ(pixels(path("o.raw") + " -w 5 -h 2 -d 8 -a 4", nullptr, nullptr, nullptr, " -a 1"),
            "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a"s);
  EXPECT_EQ(log(), std::vector<int>{});
  if (haveNetpbm()) {
    const std::string cmd = "rawtopgm -rowskip 3 5 2 '" + path("o.raw") + "' > '" + path("back.pgm") + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(readFile(path("back.pgm")), readFile(in));
  }
}

// Interchange with netpbm. Each row copies a file with our tool and puts the file through a netpbm
// pipeline; the two must agree byte for byte (both through the pipeline where the row says so).
// The files are ours in every kind, netpbm's in every kind (plain, 16-bit) and files with samples
// wider than a byte, which read as netpbm reduces them to maxval 255.
TEST_F(Files, NetpbmAgrees) {
  if (!haveNetpbm()) GTEST_SKIP() << "netpbm not installed";
  const char *const ours[] = {
      "g -count 1 -w 31 -h 32 -d 8 o1.pgm",  "g -count 3 -w 31 -h 32 -d 8 o2.pgm -normal",
      "g -count 7 -w 31 -h 32 -d 24 o3.ppm", "g -count 5 -w 31 -h 32 -d 24 o4.ppm -normal",
      "g -random -w 31 -h 32 -d 8 o5.pbm",   "g -random -w 31 -h 32 -d 8 o6.pbm -normal",
      "g -random -w 37 -h 5 -d 8 a.pgm",     "g -count 3 -w 31 -h 32 -d 24 src.ppm"};
  for (const char *words : ours) {
    std::string w = words;
    const size_t at = w.find(' ', w.find(" -d ") + 4);
    ASSERT_EQ(copy(w.substr(0, at) + " " + path(w.substr(at + 1))), 0) << words;
  }
  writeFile(path("w1.pgm"), "P5\n4 1\n1000\n\x03\xe8\x01\xf4\x00\x03\x00\x01"s);
  writeFile(path("w2.pgm"), "P2\n4 1\n300\n300 151 150 1\n"s);
  writeFile(path("w3.ppm"), "P6\n2 1\n65535\n\xff\xff\x80\x00\x00\x80\x12\x34\xab\xcd\x00\x01"s);
  writeFile(path("w4.ppm"), "P3\n2 1\n4095\n4095 2048 8 1 4094 2047\n"s);
  auto netpbm = [&](const std::string &from, const std::string &tool, const std::string &to) {
    const std::string cmd = "sh -c \"(" + tool + ") < '" + path(from) + "' 2>/dev/null > '" + path(to) + "'\"";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return readFile(path(to));
  };
  const std::pair<const char *, const char *> theirs[] = {
      {"n1.pgm", "ppmtopgm"}, {"n2.ppm", "pamtopnm -plain"}, {"n3.pbm", "ppmtopgm | pgmtopbm -threshold"},
      {"n4.pgm", "ppmtopgm | pamtopnm -plain"}, {"n5.pbm", "ppmtopgm | pgmtopbm -threshold | pamtopnm -plain"},
      {"n6.pgm", "ppmtopgm | pamdepth 65535"}};
  for (const auto &[name, tool] : theirs) netpbm("src.ppm", tool, name);
  const char *const same = "pamtopnm | pamdepth 255";
  const struct {
    const char *from, *to, *tool;
    bool both = false;  // the pipeline over our copy as well
  } rows[] = {
      {"o1.pgm", "r1.pgm", "pamtopnm"}, {"o2.pgm", "r2.pgm", "pamtopnm"}, {"o3.ppm", "r3.ppm", "pamtopnm"},
      {"o4.ppm", "r4.ppm", "pamtopnm"}, {"o5.pbm", "r5.pbm", "pamtopnm"}, {"o6.pbm", "r6.pbm", "pamtopnm"},
      {"a.pgm", "b.pbm", "pgmtopbm -threshold"}, {"b.pbm", "c.pgm", "pamdepth 255 | pamtopnm"},
      {"a.pgm", "d.ppm", "pgmtoppm white"},      {"d.ppm", "e.pgm", "ppmtopgm"},
      {"w1.pgm", "x1.pgm", "pamdepth 255"},      {"w2.pgm", "x2.pgm", "pamdepth 255"},
      {"w3.ppm", "x3.ppm", "pamdepth 255"},      {"w4.ppm", "x4.ppm", "pamdepth 255"},
      {"n1.pgm", "u1.pgm", same, true}, {"n2.ppm", "u2.ppm", same, true}, {"n3.pbm", "u3.pbm", same, true},
      {"n4.pgm", "u4.pgm", same, true}, {"n5.pbm", "u5.pbm", same, true}, {"n6.pgm", "u6.pgm", same, true},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(std::string(r.from) + " " + r.to + ": " + r.tool);
    ASSERT_EQ(copy(path(r.from) + " " + path(r.to)), 0) << ::testing::PrintToString(log());
    const std::string want = netpbm(r.from, r.tool, std::string("t_") + r.to);
    EXPECT_EQ(r.both ? netpbm(r.to, r.tool, std::string("tt_") + r.to) : readFile(path(r.to)), want);
  }
}

// Pages larger than a file stream's buffer: every byte survives the buffer's refills and
// flushes, in the binary and the plain variants and in raw files read twice.
TEST_F(Files, PagesBeyondTheStreamBufferRoundTrip) {
  struct {
    const char *depth, *ext, *header;
    size_t lineBytes;
  } kinds[] = {{"-d 24", "ppm", "P6\n1031 611\n255\n", 1031 * 3},
               {"-d 8", "pgm", "P5\n1031 611\n255\n", 1031},
               {"-d 1", "pbm", "P4\n1031 611\n", (1031 + 7) / 8}};
  for (const auto &k : kinds) {
    const std::string a = path(std::string("a.") + k.ext), b = path(std::string("b.") + k.ext),
                      plain = path(std::string("p.") + k.ext), back = path(std::string("c.") + k.ext);
    ASSERT_EQ(copy(std::string("g -random -w 1031 -h 611 ") + k.depth + " " + a), 0) << k.ext;
    const std::string first = readFile(a);
    const std::string header = k.header;
    ASSERT_EQ(first.size(), header.size() + 611 * k.lineBytes) << k.ext;
    EXPECT_EQ(first.compare(0, header.size(), header), 0) << k.ext;
    // binary to binary, binary to plain and back
    ASSERT_EQ(copy(a + " " + b), 0) << k.ext;
    EXPECT_TRUE(readFile(b) == first) << k.ext << ": binary copy differs";
    ASSERT_EQ(copy(a + " " + plain + " -normal"), 0) << k.ext;
    ASSERT_EQ(copy(plain + " " + back), 0) << k.ext;
    EXPECT_TRUE(readFile(back) == first) << k.ext << ": plain round trip differs";
  }
}

// A raw file is read again from its offset, by a second copy and by the same image started again.
TEST_F(Files, RawFileReadAgainFromItsOffset) {
  const std::string raw = path("page.raw"), out1 = path("one.pgm"), out2 = path("two.pgm");
  std::string data(0x200, '\x5A');
  for (size_t i = 0; i < 700u * 500u; ++i) data.push_back(static_cast<char>((i * 7 + i / 700) & 0xFF));
  writeFile(raw, data);
  ASSERT_EQ(copy(raw + " -w 700 -h 500 -d 8 -offset 0x200 " + out1), 0);
  ASSERT_EQ(copy(raw + " -w 700 -h 500 -d 8 -offset 0x200 " + out2), 0);
  const std::string one = readFile(out1);
  const std::string header = "P5\n700 500\n255\n";
  ASSERT_EQ(one.size(), header.size() + 700u * 500u);
  EXPECT_TRUE(one.compare(header.size(), std::string::npos, data, 0x200, std::string::npos) == 0);
  EXPECT_TRUE(readFile(out2) == one);
  tavImage *in = makeInput(raw + " -w 700 -h 500 -d 8 -offset 0x200");
  ASSERT_EQ(tavGetSubType(in), SUB_RAW);
  std::string line(700, '\0');
  for (int pass = 0; pass < 2; ++pass) {
    ASSERT_EQ(tavStartImage(in), 0);
    ASSERT_EQ(tavReadLine(in, line.data(), 0, 1, 700), 0) << pass;
    EXPECT_TRUE(line == data.substr(0x200 + 700, 700)) << pass;
    ASSERT_EQ(tavStopImage(in), 0);
  }
  tavRelease(in);
}
