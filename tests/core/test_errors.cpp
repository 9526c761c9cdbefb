/*
 * Checks the error report text, the error box and the audit log. The ErrorReport fixture gives
 * every global the report dumps a known value and loads the expected dump from a data file in the
 * source tree. Its TearDown clears the scan-state hook that the first test installs. The tests
 * cover the report text for three scan-state cases, a box with no log when debug is off, a log
 * written beside the bin folder when debug is on, and how a Trap carries the line reached into the
 * report for both VB and foreign exceptions.
 */
#include <functional>

#include <QRegularExpression>

#include "core/errors.h"
#include "coretest.h"
#include "platform/forms/msgbox.h"

namespace {

class ErrorReport : public CoreTest {
protected:
    // Every dumped variable gets a value the expected text knows.
    void fillState()
    {
        g_APP_STATE = 1;
        g_dbMode = 5;
        g_BatchPageNumMode = 1;
        g_BatchOverwriteMode = 2;
        g_intBaseLineBrightness = 128;
        g_intBlankSensitivity = 3;
        g_IntDefaultRescanAction = 1;
        g_intOldDocLength = -7;
        g_ScanWidth = 8.5f;
        g_ScanLength = 14;
        // All nine flags are set true, so the expected file has "True" for each; the no-scanner
        // row must turn the connected flag's line back to "False".
        for (bool *b : {&g_blnTif, &g_BlnAbortBatch, &g_blnDefaultDuplex, &g_blnImprint, &g_blnDoByteAlign,
                        &g_blnPromptStore, &g_blnScannerConnected, &g_blnFirstHandFeed, &g_blnLoggedIn})
            *b = true;
        const std::pair<QString *, const char *> strings[] = {
            {&computername, "computername"}, {&g_USER_ID, "g_USER_ID"},
            {&g_BookCode, "g_BookCode"}, {&g_DocNum, "g_DocNum"}, {&g_Book, "g_Book"},
            {&g_Page, "g_Page"}, {&g_EndingPage, "g_EndingPage"}, {&g_Year, "g_Year"},
            {&g_Month, "g_Month"}, {&g_Day, "g_Day"}, {&g_CTLNum, "g_CTLNum"},
            {&g_Plan1, "g_Plan1"}, {&g_Plan2, "g_Plan2"}, {&g_Plan3, "g_Plan3"},
            {&g_RefNum, "g_RefNum"}, {&g_RefCode, "g_RefCode"}, {&g_CertNum, "g_CertNum"},
            {&g_NumPages, "g_NumPages"}, {&g_InstNum, "g_InstNum"}, {&g_DocType, "g_DocType"},
            {&g_ImID, "g_ImID"}, {&g_Filename, "g_Filename"}, {&g_BookPath, "g_BookPath"},
            {&g_BatchDocNum, "g_BatchDocNum"}, {&g_BatchUpageNum, "g_BatchUpageNum"},
            {&g_strBatchMessage, "g_strBatchMessage"}, {&g_sClearTifPath, "g_sClearTifPath"},
            {&g_strRescanAction, "g_strRescanAction"},
        };
        // Each string holds "v_" plus its own name, e.g. g_Book becomes "v_g_Book", so a line
        // swapped in the dump shows which variable landed where.
        for (const auto &[var, name] : strings)
            *var = "v_" + QString::fromLatin1(name);
    }

    static QString expectedDump()
    {
        // The file is read from the folder named by the environment variable and given CRLF line
        // ends to match the report. If it is missing, contents() yields "<missing>" and the
        // comparison fails rather than crashing.
        return QString::fromUtf8(contents(qEnvironmentVariable("QUORLA_SOURCE_DIR") + "/tests/core/data/expected_dump.txt"))
            .replace("\n", "\r\n");
    }

    void TearDown() override
    {
        // The hook set in a test captures locals of that test; clearing it here keeps a later
        // report from calling into a dead lambda.
        setScanStateSource({});
        CoreTest::TearDown();
    }
};

} // namespace

// Byte for byte: the head, the dumped variables, then with a scanner connected the scan state
// split into lines (not read without one; a failing read leaves the heading alone).
TEST_F(ErrorReport, TextMatchesByteForByteByScanState)
{
    fillState();
    // The 96 dashes that open the head are the same ones the log pattern in the debug test expects
    // right after "throwError::".
    const QString head = QString(96, '-') + "Error thrown at 12/8/2026 10:36:09 PM\r\n" + "13: Type mismatch\r\n"
                         + "do_view: Line 120\r\n" + "Global Variables: \r\n" + expectedDump();
    // 4 head lines, 90 dump lines and 3 blank lines before the scan state
    EXPECT_EQ(head.count("\r\n"), 4 + 90 + 3);
    const struct {
        const char *what;
        bool connected;
        std::function<QString()> source;
        const char *tail;
    } rows[] = {
        {"a scan state", true, [] { return QStringLiteral("Source=Flatbed,Res=200,Duplex=0"); },
         "Scan State:\r\nSource=Flatbed\r\nRes=200\r\nDuplex=0"},
        {"no scanner", false, [] { return QStringLiteral("a,b"); }, ""},
        {"a failing read", true, []() -> QString { throw VbError(5, "no session"); }, "Scan State:\r\n"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        // This overrides the true value fillState set, per row.
        g_blnScannerConnected = r.connected;
        int reads = 0;
        // The counter proves the source is read exactly once with a scanner connected and never
        // without one.
        setScanStateSource([&reads, &r] { ++reads; return r.source(); });
        QString want = head + r.tail;
        if (!r.connected)
            want.replace("g_blnScannerConnected: True", "g_blnScannerConnected: False");
        // The time text is passed in, so the report is fixed and can be compared byte for byte.
        EXPECT_EQ(errorReportText("do_view", 120, 13, "Type mismatch", "12/8/2026 10:36:09 PM"), want);
        EXPECT_EQ(reads, r.connected ? 1 : 0);
    }
}

TEST_F(ErrorReport, BoxWithoutDebugWritesNoLogAtAll)
{
    MsgBoxScript boxes;
    g_blnDebug = false;
    throwError("set_g_dbMode", 0, 91, "Object variable or With block variable not set");
    ASSERT_EQ(boxes.calls().size(), 1);
    const MsgBoxCall &c = boxes.calls()[0];
    // The prompt is "Error in <procedure> at line <n>", CRLF, then "<number>: <description>".
    EXPECT_EQ(c.prompt, "Error in set_g_dbMode at line 0\r\n91: Object variable or With block variable not set");
    EXPECT_EQ(c.title, "The Korvane Scan Tool");
    EXPECT_EQ(c.icon(), int(vb::vbCritical));
    EXPECT_EQ(c.buttonSet(), int(vb::vbOKOnly));
    EXPECT_FALSE(g_AuditLog);
    // Both possible log places are checked: beside bin and inside it.
    EXPECT_FALSE(QDir(dir.filePath("prog/Logs")).exists());
    EXPECT_FALSE(QDir(dir.filePath("prog/bin/Logs")).exists());
}

TEST_F(ErrorReport, DebugStartsTheLogBesideBinAndWritesTheReportAtLevelFour)
{
    MsgBoxScript boxes;
    g_blnDebug = true;
    // The log folder is prog/Logs, the sibling of the program folder prog/bin that the fixture
    // set.
    ASSERT_TRUE(startAuditLog());
    ASSERT_EQ(QDir(dir.filePath("prog/Logs")).entryList(QDir::Files).size(), 1);
    traceLine("Korvane Scan Tool::app_init::About to load all preferences from the registry.");
    throwError("endProgram", 4, 3704, "Operation is not allowed when the object is closed.");
    // onlyLogText also expects exactly one file, so the report went into the log that
    // startAuditLog opened.
    const QString text = onlyLogText();
    EXPECT_TRUE(text.contains("Korvane Scan Tool - Starting the Korvane Scan Tool"));
    EXPECT_TRUE(text.contains("About to load all preferences from the registry."));
    const QRegularExpression report("\\[4\\] Korvane Scan Tool::throwError::-{96}Error thrown at ");
    EXPECT_TRUE(report.match(text).hasMatch()) << text.toStdString();
    EXPECT_TRUE(text.contains("endProgram: Line 4"));
}

TEST_F(ErrorReport, TrapReportsTheLineReachedAndForeignExceptions)
{
    MsgBoxScript boxes;
    // at(n) records the latest line reached; reportCurrentError reads it together with the
    // exception in flight.
    Trap at;
    try {
        at(3);
        raiseVbError(vbErr::SubscriptOutOfRange);
    } catch (...) {
        reportCurrentError("DeleteTemp", at);
    }
    try {
        at(7);
        throw std::runtime_error("boom");
    } catch (...) {
        reportCurrentError("new_bkPg", at);
    }
    ASSERT_EQ(boxes.calls().size(), 2);
    // Only the prefix is checked, because the description text of error 9 is not pinned here.
    EXPECT_TRUE(boxes.calls()[0].prompt.startsWith("Error in DeleteTemp at line 3\r\n9: "));
    // A non-VB exception is reported as error 51 with its own message text.
    EXPECT_EQ(boxes.calls()[1].prompt, "Error in new_bkPg at line 7\r\n51: boom");
}
