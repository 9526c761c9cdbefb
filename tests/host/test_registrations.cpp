// Book-scan ranges and certificates: parameter lists per mode, refusals with and without a reset,
// and the labels that take the entry fields' places.
#include "hosttest.h"

#include <QLabel>
#include <QLineEdit>

#include <map>

#include "core/reset.h"
#include "core/state.h"
#include "host/im655r.h"
#include "host/rg632r.h"
#include "ui/frmMain.h"

namespace {

// Each test starts with two book ranges on the host, one with a blank book code and one with book
// code L. It also starts with an open connection, the entry fields shown and their labels hidden,
// and a Maine request for book 000100, pages 0010 to 0012. The tests that set nothing of their own
// (refusals, blank error text, blank book) run exactly that request.
class BookScanTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        // The doubled backslashes reach SQL as single ones. The expected file names B001000010.T
        // and N043210001.T each begin with the row's last column and go on with the start page.
        em->runScript("INSERT INTO book_ranges VALUES ('', '000100', '0001', '0300', 'BOOKS\\B100\\', 'B00100'),"
                      " ('L', '004321', '0001', '0050', 'BOOKS\\NY4321\\', 'N04321');\n");
        openConnection();
        showFields(fields, labels);
        g_dbMode = MODE_MEBS;
        assign({{&g_Book, "000100"}, {&g_Page, "0010"}, {&g_EndingPage, "0012"}});
    }
    // Fields and labels are parallel by index: the check loop pairs labels[i] with fields[i], so
    // an entry added to one list must be added to the other at the same place.
    const std::vector<QWidget *> fields{frmMain().txtBook_MEBS, frmMain().txtPage_MEBS, frmMain().txtEndingPage_MEBS,
                                        frmMain().txtBookCode_NYBS};
    const std::vector<QLabel *> labels{frmMain().lblBook_MEBS, frmMain().lblPage_MEBS, frmMain().lblEndingPage_MEBS,
                                       frmMain().lblBookCode_NYBS};
};

// Each book-scan mode: the parameters it sends (the New York form carries the book code seventh),
// what it keeps, and the labels that take the places of the fields the answer filled (the book
// code's only in the New York mode).
TEST_F(BookScanTest, EachModeSendsItsParametersAndShowsTheLabels)
{
    FrmMain &f = frmMain();
    // One row per mode. given is set before the call, sent is the whole parameter list expected at
    // the host, kept lists the globals checked afterwards, and unindexed goes into
    // g_blnScanUnIndexDocs.
    const struct {
        const char *what;
        qint16 mode;
        bool unindexed;
        const char *func;
        Globals given;
        std::vector<Param> sent;
        Globals kept;
        std::map<QWidget *, QString> shownLabels; // with their texts; the fields beside them hidden
    } rows[] = {
        {"Maine: fourteen parameters", MODE_MEBS, false, "A",
         {{&g_Book, "000100"}, {&g_Page, "0010"}, {&g_EndingPage, "0012"}},
         fromStation(set(bookRange(false), {{"@BK", "000100"}, {"@sPG", "0010"}, {"@ePG", "0012"}})),
         {{&g_NumPages, "0003"}, {&g_BookPath, QString("BOOKS\\B100\\").leftJustified(32)},
          {&g_Filename, "B001000010.T"}},
         {{f.lblBook_MEBS, "100"}, {f.lblPage_MEBS, "10"}, {f.lblEndingPage_MEBS, "12"}}},
        {"New York: the book code seventh", MODE_NYBS, true, "N",
         {{&g_BookCode, "L"}, {&g_Book, "004321"}, {&g_Page, "0001"}, {&g_EndingPage, "0002"}, {&g_NumPages, "0002"},
          {&g_BookPath, "BOOKS\\NY4321\\"}, {&g_Filename, "N043210001.T"}},
         fromStation(set(bookRange(true), {{"$FUNC", "N"}, {"$MbGp", "OI"}, {"@BKCD", "L"}, {"@BK", "004321"},
                                           {"@sPG", "0001"}, {"@ePG", "0002"}, {"@Nump", "0002"}, {"@tPg", "0002"},
                                           {"$Path", "BOOKS\\NY4321\\"}, {"$PcFn", "N043210001.T"}})),
         {{&g_BookCode, "L    "}},
         {{f.lblBook_MEBS, "4321"}, {f.lblPage_MEBS, "1"}, {f.lblEndingPage_MEBS, "2"}, {f.lblBookCode_NYBS, "L    "}}},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        // Every row restores the fields and clears the globals the call can fill. Without this,
        // the first row's labels and kept values would still be there when the second row is
        // checked, and the second row could pass without its own call filling them.
        showFields(fields, labels);
        // In the Maine row, g_NumPages 0003 is pages 10 through 12 counted inclusively (12 - 10 +
        // 1). The path is padded to 32, the width of $Path.
        for (QString *global : {&g_BookCode, &g_NumPages, &g_BookPath, &g_Filename})
            global->clear();
        g_dbMode = r.mode;
        g_blnScanUnIndexDocs = r.unindexed;
        assign(r.given);
        EXPECT_TRUE(RG632R(r.func, *conn, "QHOST"));
        expectCall("RG632R", r.sent);
        expectGlobals(r.kept);
        // A label named in shownLabels must be shown with its text while its field is hidden;
        // every other label stays hidden and empty with its field shown. The Maine labels read
        // 100, 10 and 12 with their leading zeros gone. Only the New York row shows
        // lblBookCode_NYBS, whose text L is padded to the width of @BKCD, 5.
        for (size_t i = 0; i < labels.size(); ++i) {
            SCOPED_TRACE(labels[i]->objectName().toStdString());
            const bool replaced = r.shownLabels.count(labels[i]) != 0;
            EXPECT_EQ(shown(labels[i]), replaced);
            EXPECT_EQ(shown(fields[i]), !replaced);
            EXPECT_EQ(labels[i]->text(), replaced ? r.shownLabels.at(labels[i]) : QString());
        }
    }
}

// Book 000999 is in no range, so every case is refused. Only the start request A with
// resetOnRefusal set adds a reset; N, P and the A sent as a page check add none. The host's text
// shows padded to 60, the width of $ErrMsg, followed by "|0|", and g_Book is left as it was.
TEST_F(BookScanTest, RefusalsResetOnlyAStartRequestAndNeverThePageCheckRefresh)
{
    struct Case {
        const char *func;
        bool resetOnRefusal;
        int resets;
    } cases[] = {{"A", true, 1}, {"N", true, 0}, {"P", true, 0}, {"A", false, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.func) + (c.resetOnRefusal ? "" : " page check"));
        // The boxes are cleared per case so shownBoxes holds only this case's refusal.
        boxes->clear();
        g_Book = "000999";
        // The resets are counted as a difference because earlier cases and the fixture may already
        // have added some.
        const int resets = resetCount();
        EXPECT_FALSE(RG632R(c.func, *conn, "", c.resetOnRefusal));
        EXPECT_EQ(resetCount() - resets, c.resets);
        EXPECT_EQ(shownBoxes(), QStringList{QString("Book 000999 is not on file for book scanning.").leftJustified(60) + "|0|"});
        EXPECT_EQ(g_Book, "000999");
    }
}

// A $ErrMsg of three blanks arrives as an empty string, so the call counts as accepted and no box
// is shown.
TEST_F(BookScanTest, BlankOnlyErrorTextComesBackEmptyAndPasses)
{
    // the provider hands back a blank-only text as ""
    scriptAnswer("RG632R", {{"$ErrMsg", "   "}, {"@BK", "000100"}, {"@sPG", "0001"}, {"@ePG", "0002"}});
    EXPECT_TRUE(RG632R("N", *conn, ""));
    EXPECT_TRUE(boxes->calls().isEmpty());
}

// The answer has a blank @BK. g_NumPages is still stored as 0002, but the call then fails with the
// generic line-error box and no reset. The book field stays open and the page label stays hidden
// and empty.
TEST_F(BookScanTest, BlankReturnedBookStoresTheIndexThenFailsWithTheFieldsStillOpen)
{
    scriptAnswer("RG632R", {{"@BK", ""}, {"@sPG", "0001"}, {"@ePG", "0002"}, {"@tPg", "0002"}});
    const int resets = resetCount();
    EXPECT_FALSE(RG632R("A", *conn, ""));
    EXPECT_EQ(resetCount(), resets);
    EXPECT_EQ(g_NumPages, "0002");
    oneBox("Error in RG632R at line ");
    FrmMain &m = frmMain();
    EXPECT_TRUE(shown(m.txtBook_MEBS));
    EXPECT_FALSE(shown(m.lblPage_MEBS));
    EXPECT_TRUE(m.lblPage_MEBS->text().isEmpty());
}

// No setup beyond HostTest: each certificate call opens its own connection, which the test counts
// through opens.
class CertificateTest : public HostTest {};

// Each certificate call opens its own connection and sends its keys and file; a lookup keeps the
// answer (a page count that is not a number becomes 0) and shows it in the labels; a refusal is
// the host's text and a store keeps nothing: both leave the globals and the fields as they were.
TEST_F(CertificateTest, EachCallSendsItsKeysAndOnlyALookupKeepsTheAnswer)
{
    // The second certificate has a blank image id and a page count of four blanks; the lookup
    // turns that page count into 0.
    em->runScript("INSERT INTO certificates VALUES ('0004567', 'C-100', 'IM0000000042', '0002'),"
                  " ('0004568', 'C-101', '', '    ');\n");
    g_dbMode = MODE_MACC;
    // The store row sends WS01.T, so the file must exist on the share with exactly 100 bytes. That
    // size goes out as 000000100, zero-padded to DoSz's width of 9.
    const QString local = dir.filePath("share/QHOST/KvTemp/Scans");
    QDir().mkpath(local);
    QFile file(local + "/WS01.T");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(100, 'x'));
    file.close();
    FrmMain &f = frmMain();
    const struct {
        const char *what, *func, *doc, *cert, *file, *size, *pages;
        bool returns;
        QString box;                             // "prompt|buttons|title", empty for none
        QString imid, numPages;                  // the globals after
        std::optional<std::pair<QString, QString>> labels; // certificate and document shown
    } rows[] = {
        {"next", "N", "0004567", "C-100", "", "", "", true, "", "IM0000000042", "0002", {{"C-100", "4567"}}},
        {"blank page count", "A", "0004568", "C-101", "", "", "", true, "", "", "0", {{"C-101", "4568"}}},
        {"not on file", "A", "0004567", "C-999", "", "", "", false,
         QString("Certificate of document 0004567 is not on file.").leftJustified(60) + "|0|", "before", "0009",
         std::nullopt},
        {"store", "S", "0004567", "C-100", "WS01.T", "000000100", "0002", true, "", "before", "0009", std::nullopt},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        // Each row first restores the fields and clears the boxes and opens. This way the box, the
        // single open and the visibility checked belong to this row's call only.
        showFields({f.txtCertNum_MACC, f.txtDocNum_MACC}, {f.lblCertNum_MACC, f.lblDocNum_MACC});
        boxes->clear();
        opens.clear();
        // The globals are seeded with "before" and 0009, so the rows that keep nothing can be told
        // apart from rows that write blanks.
        assign({{&g_DocNum, r.doc}, {&g_CertNum, r.cert}, {&g_ImID, "before"}, {&g_ImLoc, "before"},
                {&g_NumPages, "0009"}});
        EXPECT_EQ(IM655R(r.func, r.file, r.size, r.pages), r.returns);
        ASSERT_EQ(opens.size(), 1u);
        EXPECT_EQ(opens[0].connectionString, "provider=IBMDA400;data source=QHOST;");
        expectCall("IM655R", fromStation(set(certificate(), {{"func", r.func}, {"doc#", r.doc}, {"cert#", r.cert},
                                                             {"pcfn", r.file}, {"DoSz", r.size}, {"Nump", r.pages}})));
        EXPECT_EQ(shownBoxes(), r.box.isEmpty() ? QStringList() : QStringList{r.box});
        // A lookup writes the same image id into both g_ImID and g_ImLoc. The refusal and store
        // rows leave both as "before".
        expectGlobals({{&g_ImID, r.imid}, {&g_ImLoc, r.imid}, {&g_NumPages, r.numPages}, {&g_DocNum, r.doc}});
        // Only the rows that show labels pad the certificate number to 25, the width of cert#.
        EXPECT_EQ(g_CertNum, r.labels ? QString(r.cert).leftJustified(25) : QString(r.cert)); // kept at its width
        // A row with labels shows both labels and hides both text fields; a row without labels
        // leaves the reverse. The document label drops the leading zeros, so 0004567 shows as
        // 4567.
        for (QWidget *w :
             std::initializer_list<QWidget *>{f.lblCertNum_MACC, f.lblDocNum_MACC, f.txtCertNum_MACC, f.txtDocNum_MACC})
            EXPECT_EQ(shown(w), w->objectName().startsWith("lbl") == r.labels.has_value())
                << w->objectName().toStdString();
        EXPECT_EQ(f.lblCertNum_MACC->text(), r.labels ? r.labels->first : QString());
        EXPECT_EQ(f.lblDocNum_MACC->text(), r.labels ? r.labels->second : QString());
    }
}

} // namespace
