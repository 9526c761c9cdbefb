/*
 * Exercises the platform helpers: a private temporary folder, the computer name and network
 * adapters, mapping host-style paths under a local share root, the logs folder, starting programs
 * without a shell, a daily audit log, a single-instance guard, a localisation catalogue and help
 * pages. SystemTest gives each test a fresh temporary folder and points the temp base into it. Its
 * TearDown resets temp base, program folder, adapter source and share root, so one test's
 * overrides never reach the next. Catalogue adds a translation file and resets locale override,
 * catalogue folder and the default QLocale after each test.
 */
#include "platform/system/system.h"
#include "support/checks.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QThread>
#include <QUrl>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// True only when the file opens and every byte is written; with no data it still creates or
// empties the file.
bool touch(const QString &path, const QByteArray &data = {})
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// Puts an environment variable back as it was when the scope ends.
struct KeepEnv {
    // Both value and set-ness are kept because an empty variable and an unset one differ; the
    // destructor brings back whichever held.
    explicit KeepEnv(const char *name) : name(name), was(qgetenv(name)), had(qEnvironmentVariableIsSet(name)) {}
    ~KeepEnv() { had ? qputenv(name, was) : qunsetenv(name); }
    const char *name;
    QByteArray was;
    bool had;
};

class SystemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // privateTempPath places its folder under this base while one is set.
        setTempBase(dir.filePath("tmp"));
    }
    void TearDown() override
    {
        setTempBase(QString());
        setProgramFolder(QString());
        setNetworkAdaptersSource({});
        qunsetenv("QUORLA_SHARE_ROOT");
    }
    QTemporaryDir dir;
};

// --- private temp folder -------------------------------------------------------------------

// Whatever lies in its place, the program gets a folder of its own, closed to others, without an
// error: made when missing, tightened when open, another one beside a link or another user's
// folder, and below the system's temp folder when TMPDIR cannot be made.
TEST_F(SystemTest, PrivateTempFolderIsOwnedAndClosedWhateverLiesInItsPlace)
{
    const QString base = dir.filePath("tmp");
    // The folder privateTempPath is expected to try first: the base plus a name ending in the user
    // id.
    const QString fixed = base + QString("/quorla-%1").arg(::getuid());
    const QString elsewhere = dir.filePath("elsewhere");
    const QString missing = dir.filePath("no/such/folder");
    // "plain" is a regular file, so a TMPDIR beneath it can never be made.
    ASSERT_TRUE(QDir().mkpath(base) && QDir().mkpath(elsewhere) && touch(dir.filePath("plain")));
    KeepEnv keep("TMPDIR");
    const struct {
        const char *name;
        std::function<void()> plant;
        std::function<bool(const QString &)> expected;
        // Cases needing root are skipped for other users.
        bool needsRoot = false;
    } cases[] = {
        {"nothing", [] {}, [&](const QString &p) { return p.startsWith(base + '/'); }},
        {"an open folder",
         [&] {
             // An existing folder open to all is reused and must come back as 0700.
             QDir().mkpath(fixed);
             ::chmod(QFile::encodeName(fixed).constData(), 0777);
         },
         [&](const QString &p) { return p == fixed + '/'; }},
        {"a link", [&] { QFile::link(elsewhere, fixed); },
         [&](const QString &p) { return p != fixed + '/' && !p.startsWith(elsewhere); }},
        {"another user's folder",
         [&] {
             // The folder handed to another owner must not be reused.
             QDir().mkpath(fixed);
             (void)::chown(QFile::encodeName(fixed).constData(), 4321, 4321);
         },
         [&](const QString &p) { return p != fixed + '/'; }, true},
        {"TMPDIR not made yet",
         [&] {
             // With no base set, privateTempPath falls back to TMPDIR, which it must create when
             // missing.
             setTempBase(QString());
             qputenv("TMPDIR", QFile::encodeName(missing));
         },
         [&](const QString &p) { return p.startsWith(missing + '/'); }},
        {"TMPDIR below a file",
         [&] {
             // TMPDIR below a file cannot be made, so the folder must land under /tmp.
             setTempBase(QString());
             qputenv("TMPDIR", QFile::encodeName(dir.filePath("plain/sub")));
         },
         [](const QString &p) { return p.startsWith("/tmp/quorla-"); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0)
            continue; // giving a folder to another user needs root
        // Each case starts with nothing at the fixed name: remove takes a file or link,
        // removeRecursively a folder; the base is set again because the TMPDIR cases cleared it.
        QFile::remove(fixed);
        QDir(fixed).removeRecursively();
        setTempBase(base);
        c.plant();
        QString p;
        EXPECT_EQ(errorOf([&] { p = privateTempPath(); }), 0);
        EXPECT_TRUE(c.expected(p)) << p.toStdString();
        EXPECT_TRUE(p.endsWith('/'));
        struct stat st {};
        // lstat rather than stat, so a link at p shows as a link and fails the directory check
        // instead of being followed.
        ASSERT_EQ(::lstat(QFile::encodeName(p).constData(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_EQ(st.st_uid, ::getuid());
        // A second call within the run returns the same folder.
        EXPECT_EQ(privateTempPath(), p) << "stable within the run";
        EXPECT_TRUE(touch(p + "temp.tif"));
        QFile::remove(p + "temp.tif");
    }
}

// --- identity ------------------------------------------------------------------------------

// The computer name is the short host name upper-cased; adapters come from the system (loopback
// not counted, no scope suffixes) or from the injected source.
TEST_F(SystemTest, ComputerNameAndAdaptersComeFromTheSystem)
{
    const QString name = computerName();
    EXPECT_FALSE(name.isEmpty());
    EXPECT_FALSE(name.contains('.'));
    EXPECT_EQ(name, name.toUpper());
    // A prefix of the upper-cased host name: the part before the first dot.
    EXPECT_TRUE(QSysInfo::machineHostName().toUpper().startsWith(name));

    bool sawLoopback = false;
    // The loopback adapter must be listed but not IP-enabled, and no address may keep a '%' scope
    // suffix.
    for (const NetworkAdapter &a : networkAdapters()) {
        if (a.addresses.contains("127.0.0.1")) {
            sawLoopback = true;
            EXPECT_FALSE(a.ipEnabled) << "loopback counted as a network adapter";
        }
        for (const QString &addr : a.addresses)
            EXPECT_FALSE(addr.contains('%')) << addr.toStdString();
    }
    EXPECT_TRUE(sawLoopback);

    // An injected source replaces the system query; the empty function below goes back to the
    // system list, which includes loopback.
    setNetworkAdaptersSource([] {
        return QList<NetworkAdapter>{{"Sonic wireless", true, {"192.168.1.9", "fe80::1"}}};
    });
    ASSERT_EQ(networkAdapters().size(), 1);
    EXPECT_EQ(networkAdapters()[0].addresses.first(), "192.168.1.9");
    setNetworkAdaptersSource({});
    EXPECT_GT(networkAdapters().size(), 0);
}

// --- paths ---------------------------------------------------------------------------------

// A short path is the path when it exists; the program folder is the executable's unless set.
TEST_F(SystemTest, ShortPathAndProgramFolder)
{
    const QString f = dir.filePath("clear.tif");
    ASSERT_TRUE(touch(f));
    EXPECT_EQ(shortPath(f), f);
    EXPECT_EQ(shortPath(dir.filePath("missing.tif")), "");
    // Only an existing path comes back; a missing or empty one gives empty text.
    EXPECT_EQ(shortPath(""), "");
    EXPECT_EQ(programFolder(), QCoreApplication::applicationDirPath());
    setProgramFolder("/opt/quorla/bin/");
    // The trailing slash is dropped.
    EXPECT_EQ(programFolder(), "/opt/quorla/bin");
}

TEST_F(SystemTest, HostPathsMapUnderTheShareRoot)
{
    const QString root = dir.filePath("shares");
    ASSERT_TRUE(QDir().mkpath(root + "/IMGSRV/Images/Book 12"));
    ASSERT_TRUE(QDir().mkpath(root + "/FILESRV/Scans"));
    ASSERT_TRUE(QDir().mkpath(root + "/FILESRV/scans"));
    // The root's trailing slash must not double the separator in the results.
    qputenv("QUORLA_SHARE_ROOT", QFile::encodeName(root + "/"));

    const struct {
        const char *in;
        QString out;
    } accepted[] = {
        {"\\\\imgsrv\\IMAGES\\book 12\\p1.tif", root + "/IMGSRV/Images/Book 12/p1.tif"},
        // The exact spelling wins over a case-insensitive one.
        {"\\\\FILESRV\\scans\\x.tif", root + "/FILESRV/scans/x.tif"},
        {"\\\\FILESRV\\Scans\\x.tif", root + "/FILESRV/Scans/x.tif"},
        {"\\\\IMGSRV\\Images\\Book 12\\", root + "/IMGSRV/Images/Book 12/"},
        {"\\\\newhost\\Share\\Dir\\f.tif", root + "/newhost/Share/Dir/f.tif"},
        {"//IMGSRV/Images/a.tif", root + "/IMGSRV/Images/a.tif"},
        {"\\\\IMGSRV\\Images", root + "/IMGSRV/Images"},
        {"\\\\IMGSRV\\Images\\..x\\a.tif", root + "/IMGSRV/Images/..x/a.tif"},
    };
    for (const auto &c : accepted) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(hostPathToLocal(c.in), c.out);
    }

    // Through a link on the share, out of it.
    ASSERT_TRUE(QFile::link(dir.path(), root + "/IMGSRV/Images/out"));
    // Parent or current-folder steps, doubled or tripled separators, a missing share, drive
    // letters, local absolute or relative paths and the escaping link are all refused.
    const char *refused[] = {
        "\\\\IMGSRV\\Images\\..\\..\\..\\etc\\passwd",
        "\\\\IMGSRV\\Images\\Book 12\\..\\x.tif",
        "//IMGSRV/Images/./a.tif",
        "\\\\IMGSRV\\\\Images\\a.tif",
        "\\\\IMGSRV\\Images\\\\a.tif",
        "\\\\\\IMGSRV\\Images\\a.tif",
        "\\\\..\\Images\\a.tif",
        "\\\\IMGSRV",
        "\\\\",
        "",
        "C:\\Program Files\\x.tif",
        "\\\\IMGSRV\\C:\\x.tif",
        "/tmp/x",
        "/etc/passwd",
        "temp.tif",
        "..\\..\\x.tif",
        "\\\\IMGSRV\\Images\\out\\share\\x.tif",
    };
    for (const char *in : refused) {
        SCOPED_TRACE(in);
        // Each refusal raises BadFileName with the input in its text.
        const VbError e = raisedBy([&] { hostPathToLocal(QString::fromUtf8(in)); });
        EXPECT_EQ(e.number, vbErr::BadFileName);
        EXPECT_TRUE(e.description.contains(QString::fromUtf8(in))) << e.description.toStdString();
    }
}

// Beside bin, else beneath the program; where a file blocks the folder, in the user's data folder.
TEST_F(SystemTest, LogsFolderBesideBinOrBeneathTheProgram)
{
    KeepEnv keep("XDG_DATA_HOME");
    // The fallback logs folder lands under XDG_DATA_HOME, so it is pointed into the test folder.
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath("data")));
    // A program folder called bin in any case, even with a trailing slash, gets a sibling Logs;
    // any other name, including "cabin", gets Logs inside it; a file in the sibling's place sends
    // logs under the data folder.
    const struct {
        const char *program;
        const char *logs;
        const char *blocked = nullptr; // a file in the folder's place
    } cases[] = {
        {"prog/bin", "prog/Logs"},
        {"prog2/BiN/", "prog2/Logs"},
        {"prog3/tools", "prog3/tools/Logs"},
        {"prog4/cabin", "prog4/cabin/Logs"},
        {"prog5/bin", "data/quorla/Logs", "prog5/Logs"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.program);
        ASSERT_TRUE(QDir().mkpath(dir.filePath(c.program)));
        if (c.blocked) {
            ASSERT_TRUE(touch(dir.filePath(c.blocked)));
        }
        setProgramFolder(dir.filePath(c.program));
        EXPECT_EQ(logsFolder(), dir.filePath(c.logs));
        // logsFolder also creates the folder it returns.
        EXPECT_TRUE(QDir(dir.filePath(c.logs)).exists());
    }
}

// --- starting programs ---------------------------------------------------------------------

bool waitForFile(const QString &path)
{
    // startHidden returns before the child ends, so this waits up to 200 × 20 ms = 4 s for its
    // file.
    for (int i = 0; i < 200 && !QFile::exists(path); ++i)
        QThread::msleep(20);
    return QFile::exists(path);
}

TEST_F(SystemTest, StartHiddenPassesArgumentsWithoutAShell)
{
    // A shell would split this at the space and semicolon and run "touch injected"; neither the
    // test folder nor the working folder may gain that file.
    const QString odd = dir.filePath("a b; touch injected");
    ASSERT_TRUE(startHidden("/usr/bin/touch", {odd}));
    EXPECT_TRUE(waitForFile(odd));
    EXPECT_FALSE(QFile::exists(dir.filePath("injected")));
    EXPECT_FALSE(QFile::exists("injected"));

    const QString script = dir.filePath("force.sh");
    // The script writes "done" into the file named by its first argument.
    ASSERT_TRUE(touch(script, "echo done > \"$1\"\n"));
    ASSERT_TRUE(startHidden("/bin/sh", {script, dir.filePath("out.txt")}));
    EXPECT_TRUE(waitForFile(dir.filePath("out.txt")));

    // A missing program or an empty path gives false.
    EXPECT_FALSE(startHidden(dir.filePath("no-such-program"), {}));
    EXPECT_FALSE(startHidden("", {}));
}

// --- audit log -----------------------------------------------------------------------------

QStringList linesOf(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // SkipEmptyParts drops the empty piece after the final newline.
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}

TEST_F(SystemTest, AuditLogWritesOneFilePerDayWithTimeAndLevel)
{
    const QString logs = dir.filePath("prog/Logs");
    AuditLog log;
    // Also the age limit in days for pruning: in the prune test, 60 removes a 61-day-old file and
    // keeps a 59-day-old one.
    log.setNumericSetting(60);
    log.setApplicationName("Korvane Scanning Utility");
    log.setLogFolder(logs);
    // Until setEnabled, entries are dropped.
    log.logEntry("not written before the switch", 6);
    EXPECT_FALSE(QFile::exists(log.currentFile()));

    log.setEnabled(true);
    log.logEntry("Korvane Scan Tool - Starting the Korvane Scan Tool", 6);
    log.write("Korvane Scan Tool::throwError::report", 4);

    // Name is application name, underscore, today as yyyyMMdd, ".log".
    const QString expected = logs + "/Korvane Scanning Utility_"
                             + QDate::currentDate().toString("yyyyMMdd") + ".log";
    EXPECT_EQ(log.currentFile(), expected);
    EXPECT_EQ(QDir(logs).entryList(QDir::Files), QStringList({QFileInfo(expected).fileName()}));
    const QStringList lines = linesOf(expected);
    ASSERT_EQ(lines.size(), 2);
    // Each line: date, time to the millisecond, level in brackets, message.
    const QRegularExpression entry(
        "^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3} \\[(\\d+)\\] (.*)$");
    const auto m1 = entry.match(lines[0]);
    const auto m2 = entry.match(lines[1]);
    ASSERT_TRUE(m1.hasMatch() && m2.hasMatch());
    EXPECT_EQ(m1.captured(1), "6");
    EXPECT_EQ(m1.captured(2), "Korvane Scan Tool - Starting the Korvane Scan Tool");
    EXPECT_EQ(m2.captured(1), "4");

    // Entries are appended, never overwritten.
    AuditLog again;
    // Opening the same folder and name appends to today's file, giving a third line.
    again.open(logs, "Korvane Scanning Utility");
    again.logEntry("third", 6);
    EXPECT_EQ(linesOf(expected).size(), 3);
}

TEST_F(SystemTest, AuditLogPrunesOnlyItsOwnOldDays)
{
    const QString logs = dir.filePath("Logs");
    ASSERT_TRUE(QDir().mkpath(logs));
    const QString old = logs + "/app_" + QDate::currentDate().addDays(-61).toString("yyyyMMdd") + ".log";
    const QString recent = logs + "/app_" + QDate::currentDate().addDays(-59).toString("yyyyMMdd") + ".log";
    const QString foreign = logs + "/other_" + QDate::currentDate().addDays(-90).toString("yyyyMMdd") + ".log";
    // Only this application's file older than 60 days goes; a file under another name stays even
    // at 90 days.
    ASSERT_TRUE(touch(old) && touch(recent) && touch(foreign));
    AuditLog log;
    log.setNumericSetting(60);
    log.setApplicationName("app");
    log.setLogFolder(logs);
    EXPECT_FALSE(QFile::exists(old));
    EXPECT_TRUE(QFile::exists(recent));
    EXPECT_TRUE(QFile::exists(foreign));
}

TEST_F(SystemTest, AuditLogFailuresRaise)
{
    ASSERT_TRUE(touch(dir.filePath("blocked")));
    AuditLog log;
    // A regular file where a folder must be made raises 76.
    EXPECT_EQ(errorOf([&] { log.setLogFolder(dir.filePath("blocked/Logs")); }), 76);
    log.open(dir.filePath("Logs"), "app");
    // A folder at the log file's path makes writing raise 75.
    ASSERT_TRUE(QDir().mkpath(log.currentFile())); // a folder in the file's place
    EXPECT_EQ(errorOf([&] { log.logEntry("x", 6); }), 75);
}

// --- single instance -----------------------------------------------------------------------

TEST_F(SystemTest, SecondCopyAsksTheFirstToRaiseItself)
{
    // Held by pointer so it can be destroyed mid-test to free the name.
    auto first = std::make_unique<SingleInstance>("quorla-test");
    // Spying before start means the signal cannot be missed.
    QSignalSpy raised(first.get(), &SingleInstance::raiseRequested);
    ASSERT_TRUE(first->start());
    EXPECT_TRUE(first->isPrimary());

    SingleInstance second("quorla-test");
    EXPECT_FALSE(second.start());
    EXPECT_FALSE(second.isPrimary());
    // Runs the event loop up to 3 s for the second copy's request to arrive.
    EXPECT_TRUE(raised.wait(3000));
    EXPECT_EQ(raised.count(), 1);

    // Another name is another program.
    SingleInstance other("quorla-other");
    EXPECT_TRUE(other.start());

    // Once the first ends, the next copy is the first again.
    first.reset();
    SingleInstance third("quorla-test");
    EXPECT_TRUE(third.start());
}

// --- localisation catalogue ----------------------------------------------------------------

class Catalogue : public SystemTest {
protected:
    void SetUp() override
    {
        SystemTest::SetUp();
        // The file is named for the locale id; each line holds key, tab, translation, with \t and
        // \n escapes read; a line without a tab yields nothing.
        ASSERT_TRUE(touch(dir.filePath("1036.txt"),
                          "# French\n"
                          "Scanner Settings\tParam\xc3\xa8tres du scanner\n"
                          "Arial/8.25\tArial/10\n"
                          "Two\\tParts\tDeux\\nlignes\n"
                          "broken line without tab\n"));
        setCatalogueFolder(dir.path());
    }
    void TearDown() override
    {
        // 0 takes the override off so the locale decides again.
        setLocaleOverride(0);
        setCatalogueFolder(QString());
        QLocale::setDefault(QLocale::c());
        SystemTest::TearDown();
    }
};

TEST_F(Catalogue, LocaleIdComesFromTheLocaleUnlessOverridden)
{
    // Each QLocale name must map to the paired id, through both calls.
    const std::pair<const char *, int> locales[] = {{"en_US", 1033}, {"fr_FR", 1036}, {"de_DE", 1031}};
    for (const auto &[name, id] : locales) {
        QLocale::setDefault(QLocale(name));
        EXPECT_EQ(localeId(), id) << name;
        EXPECT_EQ(QelLocalizeGetLocale(), id) << name;
    }
    // An override wins over the default locale.
    setLocaleOverride(3084);
    EXPECT_EQ(localeId(), 3084);
}

// Lookups find the current locale's translations (escapes read); a miss leaves the value as it was.
TEST_F(Catalogue, LookupFindsTranslationsOfTheCurrentLocale)
{
    const struct {
        int locale;
        const char *key;
        const char *expected; // nullptr: not found
    } cases[] = {
        {1036, "Scanner Settings", "Param\xc3\xa8tres du scanner"}, {1036, "Arial/8.25", "Arial/10"},
        {1036, "Two\tParts", "Deux\nlignes"}, {1036, "No such key", nullptr},
        {1036, "broken line without tab", nullptr},
        {1033, "Scanner Settings", nullptr}, // another locale reads another file; none here
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.key) + " in " + std::to_string(c.locale));
        setLocaleOverride(c.locale);
        // A hit returns 0 and replaces the value; a miss leaves "keep".
        QVariant value = QString("keep");
        EXPECT_EQ(QelLocalizeLookupVariant(QString(c.key), value) == 0, c.expected != nullptr);
        EXPECT_EQ(value.toString(), QString::fromUtf8(c.expected ? c.expected : "keep"));
    }
}

TEST_F(Catalogue, FontMeasuresGrowWithTheFont)
{
    LocnSize small, large;
    QFont f("Liberation Sans");
    f.setPointSizeF(8.25);
    // Returns 0, and a larger point size must give larger width and height.
    EXPECT_EQ(QelLocalizeGetCurSizeIFont(f, small), 0);
    f.setPointSizeF(16.5);
    QelLocalizeGetCurSizeIFont(f, large);
    EXPECT_GT(small.cx, 0);
    EXPECT_GT(small.cy, 0);
    EXPECT_GT(large.cx, small.cx);
    EXPECT_GT(large.cy, small.cy);
}

// --- online help ---------------------------------------------------------------------------

TEST_F(SystemTest, HelpFileStandsForThePagesBesideIt)
{
    const QString help = dir.filePath("quorla.hlp");
    // The contents page is data/help/index.html beside the help file, whether or not it exists.
    EXPECT_EQ(helpContentsPage(help), dir.filePath("data/help/index.html"));
    // Nothing shipped yet: file not found, whatever lies at the help file's own name.
    ASSERT_TRUE(touch(help, "<html></html>"));
    // Only the help file exists, not the contents page, so showing help raises 53.
    EXPECT_EQ(errorOf([&] { showHelp(help); }), 53);
    QDir().mkpath(dir.filePath("data/help"));
    ASSERT_TRUE(touch(dir.filePath("data/help/index.html"),
                      "<html><head><title>Help</title></head><body><a href=\"two.html\">Two</a></body></html>"));
    ASSERT_TRUE(touch(dir.filePath("data/help/two.html"), "<html><body>second page, duplex</body></html>"));
    // HELP_CONTENTS opens the contents page in helpBrowser.
    showHelp(help, HELP_CONTENTS);
    ASSERT_NE(helpBrowser(), nullptr);
    EXPECT_EQ(helpBrowser()->source().toLocalFile(), dir.filePath("data/help/index.html"));
    // Matching ignores case and gives page names relative to the help folder.
    EXPECT_EQ(searchHelp("DUPLEX second"), QStringList{"two.html"});
    // Command 1 raises error 5.
    EXPECT_EQ(errorOf([&] { showHelp(help, 1); }), 5);
    // Closing the window keeps the browser from outliving the test.
    helpBrowser()->window()->close();
}

} // namespace

