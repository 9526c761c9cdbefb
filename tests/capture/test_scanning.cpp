// The Scan command, the rescan question, hand-feed and overhead scanning over the fake scanner.
#include "capture_env.h"

#include "capture/frmHandFeed.h"
#include "capture/frmOverhead.h"
#include "capture/frmRescan.h"
#include "capture/scanning.h"
#include "platform/imaging/pagedocument.h"

namespace {

// Sheets whose fronts have these widths; 0 makes a blank page.
QList<FakeScanner::Sheet> sheets(const QList<int> &widths)
{
    QList<FakeScanner::Sheet> out;
    for (int w : widths)
        out.append({scanPage(w ? w : 400, 400, w != 0), QImage()});
    return out;
}

// Answers the next rescan question: 0 insert, 1 overwrite all, -1 cancel, -2 closed by its frame.
void answerRescan(int choice)
{
    forms().onShow(QStringLiteral("frmRescan"), [choice](Form &form) {
        auto &r = static_cast<FrmRescan &>(form);
        if (choice == -1)
            r.CancelButton->click();
        else if (choice == -2)
            r.Unload(vb::vbFormControlMenu);
        else {
            r.optScan[choice]->setChecked(true);
            r.OKButton->click();
        }
    });
}

class Scanning : public ScannerTest {
protected:
    void SetUp() override
    {
        resetState();
        ScannerTest::SetUp();
        f = &frmMain();
        tree().setImageHandle(view().imageHandle());
        tree().clearImage();
        g_strTempPath = dir.path() + QLatin1Char('/');
        g_IntDefaultRescanAction = 1;
        g_blnTif = true;  // as after a new document or a TIFF shown
        g_intBlankSensitivity = 3;
        g_blnDetectBlank = false;  // the fake's plain pages are blank
        f->chkDuplex->setChecked(false);
        f->chkRedaction->setChecked(false);
        f->btnScan->setEnabled(true);
        f->btnStore->setEnabled(false);
        f->btnPrint->setEnabled(false);
        f->btnRedact->setEnabled(false);
        f->setDefaultButton(f->btnScan);
        tree().setPaperSource(0);
    }
    void TearDown() override
    {
        tree().clearImage();
        ScannerTest::TearDown();
    }
    QelEzImage &tree() { return *f->ezTreeView; }
    QelEzImage &view() { return *f->ezPageView; }
    QList<int> widths() { return pageWidths(tree()); }
    QList<int> turns()
    {
        QList<int> out;
        for (int i = 0; i < tree().pageCount(); ++i)
            out << tree().document()->quarterTurns(i);
        return out;
    }
    // A table's row starts from no pages, simplex, right way up, nothing asked or shown.
    void startRow()
    {
        tree().clearImage();
        forms().clear();
        boxes().clear();
        f->chkDuplex->setChecked(false); // as the defaults put back after the row before may have left it
        tree().setDuplex(0);
        g_blnScanUD = false;
        g_strRescanAction.clear();
    }
    void drainFeeder()
    {
        tree().setPaperSource(0);
        ASSERT_EQ(tree().paperSource(), 0);
        for (int i = 0; i < 10 && fake->feederCount() > 0; ++i)
            tree().scanFeeder();
        ASSERT_EQ(fake->feederCount(), 0);
    }
    // A stored-looking document of pages with these widths.
    void haveDocument(const QList<int> &w)
    {
        fake->loadFeeder(sheets(w));
        tree().scanFeeder();
        g_blnPromptStore = false;
        forms().clear();
        boxes().clear();
    }

    FrmMain *f = nullptr;
};

} // namespace

// A fresh scan from each paper source: its pages at the scan width rounded down to whole bytes,
// upside-down pages turned and blank ones dropped by the filter pass, and the document to store.
TEST_F(Scanning, FreshScanFromEachPaperSource)
{
    struct Case {
        const char *name;
        int source;
        bool duplex;
        QList<int> sheets; // the fronts' widths (0: blank); none: two plain sheets on the feeder
        int width;         // the scan width asked for
        bool upsideDown;
        QList<int> widths, turns;
    };
    const Case cases[] = {
        {"feeder, duplex, an odd width", 0, true, {}, 1701, false, {1696, 1696, 1696, 1696}, {0, 0, 0, 0}},
        {"feeder", 0, false, {}, 1600, false, {1600, 1600}, {0, 0}},
        {"flatbed", 2, true, {}, 1700, false, {1696}, {0}},
        {"upside down, a blank page", 0, false, {300, 0, 500}, 1600, true, {300, 500}, {2, 2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        startRow();
        // the duplex box first: ticking it moves a flatbed choice to the feeder
        f->chkDuplex->setChecked(c.duplex);
        g_intDefaultPaperSource = qint16(c.source);
        tree().setRegionWidth(c.width);
        g_blnReturnDefault = false; // the width kept, not the defaults put back
        g_blnScanUD = c.upsideDown;
        g_blnDetectBlank = c.sheets.contains(0);
        if (!c.sheets.isEmpty())
            fake->loadFeeder(sheets(c.sheets));
        else if (c.source != 2)
            fake->loadFeeder(2);
        do_scan();
        const int pages = int(c.widths.size());
        EXPECT_EQ(widths(), c.widths);
        EXPECT_EQ(turns(), c.turns);
        EXPECT_EQ(tree().regionWidth(), c.width / 8 * 8);
        if (!g_blnDetectBlank) { // else the filter pass has moved the view
            EXPECT_EQ(view().page(), pages);
            EXPECT_EQ(f->lblPageNum->text(), QStringLiteral("Page %1/%1 ").arg(pages));
        }
        EXPECT_FALSE(formsShown().contains(QStringLiteral("frmRescan")));
        EXPECT_EQ(formsShown().contains(QStringLiteral("frmProcessFilters")), g_blnDetectBlank);
        EXPECT_TRUE(g_blnPromptStore);
        EXPECT_TRUE(f->btnStore->isEnabled());
        EXPECT_TRUE(f->mnuStore->isEnabled());
        EXPECT_EQ(f->defaultButton(), f->btnStore);
        EXPECT_TRUE(f->btnScan->isEnabled());
        EXPECT_TRUE(f->btnPrint->isEnabled());
        EXPECT_TRUE(f->btnRedact->isEnabled());
        EXPECT_FALSE(f->btnRotate->isHidden());
        EXPECT_TRUE(boxes().calls().isEmpty());
    }
}

TEST_F(Scanning, TheMainWindowStaysWhileItsScanRunsAndASecondScanIsRefused)
{
    bool stayed = false;
    QMetaObject::Connection during;
    during = QObject::connect(&tree(), &QelEzImage::pagesLoaded, f, [&] {
        QObject::disconnect(during);
        f->close(); // the close box, or a termination signal's close
        stayed = f->isLoaded() && f->roadRunning();
        do_scan(); // a second Scan from an event handled while the first yields
    });
    fake->loadFeeder(2);
    boxes().answer(vb::vbNo);
    do_scan();
    EXPECT_TRUE(stayed);
    EXPECT_TRUE(f->isLoaded());
    EXPECT_EQ(tree().pageCount(), 1) << "the close stops the scan at the sheet in hand";
    EXPECT_TRUE(g_blnPromptStore);
    // Then the close goes on as from the scan's end: asked, and No keeps the window.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !boxes().calls().isEmpty(); }, 5000));
    EXPECT_EQ(promptsOf(boxes()).filter(QStringLiteral("This document has not been stored.")).size(), 1)
        << joined(promptsOf(boxes()));
    EXPECT_TRUE(f->isLoaded());
}

// The rescan question's answers over a stored-looking document: only
// pages that came in make the document unstored. An insert goes in at the cursor, turns nothing
// and runs the filter pass over the new pages only; a rescan that brings no page leaves the
// document as it was, its own pages, which a later overwrite replaces without a question. An
// overwrite of an unstored document asks first; No keeps it as it was.
TEST_F(Scanning, RescanAnswers)
{
    struct Case {
        const char *name;
        QList<int> before; // the old document (0: a blank page)
        int cursor;
        QList<int> fed;
        int choice;
        QList<int> widths; // after the rescan
        QList<int> turns;
        QString answerAfter;
        bool filter = false;    // blank pages dropped
        bool upsideDown = true; // scanning upside down
        int unstored = 0;       // the answer to the unstored-changes question; 0: the document is stored
    };
    const QList<int> old{100, 200, 300};
    const Case cases[] = {
        {"overwrite turns every page", old, 2, {700, 800}, 1, {700, 800}, {2, 2}, QString()},
        {"insert at the cursor turns nothing", old, 2, {700, 800}, 0, {100, 700, 800, 200, 300}, {0, 0, 0, 0, 0},
         QString()},
        {"cancel keeps the pages", old, 2, {700, 800}, -1, old, {0, 0, 0}, QStringLiteral("C")},
        {"closed without an answer scans nothing", old, 2, {700, 800}, -2, old, {0, 0, 0}, QString()},
        {"insert filters only the new pages", {0, 200, 300}, 3, {700, 0, 800}, 0, {400, 200, 700, 800, 300},
         {0, 0, 0, 0, 0}, QString(), true},
        {"overwrite with an empty feeder", old, 2, {}, 1, old, {0, 0, 0}, QString()},
        {"insert with an empty feeder", old, 2, {}, 0, old, {0, 0, 0}, QString()},
        {"overwrite of an unstored document, Yes", {100, 200}, 2, {700}, 1, {700}, {2}, QString(), false, true,
         vb::vbYes},
        {"overwrite of an unstored document, No keeps it", {100, 200}, 2, {700}, 1, {100, 200}, {0, 0}, QString(),
         false, true, vb::vbNo},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        startRow();
        haveDocument(c.before);
        tree().setPage(c.cursor);
        g_blnScanUD = c.upsideDown;
        g_blnDetectBlank = c.filter;
        g_blnPromptStore = c.unstored != 0;
        if (c.unstored)
            boxes().answer(c.unstored);
        if (!c.fed.isEmpty())
            fake->loadFeeder(sheets(c.fed));
        // As a lookup leaves a stored document.
        f->btnStore->setEnabled(false);
        f->mnuStore->setEnabled(false);
        f->mnuUndo->setEnabled(false);
        f->btnPrint->setEnabled(true);
        f->btnRedact->setEnabled(true);
        f->fraNonTiff->setVisible(false);
        f->setDefaultButton(f->btnScan);
        answerRescan(c.choice);
        do_scan();
        EXPECT_EQ(widths(), c.widths);
        EXPECT_EQ(turns(), c.turns);
        EXPECT_EQ(view().pageCount(), c.widths.size()) << "the page view shows the same pages";
        EXPECT_EQ(g_strRescanAction, c.answerAfter);
        EXPECT_EQ(g_intOldDocLength, c.choice == -1 ? 3 : 0);
        const QString notStored = QStringLiteral("This document has not been stored.");
        if (c.unstored) {
            ASSERT_EQ(boxes().calls().size(), 1);
            EXPECT_TRUE(boxes().calls()[0].prompt.startsWith(notStored)) << boxes().calls()[0].prompt.toStdString();
        } else {
            EXPECT_EQ(promptsOf(boxes()).filter(notStored).size(), 0);
        }
        const bool scanned = c.choice >= 0 && !c.fed.isEmpty() && c.unstored != vb::vbNo;
        EXPECT_EQ(g_blnPromptStore, scanned || c.unstored);
        EXPECT_EQ(f->btnStore->isEnabled(), scanned);
        EXPECT_EQ(f->mnuStore->isEnabled(), scanned);
        EXPECT_EQ(f->mnuUndo->isEnabled(), scanned);
        EXPECT_TRUE(f->btnPrint->isEnabled());
        EXPECT_TRUE(f->btnRedact->isEnabled());
        EXPECT_EQ(f->defaultButton(), scanned ? f->btnStore : f->btnScan);
        if (!scanned) {
            EXPECT_EQ(tree().page(), c.cursor);
            EXPECT_EQ(view().page(), c.cursor);
        }
        ASSERT_FALSE(forms().calls().isEmpty());
        EXPECT_EQ(forms().calls().first().form, QStringLiteral("frmRescan"));
        EXPECT_EQ(forms().calls().first().owner, QStringLiteral("frmMain"));
        if (c.fed.isEmpty()) {
            fake->loadFeeder(sheets({700}));
            answerRescan(1);
            boxes().clear();
            do_scan();
            EXPECT_TRUE(boxes().calls().isEmpty()) << boxes().calls().value(0).prompt.toStdString();
            EXPECT_EQ(widths(), QList<int>{700});
            EXPECT_EQ(view().pageCount(), 1);
        }
        drainFeeder();
    }
}

// The rescan question's texts and buttons, its choice preset from the preference, and only
// overwrite offered for a document that is not TIFF; Cancel scans nothing.
TEST_F(Scanning, RescanDialogPresetTextsAndChoices)
{
    struct Case {
        qint16 preset;
        bool tiff;
        bool insertEnabled, insertChecked;
        int overwriteChecked; // -1: not checked here
    };
    const Case cases[] = {
        {0, true, true, true, 0},
        {1, true, true, false, 1},
        {7, true, true, false, -1},
        {0, false, false, false, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.preset) + (c.tiff ? " TIFF" : " not TIFF"));
        startRow();
        haveDocument({100, 200});
        g_IntDefaultRescanAction = c.preset;
        g_blnTif = c.tiff;
        bool insertEnabled = !c.insertEnabled, insertChecked = !c.insertChecked, overwriteChecked = false;
        forms().onShow(QStringLiteral("frmRescan"), [&](Form &form) {
            auto &r = static_cast<FrmRescan &>(form);
            EXPECT_EQ(r.caption(), QStringLiteral("Rescan Options"));
            EXPECT_EQ(r.lblRescan->text(), QStringLiteral("This document has already been scanned.  "
                                                          "Please select an option from the choices below."));
            EXPECT_EQ(r.defaultButton(), r.OKButton);
            EXPECT_EQ(r.cancelButton(), nullptr);
            insertEnabled = r.optScan[0]->isEnabled();
            insertChecked = r.optScan[0]->isChecked();
            overwriteChecked = r.optScan[1]->isChecked();
            r.CancelButton->click();
        });
        do_scan();
        EXPECT_EQ(formsShown(), QStringList{QStringLiteral("frmRescan")});
        EXPECT_EQ(insertEnabled, c.insertEnabled);
        EXPECT_EQ(insertChecked, c.insertChecked);
        if (c.overwriteChecked >= 0) {
            EXPECT_EQ(overwriteChecked, bool(c.overwriteChecked));
        }
        EXPECT_EQ(g_strRescanAction, QStringLiteral("C"));
        EXPECT_FALSE(isLoaded(QStringLiteral("frmRescan")));
        EXPECT_EQ(widths(), (QList<int>{100, 200}));
    }
}

// A scanner failure in a fresh scan or an insert keeps the pages that came in and the lookup, and
// says which failure it was (4426 and 4708 are jams); an insert runs no filter pass over its pages
// and puts the scanner defaults back.
TEST_F(Scanning, ScannerFailuresKeepThePagesAndTheLookupAndSayWhich)
{
    const QString jam = QStringLiteral("Paper Jam: Please clear scanner, check and correct document as necessary "
                                       "and continue scanning.");
    struct Case {
        const char *name;
        QList<int> before; // an insert into these pages; none: a fresh scan
        QList<int> fed;
        int failsAfter;
        int number;
        const char *text;
        QString prompt;
        QList<int> after;
        bool filters = false; // blank pages filtered and scanner defaults put back after the scan
    };
    const Case cases[] = {
        {"fresh, jam at the third sheet", {}, {100, 200, 300, 400}, 2, 4426, "Paper jam", jam, {100, 200}},
        {"fresh, lamp failure at the second sheet", {}, {100, 200}, 1, 9001, "Lamp failure",
         scanFailedText(QStringLiteral("Lamp failure")), {100}},
        {"insert, 4708 at the second sheet", {100}, {200, 300}, 1, 4708, "Jammed", jam, {200, 100}},
        // the blank new page is not filtered out
        {"insert, jam at the second sheet", {100}, {0, 300}, 1, 4426, "Paper jam", jam, {400, 100}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        startRow();
        f->btnScan->setEnabled(true);
        const bool insert = !c.before.isEmpty();
        if (insert) {
            haveDocument(c.before);
            answerRescan(0);
        }
        if (c.filters) {
            g_blnDetectBlank = true;
            g_blnReturnDefault = true;
            tree().setResolution(300);
        }
        f->btnPrint->setEnabled(true);
        g_Book = QStringLiteral("001011");
        fake->loadFeeder(sheets(c.fed));
        fake->failNextScan(c.failsAfter, c.number, QString::fromLatin1(c.text));
        do_scan();
        EXPECT_EQ(widths(), c.after);
        ASSERT_EQ(boxes().calls().size(), 1);
        EXPECT_EQ(boxes().calls()[0].prompt, c.prompt);
        if (c.prompt == jam) {
            EXPECT_EQ(boxes().calls()[0].title, QStringLiteral("The Korvane Scan Tool"));
        }
        EXPECT_EQ(g_Book, QStringLiteral("001011"));
        EXPECT_TRUE(g_blnPromptStore);
        EXPECT_TRUE(f->btnStore->isEnabled());
        EXPECT_TRUE(f->btnPrint->isEnabled()) << "on with the pages kept";
        EXPECT_TRUE(f->btnRedact->isEnabled());
        EXPECT_EQ(f->lblPageNum->text(), QStringLiteral("Page %1/%2 ").arg(view().page()).arg(c.after.size()));
        EXPECT_EQ(f->defaultButton(), insert ? f->btnStore : f->btnScan);
        EXPECT_TRUE(g_strRescanAction.isEmpty());
        EXPECT_EQ(g_intOldDocLength, 0);
        if (c.filters) {
            EXPECT_FALSE(formsShown().contains(QStringLiteral("frmProcessFilters")));
            EXPECT_EQ(tree().resolution(), 200); // scanner defaults back
        }
        drainFeeder();
    }
}

// A scan that cannot start scans nothing and leaves the window as it was: the barcode mode shows
// only the sign-on dialog when nobody is signed on; hand feed needs the Scan button.
TEST_F(Scanning, AScanThatCannotStartScansNothing)
{
    const struct {
        const char *name;
        void (*scan)();
        QStringList forms;
    } rows[] = {
        {"barcode mode, not signed on", do_scan, {QStringLiteral("frmLogin")}},
        {"hand feed, Scan off", do_HandFeedScan, {}},
    };
    forms().onShow(QStringLiteral("frmLogin"), [](Form &) {});
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        const bool barcode = !r.forms.isEmpty();
        startRow(); // the feeder drained after the row before
        g_dbMode = barcode ? MODE_NYBR : 0;
        g_blnLoggedIn = !barcode;
        f->btnScan->setEnabled(barcode);
        f->btnPrint->setEnabled(true);
        f->btnRedact->setEnabled(true);
        fake->loadFeeder(2);
        r.scan();
        EXPECT_EQ(formsShown(), r.forms);
        EXPECT_TRUE(boxes().calls().isEmpty());
        EXPECT_EQ(tree().pageCount(), 0);
        EXPECT_EQ(fake->feederCount(), 2);
        EXPECT_TRUE(f->btnPrint->isEnabled());
        EXPECT_TRUE(f->btnRedact->isEnabled());
        EXPECT_FALSE(g_blnPromptStore);
        drainFeeder();
    }
    g_dbMode = 0;
}

// ---- hand feed ---------------------------------------------------------------------------------

// A hand-feed run: an insert keeps the pages and, upside down, turns every page; cancelled at the
// rescan question it opens nothing; closed by its frame it skips the filter pass. A scan that
// fails during the run (a jam, an open cover, the scanner switched off) ends the run as Done does
// and says what failed; the document keeps the pages it had, the pages fed before the failure and
// its lookup, to feed on with an insert or to store.
TEST_F(Scanning, HandFeedRuns)
{
    enum End { Done, Frame, Failure, NotOpened };
    struct Case {
        const char *name;
        QList<int> before; // an insert into these pages; none: a new document
        int answer;        // to the rescan question of an insert
        QList<int> fed;
        End end;
        QList<int> after;
        QList<int> turns;  // empty: not checked
        int fedFirst = 0;  // a failure: pages that come in before it
        int number = 0;
        const char *text = "";
    };
    const Case cases[] = {
        {"insert, Done, upside down", {100, 200}, 0, {300}, Done, {100, 200, 300}, {2, 2, 2}},
        {"insert cancelled at the question", {100, 200}, -1, {}, NotOpened, {100, 200}, {0, 0}},
        {"closed by its frame, the blank page kept", {}, 0, {100, 0}, Frame, {100, 400}, {0, 0}},
        {"new document, jam after a page", {}, 0, {200, 300}, Failure, {200}, {}, 1, 4426, "Paper jam"},
        {"new document, jam at the first sheet", {}, 0, {200, 300}, Failure, {}, {}, 0, 4426, "Paper jam"},
        {"insert, scanner switched off", {100}, 0, {200, 300}, Failure, {100}, {}, 0, 9002, "Scanner switched off"},
        {"insert, cover open after a page", {100}, 0, {200, 300}, Failure, {100, 200}, {}, 1, 4708, "Cover open"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        startRow();
        if (!c.before.isEmpty()) {
            haveDocument(c.before);
            answerRescan(c.answer);
        }
        g_blnScanUD = c.end == Done;
        g_blnDetectBlank = c.end == Frame;
        g_blnFirstHandFeed = true;
        g_Book = QStringLiteral("001011");
        f->btnGoNew->setText(QStringLiteral("Rest&art"));
        if (c.end != NotOpened) {
            forms().onShow(QStringLiteral("frmHandFeed"), [&](Form &form) {
                auto &h = static_cast<FrmHandFeed &>(form);
                fake->loadFeeder(sheets(c.fed));
                if (c.end == Failure)
                    fake->failNextScan(c.fedFirst, c.number, QString::fromLatin1(c.text));
                h.Timer1_Timer();
                if (c.end == Done)
                    h.btnDone->click();
                if (c.end == Frame) {
                    h.Unload(vb::vbFormControlMenu);
                    EXPECT_FALSE(h.Timer1->isActive());
                }
            });
        }
        do_HandFeedScan();
        EXPECT_EQ(widths(), c.after);
        if (!c.turns.isEmpty()) {
            EXPECT_EQ(turns(), c.turns);
        }
        EXPECT_FALSE(isLoaded(QStringLiteral("frmHandFeed")));
        EXPECT_EQ(g_blnFirstHandFeed, c.before.isEmpty()) << "the question clears it";
        EXPECT_TRUE(g_strRescanAction.isEmpty() || c.end == NotOpened);
        if (c.end == NotOpened) {
            EXPECT_EQ(formsShown(), QStringList{QStringLiteral("frmRescan")});
        }
        if (c.end == Frame) {
            EXPECT_FALSE(formsShown().contains(QStringLiteral("frmProcessFilters")));
        }
        const bool changed = c.end != NotOpened && !c.after.isEmpty();
        EXPECT_EQ(g_blnPromptStore, changed);
        EXPECT_EQ(g_Book, QStringLiteral("001011"));
        EXPECT_EQ(f->btnGoNew->text(), QStringLiteral("Rest&art")) << "the lookup stays";
        if (c.end == Failure) {
            ASSERT_EQ(boxes().calls().size(), 1);
            EXPECT_EQ(boxes().calls()[0].prompt,
                      QString::fromLatin1(c.text) + QStringLiteral("\r\nScanning failed.  Be sure you have selected a "
                                                                   "scanner under Settings and that your scanner is "
                                                                   "turned on and properly connected."));
            EXPECT_EQ(boxes().calls()[0].buttons, int(vb::vbOKOnly));
            EXPECT_EQ(f->btnStore->isEnabled(), changed) << "nothing to store";
        } else {
            EXPECT_TRUE(boxes().calls().isEmpty()) << boxes().calls().value(0).prompt.toStdString();
        }
        drainFeeder();
    }
}

TEST_F(Scanning, HandFeedFrameCloseWaitsForTheTickThatIsScanning)
{
    bool stayed = false;
    forms().onShow(QStringLiteral("frmHandFeed"), [&](Form &form) {
        auto &h = static_cast<FrmHandFeed &>(form);
        QMetaObject::Connection during = QObject::connect(&tree(), &QelEzImage::pagesLoaded, &h, [&h, &stayed] {
            h.close();
            stayed = h.isLoaded() && h.roadRunning();
        });
        fake->loadFeeder(sheets({100, 200}));
        h.Timer1_Timer();
        QObject::disconnect(during);
        EXPECT_TRUE(h.isLoaded());
        h.close(); // between ticks the frame closes it
        EXPECT_FALSE(h.isLoaded());
    });
    do_HandFeedScan();
    EXPECT_TRUE(stayed);
    EXPECT_EQ(widths(), (QList<int>{100, 200}));
    EXPECT_FALSE(isLoaded(QStringLiteral("frmHandFeed")));
}

// ---- overhead ----------------------------------------------------------------------------------

class Overhead : public Scanning {
protected:
    void SetUp() override
    {
        Scanning::SetUp();
        tree().setPaperSource(2);
        g_intDefaultPaperSource = 2;
    }
    // Opens the dialog, sets it up with `prepare` and presses Scan.
    void run(const std::function<void(FrmOverhead &)> &prepare)
    {
        forms().onShow(QStringLiteral("frmOverhead"), [prepare](Form &form) {
            auto &o = static_cast<FrmOverhead &>(form);
            prepare(o);
            o.btnScan->click();
        });
        showOverhead();
    }
};

// An overhead run of the count typed, the flatbed giving a page 700 wide, then 800 wide ones. A
// large book's pages are turned by the side it begins on. Over stored pages (the cursor on page
// 2) the dialog asks the rescan question: an insert goes in at the cursor, an overwrite replaces
// them, a cancel scans nothing. Cancel Scan, the frame's close or a failed scan stops the run
// before the next page: the pages scanned stay, turned as their side says, and no other page takes
// the failed page's turn; the document counts as changed only when pages came in. No page to
// scan, or a count that is no number, scans nothing.
TEST_F(Overhead, Runs)
{
    enum Stop { None, CancelScan, Frame, Failure };
    struct Case {
        const char *name;
        const char *count;
        bool large, right;
        QList<int> before; // stored pages; none: a new document
        int choice;        // the answer to the rescan question
        Stop stop;
        int stopAfter;     // pages scanned in the run before it stops
        QList<int> widths, turns;
        bool changed;
    };
    const QList<int> old{100, 200, 300};
    const QList<int> five{700, 800, 800, 800, 800};
    const QString off = QStringLiteral("Scanner switched off");
    const Case cases[] = {
        {"normal", "5", false, false, {}, 0, None, 0, five, {0, 0, 0, 0, 0}, true},
        {"large, begins left", "5", true, false, {}, 0, None, 0, five, {3, 1, 3, 1, 3}, true},
        {"large, begins right", "5", true, true, {}, 0, None, 0, five, {1, 3, 1, 3, 1}, true},
        {"no pages", "0", false, false, {}, 0, None, 0, {}, {}, false},
        {"a count that is no number", "abc", false, false, {}, 0, None, 0, {}, {}, false},
        {"overwrite", "2", false, false, old, 1, None, 0, {700, 800}, {0, 0}, true},
        {"insert keeps order at the cursor", "2", false, false, old, 0, None, 0, {100, 700, 800, 200, 300},
         {0, 0, 0, 0, 0}, true},
        {"cancel at the question scans nothing", "2", false, false, old, -1, None, 0, old, {0, 0, 0}, true},
        {"Cancel Scan at the second page", "6", false, false, {}, 0, CancelScan, 2, {700, 800}, {0, 0}, true},
        {"the frame's close at the second page", "6", false, false, {}, 0, Frame, 2, {700, 800}, {0, 0}, true},
        // a large book beginning on the left: page 1 three quarter turns, page 2 one
        {"second page fails", "3", true, false, {}, 0, Failure, 1, {700}, {3}, true},
        {"first page fails", "3", true, false, {}, 0, Failure, 0, {}, {}, false},
        {"insert, first new page fails", "3", true, false, {100, 200}, 0, Failure, 0, {100, 200}, {0, 0}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        startRow();
        if (!c.before.isEmpty()) {
            tree().setPaperSource(0);
            haveDocument(c.before);
            tree().setPaperSource(2);
            tree().setPage(2);
            answerRescan(c.choice);
        }
        g_blnPromptStore = false;
        f->btnStore->setEnabled(false);
        fake->setFlatbedPage(scanPage(700));
        const auto jobs = fake->jobs().size();
        const int start = tree().pageCount();
        const int bookSize = tree().scannerSetting(1316);
        if (c.stop == Failure && c.stopAfter == 0)
            fake->failNextScan(0, 9002, off);
        FrmOverhead *dialog = nullptr;
        bool stayed = false;
        QMetaObject::Connection hook = QObject::connect(&view(), &QelEzImage::pageChange, [&] {
            if (fake->jobs().size() > jobs)
                fake->setFlatbedPage(scanPage(800));
            if (!dialog || c.stop == None || c.stopAfter == 0 || tree().pageCount() != start + c.stopAfter)
                return;
            if (c.stop == Failure) {
                fake->failNextScan(0, 9002, off);
            } else {
                EXPECT_EQ(dialog->CancelButton->text(), QStringLiteral("Cancel Scan"));
                EXPECT_FALSE(dialog->btnScan->isEnabled());
                if (c.stop == Frame) {
                    dialog->close();
                    stayed = dialog->isLoaded() && dialog->roadRunning();
                } else {
                    dialog->CancelButton->click();
                }
            }
            dialog = nullptr;
        });
        run([&](FrmOverhead &o) {
            dialog = &o;
            o.txtNumPages->setText(QString::fromLatin1(c.count));
            if (c.large) {
                o.optBookSizeLarge->click();
                EXPECT_TRUE(o.fraDocBegins->isEnabled());
                EXPECT_TRUE(o.optDocBeginsLeft->isChecked());
            }
            if (c.right)
                o.optDocBeginsRight->click();
        });
        QObject::disconnect(hook);
        EXPECT_EQ(widths(), c.widths);
        EXPECT_EQ(turns(), c.turns);
        EXPECT_EQ(g_blnPromptStore, c.changed);
        EXPECT_EQ(stayed, c.stop == Frame);
        EXPECT_FALSE(isLoaded(QStringLiteral("frmOverhead")));
        EXPECT_FALSE(isLoaded(QStringLiteral("frmRescan")));
        EXPECT_TRUE(g_strRescanAction.isEmpty());
        if (c.stop == Failure) {
            ASSERT_EQ(boxes().calls().size(), 1);
            EXPECT_TRUE(boxes().calls()[0].prompt.startsWith(off + QStringLiteral("\r\nScanning failed.")));
        } else {
            EXPECT_TRUE(boxes().calls().isEmpty()) << boxes().calls().value(0).prompt.toStdString();
        }
        if (c.before.isEmpty()) {
            EXPECT_EQ(f->btnStore->isEnabled(), c.changed) << "the closing steps ran";
        } else {
            ASSERT_GE(forms().calls().size(), 2);
            EXPECT_EQ(forms().calls()[1].form, QStringLiteral("frmRescan"));
            EXPECT_EQ(forms().calls()[1].owner, QStringLiteral("frmOverhead"));
        }
        if (QString::fromLatin1(c.count).toInt() == 0) {
            EXPECT_EQ(fake->jobs().size(), jobs);
            EXPECT_FALSE(f->btnPrint->isEnabled());
        } else if (c.stop == None && c.before.isEmpty()) {
            EXPECT_EQ(view().page(), 5);
            EXPECT_EQ(tree().scannerSetting(1689), 1);
            EXPECT_EQ(tree().scannerSetting(1316), c.large ? 8 : bookSize); // the large preset, else as it was
        }
    }
}

TEST_F(Overhead, NormalClearsTheBeginsOnChoice)
{
    FrmOverhead &o = frmOverhead();
    EXPECT_TRUE(o.OptBookSizeNormal->isChecked());
    EXPECT_FALSE(o.fraDocBegins->isEnabled());
    o.optBookSizeLarge->click();
    o.OptBookSizeNormal->click();
    EXPECT_FALSE(o.fraDocBegins->isEnabled());
    EXPECT_FALSE(o.optDocBeginsLeft->isEnabled());
    EXPECT_FALSE(o.optDocBeginsLeft->isChecked());
    EXPECT_FALSE(o.optDocBeginsRight->isChecked());
    o.CancelButton->click();  // idle: closes
    EXPECT_FALSE(isLoaded(QStringLiteral("frmOverhead")));
}

TEST_F(Overhead, PageCountComesFromTheLookedUpDocument)
{
    g_Book = QStringLiteral("01234");
    g_NumPages = QStringLiteral("0012");
    EXPECT_EQ(frmOverhead().txtNumPages->text(), QStringLiteral("12"));
    EXPECT_EQ(frmOverhead().Left(), 0);
    frmOverhead().Unload();
    g_Book.clear();
    EXPECT_EQ(frmOverhead().txtNumPages->text(), QStringLiteral("0"));
    frmOverhead().Unload();
}
