// The request road end to end against the records-host emulator, for every database mode.

#include "capture/indexchecks.h"
#include "capture/frmRescan.h"
#include "capture/paperstore.h"
#include "capture/scanning.h"
#include "capture/request.h"
#include "test_request_fixture.h"
#include "tiffpages.h"

namespace {

// Each row is one document shape, keyed by database mode, that the mode rows below look up. The LR
// row at book 001010 page 0001 is found by the recorded-land rows, while book 009999 has no row,
// so its lookup finds nothing. The book_ranges rows back the book scans: 000900 with an empty book
// code for the two non-New York modes, and NYREG 000800 for the New York book scan. The
// certificate row carries an empty imid and '0000' pages.
const char *const kOffice =
    "INSERT INTO documents(db, book, page, year, month, day, ctl, inst, key_code, doc_id, doc_type) VALUES"
    "  ('LR', '001010', '0001', '2019', '04', '01', '00101', '100001', 'K', 'LR201900101', 'DEED');\n"
    "INSERT INTO documents(db, doc_num, year, month, day, ctl, key_code, doc_id, doc_type) VALUES"
    "  ('LC', '0100001', '2018', '03', '02', '00102', 'L', 'LC201800102', 'CERT');\n"
    "INSERT INTO documents(db, plan1, plan2, plan3, year, month, day, ctl, doc_type) VALUES"
    "  ('LP', '000101', 'A', '01', '2011', '06', '09', '00103', 'PLAN');\n"
    "INSERT INTO documents(db, book_code, book, page, year, month, day, ctl, ref, doc_type) VALUES"
    "  ('LR', 'L', '003000', '0013', '2016', '05', '07', '00104', 'R00104', 'MTG');\n"
    "INSERT INTO documents(db, ref_code, ref_num, year, month, day, ctl, filename, doc_type) VALUES"
    "  ('FH', 'WI', '0005000000', '2012', '01', '15', '00105', 'FH000001.TIF', 'WIL');\n"
    "INSERT INTO book_ranges(book_code, book, first_page, last_page, path, prefix) VALUES"
    "  ('', '000900', '0001', '0600', 'BOOKS\\B000900\\', 'B00900'),"
    "  ('NYREG', '000800', '0001', '0500', 'BOOKS\\N000800\\', 'N00800');\n"
    "INSERT INTO certificates(doc_num, cert_num, imid, num_pages) VALUES ('0200001', 'C-40000', '', '0000');\n";

// One mode's row: the index lambda sets the globals the lookup reads, and every other field is
// checked after run_program("A").
struct ModeCase {
    const char *name;
    qint16 mode;
    std::function<void()> index; // the document index the lookup uses
    QStringList programs;         // host programs called, in order
    bool result;
    bool prevNext;                // Prev and Next enabled afterwards
    // The labels of the document found, as the host sent them, and the index boxes locked.
    QList<std::pair<QLabel *FrmMain::*, const char *>> labels = {};
    // Pointers to members of FrmMain let a static table name widgets before any window exists; the
    // loop reaches them through main->*. Both lists default empty, so most rows check no labels
    // and no locked boxes.
    QList<QLineEdit *FrmMain::*> locked = {};
};

} // namespace

// An empty subclass, so the mode tests get their own suite name on the shared fixture.
class RequestModes : public RequestRoadTest {};

// All rows run one after another on the same window and the same emulator, so each row first
// undoes what the row before it changed.
TEST_F(RequestModes, EachModeCallsItsLookupsAndLeavesTheNoImageState)
{
    // Loaded once for all rows; no row writes to these tables.
    em->runScript(QString::fromLatin1(kOffice));
    // Order matters: the control-number row comes first, before any lookup has left a document id
    // behind. Rows whose lookup finds nothing expect only the index program. The barcode and
    // unknown-mode rows expect no program at all.
    const QList<ModeCase> cases = {
        // first, while no earlier lookup's document id is held
        {"New York by control number", MODE_NYRG,
         [] { g_blnNYCTLNum = true; g_Year = "2016"; g_Month = "05"; g_Day = "07"; g_CTLNum = "00104"; },
         {"SY330RI", "IM650R"}, true, true,
         {{&FrmMain::lblBookCode_NYRG, "L"}, {&FrmMain::lblBook_NYRG, "3000-13"}, {&FrmMain::lblCTLnum_NYRG, "104"},
          {&FrmMain::lblDate_NYRG, "05/07/2016"}, {&FrmMain::lblNumPages_NYRG, "Unknown"},
          {&FrmMain::lblDocType_NYRG, "MTG  "}, {&FrmMain::lblControlNumLabel_NYRG, "Control #:"},
          {&FrmMain::lblPage_NYRG, ""}},
         {&FrmMain::txtBookCode_NYRG, &FrmMain::txtBook_NYRG, &FrmMain::txtCTLNum_NYRG, &FrmMain::txtYear_NYRG}},
        {"recorded land", MODE_MARG, [] { g_Book = "001010"; g_Page = "0001"; }, {"SY331RI", "IM650R"}, true, true,
         {{&FrmMain::lblNumPages_MARG, "N/A"}, {&FrmMain::lblDocType_MARG, "DEED "}}},
        {"updated recorded land", MODE_MERG_UPD, [] { g_Book = "001010"; g_Page = "0001"; },
         {"SY331RI", "IM650R"}, true, true},
        {"recorded land not found", MODE_MARG, [] { g_Book = "009999"; g_Page = "0001"; }, {"SY331RI"}, false, false},
        {"land court", MODE_MALC, [] { g_DocNum = "0100001"; }, {"LC630RI", "IM650R"}, true, true},
        {"plans", MODE_MALCP, [] { g_Plan1 = "000101"; g_Plan2 = "A"; g_Plan3 = "01"; },
         {"LP630RI", "IM650R"}, true, true,
         {{&FrmMain::lblPlan1_MALCP, "101"}, {&FrmMain::lblPlan2_MALCP, "A  "}, {&FrmMain::lblPlan3_MALCP, "01"},
          {&FrmMain::lblDate_MALCP, "06/09/2011"}, {&FrmMain::lblNumPages_MALCP, "0"}},
         {&FrmMain::txtPlan1_MALCP}},
        {"book scan", MODE_MEBS, [] { g_Book = "000900"; g_Page = "0001"; g_EndingPage = "0010"; },
         {"RG632R"}, true, false},
        {"recorded land book scan", MODE_MARGBS,
         [] { g_Book = "000900"; g_Page = "0001"; g_EndingPage = "0010"; }, {"RG632R"}, true, false},
        {"New York book scan", MODE_NYBS,
         [] { g_BookCode = "NYREG"; g_Book = "000800"; g_Page = "0001"; g_EndingPage = "0002"; }, {"RG632R"}, true,
         true},
        {"New York by book", MODE_NYRG,
         [] { g_blnNYCTLNum = false; g_BookCode = "L"; g_Book = "003000"; g_Page = "0013"; },
         {"SY331RI", "IM650R"}, true, true},
        {"New York by book not found", MODE_NYCR,
         [] { g_blnNYCTLNum = false; g_BookCode = "C"; g_Book = "003000"; g_Page = "0013"; }, {"SY331RI"}, false,
         false},
        {"reference", MODE_FHS, [] { g_RefCode = "WI"; g_RefNum = "0005000000"; }, {"FH631RI", "FH800R"}, true,
         true},
        {"barcode scan", MODE_NYBR, [] {}, {}, true, true},
        {"certificates", MODE_MACC, [] { g_DocNum = "0200001"; g_CertNum = ""; }, {"IM655R"}, true, true},
        {"unknown mode", 13, [] {}, {}, false, false},
    };
    // SCOPED_TRACE tags each failure with the row's name, because the rows share one test.
    for (const ModeCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing the log makes programs() report only this row's calls.
        em->clearCallLog();
        boxes().clear();
        g_dbMode = c.mode;
        gdtCurrentDocType = 0;
        // Reset before c.index(), so only the control-number row can leave it true.
        g_blnNYCTLNum = false;
        new_bkPg(false, true);
        c.index();
        // Auto-next and the prompt flag are set on beforehand, so the checks below can see
        // run_program change them. A success clears g_blnPromptStore, and a failure unchecks and
        // disables auto-next.
        main->chkAutoNextPage->setChecked(true);
        main->chkAutoNextPage->setEnabled(true);
        g_blnPromptStore = true;

        // "A" is the lookup action; its bool return is compared with the row's result.
        EXPECT_EQ(run_program(QStringLiteral("A")), c.result);

        // The compare is exact and in order. For "recorded land not found" only SY331RI is called:
        // IM650R is never reached once the index program finds no document.
        EXPECT_EQ(programs(), c.programs);
        // Texts are compared exactly, padding included: "MTG  " and "A  " keep their trailing
        // spaces. The New York book label reads "3000-13" although the index held 003000 and 0013.
        for (const auto &[label, text] : c.labels)
            EXPECT_EQ((main->*label)->text(), QString::fromLatin1(text)) << (main->*label)->objectName().toStdString();
        // A successful lookup must leave the listed index boxes disabled, so the index can't be
        // edited while the document is held.
        for (QLineEdit *FrmMain::*box : c.locked)
            EXPECT_FALSE((main->*box)->isEnabled()) << (main->*box)->objectName().toStdString();
        // Checked only when a New York lookup succeeds.
        if (c.mode == MODE_NYRG && c.result) {
            EXPECT_TRUE(main->lblTempDate_NYRG->isHidden());
        }
        // Book scans differ by mode: MEBS and MARGBS expect Prev and Next off, while NYBS expects
        // them on.
        EXPECT_EQ(main->btnPrev->isEnabled(), c.prevNext);
        EXPECT_EQ(main->btnNext->isEnabled(), c.prevNext);
        // A found document with no stored image: Restart is offered, Scan is the default button,
        // and the status line starts with the scan hint and ends with the key help.
        if (c.result) {
            EXPECT_TRUE(main->chkAutoNextPage->isEnabled());
            EXPECT_FALSE(g_blnPromptStore);
            EXPECT_EQ(main->btnGoNew->text(), QStringLiteral("Rest&art"));
            EXPECT_TRUE(main->btnScan->isEnabled());
            EXPECT_EQ(main->defaultButton(), main->btnScan);
            EXPECT_TRUE(main->mnuHandFeed->isEnabled());
            EXPECT_FALSE(main->mnuUndo->isEnabled());
            EXPECT_TRUE(main->lblStatus->text().startsWith(QStringLiteral("Scan to scan the document\r\n")));
            EXPECT_TRUE(main->lblStatus->text().endsWith(keyHelpText()));
            // nothing stored: no image to show
            EXPECT_TRUE(g_blnTif);
            EXPECT_TRUE(g_blnByteAligned);
            EXPECT_TRUE(main->ezPageView->isHidden());
            EXPECT_TRUE(main->ezTreeView->isHidden());
            // With no image on show, none of the image actions may be enabled.
            for (QPushButton *b : {main->btnStore, main->btnRefresh, main->btnRedact, main->btnPrint})
                EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
        } else {
            EXPECT_FALSE(main->chkAutoNextPage->isChecked());
            EXPECT_FALSE(main->chkAutoNextPage->isEnabled());
            EXPECT_EQ(main->btnGoNew->text(), QStringLiteral("St&art"));
        }
        // The failure rows never clear the flag, so it is cleared here to keep it from reaching
        // the next row's checks.
        g_blnPromptStore = false;
    }
}

// A lookup that finds nothing to look up calls no host program and says why: nobody signed on
// (the sign-on dialog, nothing touched), the host refusing the connection (an error report; the
// window asks for the index again), a mode without a lookup.
TEST_F(RequestModes, ALookupThatCannotStartCallsNoHostProgram)
{
    // One row per way run_program can refuse before any host call. A row breaks just one
    // precondition; the loop restores the rest.
    const struct {
        const char *name;
        std::function<void()> arrange;
        QStringList forms;
        const char *said;    // the one box (an error report begins so); nullptr: no box
        bool touchesNothing; // the working file and the status line stay
        const char *status;  // else the status line begins so; nullptr: not checked
    } rows[] = {
        {"not signed on", [] { g_blnLoggedIn = false; }, {QStringLiteral("frmLogin")}, nullptr, true, nullptr},
        {"connection refused",
         [] { setHostSettings(QStringLiteral("QHOST"), QStringLiteral("QUSER"), QStringLiteral("wrong")); }, {},
         "Error in run_program at line 5", false, "Enter your starting book and page"},
        {"a mode without a lookup", [] { g_dbMode = 13; }, {}, "Function not yet available.", false, nullptr},
    };
    // Each row starts signed on with the right password, so only its own arrange step differs.
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        g_blnLoggedIn = true;
        setHostSettings(QStringLiteral("QHOST"), QStringLiteral("QUSER"), QStringLiteral("QPWD"));
        // A three-byte working file and a marker status text, so the not-signed-on row can show
        // that neither was touched.
        const QString temp = g_strTempPath + QStringLiteral("temp.tif");
        ASSERT_TRUE(writeFile(temp, "II*"));
        main->lblStatus->setText(QStringLiteral("before"));
        forms().clear();
        boxes().clear();
        em->clearCallLog();
        r.arrange();

        // Every row must make the lookup return false.
        EXPECT_FALSE(run_program(QStringLiteral("A")));

        // Only the not-signed-on row expects a form, the sign-on dialog; the others expect none.
        EXPECT_EQ(formsShown(), r.forms);
        if (r.said) {
            ASSERT_EQ(boxes().calls().size(), 1) << joined(prompts());
            const QString said = boxes().calls().at(0).prompt;
            const QLatin1String expected(r.said);
            EXPECT_TRUE(expected.startsWith(QLatin1String("Error in ")) ? said.startsWith(expected) : said == expected)
                << said.toStdString();
            // Every message box in these rows carries the program's title.
            EXPECT_EQ(boxes().calls().at(0).title, QStringLiteral("The Korvane Scan Tool"));
        } else {
            EXPECT_TRUE(boxes().calls().isEmpty()) << joined(prompts());
        }
        // Only the not-signed-on row sets touchesNothing: temp.tif must still exist and the status
        // must still read "before". The other rows check the status only when a prefix is given.
        if (r.touchesNothing) {
            EXPECT_TRUE(QFileInfo::exists(temp));
            EXPECT_EQ(main->lblStatus->text(), QStringLiteral("before"));
        } else if (r.status) {
            EXPECT_TRUE(main->lblStatus->text().startsWith(QLatin1String(r.status)))
                << main->lblStatus->text().toStdString();
        }
        // programs() leaves out the emulator's SQL, so any entry here would mean a host program
        // was called.
        EXPECT_TRUE(programs().isEmpty()) << joined(programs());
    }
}

// ---- e-filed documents ----

namespace {

const char *const kQueue =
    "INSERT INTO efile_queue(partner_id, submit_cde, location_cde, batch_id, document_id, status, workstation, db, "
    "key_code, year, month, day, ctl, book, page, in_doc_path, in_doc_id, doc_type, num_pages, unindexed) VALUES"
    "  ('02', 'SUB0000001', 'LOC0000001', '0001001', '0000000001', 'Q', '', 'LR', 'B', '2026', '02', '02', '50001',"
    "   '001901', '0008', '', 'EF0000000001', 'DEED', '0002', '0'),"
    "  ('02', 'SUB0000001', 'LOC0000001', '0001001', '0000000002', 'H', '10.0.0.9', 'LR', 'E', '2026', '03', '03',"
    "   '50002', '', '', '', 'EF0000000002', 'MTG', '0001', '0'),"
    "  ('01', 'SUB0000003', 'LOC0000001', '0001002', '0000000003', 'Q', '', 'LC', 'E', '2026', '04', '04', '50003',"
    "   '', '', '', 'EF0000000003', 'CERT', '0003', '0');\n";

} // namespace

// The request fixture plus the e-file queue, the partner list and the two partner combos filled in
// the same order.
class RequestEFile : public RequestRoadTest {
protected:
    void SetUp() override
    {
        RequestRoadTest::SetUp();
        em->runScript(QString::fromLatin1(kQueue));
        // The combos list the partners in this order. After Get Batch returns partner '02', the
        // MARG combo is expected at index 1, "Second Partner".
        g_EfilePartnerIds = {QStringLiteral("01"), QStringLiteral("02")};
        for (ComboBox *c : {main->cboEFilePartnerMARG, main->cboEFilePartnerNYRG}) {
            c->clear();
            c->addItem(QStringLiteral("First Partner"));
            c->addItem(QStringLiteral("Second Partner"));
        }
        // Set for every e-file test and put back to 0 before the base TearDown.
        gdtCurrentDocType = 1;
    }
    void TearDown() override
    {
        gdtCurrentDocType = 0;
        RequestRoadTest::TearDown();
    }
    // Fills both the globals and the MARG entry boxes, so the lookup sees the same batch whichever
    // it reads. The location code is always LOC0000001, the only one in the queue.
    void typeBatch(const QString &partner, const QString &submit, const QString &batch, const QString &docId)
    {
        gsPartnerId = partner;
        gsSubmitCde = submit;
        gsLocationCde = QStringLiteral("LOC0000001");
        gsBatchId = batch;
        gsDocumentId = docId;
        main->txtSubmitCdMARGElec->setText(submit);
        main->txtTrandIDMARG->setText(batch);
        main->txtLocationCdMARGElec->setText(gsLocationCde);
        main->txtDocIdMARGElec->setText(docId);
    }
};

// Get Batch fills the entry fields from the host's queue but views no image, even though the
// answer carries an image path.
TEST_F(RequestEFile, GetBatchFillsTheEntryFieldsAndShowsNoImage)
{
    g_dbMode = MODE_MARG;
    new_bkPg(false, true);

    // "R" is the get-batch action.
    ASSERT_TRUE(run_program(QStringLiteral("R")));

    EXPECT_EQ(programs(), QStringList{QStringLiteral("IM652R")}); // no view, although the host gave an image path
    // The queue row's partner '02' is second in g_EfilePartnerIds, so index 1 is selected.
    EXPECT_EQ(main->cboEFilePartnerMARG->listIndex(), 1);
    EXPECT_EQ(main->txtSubmitCdMARGElec->text(), QStringLiteral("SUB0000001"));
    EXPECT_EQ(main->txtLocationCdMARGElec->text(), QStringLiteral("LOC0000001"));
    EXPECT_EQ(main->txtTrandIDMARG->text(), QStringLiteral("0001001"));
    EXPECT_EQ(main->txtDocIdMARGElec->text(), QStringLiteral("0000000001"));
    EXPECT_TRUE(main->ezPageView->isHidden());
    EXPECT_FALSE(main->btnPrint->isEnabled());
    // e-file tail: Go is the default, hand-feed is off, the e-file help text
    EXPECT_EQ(main->defaultButton(), main->btnGoNew);
    EXPECT_FALSE(main->mnuHandFeed->isEnabled());
    // The e-file help text replaces the scan hint used after a paper lookup.
    EXPECT_TRUE(main->lblStatus->text().startsWith(QStringLiteral("Restart to restart the batch\r\n")));
}

// A looked-up e-filed document's rows: a book-indexed one shows the book row above pages and
// type; a land court one shows its document row last, without the control number.
TEST_F(RequestEFile, ALookupShowsTheDocumentsRowsInTheirOrder)
{
    // The tops are layout positions. In the book-indexed row the key sits above pages (2190 above
    // 2880); in the land court row the key and pages swap tops (2880 and 2190), which puts the
    // document number below the page count.
    const struct {
        qint16 mode;
        const char *partner, *submit, *batch, *doc;
        const char *keyLabel, *key; // Label73 and its value
        int keyTop, pagesTop, typeTop;
        const char *pages;
        const char *ctl, *ctlDate; // nullptr: the control row is hidden
    } rows[] = {
        {MODE_MARG, "02", "SUB0000001", "0001001", "0000000001", "Book Info:", "1901-8", 2190, 2880, 3195, "2",
         "50001", "02/02/2026"},
        {MODE_MALC, "01", "SUB0000003", "0001002", "0000000003", "Doc #:", "EF0000000003", 2880, 2190, 2535, "3",
         nullptr, nullptr},
    };
    // Both rows run on one fixture; new_bkPg and typeBatch rebuild the entry before each lookup.
    for (const auto &r : rows) {
        SCOPED_TRACE(r.keyLabel);
        g_dbMode = r.mode;
        new_bkPg(false, true);
        typeBatch(QString::fromLatin1(r.partner), QString::fromLatin1(r.submit), QString::fromLatin1(r.batch),
                  QString::fromLatin1(r.doc));

        ASSERT_TRUE(run_program(QStringLiteral("A")));

        EXPECT_EQ(main->Label73->text(), QString::fromLatin1(r.keyLabel));
        EXPECT_EQ(ctl::top(main->Label73), r.keyTop);
        EXPECT_EQ(ctl::top(main->lblBookMAMERGElec), r.keyTop);
        // Trimmed because the label is padded; "1901-8" comes from book 001901 and page 0008 with
        // the leading zeros dropped.
        EXPECT_EQ(Trim(main->lblBookMAMERGElec->text()), QString::fromLatin1(r.key));
        EXPECT_FALSE(main->lblBookMAMERGElec->isHidden());
        EXPECT_EQ(ctl::top(main->Label70), r.pagesTop);
        EXPECT_EQ(ctl::top(main->lblNumPages_MAMERG_ELEC), r.pagesTop);
        EXPECT_EQ(main->lblNumPages_MAMERG_ELEC->text(), QString::fromLatin1(r.pages));
        EXPECT_EQ(ctl::top(main->Label71), r.typeTop);
        // A nullptr ctl means the control label and its value must both be hidden, as for land
        // court.
        EXPECT_EQ(main->Label74->isHidden(), !r.ctl);
        EXPECT_EQ(main->lblCtlMAMERGElec->isHidden(), !r.ctl);
        if (r.ctl) {
            EXPECT_EQ(main->lblCtlMAMERGElec->text(), QString::fromLatin1(r.ctl));
            EXPECT_EQ(main->lblCtlDateMAMERGElec->text(), QString::fromLatin1(r.ctlDate));
            EXPECT_EQ(Trim(main->lblDocType_MAMERG_ELEC->text()), QStringLiteral("DEED"));
            EXPECT_FALSE(main->lblDocType_MAMERG_ELEC->isHidden());
        }
    }
}

// A document held by another workstation (result code 8) clears the entry fields; one not on
// file (code 1) keeps them.
TEST_F(RequestEFile, ResultCodeEightClearsTheEntryFieldsOtherFailuresKeepThem)
{
    // Set once: both rows run on the same window without new_bkPg in between, and typeBatch
    // refills the fields each time.
    g_dbMode = MODE_MARG;
    new_bkPg(false, true);
    const struct {
        const char *name, *doc;
        bool cleared;
    } rows[] = {{"held elsewhere (8)", "0000000002", true}, {"not on file (1)", "0000000099", false}};
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        typeBatch(QStringLiteral("02"), QStringLiteral("SUB0000001"), QStringLiteral("0001001"), QLatin1String(r.doc));
        // Both lookups fail; only the held document also empties the fields.
        EXPECT_FALSE(run_program(QStringLiteral("A")));
        EXPECT_EQ(main->txtSubmitCdMARGElec->text(), r.cleared ? QString() : QStringLiteral("SUB0000001"));
        EXPECT_EQ(main->txtDocIdMARGElec->text(), r.cleared ? QString() : QLatin1String(r.doc));
        // After either failure auto-next is left disabled.
        EXPECT_FALSE(main->chkAutoNextPage->isEnabled());
    }
}

// ---- a document with a stored image ----

class RequestDocument : public RequestRoadTest {
protected:
    // One DEED document whose imid points at an image master row in folder IMG2019. Its file is
    // copied onto the share, so the lookup can locate and show it.
    void SetUp() override
    {
        RequestRoadTest::SetUp();
        em->runScript(QStringLiteral(
            "INSERT INTO image_master(imid, folder, subdir, member, num_pages, doc_type, redacted, size) VALUES"
            "  ('IM0000000001', 'IMG2019', '', 'IMAGES', '0001', 'DEED', 'Y', 100);\n"
            "INSERT INTO documents(db, book, page, year, month, day, ctl, inst, key_code, doc_id, doc_type, imid) "
            "VALUES ('LR', '001010', '0001', '2019', '04', '01', '00101', '100001', 'K', 'LR201900101', 'DEED', "
            "'IM0000000001');\n"));
        // Copies the one-page clear.tif into place, so the stored image is a single page.
        storeImageFile(QStringLiteral("IMG2019"), QStringLiteral("IM0000000001"));
        g_dbMode = MODE_MARG;
        new_bkPg(false, true);
        g_Book = QStringLiteral("001010");
        g_Page = QStringLiteral("0001");
    }
};

// The redaction editor opens after a lookup only when asked and the host has no redacted version.
TEST_F(RequestDocument, TheRedactionEditorOpensOnlyForAnUnredactedDocumentWhenAsked)
{
    // Only an unredacted document ('N') with the box checked opens the editor. A redacted one
    // stays closed even when asked.
    const struct {
        const char *redacted; // the host's flag
        bool asked, opens;
    } rows[] = {{"Y", true, false}, {"N", false, false}, {"N", true, true}};
    for (const auto &r : rows) {
        SCOPED_TRACE(std::string(r.redacted) + (r.asked ? " asked" : ""));
        // Rewrites the flag on the only image_master row before each lookup.
        em->runScript(QStringLiteral("UPDATE image_master SET redacted = '%1';\n").arg(QLatin1String(r.redacted)));
        new_bkPg(false, true);
        forms().clear();
        main->chkRedaction->setChecked(r.asked);
        main->btnRedact->setEnabled(false);
        const bool found = run_program(QStringLiteral("A"));
        // When the editor opens, its own road may make run_program return false, so found is
        // required only where the editor stays shut.
        EXPECT_TRUE(found || r.opens); // the editor's own road may end the lookup's
        // formsShown is cleared per row, so this sees only this lookup's forms.
        EXPECT_EQ(formsShown().contains(QStringLiteral("frmImageRedaction")), r.opens);
    }
    // Leaves the redaction box unchecked when the test ends.
    main->chkRedaction->setChecked(false);
}

// Print is enabled after "P" and disabled after "S" for the same stored image.
TEST_F(RequestDocument, PrintFollowsTheAction)
{
    // The barcode mode looks nothing up, so the stored image of the index is shown again.
    g_dbMode = MODE_NYBR;
    // The barcode mode does no lookup, so the image id is set directly to the stored document's.
    g_ImID = QStringLiteral("IM0000000001");
    ASSERT_TRUE(run_program(QStringLiteral("P")));
    EXPECT_TRUE(main->btnPrint->isEnabled());
    ASSERT_TRUE(run_program(QStringLiteral("S")));
    EXPECT_FALSE(main->btnPrint->isEnabled()); // after a store a paper document is not printed
    // The view still holds the single page of clear.tif.
    EXPECT_EQ(main->ezPageView->pageCount(), 1);
}

// A stored image cut short shows its readable pages and warns once. Storing it as it is gets
// refused; a rescan over it stores a whole one-page image.
TEST_F(RequestDocument, ATruncatedStoredImageShowsWhatCanBeReadAndCanBeStoredAgain)
{
    // The stored image breaks off inside its third page: the first two are whole.
    const QString stored = shareRoot + QStringLiteral("/QHOST/IMAGES/IMG2019/IM0000000001");
    // writeTiff returns the bytes it wrote. The two-page file serves only to measure where the
    // third page begins in the three-page one.
    const QByteArray two = writeTiff(dir.filePath(QStringLiteral("two.tif")), {1728, 1736}, 200);
    const QByteArray three = writeTiff(stored, {1728, 1736, 1744}, 200);
    // Pages are written one after the other, data then directory: the first two take as many
    // bytes as the two-page file, and the cut falls inside the third page's data.
    ASSERT_GT(three.size(), two.size() + 8);
    // The cut falls eight bytes past the two-page length, inside page three's data, leaving two
    // whole directories.
    ASSERT_TRUE(writeFile(stored, three.left(two.size() + 8)));
    EXPECT_EQ(tiffinfoText(stored).count(QStringLiteral("TIFF Directory")), 2);

    boxes().clear();
    ASSERT_TRUE(run_program(QStringLiteral("A"))) << joined(prompts());
    // One box, naming page 3, the first that can't be read.
    ASSERT_EQ(prompts().size(), 1) << joined(prompts());
    EXPECT_EQ(prompts().first(), QStringLiteral("Page 3 of this document is damaged; the pages that can be read are "
                                                "shown. Scan the document again to replace it."));
    EXPECT_EQ(main->ezPageView->pageCount(), 2);
    EXPECT_EQ(main->ezTreeView->pageCount(), 2);
    main->ezPageView->setPage(2);
    // Page 2 is 1736 wide, which shows the view holds the file's second page and not a copy of the
    // first.
    EXPECT_EQ(main->ezPageView->imageWidth(), 1736);
    // The retrieving status must not be left behind once the partial image is shown.
    EXPECT_FALSE(main->lblStatus->text().startsWith(QStringLiteral("Retrieving Document")));
    // The truncated document stays workable: it can be scanned, paged and stored.
    for (QWidget *w : {static_cast<QWidget *>(main->btnScan), static_cast<QWidget *>(main->btnNext),
                       static_cast<QWidget *>(main->btnPrev), static_cast<QWidget *>(main->btnStore)})
        EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();

    // Stored as it is (two pages of three, accepted), it is refused naming the damaged page, and
    // the pages stay.
    QDir().mkpath(shareRoot + QStringLiteral("/QHOST/KvTemp/Scans"));
    boxes().clear();
    // Two boxes come back, and the last is the refusal; the pages stay on show.
    EXPECT_FALSE(do_store_manual(false));
    ASSERT_EQ(prompts().size(), 2) << joined(prompts());
    EXPECT_TRUE(prompts().last().startsWith(QStringLiteral("Page 3 of this document is damaged and cannot be stored.")))
        << prompts().last().toStdString();
    EXPECT_EQ(main->ezPageView->pageCount(), 2);

    // Rescanned over the old pages from SANE's test scanner (one flatbed page), it stores.
    useSaneTestScanner();
    // When scanning over pages already held, the rescan form appears. The handler picks optScan[1]
    // (overwrite all) and presses OK.
    forms().onShow(QStringLiteral("frmRescan"), [](Form &form) {
        auto &r = static_cast<FrmRescan &>(form);
        r.optScan[1]->setChecked(true); // overwrite all
        r.OKButton->click();
    });
    boxes().clear();
    do_scan();
    // The rescan must raise no boxes.
    EXPECT_TRUE(prompts().isEmpty()) << joined(prompts());
    ASSERT_EQ(main->ezPageView->pageCount(), 1);
    // 480 is the region width the SANE setup gave the scanner.
    EXPECT_EQ(main->ezPageView->imageWidth(), 480);
    // The scans folder is made again before the store.
    QDir().mkpath(shareRoot + QStringLiteral("/QHOST/KvTemp/Scans"));
    EXPECT_TRUE(do_store_manual(false)) << joined(prompts());
    // Each registration comes back as one space-joined row: page count, the image's folder from
    // image_master, imid. The split below reads them in that order.
    const QStringList stores = registered(
        *em, QStringLiteral("pages, (SELECT folder FROM image_master m WHERE m.imid = registrations.imid), imid"));
    ASSERT_EQ(stores.size(), 1);
    const QStringList store = stores.first().split(u' ');
    // Pages are stored as four digits, so one page is "0001".
    EXPECT_EQ(store.value(0), QStringLiteral("0001"));
    // The stored image is whole: libtiff's own tool reads its one page.
    const QString image = shareRoot + QStringLiteral("/QHOST/IMAGES/") + store.value(1) + u'/' + store.value(2);
    // Starts at -1, so a 0 afterwards shows tiffinfo really ran and succeeded.
    int code = -1;
    const QString info = tiffinfoText(image, &code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(info.count(QStringLiteral("TIFF Directory")), 1) << info.toStdString();
    EXPECT_TRUE(info.contains(QStringLiteral("Image Width: 480 Image Length: 250"))) << info.toStdString();
}

// ---- every way a lookup or a view fails, and the window after it ----

namespace {

// Lookup means the host never confirmed the document. View means the lookup succeeded and only
// showing the image failed, so the document stays labelled.
enum class Step { Lookup, View };

// A named failure and the arrange step that sets it up on the emulator or on the stored image
// file.
struct FailureCase {
    const char *name;
    Step fails;
    std::function<void(hostsim::HostEmulator &, const QString &storedImage)> arrange;
};

// Builds a fault for one program with the given kind and an error text naming that program. An
// empty program is used for the connection fault.
hostsim::Fault hostFault(hostsim::FaultKind kind, const char *program)
{
    hostsim::Fault f;
    f.kind = kind;
    f.program = QString::fromLatin1(program);
    f.text = QStringLiteral("CPF9898: %1 ended abnormally.").arg(f.program);
    return f;
}

} // namespace

// The document of the index shown, then each failure of the next lookup or view.
TEST_F(RequestDocument, AFailedLookupOrViewLeavesAWindowThatAgreesAndLetsTheOperatorGoOn)
{
    using hostsim::FaultKind;
    const QList<FailureCase> cases = {
        {"not on file", Step::Lookup,
         [](hostsim::HostEmulator &, const QString &) { g_Book = QStringLiteral("009999"); }},
        {"index program fails", Step::Lookup,
         [](hostsim::HostEmulator &e, const QString &) { e.addFault(hostFault(FaultKind::ExecuteFailure, "SY331RI")); }},
        {"image master fails", Step::Lookup,
         [](hostsim::HostEmulator &e, const QString &) { e.addFault(hostFault(FaultKind::ExecuteFailure, "IM650R")); }},
        {"answer lost", Step::Lookup,
         [](hostsim::HostEmulator &e, const QString &) { e.addFault(hostFault(FaultKind::LostReply, "SY331RI")); }},
        {"connection refused", Step::Lookup,
         [](hostsim::HostEmulator &e, const QString &) { e.addFault(hostFault(FaultKind::OpenFailure, "")); }},
        {"image location refused", Step::View,
         [](hostsim::HostEmulator &e, const QString &) {
             // A scripted IM091R answer carrying ErrMsg, so the image-location program answers
             // with a refusal instead of failing.
             hostsim::Fault f = hostFault(FaultKind::ScriptedAnswer, "IM091R");
             f.answer = {{QStringLiteral("ErrMsg"), QStringLiteral("IM091R: image not on file")}};
             e.addFault(f);
         }},
        {"image location program fails", Step::View,
         [](hostsim::HostEmulator &e, const QString &) { e.addFault(hostFault(FaultKind::ExecuteFailure, "IM091R")); }},
        {"stored image missing", Step::View, [](hostsim::HostEmulator &, const QString &image) { QFile::remove(image); }},
        {"stored image not an image", Step::View,
         [](hostsim::HostEmulator &, const QString &image) { ASSERT_TRUE(writeFile(image, QByteArray(4096, 'x'))); }},
        {"stored image cut in its first page", Step::View,
         [](hostsim::HostEmulator &, const QString &image) {
             // Cut to 64 bytes, so the file breaks off inside its first page.
             const QByteArray whole = readFile(image);
             ASSERT_GT(whole.size(), 64);
             ASSERT_TRUE(writeFile(image, whole.left(64)));
         }},
        {"stored image unreadable", Step::View,
         [](hostsim::HostEmulator &, const QString &image) {
             // A folder at the image's path can't be opened as a file.
             QFile::remove(image);
             QDir().mkpath(image); // a folder where the file should be
         }},
    };
    // The same path storeImageFile writes, which the image cases damage.
    const QString stored = shareRoot + QStringLiteral("/QHOST/IMAGES/IMG2019/IM0000000001");
    // The found cases rescan after the failure, so the test scanner is put in place once for all
    // cases.
    useSaneTestScanner();
    for (const FailureCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The document of the index is on show, as after Start.
        em->clearFaults();
        QDir(stored).removeRecursively();
        QFile::remove(stored);
        storeImageFile(QStringLiteral("IMG2019"), QStringLiteral("IM0000000001"));
        g_Book = QStringLiteral("001010");
        g_Page = QStringLiteral("0001");
        new_bkPg(false, true);
        em->clearCallLog();
        // The baseline: the document is shown, located by IM091R, labelled and printable, so the
        // failed second lookup has a full window to undo.
        ASSERT_TRUE(run_program(QStringLiteral("A"))) << joined(prompts());
        ASSERT_EQ(main->ezPageView->pageCount(), 1);
        ASSERT_TRUE(main->btnStore->isEnabled());
        // located (IM091R), shown, labelled and printable
        EXPECT_TRUE(programs().contains(QStringLiteral("IM091R")));
        EXPECT_EQ(g_ImID, QStringLiteral("IM0000000001"));
        EXPECT_TRUE(main->ezPageView->isVisibleTo(main) && main->ezTreeView->isVisibleTo(main));
        EXPECT_EQ(main->lblNumPages_MARG->text(), QStringLiteral("1"));
        EXPECT_TRUE(main->btnPrint->isEnabled() && main->btnRedact->isEnabled());
        EXPECT_EQ(main->btnGoNew->text(), QStringLiteral("Rest&art"));

        // Only now is the failure arranged, so the baseline run above is unaffected.
        c.arrange(*em, stored);
        boxes().clear();
        // The second lookup of the same index must fail and raise at least one box.
        EXPECT_FALSE(run_program(QStringLiteral("A")));
        EXPECT_FALSE(prompts().isEmpty()) << "the operator is told";

        // Nothing is on show, so nothing can be stored, turned, printed or redacted.
        EXPECT_TRUE(main->ezPageView->isHidden());
        EXPECT_TRUE(main->ezTreeView->isHidden());
        EXPECT_EQ(main->ezTreeView->pageCount(), 0);
        EXPECT_TRUE(main->btnRotate->isHidden());
        for (QPushButton *b : {main->btnStore, main->btnPrint, main->btnRedact, main->btnRefresh})
            EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
        EXPECT_FALSE(main->mnuStore->isEnabled());
        EXPECT_FALSE(main->mnuUndo->isEnabled());
        EXPECT_FALSE(g_blnPromptStore);
        // For View failures the host did confirm the document, which decides the rest.
        const bool found = c.fails == Step::View;
        // A document the host has is labelled and can be scanned anew; otherwise the index can be
        // typed again and started.
        EXPECT_EQ(main->btnGoNew->text(), found ? QStringLiteral("Rest&art") : QStringLiteral("St&art"));
        EXPECT_EQ(main->btnScan->isEnabled(), found);
        EXPECT_EQ(main->defaultButton(), found ? main->btnScan : main->btnGoNew);
        EXPECT_EQ(main->lblNumPages_MARG->text(), found ? QStringLiteral("1") : QString());
        if (!found) {
            EXPECT_TRUE(main->txtBook_MARG->isEnabled());
        }
        EXPECT_EQ(main->btnNext->isEnabled(), found);

        // Faults cleared so the recovery below runs against a working host.
        em->clearFaults();
        boxes().clear();
        if (found) {
            // A fresh scan replaces the old pages and turns storing, printing and the store prompt
            // back on; the flag is then cleared for the next case.
            do_scan(); // a fresh scan: the old pages are gone
            EXPECT_TRUE(prompts().isEmpty()) << joined(prompts());
            EXPECT_EQ(main->ezTreeView->pageCount(), 1);
            EXPECT_TRUE(main->btnStore->isEnabled());
            EXPECT_TRUE(main->btnPrint->isEnabled());
            EXPECT_TRUE(g_blnPromptStore);
            g_blnPromptStore = false;
        } else {
            // The book box shows the book without leading zeros: "9999" for the not-on-file case,
            // which typed 009999, and "1010" for the others.
            EXPECT_EQ(main->txtBook_MARG->text(), c.name == std::string("not on file") ? QStringLiteral("9999")
                                                                                         : QStringLiteral("1010"));
            // The right book is restored, and the same lookup must then succeed and show the one
            // page again.
            g_Book = QStringLiteral("001010");
            EXPECT_TRUE(run_program(QStringLiteral("A"))) << joined(prompts());
            EXPECT_EQ(main->ezPageView->pageCount(), 1);
        }
    }
}
