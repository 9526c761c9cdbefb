/*
 * Tests the main window's commands, events and dialogs without real dialogs or hardware.
 * FormScript records modal forms instead of running them, MsgBoxScript records and answers message
 * boxes, and a FakeScanner serves as the device. Document and Scanner put the shared frmMain into
 * a known state and restore it in their destructors. The MainWin fixture restores the sign-on flag
 * and unloads the forms commands loaded. Most tests drive the window through buttons, menu
 * actions, emitted control signals or _Click handlers, then check globals such as
 * g_blnPromptStore, g_dbMode and gdtCurrentDocType, which they reset for the next test.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QSet>
#include <QSignalBlocker>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <optional>
#include <vector>

#include "core/errors.h"
#include "core/mode.h"
#include "core/reset.h"
#include "core/state.h"
#include "platform/analysis/ip2.h"
#include "platform/annot/annotdocument.h"
#include "platform/forms/msgbox.h"
#include "platform/scan/fakescanner.h"
#include "platform/settings/settings.h"
#include "platform/system/singleinstance.h"
#include "platform/system/system.h"
#include "ui/frmConfig.h"
#include "ui/frmLogin.h"
#include "ui/frmMain.h"
#include "ui/mainprocs.h"
#include "ui_env.h"

namespace {
// Lets googletest print QString values as quoted text in failure messages.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

// The exact question the guarded commands ask about unstored pages; tests compare it as a whole.
const QString kNotStored =
    QStringLiteral("This document has not been stored.  Are you sure you want to continue and lose all changes?");

// A document of `pages` white pages shown in both views; emptied again at the end.
struct Document {
    FrmMain &f = frmMain();
    // Loads the given number of blank pages into both the page view and the tree.
    explicit Document(int pages) { showPages(f, pages); }
    ~Document()
    {
        // Clearing the views can ask about unstored pages. The scoped script records any such box
        // so nothing blocks, and the flag is reset afterwards so the next test starts with no
        // unstored pages.
        MsgBoxScript quiet;
        clearViews(f);
        g_blnPromptStore = false;
    }
};

// A present fake scanner behind the controls (optionally the overhead model); the environment's
// absent one comes back at the end.
struct Scanner {
    // Holds the model table and settings for the fake; removed together with the Scanner.
    QTemporaryDir dir;
    FakeScanner *fake = nullptr;
    explicit Scanner(bool overhead = false)
    {
        if (overhead) {
            // With overhead set, the table gives the fake model the alias MIN7PS. The tree then
            // reports that source name, and Scan opens the overhead dialog instead of scanning.
            QFile table(dir.filePath(QStringLiteral("overhead.tbl")));
            table.open(QIODevice::WriteOnly);
            table.write("model = Fake Duplex 100\nalias = MIN7PS\n");
        }
        // The session takes ownership. fake keeps a raw pointer that stays valid until the
        // destructor replaces the session.
        auto owned = std::make_unique<FakeScanner>();
        fake = owned.get();
        fake->device().hasFeeder = true;
        fake->device().hasDuplex = true;
        fake->setTableFolder(dir.path());
        fake->setSettingsFolder(dir.path());
        setScannerSession(std::move(owned));
        // The open device and the connected flag let commands treat the scanner as ready.
        fake->setScannerOpen(true);
        g_blnScannerConnected = true;
    }
    ~Scanner()
    {
        // An absent scanner is put back, the state other tests expect, and the connected flag is
        // cleared with it.
        auto absent = std::make_unique<FakeScanner>();
        absent->setPresent(false);
        setScannerSession(std::move(absent));
        g_blnScannerConnected = false;
    }
};

// Unloads the forms a test showed, so later tests get fresh instances.
void unloadShown(const FormScript &forms)
{
    // For each recorded form, every loaded form with that object name is unloaded, except the main
    // window, which stays for later tests.
    for (const FormScript::Call &c : forms.calls())
        for (Form *form : Forms())
            if (form->objectName() == c.form && c.form != QLatin1String("frmMain"))
                form->Unload(vb::vbFormCode);
}

// Collects the prompts in the order shown, so a whole list can be compared at once.
QStringList prompts(const MsgBoxScript &boxes)
{
    QStringList out;
    for (const MsgBoxCall &c : boxes.calls())
        out << c.prompt;
    return out;
}
}

// Commands reach the sign-on and the host: each test leaves the session as it found it.
class MainWin : public ::testing::Test {
protected:
    // Commands may sign on, so the flag is saved here and restored in TearDown.
    void SetUp() override { m_loggedIn = g_blnLoggedIn; }
    // Forms the commands loaded (the dialogs, the sign-on) go again, so later tests load them fresh.
    void TearDown() override
    {
        m_forms.unload();
        g_blnLoggedIn = m_loggedIn;
    }
    bool m_loggedIn = false;
    // Records forms loaded during the test, so TearDown can unload them.
    NewForms m_forms;
};

// Each command opens its dialog modally over the window. Batch Scan is refused while the mode's own
// Scanning Unindexed Documents box is ticked; Batch Byte-Align only opens for paper documents of
// its databases.
TEST_F(MainWin, CommandsOpenTheirDialogsOnlyWhereTheyApply)
{
    FrmMain &f = frmMain();
    const QString unindexed = QStringLiteral(
        "The Scanning Unindexed Documents check box must not be selected when performing a Batch Scan.  "
        "Please un-check this and try again.");
    const QString efile = QStringLiteral("Batch Byte-Align is not available for the e-file document type.  Contact "
                                         "Korvane for information on having this feature added.");
    const QString database = QStringLiteral("Batch Byte-Align is not available for this database.  Contact Korvane "
                                            "for information on having this feature added.");
    // By menu, and (the mode set directly here, not through its entry) by the command itself.
    const std::function<void()> scanMenu = [&] { f.mnuBatchScan->trigger(); },
                                alignMenu = [&] { f.mnuBatchByteAlign->trigger(); },
                                scan = [&] { f.mnuBatchScan_Click(); }, align = [&] { f.mnuBatchByteAlign_Click(); };
    // Starts unticked, so only rows that name a box have one ticked.
    f.chkScanUnIndexedDocsMEMARG->setChecked(false);
    const struct {
        const char *what;
        std::function<void()> run;
        // Empty means the command is refused with message and no form appears.
        QString shown;       // the dialog over the window; empty: refused with `message`
        QString message = {};
        // Rows that leave these out run in MODE_MARG on paper documents, with doc type 0.
        qint16 mode = MODE_MARG;
        qint32 docType = 0;
        QCheckBox *box = nullptr; // ticked first
    } rows[] = {
        {"iSeries set-up", [&] { f.mnuConfig->trigger(); }, "frmConfig"},
        {"about", [&] { f.mnuAbout->trigger(); }, "frmAbout"},
        {"preferences", [&] { f.mnuPreferences->trigger(); }, "frmPreferences"},
        {"scanning area", [&] { f.Command1->click(); }, "frmTrim"},
        {"overhead", [&] { f.mnuOverhead->trigger(); }, "frmOverhead"},
        {"batch rotate", [&] { f.mnuBatchRotate->trigger(); }, "frmBatchRotate"},
        {"barcode log", [&] { g_strBarcodeLog = QStringLiteral("line one"); f.btnLog_NYBR->click(); }, "frmBarcodeLog"},
        {"Batch Scan", scanMenu, "frmBatch"},
        {"Batch Scan", scan, {}, unindexed, MODE_MARG, 0, f.chkScanUnIndexedDocsMEMARG},
        {"Batch Scan", scan, {}, unindexed, MODE_MERG_UPD, 0, f.chkScanUnIndexedDocsMEMARG},
        {"Batch Scan", scan, {}, unindexed, MODE_MALC, 0, f.chkScanUnIndexedDocsMALC},
        // another mode's box does not count; the book-scan box is not tested
        {"Batch Scan", scan, "frmBatch", {}, MODE_MALC, 0, f.chkScanUnIndexedDocsMEMARG},
        {"Batch Scan", scan, "frmBatch", {}, MODE_MARG, 0, f.chkScanUnIndexedDocsMALC},
        {"Batch Scan", scan, "frmBatch", {}, MODE_MEBS, 0, f.chkScanUnIndexedDocsMABS},
        {"Batch Scan", scan, "frmBatch", {}, MODE_NYRG, 0, f.chkScanUnIndexedDocsMEMARG},
        {"Byte-Align", alignMenu, "frmBatchByteAlign"}, {"Byte-Align", align, "frmBatchByteAlign", {}, MODE_MERG_UPD},
        {"Byte-Align", align, "frmBatchByteAlign", {}, MODE_NYRG}, {"Byte-Align", align, "frmBatchByteAlign", {}, MODE_NYMD},
        {"Byte-Align", align, "frmBatchByteAlign", {}, MODE_NYCR}, {"Byte-Align", align, {}, database, MODE_MALC},
        {"Byte-Align", align, {}, database, MODE_MALCP}, {"Byte-Align", align, {}, database, MODE_MEBS},
        {"Byte-Align", align, {}, database, MODE_FHS}, {"Byte-Align", align, {}, database, MODE_MARGBS},
        {"Byte-Align", align, {}, database, MODE_NYBR}, {"Byte-Align", align, {}, database, MODE_MACC},
        {"Byte-Align", align, {}, efile, MODE_MARG, 1}, {"Byte-Align", align, {}, efile, MODE_MALC, 1},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what + (" in mode " + std::to_string(r.mode)) + (r.docType ? " e-file" : "")
                     + (r.box ? " with " + r.box->objectName().toStdString() : ""));
        MsgBoxScript boxes;
        FormScript forms;
        // The doc type and mode are set directly, so the command sees them without going through
        // the menus.
        gdtCurrentDocType = r.docType;
        g_dbMode = r.mode;
        if (r.box) {
            // Ticking through the box runs its click handler, which must set g_blnScanUnIndexDocs.
            r.box->setChecked(true);
            EXPECT_TRUE(g_blnScanUnIndexDocs); // the box's click keeps the global in step
        }
        r.run();
        if (r.shown.isEmpty()) {
            // A refusal is exactly one OK-only box with the row's message, and no form at all.
            EXPECT_TRUE(saidOnce(boxes, r.message, vb::vbOKOnly));
            EXPECT_TRUE(forms.calls().isEmpty());
        } else {
            EXPECT_TRUE(boxes.calls().isEmpty());
            ASSERT_FALSE(forms.calls().isEmpty());
            // With true, shownForms gives "name over owner". The first form shown must be the
            // row's dialog over the main window.
            EXPECT_EQ(shownForms(forms, true).first(), r.shown + QStringLiteral(" over frmMain"));
            // Unloaded so the next row loads a new dialog.
            unloadShown(forms);
        }
        if (r.box) {
            // Unticking must clear the global again, so the next row starts clean.
            r.box->setChecked(false);
            EXPECT_FALSE(g_blnScanUnIndexDocs);
        }
    }
    // Restores paper documents and the default mode for later tests.
    gdtCurrentDocType = 0;
    g_dbMode = MODE_MARG;
}

// Only the delete command of a shown tree deletes, and always by itself: the control is told not to.
TEST_F(MainWin, TreeDeleteProtectsTheCoverSheetAndAsksWhenConfigured)
{
    const QString cover = QStringLiteral("You cannot select the cover sheet on an e-file document for deletion.");
    // The two pages named here match the selection "2,4" used by the asking rows.
    const QString asked = QStringLiteral("You have selected 2 pages to be deleted.  Do you want to proceed?");
    const struct {
        const char *what;
        bool cover;
        bool ask;
        int answer;
        QString selection;
        QString message;   // the one box expected, empty: none
        int pagesAfter;
        int command = 1001;
        bool treeShown = true;
    } rows[] = {
        {"cover, 2,4-6", true, false, 0, "2,4-6", {}, 2},
        {"cover, 1-3", true, false, 0, "1-3", cover, 6},
        {"cover, 3,1", true, false, 0, "3,1", cover, 6},
        {"paper, 1-3", false, false, 0, "1-3", {}, 3},
        {"ask, OK", false, true, vb::vbOK, "2,4", asked, 4},
        {"ask, Cancel", false, true, vb::vbCancel, "2,4", asked, 6},
        {"cover, 1-3, tree hidden", true, false, 0, "1-3", {}, 6, 1001, false},
        {"another command", false, false, 0, "2", {}, 6, 1002},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        // A new six-page document for each row; the Document destructor empties it again.
        Document doc(6);
        FrmMain &f = doc.f;
        MsgBoxScript boxes;
        // A cover page counts as present when its status is "Y" and it has a path; paper rows
        // clear both.
        gsCoverPageStatus = r.cover ? QStringLiteral("Y") : QString();
        gsCoverPagePath = r.cover ? QStringLiteral("cover.tif") : QString();
        gdtCurrentDocType = 0;
        g_blnPromptOnDelete = r.ask;
        if (r.answer)
            boxes.answer(r.answer);
        f.ezTreeView->setSelectedPages(r.selection);
        f.ezTreeView->setVisible(r.treeShown);
        QelEzCommand cmd;
        cmd.command = r.command;
        // The out fields start at 5 and 9, so the test can see whether the handler overwrote them.
        cmd.value = QVariant(2);
        cmd.outNumber = 5;
        cmd.outFlag = 9;
        // The command is emitted as the tree would emit it, so the main window's handler runs on
        // the same object the test then reads.
        emit f.ezTreeView->command(cmd);
        EXPECT_EQ(f.ezTreeView->pageCount(), r.pagesAfter);
        if (r.message.isEmpty())
            EXPECT_TRUE(boxes.calls().isEmpty());
        else
            EXPECT_TRUE(saidOnce(boxes, r.message, vb::vbOKCancel, "The Korvane Scan Tool"));
        // Other commands are the control's own.
        EXPECT_EQ(cmd.outNumber, r.command == 1001 ? 0 : 5);
        // For command 1001 the handler always sets 0 and 1, even when the tree is hidden or the
        // delete refused. Command 1002 leaves both fields untouched.
        EXPECT_EQ(cmd.outFlag, r.command == 1001 ? 1 : 9);
    }
    // Clears the cover page and the delete question for later tests.
    gsCoverPageStatus.clear();
    gsCoverPagePath.clear();
    g_blnPromptOnDelete = false;
}

TEST_F(MainWin, TreeNotificationsMarkChangesAndCountPages)
{
    Document doc(4);
    FrmMain &f = doc.f;
    // The tree stands on page 3 of 4, so a recount writes "Page 3/4 " with its trailing space.
    f.ezTreeView->setPage(3);
    const struct {
        int code;
        bool marksChange;
        bool countsPages;
    } rows[] = {{10, false, true}, {13, true, false}, {17, true, false}, {11, false, false}, {0, false, false}};
    for (const auto &r : rows) {
        g_blnPromptStore = false;
        // A placeholder text shows whether the handler rewrote the label.
        f.lblPageNum->setText(QStringLiteral("Page X/X"));
        emit f.ezTreeView->notify(r.code);
        EXPECT_EQ(g_blnPromptStore, r.marksChange) << r.code;
        EXPECT_EQ(f.lblPageNum->text(), r.countsPages ? "Page 3/4 " : "Page X/X") << r.code;
    }
}

TEST_F(MainWin, MouseUpRecordsButtonsAndDoubleClickSelectsAllItems)
{
    FrmMain &f = frmMain();
    const struct {
        int button, shift;
        std::array<bool, 6> flags;  // left, middle, right, Alt, Shift, Ctrl
    } rows[] = {
        {1, 0, {true, false, false, false, false, false}},
        {2, 1, {false, false, true, false, true, false}},
        {4, 2, {false, true, false, false, false, true}},
        {7, 7, {true, true, true, true, true, true}},
        {0, 4, {false, false, false, true, false, false}},
    };
    for (const auto &r : rows) {
        // All flags start true, so each false expected proves that the handler cleared it.
        g_MouseButtons.fill(true);
        emit f.ezPageView->mouseUp(r.button, r.shift, 10, 10);
        EXPECT_EQ(g_MouseButtons, r.flags) << r.button << "/" << r.shift;
    }

    Document doc(1);
    for (int i = 0; i < 3; ++i)
        ASSERT_NE(f.ezPageView->createAnnotation(i % 2 ? QelAnnotType::Rectangle : QelAnnotType::Redaction), nullptr);
    ASSERT_EQ(f.ezPageView->itemCount(), 3);
    // A double-click selects only after a left-button release. After a right-button release it
    // selects nothing.
    emit f.ezPageView->mouseUp(2, 0, 0, 0);  // right button: nothing selected
    emit f.ezPageView->dblClick();
    EXPECT_TRUE(f.ezPageView->selectedItems().isEmpty());
    emit f.ezPageView->mouseUp(1, 0, 0, 0);
    emit f.ezPageView->dblClick();
    // After a left release the double-click sets tool 1 and selects all three items.
    EXPECT_EQ(f.ezPageView->annotationTool(), 1);
    EXPECT_EQ(f.ezPageView->selectedItems().size(), 3);
}

TEST_F(MainWin, AutoNextPageTimerFollowsItsBoxInFullWidth)
{
    FrmMain &f = frmMain();
    f.chkAutoNextPage->setEnabled(true);
    f.chkAutoNextPage->setChecked(false);
    const struct {
        qint16 seconds;
        bool running;
        int interval;
    } rows[] = {{5, true, 5000}, {40, true, 40000}, {0, false, 0}};
    for (const auto &r : rows) {
        g_AutoNextPageInterface = r.seconds;
        // Ticking the box starts the timer from g_AutoNextPageInterface as it stands at that
        // moment.
        f.chkAutoNextPage->setChecked(true);
        EXPECT_EQ(f.tmrAutoNextPage->isActive(), r.running) << r.seconds;
        EXPECT_EQ(f.tmrAutoNextPage->interval(), r.interval) << r.seconds;
        f.chkAutoNextPage->setChecked(false);
        EXPECT_FALSE(f.tmrAutoNextPage->isActive());
        // Unticking stops the timer and sets its interval to 0; the zero row had 0 already.
        EXPECT_EQ(f.tmrAutoNextPage->interval(), r.running ? 0 : r.interval);
    }
    g_AutoNextPageInterface = 0;
}

// A tick turns the page (one arriving while the page change yields is dropped); on the last page
// it is the Next command, which asks first, and No keeps the document.
TEST_F(MainWin, AutoNextPageTickTurnsThePageThenAsksForTheNextDocument)
{
    Document doc(3);
    FrmMain &f = doc.f;
    MsgBoxScript boxes;
    // Unstored pages make the Next command that the last page's tick runs ask first.
    g_blnPromptStore = true;
    int nested = 0;
    // Each page change fires a nested tick while the first tick is still running. The nested tick
    // is dropped, so one tick moves from page 1 to page 2 only.
    auto extra = QObject::connect(f.ezPageView, &QelEzImage::pageChange, [&] {
        ++nested;
        f.tmrAutoNextPage_Timer();
    });
    f.tmrAutoNextPage_Timer();
    QObject::disconnect(extra);
    EXPECT_GE(nested, 1);
    EXPECT_EQ(f.ezPageView->page(), 2);
    EXPECT_EQ(f.ezTreeView->page(), 2);
    // A tick that is not on the last page turns the page in both views without asking.
    f.tmrAutoNextPage_Timer();
    EXPECT_EQ(f.ezPageView->page(), 3);
    EXPECT_EQ(f.ezTreeView->page(), 3);
    EXPECT_TRUE(boxes.calls().isEmpty());
    // On the last page the tick runs Next, which asks; No keeps all three pages, still on page 3.
    boxes.answer(vb::vbNo);
    f.tmrAutoNextPage_Timer();
    EXPECT_EQ(prompts(boxes), QStringList{kNotStored});
    EXPECT_EQ(f.ezPageView->pageCount(), 3);
    EXPECT_EQ(f.ezPageView->page(), 3);
}

// The merge walks every page (back to the first) and ends, also on an empty view.
TEST_F(MainWin, AnnotationMergeWalksEveryPageThenSignalsTheStore)
{
    // Three pages with annotations on pages 1 and 3, then a view with no pages at all.
    for (const int pages : {3, 0}) {
        SCOPED_TRACE(pages);
        Document doc(pages);
        FrmMain &f = doc.f;
        if (pages) {
            f.ezPageView->setPage(1);
            f.ezPageView->createAnnotation(QelAnnotType::Rectangle);
            f.ezPageView->setPage(3);
            f.ezPageView->createAnnotation(QelAnnotType::Rectangle);
            f.ezPageView->createAnnotation(QelAnnotType::Redaction);
            f.ezPageView->setPage(1);
        }
        g_intAnnotCount = 0;
        g_blnAnnotMergeDone = false;
        // The merge runs from the timer's ticks. The loop processes events for up to 5 seconds
        // until the done flag is set.
        f.tmrAnnotationMerge->start(1);
        QElapsedTimer clock;
        clock.start();
        while (!g_blnAnnotMergeDone && clock.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_TRUE(g_blnAnnotMergeDone);
        EXPECT_FALSE(f.tmrAnnotationMerge->isActive());
        // The count ends equal to the page count, 0 for the empty view.
        EXPECT_EQ(g_intAnnotCount, pages);
        // The walk ends back on page 1, or on 0 when there are no pages.
        EXPECT_EQ(f.ezPageView->page(), pages ? 1 : 0);
    }
}

TEST_F(MainWin, ScannerSettingsShowThePaperSource)
{
    FrmMain &f = frmMain();
    Scanner scanner;
    MsgBoxScript boxes;
    FormScript forms;
    const struct {
        qint16 source;
        int duplexBefore;
        QString label;
        bool pageSize, duplexEnabled, duplexChecked;
    } rows[] = {
        {0, 1, "Scanner Source: ADF", false, true, true},
        {0, 0, "Scanner Source: ADF", false, true, false},
        {2, 1, "Scanner Source: FB", true, false, false},
    };
    for (const auto &r : rows) {
        g_intDefaultPaperSource = r.source;
        // The tree's source is reset to 0, so the command itself must set it from
        // g_intDefaultPaperSource.
        f.ezTreeView->setPaperSource(0);
        f.ezTreeView->setDuplex(r.duplexBefore);
        f.mnuScannerSettings->trigger();
        EXPECT_EQ(f.ezTreeView->paperSource(), r.source);
        EXPECT_EQ(f.lblScannerPaperSource->text(), r.label);
        EXPECT_EQ(f.lblPageSize->isVisibleTo(&f), r.pageSize);
        EXPECT_EQ(f.cboPageSize->isVisibleTo(&f), r.pageSize);
        EXPECT_EQ(f.chkDuplex->isEnabled(), r.duplexEnabled);
        EXPECT_EQ(f.chkDuplex->isChecked(), r.duplexChecked);
        if (r.source == 0) {
            // For the feeder source the tree's duplex follows the box: 1 when ticked, 0 otherwise.
            EXPECT_EQ(f.ezTreeView->duplex(), r.duplexChecked ? 1 : 0);
        }
    }
    // The settings form is the first form recorded, and it is unloaded for later tests.
    ASSERT_FALSE(forms.calls().isEmpty());
    EXPECT_EQ(forms.calls().first().form, "frmScannerSettings");
    unloadShown(forms);
    g_intDefaultPaperSource = 0;
}

TEST_F(MainWin, SelectScannerConnectsOrSaysTheDeviceIsMissing)
{
    FrmMain &f = frmMain();
    for (const bool present : {false, true}) { // the environment's scanner does not answer
        SCOPED_TRACE(present ? "a scanner" : "no scanner");
        std::optional<Scanner> scanner;
        if (present)
            scanner.emplace();
        MsgBoxScript boxes;
        // The button and the flag start opposite to the expected result, so each check proves a
        // change. An absent device gives one box and leaves Settings disabled.
        f.cmdSettings->setEnabled(!present);
        g_blnScannerConnected = !present;
        f.mnuSelectScanner->trigger();
        EXPECT_EQ(prompts(boxes),
                  present ? QStringList{} : QStringList{"Can't locate SCSI device; Check cable and power."});
        EXPECT_EQ(g_blnScannerConnected, present);
        EXPECT_EQ(f.cmdSettings->isEnabled(), present);
    }
}

// Scan takes the duplex from its box, except on the overhead scanner, whose dialog takes over.
TEST_F(MainWin, ScanSetsTheDuplexFromItsBoxOrOpensTheOverheadDialog)
{
    FrmMain &f = frmMain();
    for (const bool overhead : {false, true}) {
        SCOPED_TRACE(overhead ? "overhead scanner" : "feeder");
        Scanner scanner(overhead);
        // The overhead table's alias is the only thing that separates the two rows.
        ASSERT_EQ(f.ezTreeView->sourceName() == "MIN7PS", overhead);
        // Two sheets wait in the fake feeder for the feeder row's scan.
        scanner.fake->loadFeeder(2);
        MsgBoxScript boxes;
        FormScript forms;
        f.btnScan->setText(QStringLiteral("&Scan"));
        f.btnScan->setEnabled(true);
        // The tree says duplex 1 while the box is unticked. Signals are blocked so the box's
        // handler does not change the tree, so a scan that reads the box must send duplex 0.
        f.ezTreeView->setDuplex(1);
        {
            QSignalBlocker quiet(f.chkDuplex);
            f.chkDuplex->setChecked(false);
        }
        f.btnScan->click();
        // The overhead row only opens its dialog: the tree's duplex is kept, no job runs and no
        // pages arrive.
        if (overhead) {
            EXPECT_EQ(shownForms(forms, true), QStringList{"frmOverhead over frmMain"});
            EXPECT_EQ(f.ezTreeView->duplex(), 1);
            EXPECT_TRUE(scanner.fake->jobs().isEmpty());
            EXPECT_EQ(f.ezTreeView->pageCount(), 0);
        } else {
            ASSERT_FALSE(scanner.fake->jobs().isEmpty());  // the scan itself ran
            EXPECT_EQ(scanner.fake->jobs().first().settings.duplex, 0);
        }
        unloadShown(forms);
        // Clearing the scanned pages may ask about them; the scoped script records that box.
        MsgBoxScript quiet;
        clearViews(f);
        g_blnPromptStore = false;
    }
}

TEST_F(MainWin, GetBatchStopsWhenTheRequestFails)
{
    FrmMain &f = frmMain();
    MsgBoxScript boxes;
    g_blnPromptStore = true;
    // btnScan_Click chooses its action by the button's caption. With "Get &Batch" and unstored
    // pages, a failed request must end the command before it asks about the pages.
    f.btnScan->setText(QStringLiteral("Get &Batch"));
    f.btnScan_Click();  // no records host answers here
    EXPECT_FALSE(prompts(boxes).contains(kNotStored));
    f.btnScan->setText(QStringLiteral("&Scan"));
    g_blnPromptStore = false;
}

TEST_F(MainWin, GuardedCommandsDoNothingWhenTheOperatorKeepsTheDocument)
{
    FrmMain &f = frmMain();
    Document doc(2);
    // Every command that would leave or replace the shown document; each must ask and, on No,
    // change nothing.
    std::vector<std::function<void()>> commands{
        [&] { f.btnGoNew_Click(); }, [&] { f.btnNext_Click(); },    [&] { f.btnPrev_Click(); },
        [&] { f.btnRefresh_Click(); }, [&] { f.mnuUndo_Click(); },
        // The batch windows, which start from an empty workspace, by menu and by key.
        [&] { f.mnuBatchScan_Click(); }, [&] { f.mnuBatchRotate_Click(); },
        [] { int shift = 0; checkKeyDown(vb::vbKeyF9, shift); },
        [] { int shift = 0; checkKeyDown(vb::vbKeyF10, shift); },
        // The operator's switch of the document source.
        [&] { f.cboCurrentDocType->setListIndex(1 - f.cboCurrentDocType->listIndex()); },
    };
    // Two sources, so 1 - listIndex switches between index 0 and index 1.
    ASSERT_EQ(f.cboCurrentDocType->listCount(), 2);
    ASSERT_TRUE(f.cboCurrentDocType->isEnabled());
    const int source = f.cboCurrentDocType->listIndex();
    // A switch to each other database of the menu (its frame would drop the pages).
    const qint16 mode = g_dbMode;
    QList<bool> checks;
    // Each database entry not ticked becomes one more command, except mnuFHS, which has no action
    // of its own. The ticks are saved to compare at the end.
    for (QAction *entry : f.databaseEntries()) {
        checks << entry->isChecked();
        if (entry != f.mnuFHS && !entry->isChecked())
            commands.push_back([entry] { entry->trigger(); });
    }
    // Asked from idle, or during a scan (which has not set the flag yet): the scan stops at the
    // sheet in hand and the command asks once the scan has ended.
    for (const bool scanning : {false, true}) {
        for (const auto &run : commands) {
            SCOPED_TRACE(scanning ? "during a scan" : "idle");
            FormScript forms;
            MsgBoxScript boxes;
            std::optional<Road::Run> scan;
            if (scanning)
                scan.emplace(f.scanRoad);
            // During a scan the flag is still false, because the scan sets it only when it ends.
            g_blnPromptStore = !scanning;
            // No keeps the document, so nothing after the question may run.
            boxes.answer(vb::vbNo);
            run();
            if (scanning) {
                EXPECT_TRUE(prompts(boxes).isEmpty());
                EXPECT_TRUE(f.scanRoad.aborted()) << "the scan goes on";
                // The flag is set, the run ends and pending events are processed, so the put-off
                // command asks now.
                g_blnPromptStore = true; // the scan's end
                scan.reset();
                QCoreApplication::processEvents();
            }
            EXPECT_EQ(prompts(boxes), QStringList{kNotStored});
            ASSERT_FALSE(boxes.calls().isEmpty());
            // A Yes/No question with no icon under the title "Note:". The default-button bits must
            // pick the second button, and a program that is ending must get No.
            EXPECT_EQ(boxes.calls()[0].buttonSet(), vb::vbYesNo);
            EXPECT_EQ(boxes.calls()[0].icon(), 0);
            EXPECT_EQ(boxes.calls()[0].title, "Note:");
            EXPECT_EQ(boxes.calls()[0].buttons & 0x300, vb::vbDefaultButton2) << "Enter would drop the pages";
            EXPECT_EQ(boxes.calls()[0].quitAnswer, vb::vbNo) << "an ending program would run the command";
            // Both pages, the mode and the selected source are unchanged after No.
            EXPECT_EQ(f.ezPageView->pageCount(), 2);  // nothing reloaded or emptied
            EXPECT_TRUE(forms.calls().isEmpty()) << "a window opened";
            unloadShown(forms);
            EXPECT_TRUE(g_blnPromptStore);
            EXPECT_EQ(g_dbMode, mode);
            EXPECT_EQ(f.cboCurrentDocType->listIndex(), source);
        }
    }
    QList<bool> after;
    for (QAction *entry : f.databaseEntries())
        after << entry->isChecked();
    // The database menu's ticks match the ones saved before the commands ran.
    EXPECT_EQ(after, checks) << "the menu still shows the database in use";
}

TEST_F(MainWin, NextPreviousAndUndoGoToTheRequestRoadOnceAllowed)
{
    FrmMain &f = frmMain();
    const std::function<void()> commands[] = {
        [&] { f.btnNext->click(); }, [&] { f.btnPrev->click(); }, [&] { f.mnuUndo->trigger(); }};
    for (const auto &run : commands) {
        MsgBoxScript boxes;
        FormScript forms;
        // With nobody signed on, the request road's first step opens the sign-on form, which is
        // recorded over the main window.
        g_blnLoggedIn = false;  // the road's first step is the sign-on
        g_blnPromptStore = true;
        f.btnNext->setEnabled(true);
        f.btnPrev->setEnabled(true);
        f.mnuUndo->setEnabled(true);
        // Yes lets the command go past the question and on to the sign-on.
        boxes.answer(vb::vbYes);
        run();
        EXPECT_EQ(prompts(boxes).first(), kNotStored);
        EXPECT_EQ(shownForms(forms, true), QStringList{"frmLogin over frmMain"});
        EXPECT_TRUE(g_blnPromptStore) << "the question cleared the mark; the pages are still unstored";
        unloadShown(forms);
    }
    g_blnPromptStore = false;
}

// Each action and what it keeps in step: the other view, the globals, the commands. Not so before it.
TEST_F(MainWin, ActionsKeepTheViewsGlobalsAndCommandsInStep)
{
    Document doc(3);
    FrmMain &f = doc.f;
    Scanner scanner;
    const bool rotateShown = f.btnRotate->isVisibleTo(&f);
    // The tree is hidden first, so the pagesLoaded row can show that the event brings it back.
    // Signals are blocked, so only the row's action can move the page view.
    auto treeAt = [&](int page) { // the page view not told
        hideTree();
        QSignalBlocker quiet(f.ezTreeView);
        f.ezTreeView->setPage(page);
    };
    // Signals are blocked, so setting the box does not also change the tree's duplex before the
    // action runs.
    auto duplexBox = [&](bool ticked, int duplex) {
        f.chkDuplex->setEnabled(true);
        QSignalBlocker quiet(f.chkDuplex);
        f.chkDuplex->setChecked(ticked);
        f.ezTreeView->setDuplex(duplex);
    };
    // Enabled states are set opposite to what the Edit menu is expected to give, so its
    // aboutToShow handler must change them.
    auto editMenu = [&](bool rotateShown, const char *selected, bool enabled) {
        f.btnRotate->setVisible(rotateShown);
        f.ezTreeView->setSelectedPages(QString::fromLatin1(selected));
        f.mnuRotate->setEnabled(enabled);
        f.mnuDelete->setEnabled(enabled);
    };
    const struct {
        const char *what;
        std::function<void()> before, act;
        std::function<bool()> holds;
    } rows[] = {
        {"the tree turns the page", [&] { treeAt(3); }, [&] { emit f.ezTreeView->pageChange(); },
         [&] { return f.ezPageView->page() == 3; }},
        {"pages loaded: the page and the tree shown", [&] { treeAt(2); },
         [&] { emit f.ezTreeView->pagesLoaded(); },
         [&] { return f.ezPageView->page() == 2 && f.btnShowTree->text() == "Hide Thumbna&ils"; }},
        {"the page view changed", [] { g_blnDocChanged = false; }, [&] { emit f.ezPageView->changed(); },
         [] { return g_blnDocChanged; }},
        {"the tree changed", [] { g_blnDocChanged = false; }, [&] { emit f.ezTreeView->changed(); },
         [] { return g_blnDocChanged; }},
        {"Scan Upside Down ticked", [&] { f.chkScanUD->setChecked(false); }, [&] { f.chkScanUD->setChecked(true); },
         [] { return g_blnScanUD; }},
        {"Scan Upside Down unticked", [&] { f.chkScanUD->setChecked(true); }, [&] { f.chkScanUD->setChecked(false); },
         [] { return !g_blnScanUD; }},
        {"Duplex ticked", [&] { duplexBox(false, 0); }, [&] { f.chkDuplex->setChecked(true); },
         [&] { return f.ezTreeView->duplex() == 1; }},
        {"Duplex unticked", [&] { duplexBox(true, 1); }, [&] { f.chkDuplex->setChecked(false); },
         [&] { return f.ezTreeView->duplex() == 0; }},
        {"setPromptStore: Store and Undo enabled",
         [&] {
             g_blnPromptStore = false;
             // Buttons and menu actions both have an "enabled" property, so one loop disables both
             // kinds.
             for (QObject *c : std::initializer_list<QObject *>{f.btnStore, f.mnuStore, f.mnuUndo})
                 c->setProperty("enabled", false);
         },
         [] { setPromptStore(); },
         [&] { return g_blnPromptStore && f.btnStore->isEnabled() && f.mnuStore->isEnabled() && f.mnuUndo->isEnabled(); }},
        {"Edit menu, rotate hidden, nothing selected", [&] { editMenu(false, "", true); },
         [&] { emit f.mnuEdit->aboutToShow(); }, [&] { return !f.mnuRotate->isEnabled() && !f.mnuDelete->isEnabled(); }},
        {"Edit menu, rotate shown, a page selected", [&] { editMenu(true, "2", false); },
         [&] { emit f.mnuEdit->aboutToShow(); }, [&] { return f.mnuRotate->isEnabled() && f.mnuDelete->isEnabled(); }},
    };
    // Each row's condition must be false before its action and true after, so no row can pass on
    // leftover state.
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        r.before();
        EXPECT_FALSE(r.holds()) << "before the action";
        r.act();
        EXPECT_TRUE(r.holds());
    }
    // Restores the rotate button's visibility and the changed flag for later tests.
    f.btnRotate->setVisible(rotateShown);
    g_blnDocChanged = false;
}

TEST_F(MainWin, FilterDialogStoresTheChainWhateverItReturns)
{
    FrmMain &f = frmMain();
    // The chain is cleared and a stale value written, so the test sees that the command sets both.
    g_FilterSettings.reset();
    SaveSetting(APP_TITLE, QStringLiteral("Settings"), QStringLiteral("FilterSettings2"), QStringLiteral("stale"));
    // Queued to run once the dialog's modal loop starts, where it rejects the dialog, so the chain
    // is stored even after Cancel.
    QTimer::singleShot(0, [] {
        if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
            dialog->reject();
    });
    f.mnuFilters->trigger();
    ASSERT_TRUE(g_FilterSettings);
    // The stored setting is exactly the chain's own text, not the stale value or the default
    // "none".
    EXPECT_EQ(GetSetting(APP_TITLE, QStringLiteral("Settings"), QStringLiteral("FilterSettings2"), QStringLiteral("none")),
              g_FilterSettings->settingsText());
}

TEST(MainWindow, EveryControlHasOneUniqueDesignName)
{
    FrmMain &f = frmMain();
    QSet<QString> names;
    for (QObject *c : f.controls()) {
        EXPECT_FALSE(c->objectName().isEmpty());
        // Names are compared in lower case, so two names that differ only by case count as a
        // duplicate.
        EXPECT_FALSE(names.contains(c->objectName().toLower())) << c->objectName().toStdString();
        names.insert(c->objectName().toLower());
    }
    // Reached by name, as tests and the text measuring do.
    for (const char *name : {"txtBook_MARG", "txtCTLNum_NYRG", "txtRefCode_FHS", "ezTreeView", "ezPageView",
                             "timOverheadScan", "cboEFilePartnerNYRG", "Label73", "pic_NYBS", "mnuNYBR",
                             "lblControlNumLabel_NYRG", "chkScanUnIndexedDocsMABS", "cboPageSize"})
        EXPECT_NE(f.control(QString::fromLatin1(name)), nullptr) << name;
    // The typed member and the child found by name are the same widget.
    EXPECT_EQ(f.findChild<QLineEdit *>("txtBook_MARG"), f.txtBook_MARG);
}

TEST(MainWindow, DatabaseEntriesSelectTheirModes)
{
    FrmMain &f = frmMain();
    EXPECT_EQ(f.mnuDatabase->actions(), f.databaseEntries());
    // Each entry and the mode it must select; mnuFHS is left out and checked separately below.
    const QList<QPair<QAction *, int>> table = {
        {f.mnuMARG, 0}, {f.mnuMALC, 1}, {f.mnuMALCP, 2}, {f.mnuMEBS, 3}, {f.mnuMERG, 4},
        {f.mnuNYRG, 5}, {f.mnuNYMD, 6}, {f.mnuNYCR, 7}, {f.mnuMARGBS, 9}, {f.mnuNYBS, 10},
        {f.mnuNYBR, 11}, {f.mnuMACC, 12}};
    for (const auto &[entry, mode] : table) {
        entry->trigger();
        EXPECT_EQ(g_dbMode, mode) << entry->objectName().toStdString();
        EXPECT_TRUE(entry->isChecked()) << entry->objectName().toStdString();
    }
    // The reference entry has no action of its own: the mode stays, its tick does not change.
    const qint16 before = g_dbMode;
    const bool ticked = f.mnuFHS->isChecked();
    f.mnuFHS->trigger();
    EXPECT_EQ(g_dbMode, before);
    EXPECT_EQ(f.mnuFHS->isChecked(), ticked);
    // Goes back to MARG, the mode the other tests assume.
    f.mnuMARG->trigger();
}

// The e-file source shows the database's own e-file frame and unticks its Scanning Unindexed
// Documents box; the paper source brings the paper frame back.
TEST(MainWindow, DocumentSourceSwitchesBetweenPaperAndEFileFrames)
{
    FrmMain &f = frmMain();
    const struct {
        QAction *entry;
        QGroupBox *paper, *efile;
        QCheckBox *unindexed; // ticked before, unticked by the e-file source
    } rows[] = {{f.mnuMARG, f.fraMARG, f.fraMARGElectronic, f.chkScanUnIndexedDocsMEMARG},
                {f.mnuNYRG, f.fraNYRG, f.fraNYRGElectronic, nullptr}};
    for (const auto &r : rows) {
        SCOPED_TRACE(r.entry->objectName().toStdString());
        r.entry->trigger();
        f.cboCurrentDocType->setEnabled(true);
        if (r.unindexed) {
            r.unindexed->setChecked(true);
            // The global is set too, because the e-file source must clear both the box and the
            // flag.
            g_blnScanUnIndexDocs = true;
        }
        // Index 1 is the e-file source and index 0 the paper source, matching gdtCurrentDocType.
        f.cboCurrentDocType->setListIndex(1);
        EXPECT_EQ(gdtCurrentDocType, 1);
        EXPECT_TRUE(r.efile->isVisibleTo(&f));
        EXPECT_FALSE(r.paper->isVisibleTo(&f));
        EXPECT_TRUE(r.entry->isChecked());
        if (r.unindexed) {
            EXPECT_FALSE(r.unindexed->isChecked());
            EXPECT_FALSE(g_blnScanUnIndexDocs);
        }
        f.cboCurrentDocType->setListIndex(0);
        EXPECT_EQ(gdtCurrentDocType, 0);
        EXPECT_TRUE(r.paper->isVisibleTo(&f));
        EXPECT_FALSE(r.efile->isVisibleTo(&f));
    }
    // Goes back to MARG for later tests.
    f.mnuMARG->trigger();
}

TEST(MainWindow, TheScanMenusScanIsTheScanButton)
{
    FrmMain &f = frmMain();
    // Counts the button's clicked signals, which the menu must emit when triggered.
    QSignalSpy clicks(f.btnScan, &QPushButton::clicked);
    // The workspace reset, a button turned on and off directly, and a disabled parent.
    const std::function<void()> steps[] = {
        [] { new_bkPg(false, false); },
        [&] { f.btnScan->setEnabled(true); },
        [&] { f.btnScan->setEnabled(false); },
        [&] { f.btnScan->setEnabled(true); },
        [&] { f.btnScan->parentWidget()->setEnabled(false); },
        [&] { f.btnScan->parentWidget()->setEnabled(true); },
    };
    int expectedClicks = 0;
    for (size_t i = 0; i < std::size(steps); ++i) {
        steps[i]();
        // After every step the menu's enabled state matches the button's, including after a reset
        // and while the parent is disabled.
        EXPECT_EQ(f.mnuDoScan->isEnabled(), f.btnScan->isEnabled()) << i;
        const bool on = f.btnScan->isEnabled();
        // The menu is the button's command and does what the button would.
        QObject::disconnect(f.btnScan, &QPushButton::clicked, &f, nullptr);
        f.mnuDoScan->trigger();
        // Only an enabled button adds a click; a disabled one leaves the count unchanged.
        expectedClicks += on ? 1 : 0;
        EXPECT_EQ(clicks.count(), expectedClicks) << i;
        QObject::connect(f.btnScan, &QPushButton::clicked, &f, &FrmMain::btnScan_Click);
    }
    new_bkPg(false, false);
}

TEST(MainProcedures, TreeShownAndHiddenMovesThePageView)
{
    FrmMain &f = frmMain();
    f.resize(1000, 700);
    // Twips per pixel, used to turn the tree's left edge back into pixels below.
    const int tpp = Screen::TwipsPerPixelX();
    const bool treeShown = f.ezTreeView->isVisibleTo(&f);
    const QRect treeAt = f.ezTreeView->geometry();
    showTree();
    EXPECT_EQ(f.btnShowTree->text(), "Hide Thumbna&ils");
    EXPECT_EQ(ctl::left(f.ezPageView), ctl::left(f.ezTreeView) + ctl::width(f.ezTreeView));
    EXPECT_EQ(ctl::left(f.ezPageView) + ctl::width(f.ezPageView), f.ScaleWidth());

    hideTree();
    EXPECT_EQ(f.btnShowTree->text(), "Show Thumbna&ils");
    EXPECT_EQ(ctl::left(f.ezPageView), ctl::left(f.ezTreeView));
    EXPECT_EQ(ctl::width(f.ezPageView), f.ScaleWidth() - ctl::left(f.ezTreeView));
    // The tree itself is untouched.
    EXPECT_EQ(f.ezTreeView->isVisibleTo(&f), treeShown);
    EXPECT_EQ(f.ezTreeView->geometry(), treeAt);

    // The button chooses by its caption.
    f.btnShowTree->click();
    EXPECT_EQ(f.btnShowTree->text(), "Hide Thumbna&ils");

    // A window narrower than the tree's left edge: width 0, never negative.
    f.resize(ctl::left(f.ezTreeView) / tpp - 20, 700);
    hideTree();
    EXPECT_EQ(ctl::width(f.ezPageView), 0);
    // Restores the usual size and shows the tree again.
    f.resize(1024, 740);
    showTree();
}

TEST(MainProcedures, TrySetFocus)
{
    FrmMain &f = frmMain();
    // Focus can only move in an active window.
    ASSERT_TRUE(showActive(f));
    f.mnuMARG->trigger();
    // The frame is shown and the button enabled, so the text box can take focus.
    f.fraMARG->setVisible(true);
    f.btnScan->setEnabled(true);
    EXPECT_TRUE(trySetFocus(f.txtPage_MARG));
    EXPECT_TRUE(f.txtPage_MARG->hasFocus());
    // On a hidden frame: false, the focus stays.
    EXPECT_FALSE(trySetFocus(f.txtRefNum_FHS));
    EXPECT_TRUE(f.txtPage_MARG->hasFocus());
    // A disabled button cannot take focus: false, and the focus stays where it was.
    f.btnStore->setEnabled(false);
    EXPECT_FALSE(trySetFocus(f.btnStore));
    EXPECT_TRUE(f.txtPage_MARG->hasFocus());
}

// The first copy goes on and is maximised by the next; a later copy ends while the first runs.
TEST(SingleInstance, FirstCopyGoesOnAndLaterCopiesEndAndRaiseIt)
{
    Form first(QStringLiteral("frmFirst"));
    first.setCaption(QStringLiteral("Unique Test Window A"));
    first.resize(200, 100);
    first.Show();
    // The first copy is unique, and its caption is unchanged.
    EXPECT_TRUE(CheckUnique(first));
    EXPECT_EQ(first.caption(), "Unique Test Window A");
    // A later instance under the same name fails to start and asks the first to maximise; the wait
    // allows up to 3 seconds.
    SingleInstance later(singleInstanceName(first.caption()));
    EXPECT_FALSE(later.start());
    QTRY_VERIFY_WITH_TIMEOUT(first.isMaximized(), 3000);

    // An instance under B's name starts before the second form checks, so that form is not unique.
    SingleInstance earlier(singleInstanceName(QStringLiteral("Unique Test Window B")));
    ASSERT_TRUE(earlier.start());
    QSignalSpy raised(&earlier, &SingleInstance::raiseRequested);
    Form second(QStringLiteral("frmSecond"));
    second.setCaption(QStringLiteral("Unique Test Window B"));
    EXPECT_FALSE(CheckUnique(second));
    EXPECT_EQ(second.caption(), "Unique Test Window B");
    // The raise request may already have arrived, or may come within 3 seconds.
    EXPECT_TRUE(raised.count() > 0 || raised.wait(3000));
}

// The customer applies at once and leaves no value of the last one; unstored pages are asked about
// first. OK saves the connection (the passwords compared trimmed) and reads the partner list again.
TEST(ConnectionSettings, SavesTheConnectionAndSwitchesTheCustomerCleanly)
{
    // The dialog reads its data source name from this setting when it loads.
    SaveSetting(APP_TITLE, "frmConfig", "DSN", "HOST1");
    MsgBoxScript boxes;
    g_APP_STATE = STATE_MA;
    setState(STATE_MA, true);
    FrmMain &f = frmMain();
    // A Massachusetts document as a lookup leaves it.
    g_Book = "001010"; g_Page = "0001"; g_Year = "2019"; g_Month = "04"; g_Day = "01"; g_CTLNum = "00101";
    g_BookCode = "K"; g_DocNum = "0100001"; g_KyCd = "K"; g_DocId = "LR201900101";
    f.txtBook_MARG->setText("1010");
    f.txtPage_MARG->setText("1");
    f.txtDocNum_MALC->setText("100001");
    FrmConfig &config = frmConfig();
    EXPECT_EQ(config.txtDSN->text(), "HOST1");
    EXPECT_EQ(config.caption(), "iSeries Setup");

    // Unstored pages: the switch asks first, and No keeps the customer and its document.
    g_blnPromptStore = true;
    boxes.answer(vb::vbNo);
    // The state constant is also the combo index; setting it triggers the switch and its question.
    config.cboState->setListIndex(STATE_NY);
    ASSERT_EQ(boxes.calls().size(), 1);
    EXPECT_TRUE(boxes.calls()[0].prompt.startsWith("This document has not been stored."));
    EXPECT_EQ(g_APP_STATE, STATE_MA);
    EXPECT_EQ(config.cboState->listIndex(), STATE_MA);
    EXPECT_EQ(g_Book, "001010");
    EXPECT_TRUE(g_blnPromptStore);
    // Yes lets the switch go on, and the customer changes at once.
    boxes.answer(vb::vbYes);
    config.cboState->setListIndex(STATE_NY);
    EXPECT_EQ(boxes.calls().size(), 2);
    // The customer's entries and default mode are in force at once.
    EXPECT_EQ(g_APP_STATE, STATE_NY);
    EXPECT_TRUE(f.mnuNYRG->isVisible());
    EXPECT_FALSE(f.mnuMARG->isVisible());
    ASSERT_EQ(g_dbMode, MODE_NYRG);
    // Every lookup box is empty after the switch, including the previous customer's own boxes.
    for (QLineEdit *box : {f.txtBookCode_NYRG, f.txtBook_NYRG, f.txtPage_NYRG, f.txtCTLNum_NYRG, f.txtMonth_NYRG,
                           f.txtDay_NYRG, f.txtYear_NYRG, f.txtBook_MARG, f.txtDocNum_MALC})
        EXPECT_TRUE(box->text().isEmpty()) << box->objectName().toStdString() << " " << box->text().toStdString();
    EXPECT_TRUE(g_KyCd.isEmpty());
    EXPECT_TRUE(g_DocId.isEmpty());
    EXPECT_TRUE(g_DocNum.isEmpty());

    // Choosing the customer already in force keeps what was typed.
    f.txtBook_NYRG->setText("3000");
    config.cboState->setListIndex(STATE_NY);
    EXPECT_EQ(f.txtBook_NYRG->text(), "3000");
    // So does opening the dialog afresh and pressing OK: no question, the chosen mode and unstored pages stay.
    config.btnCancel->click();
    set_g_dbMode(MODE_NYCR);
    g_blnPromptStore = true;
    const qsizetype asked = boxes.calls().size();
    // Signed off, so re-reading the partner list after OK opens the sign-on form.
    g_blnLoggedIn = false;
    FrmConfig &again = frmConfig();
    again.txtUID->setText("user");
    // " pw" and "px" still differ after trimming, so OK is refused. The error box appears, the
    // dialog stays loaded and the user name is not saved.
    again.txtPWD->setText(" pw");
    again.txtPWD2->setText("px");
    {
        MsgBoxScript mismatch;
        again.btnOK->click();
        EXPECT_TRUE(saidOnce(mismatch, "Passwords do not match.\r\n", -1, "Error"));
        EXPECT_TRUE(again.isLoaded());
        EXPECT_NE(GetSetting(APP_TITLE, "frmConfig", "UID"), "user");
    }
    // "pw " and " pw" are equal once trimmed, so OK goes through and saves the password trimmed as
    // "pw".
    again.txtPWD2->setText("pw ");
    {
        FormScript forms;
        again.btnOK->click();
        // The partner list is read again, behind the sign-on (here closed unanswered).
        EXPECT_EQ(shownForms(forms), QStringList{"frmLogin"});
    }
    EXPECT_EQ(GetSetting(APP_TITLE, "frmConfig", "UID"), "user");
    EXPECT_EQ(GetSetting(APP_TITLE, "frmConfig", "PWD"), "pw");
    EXPECT_FALSE(again.isLoaded());
    // Unloads the sign-on that the partner list opened.
    frmLogin().Unload();
    // Pressing OK asked no question and kept the chosen mode and the unstored pages.
    EXPECT_EQ(boxes.calls().size(), asked);
    EXPECT_EQ(g_dbMode, MODE_NYCR);
    EXPECT_TRUE(g_blnPromptStore);
    // Opened afresh, a real switch still asks about those pages.
    boxes.answer(vb::vbNo);
    // A real switch still asks, and No keeps the NY customer and the unstored pages.
    frmConfig().cboState->setListIndex(STATE_MA);
    EXPECT_EQ(boxes.calls().size(), asked + 1);
    EXPECT_EQ(g_APP_STATE, STATE_NY);
    EXPECT_TRUE(g_blnPromptStore);
    frmConfig().btnCancel->click();
    g_blnPromptStore = false;
    // With no unstored pages the switch goes through without a question, leaving MA in force for
    // later tests.
    frmConfig().cboState->setListIndex(STATE_MA);
    EXPECT_EQ(g_APP_STATE, STATE_MA);
    frmConfig().btnCancel->click();
}
