// Command splitting and joining, system options, the interpreter and command files.
#include "support.h"

#include <cstring>
#include <functional>
#include <unistd.h>

using Command = TavTest;

namespace {
std::vector<std::string> split(const char *s, int *result = nullptr, const char **rest = nullptr) {
  int argc = -1;
  char **argv = reinterpret_cast<char **>(1);
  int r = tavCommandSplit(&argc, &argv, s, rest);
  if (result) *result = r;
  std::vector<std::string> words;
  for (int i = 0; i < argc; ++i) words.emplace_back(argv[i]);
  if (argc > 0) {
    EXPECT_EQ(argv[argc], nullptr);  // the vector is terminated
  }
  tavMemFree(argv);
  return words;
}
using W = std::vector<std::string>;
}  // namespace

TEST_F(Command, Splitting) {
  const W hundred(100, "w");
  std::string words;
  for (int i = 0; i < 100; ++i) words += "w ";
  const struct {
    std::string in;
    W words;
    const char *rest;  // what follows the command; nullptr: not looked at
    int rc = 0;
    std::vector<int> codes = {};
  } cases[] = {
      {"a  \t b\vc\fd\re", {"a", "b", "c", "d", "e"}, ""},
      {"a b; c d", {"a", "b"}, " c d"},
      {"a b\nc", {"a", "b"}, "c"},
      {"x 'p q;#r' \"s t;#u\"", {"x", "p q;#r", "s t;#u"}, ""},
      {"a # b ; c\nd", {"a"}, "d"},
      {"ab#cd", {"ab"}, ""},
      {"", {}, ""},
      {";", {}, ""},
      {"# only a comment", {}, ""},
      {"'' x", {"", "x"}, ""},
      {"\xC3\xA9t\xC3\xA9", {"\xC3\xA9t\xC3\xA9"}, ""},
      {"'a\"b' \"c'd\"", {"a\"b", "c'd"}, ""},
      {words, hundred, ""},
      {words + "x", {}, nullptr, -1, {418}},
      {"a 'b", {}, nullptr, -1, {438}},
      {"a \"b", {}, nullptr, -1, {462}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.in);
    tavLogReset();
    const char *rest = nullptr;
    int r = -1;
    EXPECT_EQ(split(c.in.c_str(), &r, &rest), c.words);
    EXPECT_EQ(r, c.rc);
    EXPECT_EQ(log(), c.codes);
    if (c.rest) {
      EXPECT_STREQ(rest, c.rest);
    }
  }
  int r = -1;
  EXPECT_TRUE(split(nullptr, &r).empty());
  EXPECT_EQ(r, 0);
  EXPECT_EQ(tavCommandSplit(nullptr, nullptr, "a", nullptr), -1);
}

// Joining: one space between words, double quotes round a word with white space, an empty word
// writes nothing, nothing else is escaped; it never fails.
TEST_F(Command, Join) {
  const std::pair<W, std::string> cases[] = {
      {{"first", "two words", ""}, "first \"two words\" "},
      {{"tab\there", "line\nend", "cr\rvt\vff\f"}, "\"tab\there\" \"line\nend\" \"cr\rvt\vff\f\""},
      {{"x;y", "#z", "a'b\"c"}, "x;y #z a'b\"c"},
      {{"", ""}, " "},
      {{}, ""},
  };
  for (const auto &[words, expected] : cases) {
    std::vector<char *> argv;
    for (const auto &w : words) argv.push_back(const_cast<char *>(w.c_str()));
    char *joined = tavCommandJoin(static_cast<int>(argv.size()), argv.empty() ? nullptr : argv.data());
    ASSERT_NE(joined, nullptr);
    EXPECT_EQ(std::string(joined), expected);
    tavMemFree(joined);
  }
  // quoted words with blanks split back as they were
  char a[] = "tavCopy", b[] = "a b", c[] = "in put";
  char *argv[] = {a, b, c};
  char *j = tavCommandJoin(3, argv);
  EXPECT_EQ(split(j), (W{"tavCopy", "a b", "in put"}));
  tavMemFree(j);
  EXPECT_EQ(log(), std::vector<int>{});
}

TEST_F(Command, SystemOptions) {
  EXPECT_EQ(tavSystemOptions("-Stimexfer", 0x3), 0);
  EXPECT_TRUE(tavSysFlags & TAV_SYS_TIMEXFER);
  EXPECT_EQ(tavSystemOptions("-Snotimexfer", 0x3), 0);
  EXPECT_FALSE(tavSysFlags & TAV_SYS_TIMEXFER);
  EXPECT_EQ(tavSystemOptions("-Stimexfer", 0x1), 0);  // read, not applied
  EXPECT_FALSE(tavSysFlags & TAV_SYS_TIMEXFER);
  EXPECT_EQ(tavSystemOptions("-Sbogus", 0x3), -1);
  EXPECT_EQ(log(), (std::vector<int>{326, 375}));
  EXPECT_EQ(captured([] {
              tavSystemOptions("-Sstoptimer", 0x3);   // no timer runs: nothing
              tavSystemOptions("-Sstarttimer", 0x1);  // skipped: still no timer
              tavSystemOptions("-Sstoptimer", 0x3);
            }),
            "");
  const std::string timed = captured([] { tavSystemOptions("-Sstarttimer", 0x3), tavSystemOptions("-Sstoptimer", 0x3); });
  EXPECT_EQ(timed.rfind("Time Elapsed     0.0", 0), 0u) << timed;
}

TEST_F(Command, ExecuteDepth) {
  EXPECT_EQ(tavExecuteStatus(), 0);
  tavExecuteStart();
  EXPECT_EQ(tavExecuteStatus(), 1);
  EXPECT_EQ(tavExecuteStop(), 0);
  EXPECT_EQ(tavExecuteStop(), 0);
  EXPECT_EQ(log(), (std::vector<int>{710}));
  EXPECT_EQ(tavExecuteStatus(), 0);
}

TEST_F(Command, UnmatchedCommandsAndTheShell) {
  std::string marker = path("ran");
  std::string cmd = "touch " + marker + " ; tavCopy g -const -w 1 -h 1 -d 8 " + path("a.pgm");
  // without 0x20 the unmatched command is only left over
  EXPECT_EQ(tavExecute(("touch " + marker).c_str(), kAll & ~0x20), 0);
  EXPECT_NE(access(marker.c_str(), F_OK), 0);
  // with 0x20 but no host opt-in it fails and nothing reaches the shell
  tavLogReset();
  EXPECT_EQ(tavExecute(cmd.c_str(), kAll), -1);
  EXPECT_EQ(log(), (std::vector<int>{709}));
  EXPECT_NE(access(marker.c_str(), F_OK), 0);
  // with the opt-in the shell gets only the unmatched command, then the copy runs
  tavSysFlags |= TAV_SYS_ALLOW_SHELL;
  tavLogReset();
  EXPECT_EQ(tavExecute(cmd.c_str(), kAll), 0);
  EXPECT_EQ(access(marker.c_str(), F_OK), 0);
  EXPECT_EQ(access(path("a.pgm").c_str(), F_OK), 0);
  EXPECT_EQ(tavExecute("false", kAll), -1);
  EXPECT_EQ(log(), (std::vector<int>{708}));
  tavSysFlags &= ~TAV_SYS_ALLOW_SHELL;
  // an unmatched name behind system options counts as words left over
  tavLogReset();
  EXPECT_EQ(tavExecute("-Stimexfer nosuch x", kAll), 0);
  EXPECT_EQ(log(), (std::vector<int>{707}));
  tavSysFlags &= ~TAV_SYS_TIMEXFER;
  tavLogReset();
  EXPECT_EQ(tavExecute("-Sfoo tavCopy a b", kAll), -1);
  EXPECT_EQ(log(), (std::vector<int>{326, 702, 706}));
}

// Every command's help and refusals: the result, the whole log, what it prints (a prefix; ""
// for nothing) and that nothing it made stays alive, the host's image "src" untouched. Help
// is printed only with flag 0x4; the texts of tavCopy and tavRotate are held whole by the
// pipeline and rotate scripts.
TEST_F(Command, HelpAndRefusalsOfEveryCommand) {
  tavImage *src = makeInput("src -nat -w 2 -h 1 -d 24");
  ASSERT_EQ(tavStartImage(src), 0);
  writeFile(path("p.pgm"), "P5\n80 80\n255\n" + std::string(80 * 80, '\x80'));
  const std::string in = " " + path("p.pgm");
  const auto map = [](const char *w, int f) { return runWords(tavMapColorCommand, w, f); };
  const struct {
    std::function<int(const char *, int)> run;
    std::string words;
    std::vector<int> codes;
    const char *printed = nullptr;
    std::vector<std::string> also = {};
    int rc = -1, flags = kAll;
  } rows[] = {
      {tavCopy, "-help", {}, "\nSynopsis:  tavCopy <input> <output>\n", {}, 0, 0x4},
      {tavCopy, "-help", {}, "", {}, 0, 0x30},  // not recognised: no image is made
      {tavExecute, "tavExecute -help", {}, "\nSynopsis:  tavExecuteFiles <filename>...<filename>\n", {}, 0},
      {tavRotate, "-help", {831, 825}, "\nSynopsis: tavRotate [<options>] <input> <output>\n"},
      {tavRotate, "-90 nosuch.pgm out.pgm", {821, 831, 825}},
      {tavRotate, "-angle", {913, 831, 825}},
      {tavRotate, "-angle x g -const -w 2 -h 2", {913, 831, 825}},
      {tavRotate, "-x", {912, 831, 825}},
      {tavRotate, "-width abc g", {912, 831, 825}},
      {tavRotate, "-d q g", {912, 812, 831, 825}},
      {tavFrame, "-help" + in, {4623, 4628}, "\nSynopsis: tavFrame [<options>] <input> <output>\nVersion: "},
      {tavFrame, "-lum 50" + in, {912, 4623, 4628}},
      {tavFrame, "-lum 50", {912, 4623, 4628}},
      {tavFrame, "-w x" + in, {912, 4607, 4623, 4628}},
      {tavFrame, "-report", {4620, 4623, 4628}},
      {tavFrame, "-Sbogus" + in, {326, 4622, 4628}},
      {tavColorContent, "-help", {4428, 4431},
       "\nSynopsis:  tavColorContent [<options>] <input>\nVersion: 1.288 of 01/29/02\n"
       "Package: qelmorph   Platform: windows   Compilation: dist \n"
       "Description:     (see description in tav/doc/tavManual)\n\n"},
      {tavColorContent, "-sample 3 g -const -w 2 -h 2 -d 24", {4441, 4414, 622, 4429, 4431}},
      {tavColorContent, "-sample", {912, 4428, 4431}},
      {tavColorContent, "-thresh x g -const -w 3 -h 3 -d 24", {912, 4428, 4431}},
      {tavColorContent, "-d q g", {912, 4417, 4428, 4431}},
      {tavColorContent, "", {4424, 4428, 4431}},
      {tavMapColor, "-help", {3119, 3027}, "\nSynopsis:  tavMapColor [options] <srcName> [<dstName>]\n\n",
       {"only pixels that satisfy the qualifer are subject",
        "  -help               print this command summary and do nothing else\n"}},
      {map, "-c 1 2 src out -nat", {913, 3119}},
      {map, "-ing src -qin src out -nat", {3103, 3119}},
      {map, "-c1 -qsrc src out -nat", {3020, 3119}},
      {map, "-c 1 1 1 { { true } } src out -nat", {2992, 2996, 3119}},
      {map, "-c 1 1 1 { { sphere 1 } } src out -nat", {913, 2994, 2996, 3119}},
      {map, "-c 1 1 1 { } src out -nat", {2992, 2996, 3119}},
      {map, "-c 1 1 1 { true and blue } src out -nat", {2992, 2996, 3119}},
      {map, "-c 1 1 1 { blue } src out -nat", {2995, 2996, 3119}},
      {map, "-c 1 1 1 { sphere 1 2 3 } src out -nat", {913, 2996, 3119}},
      {map, "-c 1 1 1 { true", {2992, 2996, 3119}},
      {map, "-use src src out -nat", {3025, 3119}},
      {map, "-tabg src -c1 nosuch", {3117, 3119}},
      // a script cannot hand the library an address, on either side
      {tavExecute, "tavCopy g -count 1 -w 8 -h 4 -d 8 x -nat -addr 4096 -size 100", {916, 639, 798, 706}},
      {tavExecute, "tavCopy g -count 1 -w 8 -h 4 -d 8 x -nat -size 100000", {916, 639, 798, 706}},
      {tavExecute, "tavCopy x -nat -w 4 -h 2 -d 8 -addr 0x1000 y -nat", {916, 625, 799, 706}},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.words);
    tavLogReset();
    const std::string out = captured([&] { EXPECT_EQ(r.run(r.words.c_str(), r.flags), r.rc); });
    EXPECT_EQ(log(), r.codes);
    if (r.printed && !*r.printed) {
      EXPECT_EQ(out, "");
    } else if (r.printed) {
      EXPECT_EQ(out.rfind(r.printed, 0), 0u) << out;
    }
    for (const std::string &text : r.also) EXPECT_NE(out.find(text), std::string::npos) << text;
    EXPECT_EQ(imageListHead(), src);
    EXPECT_EQ(src->nextLive, nullptr);
    EXPECT_EQ(tavGetRefs(src), 1);
  }
  tavRelease(src);
}

// Commands and command files through the interpreter: what each returns and logs, the file it
// makes, and that nothing it made stays alive. Comments, blank lines and empty commands run
// nothing; a line is read whole however long, up to 1 MiB; a file running itself is capped.
TEST_F(Command, ScriptsAndCommandFiles) {
  const std::string script = path("s.tav"), longName = path("n") + std::string(200, 'x') + ".pgm";
  const struct {
    const char *what;
    int (*run)(const char *, int);
    std::string text;  // the command, or the command file's text ("": no file)
    int rc;
    std::vector<int> codes;
    std::string made = "", content = "";  // a file the run makes and what it holds ("": not looked at)
    bool prefix = false;                   // the codes only start the log
  } rows[] = {
      {"a copy", tavExecute, "tavCopy g -count 1 -w 3 -h 2 -d 8 " + path("o.pgm") + " -normal", 0, {}, path("o.pgm"),
       "P2\n3 2\n255\n  0   1   2\n  3   4   5\n"},
      {"an empty command", tavExecute, "", 0, {}},
      {"empty commands and a comment", tavExecute, " ; ;# x\n", 0, {}},
      {"a file with comments and blank lines", tavExecuteFile,
       "# a script\n\n   \ntavCopy g -const -f 5 -w 2 -h 1 -d 8 " + path("f.pgm") + " -normal # end\n", 0, {},
       path("f.pgm"), "P2\n2 1\n255\n  5   5\n"},
      {"no such file", tavExecuteFile, "", -1, {752}},
      {"a failing command in files", tavExecuteFiles, "tavCopy nosuch " + path("x.pgm") + "\n", -1,
       {673, 789, 706, 753, 754, 751}},
      {"a long line", tavExecuteFile, "tavCopy g -const -w 1 -h 1 -d 8 " + longName + std::string(6000, ' ') + "\n", 0,
       {}, longName},
      {"a line beyond 1 MiB", tavExecuteFile, std::string((1 << 20) + 10, ' '), -1, {755}},
      {"a file running itself", tavExecuteFile, "tavExecute " + script + "\n", -1, {756, 754, 706, 753}, "", "", true},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.what);
    tavLogReset();
    std::string arg = r.text;
    if (r.run != tavExecute) {
      arg = r.text.empty() ? path("missing") : script;
      if (!r.text.empty()) writeFile(script, r.text);
    }
    EXPECT_EQ(r.run(arg.c_str(), kAll), r.rc);
    std::vector<int> codes = log();
    if (r.prefix) codes.resize(r.codes.size());
    EXPECT_EQ(codes, r.codes);
    EXPECT_EQ(imageListHead(), nullptr);
    if (!r.made.empty()) {
      EXPECT_EQ(access(r.made.c_str(), F_OK), 0);
    }
    if (!r.content.empty()) {
      EXPECT_EQ(readFile(r.made), r.content);
    }
  }
}
