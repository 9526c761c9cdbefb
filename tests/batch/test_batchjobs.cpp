// Batch scan, batch rotate, batch byte alignment and the book page-count check.
#include <QFile>
#include <QFileInfo>
#include <QProgressBar>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <optional>

#include "batch/batchscan.h"
#include "batch/bookcheck.h"
#include "batch/frmBatch.h"
#include "batch/frmBatchByteAlign.h"
#include "batch/frmBatchProgress.h"
#include "batch/frmBatchRotate.h"
#include "batch/frmBatchRotateProgress.h"
#include "batch_env.h"
#include "capture/frmHandFeed.h"
#include "capture/frmStore.h"
#include "capture/store.h"
#include "capture/storework.h"
#include "core/recovery.h"
#include "hostsim/emulator.h"
#include "platform/forms/forms.h"
#include "platform/imaging/qelezimage.h"
#include "platform/vb/vb.h"
#include "support/scanpages.h"
#include "test_batchjobs_fixture.h"

namespace {

const char *const kBook1010 =
    "INSERT INTO documents(db, book, page, year, month, day, ctl, inst, key_code, doc_id, doc_type) VALUES"
    "  ('LR', '001010', '0001', '2019', '04', '01', '00101', '100001', 'K', 'LR201900101', 'DEED'),"
    "  ('LR', '001010', '0002', '2019', '04', '01', '00102', '100002', 'K', 'LR201900102', 'DEED'),"
    "  ('LR', '001010', '0003', '2019', '04', '01', '00103', '100003', 'K', 'LR201900103', 'MTG'),"
    "  ('LR', '001011', '0001', '2019', '04', '02', '00104', '100004', 'K', 'LR201900104', 'DEED');\n";

// A one-page TIFF of the page at path.
void saveTiff(const QString &path, const QImage &page)
{
    QDir().mkpath(QFileInfo(path).path());
    QelEzImage maker;
    maker.appendPage(page);
    maker.setSaveFileName(path);
    maker.save();
    maker.clearImage();
}

QString storedLog()
{
    return GetSetting(APP_TITLE, "Strings", "strOutputText");
}

// A progress window that is there and ended: its status (ending in a blank: its start), Close on,
// Abort off.
template <class P>
bool ended(P *p, const QString &status)
{
    if (!p)
        return false;
    const QString shown = p->lblStatus->text();
    EXPECT_TRUE(status.endsWith(u' ') ? shown.startsWith(status) : shown == status) << shown.toStdString();
    EXPECT_TRUE(p->btnClose->isEnabled());
    EXPECT_FALSE(p->btnAbort->isEnabled());
    return true;
}

} // namespace

// --- book page-count check ----------------------------------------------------------------

class BookCheck : public BatchJobsTest {
protected:
    void SetUp() override
    {
        BatchJobsTest::SetUp();
        g_dbMode = MODE_MARGBS;
        em->runScript(QStringLiteral(
            "INSERT INTO book_ranges(book_code, book, first_page, last_page, path, prefix) VALUES"
            "  ('', '000900', '0001', '0011', 'BOOKS\\B000900\\', 'B00900');\n"));
        g_Book = "000900";
        g_Page = "0001";
    }
};

// The scanned count against the expected one: equal passes; too few is told; too many asks, and a
// Retry refreshes the count from the host (whose range may have grown or who may refuse) and checks
// again; a count that is no number is a run-time error that does not stop the store. Only a Retry
// contacts the host, and only a refresh the host gave says so.
TEST_F(BookCheck, ComparesScannedWithExpectedPagesAndRetryRefreshesFromTheHost)
{
    const QString less = QStringLiteral(
        "The number of pages actually scanned is less than the number of pages expected for the book.  "
        "Pages may have stuck together in the book.  Fan the book and try again.  You may want to try "
        "scanning a portion of the book.");
    const QString more = QStringLiteral(
        "The number of pages actually scanned is more than the number of pages expected for the book.  "
        "Check the book for \u201Ca\u201D and \u201Cb\u201D pages and enter them in the override "
        "maintenance and scan the book again.");
    const QString refreshed = "Document Data Refreshed!";
    const QStringList host{"RG632R"};
    struct Case {
        const char *name;
        const char *expected;
        int scanned;
        const char *lastPage; // of the host's range
        bool refused;         // the host refuses the refresh
        QList<int> answers;
        qint16 result;
        QStringList boxes; // the count's own exactly; "Error in ...": its start
        const char *expectedAfter;
        QStringList programs;
        QString status; // the main window's, set to "before"
    } cases[] = {
        {"equal", "0012", 12, "0011", false, {}, 1, {}, "0012", {}, "before"},
        {"less", "10", 9, "0011", false, {}, 2, {less}, "10", {}, "before"},
        {"more, cancelled", "10", 11, "0011", false, {vb::vbCancel}, 2, {more}, "10", {}, "before"},
        {"no number", "abc", 0, "0011", false, {}, 0, {"Error in bookScanPageCheck"}, "abc", {}, "before"},
        {"retry, the host now holds 11", "0010", 11, "0011", false, {vb::vbRetry}, 1, {more}, "0011", host, refreshed},
        {"retry, the host now holds 12", "10", 11, "0012", false, {vb::vbRetry}, 2, {more, less}, "0012", host,
         refreshed},
        {"retry refused", "0010", 11, "0011", true, {vb::vbRetry, vb::vbOK, vb::vbCancel}, 2,
         {more, "BOOK 001010 IS CLOSED", more}, "0010", host, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        main->ezTreeView->clearImage();
        for (int i = 0; i < c.scanned; ++i)
            main->ezTreeView->appendPage(QImage(16, 16, QImage::Format_Mono));
        em->runScript(QStringLiteral("UPDATE book_ranges SET last_page = '%1';\n").arg(QLatin1String(c.lastPage)));
        if (c.refused)
            addFault(*em, hostsim::FaultKind::ScriptedAnswer, "RG632R", 0, {{"$ErrMsg", "BOOK 001010 IS CLOSED"}});
        g_Book = "000900";
        g_Page = "0001";
        g_EndingPage.clear();
        g_NumPages = QString::fromLatin1(c.expected);
        main->lblStatus->setText("before");
        boxes->clear();
        em->clearCallLog();
        for (int answer : c.answers)
            boxes->answer(answer);
        EXPECT_EQ(bookScanPageCheck(), c.result);
        em->clearFaults();
        ASSERT_EQ(boxes->calls().size(), c.boxes.size()) << prompts().join("|").toStdString();
        for (qsizetype i = 0; i < c.boxes.size(); ++i) {
            const MsgBoxCall &box = boxes->calls()[i];
            if (c.boxes[i] == less || c.boxes[i] == more) {
                EXPECT_EQ(box.prompt, c.boxes[i]);
                EXPECT_EQ(box.buttonSet(), c.boxes[i] == less ? vb::vbOKOnly : vb::vbRetryCancel);
                EXPECT_EQ(box.title, "There's a problem");
            } else if (c.boxes[i].startsWith("Error in ")) {
                EXPECT_TRUE(box.prompt.startsWith(c.boxes[i])) << box.prompt.toStdString();
            } else {
                EXPECT_EQ(box.prompt.trimmed(), c.boxes[i]);
            }
        }
        EXPECT_EQ(g_NumPages.toStdString(), c.expectedAfter);
        EXPECT_EQ(programs(), c.programs);
        EXPECT_EQ(main->lblStatus->text().toStdString(), c.status.toStdString());
    }
}

// --- batch scan -----------------------------------------------------------------------------

class BatchScan : public BatchJobsTest {
protected:
    FrmBatch &dialog() { return frmBatch(); }
    // Presses Start; the progress window's activation runs the batch.
    void start() { dialog().btnStart_Click(); }
};

// The start of a batch scan or rotate. Fields a mode needs are checked first: one box, no progress
// window, no host call, the stored log kept, and the dialog's flag cleared when it goes. An accepted
// start pads the keys and looks up the first document, which an empty office does not have.
TEST_F(BatchScan, StartingFieldsAreCheckedPerMode)
{
    const QString bookPage = "Starting book and page are required and must consist only of digits.";
    const QString documents = "Number of documents is required and must consist only of digits.";
    const QString notYet = "Function not yet available.";
    using Fields = QList<std::pair<const char *, const char *>>;
    const Fields start1010{{"txtBook_MARG", "1010"}, {"txtPage_MARG", "1"}};
    struct Case {
        bool rotate;
        qint16 mode;
        Fields fields;
        QString message; // accepted: the last box
        QString title;
        const char *documents = "3";
        const char *keys = nullptr; // accepted: book, page and number of documents as taken
    } cases[] = {
        {false, MODE_MARG, {{"txtBook_MARG", "12a"}, {"txtPage_MARG", "1"}}, bookPage, {}},
        {false, MODE_MERG_UPD, {{"txtBook_MARG", "12"}, {"txtPage_MARG", ""}}, bookPage, {}},
        {false, MODE_MALC, {{"txtDocNum_MALC", "x1"}}, "Document Number must consist only of digits.", "Error"},
        {false, MODE_MALCP, {{"txtPlan1_MALCP", ""}}, "Plan/Case # must consist only of digits.", "Error"},
        {false, MODE_NYRG, {{"txtBookCd_NY", ""}, {"txtBook_NY", "1"}, {"txtPage_NY", "1"}},
         "Book Code is required. Starting book and page are required and must consist only of digits.", {}},
        {false, MODE_FHS, {{"txtRefCode_FHS", "WI"}, {"txtRefNum_FHS", ""}},
         "Reference Code and Reference Number are required.", {}},
        {false, MODE_MEBS, {}, notYet, {}},
        {false, MODE_MACC, {}, notYet, {}},
        {false, MODE_MARG, start1010, documents, {}, ""},
        {false, MODE_MARG, start1010, documents, {}, "abc"},
        {false, MODE_MARG, start1010, "Document not found.", {}, "007", "001010 0001 7"},
        {true, MODE_MALCP, {}, notYet, {}, "2"},
        {true, MODE_MARG, {{"txtBook_MARG", "12"}, {"txtPage_MARG", "3"}}, "Document not found.", {}, "2", "000012 0003"},
    };
    SaveSetting(APP_TITLE, "Strings", "strOutputText", "old log");
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << (c.rotate ? "rotate" : "scan") << " mode " << c.mode << " documents "
                                        << c.documents);
        g_dbMode = c.mode;
        boxes->clear();
        em->clearCallLog();
        Form &dlg = c.rotate ? static_cast<Form &>(frmBatchRotate()) : frmBatch();
        const bool &flag = c.rotate ? g_blnIsBatchRotate : g_blnIsBatch;
        EXPECT_TRUE(flag);
        for (const auto &[name, text] : c.fields)
            dlg.control(QLatin1String(name))->setProperty("text", QLatin1String(text));
        dlg.control("txtBatchDocNum")->setProperty("text", QLatin1String(c.documents));
        c.rotate ? frmBatchRotate().btnStart_Click() : frmBatch().btnStart_Click();
        EXPECT_FALSE(isLoaded(c.rotate ? "frmBatchRotateProgress" : "frmBatchProgress"));
        if (c.keys) {
            EXPECT_EQ(prompts().value(prompts().size() - 1), c.message) << prompts().join("|").toStdString();
            EXPECT_EQ(QString(g_Book + " " + g_Page + (c.rotate ? "" : " " + g_BatchDocNum)).toStdString(), c.keys);
        } else {
            ASSERT_EQ(boxes->calls().size(), 1);
            EXPECT_EQ(boxes->calls()[0].prompt, c.message);
            EXPECT_EQ(boxes->calls()[0].title, c.title);
            EXPECT_TRUE(programs().isEmpty());
            EXPECT_EQ(storedLog(), "old log");
        }
        dlg.Unload();
        EXPECT_FALSE(flag);
    }
}

TEST_F(BatchScan, DialogFlagsFiltersAndPageCountTyping)
{
    g_blnProcessBatch = true;
    FrmBatch &f = dialog();
    EXPECT_TRUE(g_blnIsBatch);
    EXPECT_TRUE(f.chkFilters->isChecked());
    f.optBatchPageNumMode[0]->setChecked(true);
    f.txtBatchUPageNum->setText("4");
    EXPECT_EQ(f.pageNumModeIndex(), 1);
    f.chkFilters->setChecked(false);
    f.txtBatchDocNum->setText("x");
    f.btnStart_Click();
    EXPECT_FALSE(g_blnProcessBatch);
    f.btnCancel_Click();
    EXPECT_FALSE(g_blnIsBatch);
}

TEST_F(BatchScan, LoadPrefillsFromTheCurrentDocument)
{
    g_dbMode = MODE_NYRG;
    g_BookCode = "L";
    g_Book = "003000";
    g_Page = "0013";
    FrmBatch &f = dialog();
    EXPECT_FALSE(f.fraInput_NY->isHidden());
    EXPECT_TRUE(f.fraInput_MARG->isHidden());
    EXPECT_EQ(f.txtBookCd_NY->text(), "L");
    EXPECT_EQ(f.txtBook_NY->text(), "3000");
    EXPECT_EQ(f.txtPage_NY->text(), "13");
}

TEST_F(BatchScan, LogIsStoredAndLongLogsScroll)
{
    FrmBatch &f = dialog();
    setBatchOutput("short");
    EXPECT_EQ(storedLog(), "short");
    EXPECT_FALSE(f.scrBatchOutput->isEnabled());

    QString text;
    for (int i = 0; i < 400; ++i)
        text += QStringLiteral("Document 1010-%1 scanned").arg(i) + vbCrLf;
    setBatchOutput(text);
    EXPECT_EQ(storedLog(), text);
    ASSERT_TRUE(f.scrBatchOutput->isEnabled());
    EXPECT_EQ(f.lblBatchOutput->y(), 0);
    EXPECT_GT(f.scrBatchOutput->maximum(), 32767 / 20); // beyond the 16-bit twips range
    f.scrBatchOutput->setValue(f.scrBatchOutput->maximum());
    // The end of the log reaches the bottom of its frame.
    EXPECT_NEAR(f.lblBatchOutput->y() + f.lblBatchOutput->height(), f.fraBatchOutput->height(), 2);
}

TEST_F(BatchScan, DocumentKeysPerMode)
{
    g_Book = "001234";
    g_Page = "0056";
    g_DocNum = "0100001";
    g_Plan1 = "000101";
    g_Plan2 = "A";
    g_Plan3 = "01";
    g_BookCode = "L";
    g_RefCode = "WI";
    g_RefNum = "0005000000";
    const QList<QPair<qint16, QString>> keys{
        {MODE_MARG, "1234-56"}, {MODE_MERG_UPD, "1234-56"}, {MODE_MALC, "100001"},
        {MODE_MALCP, "101A01"}, {MODE_NYCR, "L-1234-56"},   {MODE_FHS, "WI-0005000000"}};
    for (const auto &k : keys) {
        g_dbMode = k.first;
        EXPECT_EQ(batchDocumentKey(), k.second) << k.first;
    }
}

class BatchScanPages : public BatchJobsTest {};

TEST_F(BatchScanPages, ScansTheCountWithAByteAlignedWidthAndRestoresTheSource)
{
    fake->setPaperSource(0);
    fake->setRegionWidth(2551 * 200 / 300); // some width that is not a multiple of 8
    const int asked = fake->regionWidth();
    ASSERT_NE(asked % 8, 0);
    fake->loadFeeder(5);
    frmBatchProgress();
    EXPECT_TRUE(scan_batch_document(3));
    EXPECT_EQ(main->ezTreeView->pageCount(), 3);
    EXPECT_EQ(fake->feederCount(), 2);
    ASSERT_EQ(fake->jobs().size(), 3);
    EXPECT_EQ(fake->jobs()[0].settings.paperSource, 3);
    EXPECT_EQ(fake->regionWidth(), asked - asked % 8);
    EXPECT_EQ(main->ezTreeView->imageWidth() % 8, 0);
    EXPECT_EQ(fake->paperSource(), 0);
    EXPECT_TRUE(ezScanner(*main->ezTreeView).documentDone());
    EXPECT_EQ(main->ezPageView->page(), 3);
}

// A document whose pages do not all come in: the feeder runs dry, the scanner fails, or the
// batch was aborted before its pages. Each says so, in a box or the log, and the paper source
// comes back.
TEST_F(BatchScanPages, ADocumentThatDoesNotScanSaysWhyAndRestoresTheSource)
{
    const QString started = "Batch Scan Started at x" + vbCrLf;
    struct Case {
        const char *name;
        int sheets;
        const char *failure; // the scanner's, at the first sheet
        bool abort;
        QString prompt; // the Batch Scan Error box, whose text the message ends with
        QString message;
    } cases[] = {
        {"empty feeder", 1, nullptr, false, "Error: The number of pages scanned in this batch does not does not match",
         QString()},
        {"aborted before the pages", 2, nullptr, true, QString(), QString()},
        {"paper jam", 3, "Paper jam", false, scanFailedText("Paper jam"), "Paper jam" + vbCrLf},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        boxes->clear();
        fake->setPaperSource(0);
        fake->loadFeeder(c.sheets);
        if (c.failure)
            fake->failNextScan(0, 4426, QString::fromLatin1(c.failure));
        FrmBatchProgress &p = frmBatchProgress();
        const qsizetype jobs = fake->jobs().size();
        g_strBatchMessage = started;
        g_BlnAbortBatch = c.abort;
        EXPECT_FALSE(scan_batch_document(2));
        EXPECT_EQ(fake->paperSource(), 0);
        if (c.abort) {
            EXPECT_TRUE(boxes->calls().isEmpty());
            EXPECT_EQ(fake->jobs().size(), jobs);
            EXPECT_TRUE(ended(&p, "Batch scan aborted!"));
            const QStringList lines = storedLog().split(vbCrLf);
            ASSERT_GE(lines.size(), 3);
            EXPECT_EQ(lines[0], "Errors on last batch!");
            EXPECT_EQ(lines[1], "Batch Scan Started at x");
            EXPECT_TRUE(lines[2].startsWith("Batch Scan aborted by user at "));
        } else {
            ASSERT_EQ(boxes->calls().size(), 1);
            EXPECT_EQ(boxes->calls()[0].title, "Batch Scan Error");
            EXPECT_EQ(boxes->calls()[0].icon(), vb::vbCritical);
            EXPECT_TRUE(boxes->calls()[0].prompt.startsWith(c.prompt)) << boxes->calls()[0].prompt.toStdString();
            // The feeder's error is logged as told; the scanner's by its own text.
            const QString logged = c.message.isEmpty() ? boxes->calls()[0].prompt + vbCrLf : c.message;
            EXPECT_EQ(g_strBatchMessage, started + logged);
        }
        g_BlnAbortBatch = false;
        p.Unload();
    }
}

// --- batch byte alignment -------------------------------------------------------------------

class BatchByteAlign : public BatchJobsTest {
protected:
    void SetUp() override
    {
        BatchJobsTest::SetUp();
        forms->onShow("frmBarcodeLog", [this](Form &) { logShown++; });
    }
    int logShown = 0;
};

TEST_F(BatchByteAlign, RefusedModesAndInvalidRanges)
{
    struct Case {
        qint16 mode;
        const char *a, *b, *c, *d;
        QString message; // a run-time error's: its start
        const char *log = nullptr; // the start of the log that is shown; none: no log
    } cases[] = {
        {MODE_MALC, "1", "1", "1", "1",
         QStringLiteral("Batch Byte-Align is not available for this database.  Contact Korvane for "
                        "information on having this feature added.")},
        {MODE_MARG, "1x", "1", "2", "1",
         "Starting and Ending Books and Pages are required and must consist only of digits"},
        {MODE_NYRG, "01/05/2004", "", "01/06/2004", "20",
         "Starting and Ending control numbers and dates are required and must be valid."},
        {MODE_NYMD, "13/45/2004", "10", "01/06/2004", "20",
         "Starting and Ending control numbers and dates are required and must be valid."},
        // an ending field that is no number passes the check and is a run-time error, logged and shown
        {MODE_MARG, "1010", "1", "x", "3", "Error in do_BatchByteAlign", "Error: 13 "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " " + c.a);
        g_dbMode = c.mode;
        boxes->clear();
        logShown = 0;
        g_strByteAlignLog.clear();
        EXPECT_FALSE(do_BatchByteAlign(c.a, c.b, c.c, c.d, 0));
        ASSERT_EQ(prompts().size(), 1) << prompts().join("|").toStdString();
        EXPECT_TRUE(c.log ? prompts()[0].startsWith(c.message) : prompts()[0] == c.message)
            << prompts()[0].toStdString();
        EXPECT_FALSE(g_blnIsBatch);
        EXPECT_EQ(logShown, c.log ? 1 : 0);
        if (c.log) {
            EXPECT_TRUE(g_strByteAlignLog.startsWith(QLatin1String(c.log))) << g_strByteAlignLog.toStdString();
        }
    }
}

TEST_F(BatchByteAlign, LabelsFollowTheMode)
{
    g_dbMode = MODE_NYCR;
    FrmBatchByteAlign &f = frmBatchByteAlign();
    EXPECT_EQ(f.Label1->text(), "Start Date - Ctl Num:");
    EXPECT_EQ(f.Label2->text(), "End Date - Ctl Num:");
    f.Unload();
    g_dbMode = MODE_MALC;
    FrmBatchByteAlign &g = frmBatchByteAlign();
    EXPECT_EQ(g.Label1->text(), "Starting Book-Page:");
}

// --- batch scan runs over the emulator's documents -----------------------------------------

class BatchScanRun : public BatchScan {
protected:
    void SetUp() override
    {
        BatchScan::SetUp();
        em->runScript(QString::fromLatin1(kBook1010));
        g_dbMode = MODE_MARG;
        fake->setPaperSource(0);
    }
    // Starting at book 1010 and the page: number of documents, pages for every document (empty:
    // from the host) and the overwrite option.
    void configure(const QString &page, const QString &count, const QString &pages, int overwrite)
    {
        FrmBatch &f = dialog();
        f.txtBook_MARG->setText("1010");
        f.txtPage_MARG->setText(page);
        f.txtBatchDocNum->setText(count);
        if (pages.isEmpty()) {
            f.optBatchPageNumMode[0]->setChecked(true);
        } else {
            f.txtBatchUPageNum->setText(pages);
        }
        f.optBatchOverwriteMode[overwrite]->setChecked(true);
    }
    QStringList logLines() const { return storedLog().split(vbCrLf); }
    // With boxes and host calls forgotten, the sheets loaded into the feeder, a run configured as
    // above and started; the stored log's lines.
    QStringList run(int sheets, const QString &page, const QString &count, const QString &pages, int overwrite)
    {
        boxes->clear();
        em->clearCallLog();
        if (sheets > 0)
            fake->loadFeeder(sheets);
        configure(page, count, pages, overwrite);
        start();
        return logLines();
    }
    FrmBatchProgress *progress() const { return loaded<FrmBatchProgress>("frmBatchProgress"); }
    // The progress window closed, if there, and the dialog unloaded.
    void closeRun()
    {
        if (progress())
            progress()->btnClose_Click();
        dialog().Unload();
    }
};

TEST_F(BatchScanRun, ScansAndStoresEachDocumentInTheHostsOrder)
{
    const QStringList lines = run(6, "1", "3", "2", BATCH_OVERWRITE);
    ASSERT_GE(lines.size(), 12) << prompts().join("|").toStdString() << programs().join(",").toStdString();
    EXPECT_EQ(lines[0], "Last batch scan: ");
    EXPECT_TRUE(lines[1].startsWith("1010-1 to 1010-3 completed at ")) << lines[1].toStdString();
    EXPECT_EQ(lines[2], QString());
    EXPECT_EQ(lines[3], "Details:");
    EXPECT_TRUE(lines[4].startsWith("Batch Scan Started at "));
    EXPECT_EQ(lines.mid(5, 6),
              (QStringList{"Document 1010-1 scanned", "Document 1010-1 stored: 0 page(s)",
                           "Document 1010-2 scanned", "Document 1010-2 stored: 0 page(s)",
                           "Document 1010-3 scanned", "Document 1010-3 stored: 0 page(s)"}));
    EXPECT_TRUE(lines[11].startsWith("Batch Scan Completed at "));
    EXPECT_EQ(fake->feederCount(), 0);
    ASSERT_TRUE(ended(progress(), "Batch scan complete!"));
    EXPECT_EQ(progress()->ProgressBar1->value(), 3);
    // The dialog now starts where the run ended.
    EXPECT_EQ(dialog().txtBook_MARG->text(), "1011");
    EXPECT_EQ(dialog().txtPage_MARG->text(), "1");
}

// A run that scans nothing ends at once, its window left to close: no documents asked (the start
// is still looked up), the host's page count zero, or a page count that is no number (a run-time
// error in a box, before the host is asked anything). The window and the log say how it ended.
TEST_F(BatchScanRun, ARunThatScansNothingSaysHowItEnded)
{
    const struct {
        const char *page, *count, *pages; // pages per document; "": the host's count
        bool failed;
        const char *status; // the window's status; ending in a blank, its start
        int line;           // the log's line that says so
        const char *logged; // its start
        const char *box;    // the one box's start; nullptr: none
    } rows[] = {
        {"2", "0", "1", false, "Batch scan complete!", 1, "1010-2 to  completed at ", nullptr},
        {"1", "2", "", true, "Document 1010-1: Page number could not be retrieved from Database.  Batch scan failed!", 2,
         "Document 1010-1: Page number could not be retrieved from Database.  Batch scan failed at ", nullptr},
        {"1", "2", "abc", true, "Batch scan failed! ", 1, "Batch scan failed! ", "Error in do_BatchScan at line "},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.status);
        const QStringList lines =
            run(0, QLatin1String(r.page), QLatin1String(r.count), QLatin1String(r.pages), BATCH_OVERWRITE);
        EXPECT_TRUE(fake->jobs().isEmpty());
        ASSERT_TRUE(ended(progress(), QLatin1String(r.status)));
        ASSERT_GT(lines.size(), r.line) << storedLog().toStdString();
        EXPECT_EQ(lines[0], r.failed ? "Errors on last batch!" : "Last batch scan: ");
        EXPECT_TRUE(lines[r.line].startsWith(QLatin1String(r.logged))) << storedLog().toStdString();
        EXPECT_EQ(prompts().size(), r.box ? 1 : 0) << prompts().join("|").toStdString();
        if (r.box) {
            EXPECT_TRUE(prompts().value(0).startsWith(QLatin1String(r.box)));
            EXPECT_TRUE(programs().isEmpty());
        }
        closeRun();
    }
}

TEST_F(BatchScanRun, ScanningErrorClosesTheProgressWindow)
{
    // Two pages asked per document; the feeder runs dry in the first or the second document. Only
    // a run that stored a document speaks of documents stored wrongly.
    const struct {
        int sheets;
        int storedLines;
        const char *key;
    } cases[] = {{1, 0, "1010-1"}, {3, 2, "1010-2"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sheets);
        const QStringList lines = run(c.sheets, "1", "2", "2", BATCH_OVERWRITE);
        EXPECT_EQ(progress(), nullptr);
        ASSERT_GE(lines.size(), 4 + c.storedLines) << storedLog().toStdString();
        EXPECT_EQ(lines[0], "Errors on last batch!");
        const QString error = lines[2 + c.storedLines];
        EXPECT_TRUE(error.startsWith("Error: The number of pages scanned in this batch"));
        EXPECT_EQ(error.contains("erroneously stored"), c.storedLines > 0) << error.toStdString();
        EXPECT_TRUE(error.contains("Please verify that the number of pages booked and paged"));
        ASSERT_FALSE(boxes->calls().isEmpty());
        EXPECT_EQ(boxes->calls()[0].prompt, error);
        EXPECT_TRUE(lines[3 + c.storedLines].startsWith("Document " + QLatin1String(c.key) +
                                                        ": Scanning Error.  Batch Scan Failed at "));
        dialog().Unload();
        em->runScript("UPDATE documents SET imid = '' WHERE book = '001010';\n");
    }
}

TEST_F(BatchScanRun, ScannedDocumentsFollowTheOverwriteOption)
{
    // Page 2 already has an image.
    em->runScript(QStringLiteral("UPDATE documents SET imid = 'IM0000000002' WHERE book = '001010' AND page = '0002';\n"
                                 "INSERT INTO image_master(imid, folder, member, num_pages, doc_type) VALUES"
                                 "  ('IM0000000002', 'F1', 'IMAGES', '0001', 'DEED');\n"));
    QDir().mkpath(shareRoot + "/QHOST/IMAGES/F1");
    ASSERT_TRUE(QFile::copy(sourceFile("data/clear.tif"), shareRoot + "/QHOST/IMAGES/F1/IM0000000002"));
    struct Case {
        int option;
        int answer; // to the overwrite question
        QStringList middle;
        bool completes;
        int scanned; // documents whose sheets were fed
    } cases[] = {
        {BATCH_SKIP, 0, {"Document 1010-1 scanned", "Document 1010-1 stored: 0 page(s)", "Document 1010-2 skipped. "}, true, 1},
        {BATCH_PROMPT, vb::vbNo, {"Document 1010-1 scanned", "Document 1010-1 stored: 0 page(s)", "Document 1010-2 skipped. "}, true, 1},
        {BATCH_FAIL, 0, {"Document 1010-1 scanned", "Document 1010-1 stored: 0 page(s)"}, false, 1},
        {BATCH_OVERWRITE, 0, {"Document 1010-1 scanned", "Document 1010-1 stored: 0 page(s)",
                              "Document 1010-2 scanned", "Document 1010-2 stored: 1 page(s)"}, true, 2},
        // The same paper again: the host already holds page 2 as scanned and registers nothing.
        {BATCH_OVERWRITE, 0, {"Document 1010-1 scanned", "Document 1010-1 stored: 0 page(s)", "Document 1010-2 scanned",
                              "Document 1010-2 already stored: the records host holds it as scanned."}, true, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.option);
        const int sheets = fake->feederCount() + 2;
        if (c.answer)
            boxes->answer(c.answer);
        const QStringList lines = run(2, "1", "2", "1", c.option);
        ASSERT_GE(lines.size(), 6) << storedLog().toStdString();
        if (c.completes) {
            EXPECT_TRUE(lines[1].startsWith("1010-1 to 1010-2 completed at "));
            EXPECT_EQ(lines.mid(5, c.middle.size()), c.middle) << storedLog().toStdString()
                                                                << prompts().join("|").toStdString();
            EXPECT_EQ(progress()->lblStatus->text(), "Batch scan complete!");
        } else {
            EXPECT_EQ(lines[0], "Errors on last batch!");
            EXPECT_EQ(lines.mid(2, c.middle.size()), c.middle);
            EXPECT_TRUE(lines[4].startsWith("Document 1010-2 already scanned.  Batch scan failed at "));
            EXPECT_TRUE(lines[4].endsWith(QLatin1Char('!')));
            EXPECT_EQ(progress()->lblStatus->text(), "Document 1010-2 already scanned.  Batch scan failed!");
        }
        if (c.option == BATCH_PROMPT) {
            EXPECT_TRUE(prompts().contains("This image has already been scanned.  Do you wish to overwrite?"));
        }
        EXPECT_EQ(fake->feederCount(), sheets - c.scanned) << prompts().join("|").toStdString();
        // An overwrite asks the host where its image is; nothing else views the stored pages.
        if (c.option != BATCH_OVERWRITE) {
            EXPECT_FALSE(programs().contains("IM091R")) << "a batch does not view the stored pages";
        }
        closeRun();
        // Page 1 is stored now; start each case on a fresh copy of it.
        em->runScript("UPDATE documents SET imid = '' WHERE page = '0001';\n");
    }
}

TEST_F(BatchScanRun, AHostFailureOnADocumentStopsTheRunBeforeTheNextDocumentsSheets)
{
    // IM650R calls: the start's lookup, then per document the store's question, its registration
    // and the next document's lookup. Each fault strikes the second document or its lookup; the
    // run must stop there, with that document's pages (if scanned) in the view to store again.
    using hostsim::FaultKind;
    struct Case {
        const char *name;
        FaultKind kind;
        int skip;
        const char *line;   // the log's last line, before " at <time>!"
        int sheetsLeft;     // of the 6 loaded, 2 per document
        int registeredBefore; // after the run, before the operator's Store
    } cases[] = {
        {"next lookup lost", FaultKind::LostReply, 3,
         "The document after 1010-1 could not be looked up on the records host.  Batch scan failed", 4, 1},
        {"next lookup refused", FaultKind::ExecuteFailure, 3,
         "The document after 1010-1 could not be looked up on the records host.  Batch scan failed", 4, 1},
        {"question lost", FaultKind::LostReply, 4, "Document 1010-2 failed to store.  Batch scan failed", 2, 1},
        {"store refused", FaultKind::ExecuteFailure, 5, "Document 1010-2 failed to store.  Batch scan failed", 2, 1},
        {"store lost", FaultKind::LostReply, 5,
         "Document 1010-2 may have been stored: the records host did not answer its store.  Check it on the "
         "host.  Batch scan failed",
         2, 2},
    };
    const auto registered = [&] { return hostValue("SELECT COUNT(*) FROM registrations").toInt(); };
    const auto imageOf = [&](const char *page) {
        return hostValue(QStringLiteral("SELECT imid FROM documents WHERE book = '001010' AND page = '%1'")
                             .arg(QLatin1String(page)))
            .trimmed();
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        forgetOpenRegistrations();
        em->runScript(QStringLiteral("UPDATE documents SET imid = '' WHERE book = '001010';\n"
                                     "DELETE FROM registrations;\n"));
        addFault(*em, c.kind, "IM650R", c.skip);
        const int sheets = fake->feederCount();
        const QStringList lines = run(6, "1", "3", "2", BATCH_OVERWRITE);
        em->clearFaults();
        ASSERT_GE(lines.size(), 2) << storedLog().toStdString();
        EXPECT_EQ(lines[0], "Errors on last batch!");
        const QString last = lines.value(lines.size() - 2);
        EXPECT_TRUE(last.startsWith(QLatin1String(c.line) + " at ")) << storedLog().toStdString();
        EXPECT_FALSE(storedLog().contains("1010-3")) << "nothing is done for the third document";
        EXPECT_EQ(storedLog().count("1010-2 scanned"), c.sheetsLeft == 2 ? 1 : 0);
        ASSERT_TRUE(ended(progress(), QLatin1String(c.line) + "!"));
        EXPECT_EQ(fake->feederCount() - sheets, c.sheetsLeft) << "the next document's sheets stay in the feeder";
        EXPECT_EQ(registered(), c.registeredBefore);
        EXPECT_EQ(imageOf("0003"), QString());
        if (c.sheetsLeft == 2) {
            // The second document's own pages wait for the operator's Store, which registers it once.
            EXPECT_EQ(main->ezPageView->pageCount(), 2);
            EXPECT_TRUE(main->btnStore->isEnabled());
            EXPECT_TRUE(do_store(false)) << prompts().join("|").toStdString();
            EXPECT_EQ(registered(), 2);
            EXPECT_NE(imageOf("0002"), QString());
        }
        closeRun();
    }
}

// The operator's Abort, or the progress window closed from its frame, as the first page of the run
// comes in: the run stops at the sheet in hand, drops the document and logs the abort once, not a
// scanning error; the window stays until the run is over, then its frame closes it.
TEST_F(BatchScanRun, AnAbortOrAFrameCloseAtTheFirstPageStopsTheRun)
{
    struct Case {
        const char *name;
        bool frame;
        const char *pages; // per document: the abort lands within the document's pages or after them
        int abortLine;
    } cases[] = {
        {"Abort, within the document's pages", false, "3", 2},
        {"frame close, at the document's last page", true, "1", 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int sheets = fake->feederCount() + 4;
        const qsizetype jobs = fake->jobs().size();
        int aborts = 0;
        bool refused = false;
        QObject::connect(main->ezTreeView, &QelEzImage::pagesLoaded, main, [&] {
            FrmBatchProgress *p = progress();
            if (aborts > 0 || !p || fake->jobs().size() == jobs)
                return;
            ++aborts;
            if (c.frame) {
                p->close();
                refused = p->isLoaded() && p->roadRunning();
            } else {
                p->btnAbort->click();
            }
        });
        const QStringList lines = run(4, "1", "2", QLatin1String(c.pages), BATCH_OVERWRITE);
        QObject::disconnect(main->ezTreeView, &QelEzImage::pagesLoaded, main, nullptr);
        EXPECT_EQ(aborts, 1);
        EXPECT_EQ(refused, c.frame);
        ASSERT_TRUE(ended(progress(), "Batch scan aborted!"));
        ASSERT_GT(lines.size(), c.abortLine) << storedLog().toStdString();
        EXPECT_EQ(lines[0], "Errors on last batch!");
        EXPECT_TRUE(lines[1].startsWith("Batch Scan Started at "));
        EXPECT_TRUE(lines[c.abortLine].startsWith("Batch Scan aborted by user at ")) << storedLog().toStdString();
        EXPECT_FALSE(storedLog().contains("Scanning Error")) << storedLog().toStdString();
        EXPECT_EQ(storedLog().count("Errors on last batch!"), 1);
        EXPECT_EQ(fake->feederCount(), sheets - 1) << "no page was scanned after the abort";
        EXPECT_EQ(main->ezTreeView->pageCount(), 0) << "the operator's abort drops the document";
        progress()->close();
        EXPECT_EQ(progress(), nullptr);
        dialog().Unload();
    }
}
// The abort of a quit (the program asked to end) keeps the pages of the document in hand, marked
// not stored, for the ending to keep; the operator's Abort drops them (above). The log and the
// next start say which document of the batch was not stored.
TEST_F(BatchScanRun, AnAbortForAQuitKeepsTheDocumentInHandAndTheNextStartSaysWhichItWas)
{
    // The end is asked at the first page of the document, or while the question whether to
    // overwrite its stored image is open; those before it are stored.
    struct Case {
        const char *document;
        int registered;
        bool atQuestion;
    } cases[] = {
        {"1010-1", 0, false},
        {"1010-2", 1, false},
        {"1010-3", 2, false},
        {"1010-2", 1, true},
    };
    em->runScript(QStringLiteral("INSERT INTO image_master(imid, folder, member, num_pages, doc_type) VALUES"
                                 "  ('IM0000000002', 'F1', 'IMAGES', '0001', 'DEED');\n"));
    const auto registered = [&] { return hostValue("SELECT COUNT(*) FROM registrations WHERE func = 'S'").toInt(); };
    QTemporaryDir data; // no kept documents
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.document);
        em->runScript(QStringLiteral("UPDATE documents SET imid = '' WHERE book = '001010';\n"
                                     "DELETE FROM registrations;\n"));
        if (c.atQuestion)
            em->runScript(QStringLiteral("UPDATE documents SET imid = 'IM0000000002' WHERE book = '001010' AND "
                                         "page = '0002';\n"));
        const int sheets = fake->feederCount();
        fake->loadFeeder(6);
        QMetaObject::Connection documentDone;
        QObject::connect(main->ezTreeView, &QelEzImage::pagesLoaded, main, [this, &c, &documentDone] {
            if (quitRequested() || !progress() || !progress()->roadRunning())
                return;
            if (c.atQuestion) {
                // The documents before it are done: its question comes next, answered by the quit
                // (the script answers Yes, as the box's default would).
                if (!documentDone)
                    documentDone = QObject::connect(progress()->ProgressBar1, &QProgressBar::valueChanged, main,
                                                    [&c](int done) {
                                                        if (done == c.registered && !quitRequested())
                                                            requestQuit([] {});
                                                    });
                return;
            }
            if (batchDocumentKey() != QLatin1String(c.document) || main->ezTreeView->pageCount() < 1)
                return;
            requestQuit([] {});
            set_batch_abort(); // what the quit's pass does to the road
        });
        configure("1", "3", "2", c.atQuestion ? BATCH_PROMPT : BATCH_OVERWRITE);
        g_blnPromptStore = false;
        start();
        QObject::disconnect(main->ezTreeView, &QelEzImage::pagesLoaded, main, nullptr);
        QObject::disconnect(documentDone);
        const QString said = QStringLiteral("The batch scan was ended when the program closed.  Document %1 was not "
                                            "stored.")
                                 .arg(QLatin1String(c.document));
        const QStringList lines = logLines();
        EXPECT_EQ(lines.value(lines.size() - 2), said) << storedLog().toStdString();
        // Stopped at the page in hand; at the question nothing of the document was scanned.
        const int kept = c.atQuestion ? 0 : 1;
        EXPECT_EQ(main->ezTreeView->pageCount(), kept);
        EXPECT_EQ(g_blnPromptStore, kept > 0);
        EXPECT_EQ(fake->feederCount() - sheets, 6 - 2 * c.registered - kept);
        EXPECT_EQ(registered(), c.registered);
        QTRY_VERIFY(!quitRequested());
        closeRun();
        // The ending keeps the page under the document's own index, whatever the entry fields hold.
        main->txtBook_MARG->setText("1099");
        ASSERT_EQ(saveRecoveryDocument(), kept > 0);
        g_blnPromptStore = false;
        new_bkPg(false, false);
        // The next start says where the batch stopped, once, and brings the page back under it.
        boxes->clear();
        restoreRecoveryDocument();
        restoreRecoveryDocument();
        const QString page = QString::fromLatin1(c.document).section(u'-', 1);
        QStringList expected{said};
        if (kept > 0)
            expected << QStringLiteral("1 scanned pages of Book 1010 Page %1 were not stored when the program ended; "
                                       "they are back in the page view.")
                            .arg(page);
        EXPECT_EQ(prompts(), expected);
        EXPECT_EQ(main->ezPageView->pageCount(), kept);
        if (kept > 0) {
            EXPECT_EQ(whole(g_Page), page);
        }
        g_blnPromptStore = false;
        new_bkPg(false, false);
    }
    qunsetenv("XDG_DATA_HOME");
}

// --- walks of batch byte alignment over the emulator's documents ----------------------------

class BatchByteAlignWalk : public BatchByteAlign {
protected:
    void SetUp() override
    {
        BatchByteAlign::SetUp();
        em->runScript(QString::fromLatin1(kBook1010));
        g_dbMode = MODE_MARG;
    }
    QStringList logLines() const { return g_strByteAlignLog.split(vbCrLf); }
};

// A walk logs its range (in the date modes with the control numbers as checked, five digits) and
// how it ended: past the end, or failed with the reason; the position is left where it stopped
// (in the date modes by recording date and control number).
TEST_F(BatchByteAlignWalk, EachWalkLogsItsRangeAndHowItEnded)
{
    const char *const recorded = // the date mode's documents, loaded for the rows after it
        "INSERT INTO documents(db, book_code, book, page, year, month, day, ctl, ref, doc_type) VALUES"
        "  ('LR', 'L', '003000', '0010', '2004', '01', '05', '00010', 'R1', 'MTG'),"
        "  ('LR', 'L', '003000', '0011', '2004', '01', '05', '00999', 'R2', 'MTG'),"
        "  ('LR', 'L', '003000', '0012', '2004', '01', '06', '00020', 'R3', 'MTG'),"
        "  ('LR', 'L', '003000', '0013', '2004', '01', '06', '00021', 'R4', 'MTG');\n";
    struct Case {
        const char *name;
        qint16 mode;
        const char *startA, *startB, *endA, *endB;
        int pass;
        bool abort;
        const char *from, *to;
        const char *failure; // none: completed
        const char *stopped; // book and page, or date and control number; none: not checked
        const char *seed = nullptr;
    } cases[] = {
        {"documents without images are passed over until the position passes the end", MODE_MARG, "1010", "1",
         "1010", "3", 1, false, "1010-1", "1010-3", nullptr, "001011 0001"},
        {"end below start runs no pass", MODE_MARG, "1010", "2", "1010", "1", 0, false, "1010-2", "1010-1", nullptr,
         "001010 0002"},
        {"end of the host's order", MODE_MARG, "1010", "3", "1012", "1", 0, false, "1010-3", "1012-1",
         "No document found following document 1011-1.", nullptr},
        {"aborted", MODE_MARG, "1010", "1", "1011", "1", 0, true, "1010-1", "1011-1", "Batch aborted by user.", nullptr},
        {"start not found", MODE_MARG, "1099", "1", "1099", "3", 0, false, "1099-1", "1099-3",
         "Initial document: 1099-1 not found.", nullptr},
        {"date mode, start not found", MODE_NYRG, "01/05/2004", "10", "01/06/2004", "020", 0, false,
         "01/05/2004-00010", "01/06/2004-00020", "Initial document: 01/05/2004-10 not found.", nullptr},
        {"date mode, ended on the first document past the end", MODE_NYRG, "01/05/2004", "10", "01/06/2004", "20", 0,
         false, "01/05/2004-00010", "01/06/2004-00020", nullptr, "01/06/2004 00021", recorded},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.seed)
            em->runScript(QLatin1String(c.seed));
        g_dbMode = c.mode;
        forms->clear();
        if (c.abort) // the Abort button is pressed while the walk yields
            QTimer::singleShot(0, [] { frmBatchByteAlign().btnAbort->click(); });
        EXPECT_EQ(do_BatchByteAlign(c.startA, c.startB, c.endA, c.endB, c.pass), !c.failure);
        EXPECT_EQ(frmBatchByteAlign().lblProgress->text(), c.failure ? "Batch Failed!" : "Batch Finished");
        const QStringList lines = logLines();
        ASSERT_GE(lines.size(), 5) << g_strByteAlignLog.toStdString();
        EXPECT_TRUE(lines[0].startsWith("Batch Byte Alignment started at "));
        EXPECT_EQ(lines[1], "Starting Document: \t" + QLatin1String(c.from));
        EXPECT_EQ(lines[2], "Ending Document: \t" + QLatin1String(c.to));
        if (c.failure) {
            EXPECT_EQ(lines[3], QLatin1String(c.failure));
            EXPECT_TRUE(lines[4].startsWith("Batch Failed at "));
        } else {
            EXPECT_TRUE(lines[3].startsWith("Batch Byte Alignment completed successfully at "));
        }
        if (c.stopped) {
            const QString at = g_blnNYCTLNum ? g_Month + "/" + g_Day + "/" + g_Year + " " + g_CTLNum : g_Book + " " + g_Page;
            EXPECT_EQ(at.toStdString(), c.stopped);
        }
        EXPECT_EQ(g_blnNYCTLNum, c.mode == MODE_NYRG);
        EXPECT_EQ(shownForms().count("frmBarcodeLog"), 1) << "the log";
        EXPECT_TRUE(g_blnDoByteAlign);
        EXPECT_FALSE(g_blnIsBatch);
        EXPECT_FALSE(g_BlnAbortBatch);
    }
}

TEST_F(BatchByteAlignWalk, ClosedFromItsFrameAtTheFirstYieldTheWalkAbortsAndTheWindowStays)
{
    FrmBatchByteAlign &form = frmBatchByteAlign();
    QPointer<FrmBatchByteAlign> alive(&form);
    form.Show();
    bool refused = false;
    bool closable = true;
    QTimer::singleShot(0, &form, [&form, &refused, &closable] {
        // Neither its Close nor Escape ends the window during the walk.
        closable = form.btnClose->isEnabled();
        QTest::keyClick(form.txtSBook, Qt::Key_Escape);
        form.close();
        refused = form.isLoaded();
    });
    EXPECT_FALSE(do_BatchByteAlign("1010", "1", "1011", "1", 0));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(alive.isNull());
    EXPECT_TRUE(refused);
    EXPECT_FALSE(closable);
    EXPECT_EQ(form.lblProgress->text(), "Batch Failed!");
    const QStringList lines = logLines();
    ASSERT_GE(lines.size(), 4) << g_strByteAlignLog.toStdString();
    EXPECT_EQ(lines[3], "Batch aborted by user.");
    EXPECT_FALSE(g_blnIsBatch);
    // Between walks Escape answers its Close.
    EXPECT_TRUE(form.btnClose->isEnabled());
    QTest::keyClick(form.txtSBook, Qt::Key_Escape);
    EXPECT_FALSE(form.isLoaded());
}

// --- a batch rotate run over stored documents ---------------------------------------------

class BatchRotateRun : public BatchJobsTest {
protected:
    // Book 1010 page 1 with a stored one-page image, page 2 without one; the dialog set to start at
    // page 1 for that many documents.
    FrmBatchRotate &seedTwoDocuments(const char *documents)
    {
        em->runScript(QStringLiteral(
            "INSERT INTO image_master(imid, folder, subdir, member, num_pages, doc_type) VALUES"
            "  ('IM0000000001', 'F1', '', 'IMAGES', '0001', 'DEED');\n"
            "INSERT INTO documents(db, book, page, year, month, day, ctl, inst, key_code, doc_id, doc_type, imid) VALUES"
            "  ('LR', '001010', '0001', '2019', '04', '01', '00101', '100001', 'K', 'LR201900101', 'DEED', 'IM0000000001'),"
            "  ('LR', '001010', '0002', '2019', '04', '01', '00102', '100002', 'K', 'LR201900102', 'DEED', '');\n"));
        // ink along the top edge
        saveTiff(shareRoot + "/QHOST/IMAGES/F1/IM0000000001", monoPage(400, 600, QRect(0, 0, 400, 100)));
        g_dbMode = MODE_MARG;
        FrmBatchRotate &dlg = frmBatchRotate();
        dlg.txtBook_MARG->setText("1010");
        dlg.txtPage_MARG->setText("1");
        dlg.txtBatchDocNum->setText(QLatin1String(documents));
        return dlg;
    }
};

TEST_F(BatchRotateRun, TurnsAndStoresTheDocument)
{
    seedTwoDocuments("1").btnStart_Click();

    ASSERT_TRUE(ended(loaded<FrmBatchRotateProgress>("frmBatchRotateProgress"), "Batch rotate complete!"))
        << prompts().join("|").toStdString();
    EXPECT_EQ(shownForms(), (QStringList{"frmBatchRotateProgress", "frmStore"}));

    // The stored file, read back with libtiff: the ink is now along the bottom edge.
    const QString folder = hostValue(QStringLiteral("SELECT m.folder FROM registrations r JOIN image_master m ON "
                                                    "m.imid = r.imid WHERE r.program = 'IM650R' AND r.func = 'S' AND "
                                                    "r.imid = 'IM0000000001'"));
    ASSERT_NE(folder, "<no row>") << prompts().join("|").toStdString();
    const QString local = shareRoot + "/QHOST/IMAGES/" + folder + "/IM0000000001";
    int pages = 0;
    const QImage page = tiffFirstPage(local, &pages);
    EXPECT_EQ(pages, 1);
    ASSERT_EQ(page.size(), QSize(400, 600)) << local.toStdString();
    EXPECT_EQ(qGray(page.pixel(80, 10)), 255);
    EXPECT_EQ(qGray(page.pixel(80, 590)), 0);
}

TEST_F(BatchRotateRun, ProgressWindowClosedFromItsFrameDuringTheRunAbortsIt)
{
    FrmBatchRotate &dlg = seedTwoDocuments("2");
    QPointer<FrmBatchRotateProgress> p;
    bool refused = false;
    // Closed from its frame while the first document is being stored.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, main, [&] {
        p = loaded<FrmBatchRotateProgress>("frmBatchRotateProgress");
        if (refused || !p || !p->lblStatus->text().startsWith("Storing document 1 "))
            return;
        p->close();
        refused = p->isLoaded() && p->roadRunning();
    });
    watch.start(0);
    dlg.btnStart_Click();
    watch.stop();
    ASSERT_TRUE(ended(p.data(), "Batch scan aborted!"))
        << prompts().join("|").toStdString() << shownForms().join(",").toStdString();
    EXPECT_TRUE(refused);
    EXPECT_EQ(shownForms().count("frmStore"), 1) << "the store under way finished; no further document was started";
    p->close();
    EXPECT_FALSE(p->isLoaded());
}

// The log says what became of the store by the host's answer to its registration: taken, refused,
// or lost after the host took it (perhaps stored, never "failed").
TEST_F(BatchByteAlignWalk, StoresAnUnalignedDocumentWithAlignedPagesAndLogsWhatTheHostDid)
{
    struct Case {
        const char *name;
        std::optional<hostsim::FaultKind> fault; // on the registration
        const char *line;
    } cases[] = {
        {"refused", hostsim::FaultKind::ScriptedAnswer, "Document 1010-1 failed to store."},
        {"lost", hostsim::FaultKind::LostReply,
         "Document 1010-1 may have been stored: the records host did not answer its store.  Check it on the host."},
        {"taken", std::nullopt, "Document 1010-1 byte-aligned and stored successfully."},
    };
    const QString folder = shareRoot + "/QHOST/IMAGES/F1";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The host's image of the document, one page not byte-aligned.
        em->runScript(QStringLiteral(
            "INSERT OR REPLACE INTO image_master(imid, folder, subdir, member, num_pages, doc_type) VALUES"
            "  ('IM0000000001', 'F1', '', 'IMAGES', '0001', 'DEED');\n"
            "UPDATE documents SET imid = 'IM0000000001' WHERE book = '001010' AND page = '0001';\n"));
        saveTiff(folder + "/IM0000000001", monoPage(403, 300, QRect(0, 0, 50, 50)));
        forgetOpenRegistrations();
        if (c.fault) // the walk's lookup and the store's question to the host go through first
            addFault(*em, *c.fault, "IM650R", 2, {{"ErrMsg", "STORE AREA LOCKED"}});
        EXPECT_EQ(do_BatchByteAlign("1010", "1", "1010", "1", 0), !c.fault);
        em->clearFaults();
        const QStringList lines = logLines();
        ASSERT_GE(lines.size(), 5) << g_strByteAlignLog.toStdString() << prompts().join("|").toStdString();
        EXPECT_EQ(lines[3], QLatin1String(c.line));
        if (c.fault)
            continue;
        EXPECT_TRUE(lines[4].startsWith("Batch Byte Alignment completed successfully at "));
        const QString folder = hostValue("SELECT folder FROM image_master WHERE imid = 'IM0000000001'");
        const QString stored = shareRoot + "/QHOST/IMAGES/" + folder + "/IM0000000001";
        const int width = tiffFirstPage(stored).width();
        EXPECT_EQ(width % 8, 0);
        EXPECT_GE(width, 403) << stored.toStdString();
    }
}

TEST_F(BatchScan, EnterStartsAndFieldsSelectTheirTextOnFocus)
{
    g_dbMode = MODE_MARG;
    FrmBatch &f = dialog();
    f.show();
    f.txtBook_MARG->setText("1010");
    f.txtPage_MARG->setText("1");
    f.txtBatchDocNum->setText("12");
    f.txtBatchDocNum->setFocus();
    QCoreApplication::processEvents();
    f.activateWindow();
    QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
    QCoreApplication::sendEvent(f.txtBatchDocNum, &in);
    EXPECT_EQ(f.txtBatchDocNum->selectedText(), "12");

    f.txtBatchDocNum->setText("x");
    QTest::keyClick(f.txtBatchDocNum, Qt::Key_Return);
    EXPECT_EQ(prompts(), QStringList{QStringLiteral(
                             "Number of documents is required and must consist only of digits.")});
}

// A stack of two generated 200 dpi scans for one document: a sheet that carries only its page
// number, and a dusty blank sheet. The filter pass keeps the first and deletes the second, and
// the document is stored with that one page.
TEST_F(BatchScanRun, KeepsAPageNumberOnlyPageAndDropsADustyBlank)
{
    using namespace scanpages;
    Sheet numbered(200, 0.7);
    draw(numbered, Content::PageNumber, 1);
    Sheet blank(200, -0.5);
    fake->loadFeeder({{numbered.scan({.depth = Depth::Bilevel, .dust = Dust::Typical, .seed = 11}), {}},
                      {blank.scan({.depth = Depth::Bilevel, .dust = Dust::Typical, .seed = 12}), {}}});
    g_blnProcessBatch = true;
    g_blnDetectBlank = true;
    g_intBlankSensitivity = 3;
    configure("1", "1", "2", BATCH_OVERWRITE);
    start();
    const QStringList lines = logLines();
    ASSERT_GE(lines.size(), 8) << storedLog().toStdString() << prompts().join("|").toStdString();
    EXPECT_EQ(lines.mid(5, 3), (QStringList{"Document 1010-1 scanned", "Document 1010-1: page 2 removed as blank",
                                            "Document 1010-1 stored: 0 page(s)"}));
    EXPECT_EQ(fake->feederCount(), 0);

    // The stored file, read with libtiff.
    const QString stored = QStringLiteral("FROM documents d JOIN image_master m ON m.imid = d.imid WHERE d.book = "
                                          "'001010' AND d.page = '0001'");
    EXPECT_EQ(hostValue("SELECT m.num_pages " + stored).toInt(), 1) << prompts().join("|").toStdString();
    const QString local = shareRoot + "/QHOST/IMAGES/" + hostValue("SELECT m.folder || '/' || m.imid " + stored);
    int pages = 0;
    const QImage page = tiffFirstPage(local, &pages);
    EXPECT_EQ(pages, 1);
    EXPECT_EQ(page.height(), 2200) << local.toStdString();
    // The page kept is the numbered one: ink where "- 2 -" stands, above the foot of the page.
    EXPECT_GT(inkIn(page, QRect(784, 2060, 120, 50)), 40);
}
