/*
 * Checks the number formatting helpers and the file helpers. The formatting tests are plain tables
 * with no fixture. The file tests use CoreTest's private folders and a MsgBoxScript to catch
 * boxes. Failures of DeleteFile and CopyFile show up as a critical box rather than an exception,
 * while padNumericField and copyIntoPlace raise VB errors, which errorOf turns into their numbers.
 */
#include "core/files.h"
#include "coretest.h"
#include "platform/forms/msgbox.h"
#include "support/scratchmount.h"

namespace {

class Files : public CoreTest {};

QStringList entries(const QString &folder)
{
    // Hidden files are included and names are sorted, so a leftover hidden temporary would show up
    // and the list can be compared directly.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

} // namespace

TEST(FormatFunctions, PadZeros)
{
    struct Case { qint32 value; qint16 width; const char *expected; };
    // The minus sign counts toward the width, with zeros put before it ("00-5"). A width at or
    // below the digit count leaves the number as it is.
    const Case cases[] = {
        {5, 4, "0005"}, {12345, 4, "12345"}, {-5, 4, "00-5"}, {0, 1, "0"}, {7, 0, "7"},
        {1234, 4, "1234"}, {2147483647, 12, "002147483647"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(padZeros(c.value, c.width), QString::fromLatin1(c.expected)) << c.value << " " << c.width;
}

TEST(FormatFunctions, PadNumericField)
{
    struct Case { const char *text; qint16 width; bool ok; const char *after; int error = 0; };
    // Text that is not a number returns false and stays unchanged; an overflow raises instead and
    // also leaves the text alone.
    const Case cases[] = {
        {"7", 3, true, "007"},       {"12.9", 4, true, "0012"},  {"-3.5", 3, true, "0-4"},
        {" 42 ", 5, true, "00042"},  {"abc", 4, false, "abc"},   {"", 4, false, ""},
        {"123456", 4, true, "123456"}, {"1e3", 5, true, "01000"},
        {"99999999999", 4, false, "99999999999", vbErr::Overflow}, // raised, the text left alone
    };
    for (const Case &c : cases) {
        QString text = QString::fromLatin1(c.text);
        bool ok = false;
        // errorOf gives the VB error number raised inside the lambda, or 0 when none is raised.
        // After a raise, ok keeps its false.
        EXPECT_EQ(errorOf([&] { ok = padNumericField(text, c.width); }), c.error) << c.text;
        EXPECT_EQ(ok, c.ok) << c.text;
        EXPECT_EQ(text, QString::fromLatin1(c.after)) << c.text;
    }
}

TEST(FormatFunctions, ConvertTrimUnits)
{
    struct Case { const char *value; qint32 target, source; qint16 dpi; const char *expected; };
    // By the rows, unit 0 acts as inches, 1 as millimetres (25.4 gives 1.000) and 2 as dots at the
    // resolution given (400 at 200 gives 2.000; 8.5 gives 1700 with no decimals).
    const Case cases[] = {
        {"25.4", 0, 1, 200, "1.000"},
        {"1", 1, 0, 200, "25.400"},
        {"2.5", 0, 0, 200, "2.500"},          // equal units: reformatted only
        {"200000", 1, 0, 200, "2540000.000"}, // clamped at 100000 inches first
        {"400", 0, 2, 200, "2.000"},
        {"8.5", 2, 0, 200, "1700"},
        {"400", 0, 2, 0, ""},                 // resolution 0
        {"", 0, 1, 200, ""},
        {"   ", 0, 1, 200, ""},
        {"abc", 0, 1, 200, ""},
        {"1", 3, 0, 200, ""},                 // unknown target unit
    };
    for (const Case &c : cases) {
        const qint16 dpi = c.dpi;
        // The resolution is supplied through a callback. A zero resolution yields empty text
        // instead of dividing.
        EXPECT_EQ(convertTrimUnits(QString::fromLatin1(c.value), c.target, c.source, [dpi] { return dpi; }),
                  QString::fromLatin1(c.expected))
            << c.value << " " << c.source << "->" << c.target;
    }
}

TEST(FormatFunctions, SafeCInt)
{
    struct Case { const char *text; qint16 expected; };
    // Halves round to even (2.5 to 2, 3.5 to 4, -2.5 to -2). Text outside the 16-bit range or not
    // a number gives 0 rather than raising.
    const Case cases[] = {
        {"2.5", 2}, {"3.5", 4}, {"-2.5", -2}, {"", 0}, {"40000", 0}, {"32767", 32767}, {"x1", 0}, {" 12 ", 12},
    };
    for (const Case &c : cases)
        EXPECT_EQ(safeCInt(QString::fromLatin1(c.text)), c.expected) << c.text;
}

// The file goes, read-only or not, and a missing one is no error; only DeleteTempFile (a name in
// the temp folder) resets the old document length.
TEST_F(Files, DeleteRemovesTheFileAndIgnoresAMissingOne)
{
    // DeleteTempFile joins its name onto this path, so it must point at the fixture's temp folder.
    g_strTempPath = getTempPath();
    const struct {
        const char *what;
        bool temp, exists, readOnly;
    } rows[] = {
        {"a temp file", true, true, false},         {"a read-only temp file", true, true, true},
        {"a missing temp file", true, false, false}, {"a read-only file", false, true, true},
        {"a file", false, true, false},             {"a missing file", false, false, false},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        // The file name is the same in both places; only the folder decides which delete function
        // is used.
        const QString path = r.temp ? g_strTempPath + "temp2.tif" : dir.filePath("temp2.tif");
        if (r.exists)
            touch(path);
        if (r.readOnly)
            QFile::setPermissions(path, QFileDevice::ReadOwner);
        MsgBoxScript boxes;
        // Set to 5 before each call, so a reset to 0 can be told from no change.
        g_intOldDocLength = 5;
        if (r.temp)
            DeleteTempFile(QStringLiteral("temp2.tif"));
        else
            DeleteFile(path);
        EXPECT_FALSE(QFile::exists(path));
        EXPECT_EQ(g_intOldDocLength, r.temp ? 0 : 5);
        // No box appears even for a missing file or a read-only one.
        EXPECT_TRUE(boxes.calls().isEmpty()) << boxes.calls().value(0).prompt.toStdString();
    }
}

TEST_F(Files, CopyFileOverwritesKeepsAFileCopiedOntoItselfAndReportsAMissingSource)
{
    const QString a = dir.filePath("a.tif"), b = dir.filePath("b.tif");
    const struct {
        const char *what;
        QString from, to;
        QByteArray after; // what `to` holds
        const char *box = nullptr;
    } rows[] = {
        {"over another file", a, b, "new"},
        {"onto itself", a, a, "new"},
        {"onto itself by another spelling of its path", a, dir.filePath("./a.tif"), "new"},
        {"from a missing file", dir.filePath("none.tif"), b, "old-content", "Error in CopyFile at line 1\r\n53: "},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        // Both files are rewritten each row because earlier rows overwrite b.
        touch(a, "new");
        touch(b, "old-content");
        MsgBoxScript boxes;
        // CopyFile reports failure through a box and returns normally; a missing source leaves the
        // destination's old content.
        CopyFile(r.from, r.to);
        EXPECT_EQ(contents(r.to), r.after);
        ASSERT_EQ(boxes.calls().size(), r.box ? 1 : 0);
        if (r.box) {
            EXPECT_TRUE(boxes.calls()[0].prompt.startsWith(r.box)) << boxes.calls()[0].prompt.toStdString();
            EXPECT_EQ(boxes.calls()[0].icon(), int(vb::vbCritical));
        }
    }
}

TEST_F(Files, CopyFileThatCannotCompleteKeepsTheOldDestination)
{
    // A file system of 64 KiB that the copy of 200 KiB fills.
    const QString small = dir.filePath("small");
    ASSERT_TRUE(QDir().mkpath(small));
    // The mount is a file system of the given size; the callback fills in b.tif before the copy.
    // When the mount cannot be made, the test is skipped with the reason.
    ScratchMount mount(small, 64 * 1024, false, [](const QString &folder) {
        QFile f(folder + "/b.tif");
        if (f.open(QIODevice::WriteOnly))
            f.write("old-content");
    });
    if (!mount.ok())
        GTEST_SKIP() << mount.why().toStdString();
    const QString big = dir.filePath("big.tif");
    // 200 KiB cannot fit in 64 KiB, so the copy must fail partway.
    touch(big, QByteArray(200 * 1024, 'p'));

    MsgBoxScript boxes;
    CopyFile(big, small + "/b.tif");
    ASSERT_EQ(boxes.calls().size(), 1);
    EXPECT_TRUE(boxes.calls()[0].prompt.startsWith("Error in CopyFile at line 2\r\n61: "))
        << boxes.calls()[0].prompt.toStdString();
    // The old destination survives intact, so it was not truncated before the copy could finish.
    EXPECT_EQ(contents(small + "/b.tif"), QByteArray("old-content"));
    EXPECT_EQ(entries(small), QStringList{"b.tif"}); // no temporary left beside it
}

TEST_F(Files, CopyIntoPlaceCreatesOnlyAFreeName)
{
    const QString a = dir.filePath("a.tif"), b = dir.filePath("b.tif");
    touch(a, "new");
    touch(b, "taken");
    // CreateNew refuses an existing destination by returning false, not by raising, and leaves it
    // untouched.
    EXPECT_FALSE(copyIntoPlace(a, b, CopyMode::CreateNew));
    EXPECT_EQ(contents(b), QByteArray("taken"));
    EXPECT_TRUE(copyIntoPlace(a, dir.filePath("c.tif"), CopyMode::CreateNew));
    EXPECT_EQ(contents(dir.filePath("c.tif")), QByteArray("new"));
    // Exactly three files: the refused copy left no stray file.
    EXPECT_EQ(entries(dir.path()), (QStringList{"a.tif", "b.tif", "c.tif"}));
    // A folder that is not there is a path error, and leaves nothing.
    EXPECT_EQ(errorOf([&] { copyIntoPlace(a, dir.filePath("none/d.tif"), CopyMode::Replace); }), vbErr::PathNotFound);
}
