// Index entry checks: what Go and Refresh take from the fields, how they zero-fill it, which
// message a failed check shows, and whether the lookup starts.

#include "capture/indexchecks.h"
#include "test_request_fixture.h"

namespace {

// The boxes typed in, by member of the main window, and the globals expected afterwards.
using Typed = QList<std::pair<QLineEdit *FrmMain::*, QString>>;
using Globals = QList<std::pair<QString *, QString>>;

// One row of a table that runTable plays through user_go. It names the mode, the boxes typed,
// whether a lookup is expected, the single box expected (if any) and the globals to compare
// afterwards. The defaulted members let short rows leave out the globals, the extra set-up and the
// report flag.
struct CheckCase {
    const char *name;
    qint16 mode;
    Typed typed;
    bool lookUp;
    QString message;                           // empty: no box
    Globals after = {};
    std::function<void(FrmMain &)> also = {};  // set up beyond the boxes typed
    bool reported = false;                     // the box is an error report that starts with `message`
};

// A lookup is recognised by the sign-on gate it passes first: with nobody signed on, the road
// shows the sign-on dialog (answered by closing it) and stops there.
int lookups() { return int(formsShown().count(QStringLiteral("frmLogin"))); }

// Scanning unindexed documents with the control number given.
std::function<void(FrmMain &)> unindexed(const char *ctl)
{
    // The lambda keeps the pointer rather than a copy of the text. This is sound here because
    // every row passes a string literal, which lasts for the whole run.
    return [ctl](FrmMain &) {
        g_blnScanUnIndexDocs = true;
        g_CTLNum = QString::fromLatin1(ctl);
    };
}

// A one-character string holding NUL. It is joined into field text with QString operators, as in
// "12" + kNul + "x" (four characters). A plain C string literal would end at that NUL.
const QString kNul(QChar(0));

} // namespace

// Plays tables of index-entry cases against the main window that RequestRoadTest provides,
// checking the lookup count, the box shown and the globals each case leaves.
class IndexChecks : public RequestRoadTest {
protected:
    // Every row starts from the same state: mode and document type set, a reset, all line edits
    // cleared, nobody signed on, no unindexed scanning, and no recorded forms or boxes. A row's
    // outcome therefore never depends on the row before it.
    void runTable(qint32 docType, const QList<CheckCase> &cases)
    {
        for (const CheckCase &c : cases) {
            SCOPED_TRACE(c.name);
            g_dbMode = c.mode;
            gdtCurrentDocType = docType;
            new_bkPg(false, true);
            // Clears every line edit, not just the ones this row types. Text left from an earlier
            // row, such as a bad book, would otherwise fail this row's check.
            for (QLineEdit *t : main->findChildren<QLineEdit *>())
                t->clear();
            // With nobody signed on, a lookup stops at the sign-on dialog, so lookups() counts
            // either 0 or 1 and the host is never reached.
            g_blnLoggedIn = false;
            g_blnScanUnIndexDocs = false;
            forms().clear();
            boxes().clear();
            // Runs before the boxes are typed, so a row can tick a box or set g_CTLNum, and its
            // typed text still lands on a cleared field.
            if (c.also)
                c.also(*main);
            for (const auto &[box, text] : c.typed)
                (main->*box)->setText(text);
            user_go();
            EXPECT_EQ(lookups(), c.lookUp ? 1 : 0);
            if (c.message.isEmpty()) {
                EXPECT_TRUE(boxes().calls().isEmpty()) << joined(prompts());
            } else {
                // A failing check must show exactly one box. Only a report carries the critical
                // icon; every expected box uses button set 0 and the program's title.
                ASSERT_EQ(boxes().calls().size(), 1);
                const QString shown = boxes().calls().at(0).prompt;
                // A report is matched by its beginning only, because its shown text continues past
                // the row's message.
                EXPECT_TRUE(c.reported ? shown.startsWith(c.message) : shown == c.message) << shown.toStdString();
                EXPECT_EQ(boxes().calls().at(0).icon(), c.reported ? int(vb::vbCritical) : 0);
                EXPECT_EQ(boxes().calls().at(0).buttonSet(), 0);
                EXPECT_EQ(boxes().calls().at(0).title, QStringLiteral("The Korvane Scan Tool"));
            }
            // Each pair points at a global and the value it should hold. For example, {&g_Book,
            // "000012"} checks that "12" was zero-filled to six digits.
            for (const auto &[global, value] : c.after)
                EXPECT_EQ(*global, value);
        }
        // Leaves unindexed scanning off and the document type at 0, so later tests do not start
        // with this table's settings.
        g_blnScanUnIndexDocs = false;
        gdtCurrentDocType = 0;
    }
};

// Paper fields run with document type 0. Books are zero-filled to six digits and pages to four:
// "12" becomes "000012" and "3" becomes "0003". A non-digit book is left exactly as typed ("12a")
// and no lookup starts.
TEST_F(IndexChecks, PaperFieldsOfEveryMode)
{
    using F = FrmMain;
    // No e-file partners are listed while the paper rows run.
    g_EfilePartnerIds.clear();
    // These messages end in a space because the check joins them into one prompt when two checks
    // fail. For example, noBookCode + bookScanPages appears for New York pages 5 to 3.
    const QString bookScanPages = QStringLiteral("Starting Page cannot be greater than Ending Page. ");
    const QString noBookCode = QStringLiteral("Book Code is requiered. ");
    const QString nyBook = QStringLiteral("Book Code is required.  Book and Page must consist only of digits.");
    const QString reference =
        QStringLiteral("Reference Code is required.  Reference Number must consist of only digits.");
    const QString plan = QStringLiteral("Plan/Case # must consist only of digits.");
    const QList<CheckCase> cases = {
        {"book and page zero-filled", MODE_MARG, {{&F::txtBook_MARG, "12"}, {&F::txtPage_MARG, "3"}}, true, {},
         {{&g_Book, "000012"}, {&g_Page, "0003"}}},
        {"fraction and long number", MODE_MERG_UPD, {{&F::txtBook_MARG, "12.7"}, {&F::txtPage_MARG, "34"}}, true,
         {}, {{&g_Book, "000012"}, {&g_Page, "0034"}}},
        {"book not digits", MODE_MARG, {{&F::txtBook_MARG, "12a"}, {&F::txtPage_MARG, "3"}}, false,
         "Book and Page must consist only of digits.", {{&g_Book, "12a"}, {&g_Page, "0003"}}},
        {"unindexed box takes the same road", MODE_MARG, {{&F::txtBook_MARG, "5"}, {&F::txtPage_MARG, "6"}}, true,
         {}, {}, [](F &f) { f.chkScanUnIndexedDocsMEMARG->setChecked(true); }},
        {"land court number", MODE_MALC, {{&F::txtDocNum_MALC, "42"}}, true, {}, {{&g_DocNum, "0000042"}}},
        {"land court number not digits", MODE_MALC, {{&F::txtDocNum_MALC, "4x"}}, false,
         "Document Number must consist only of digits."},
        {"unindexed land court with a control number", MODE_MALC,
         {{&F::txtDocNum_MALC, "42"}, {&F::txtMonth_MALC, "x"}}, true, {}, {}, unindexed("00017")},
        {"unindexed land court by date", MODE_MALC,
         {{&F::txtDocNum_MALC, "42"}, {&F::txtYear_MALC, "2019"}, {&F::txtMonth_MALC, "4"}, {&F::txtDay_MALC, "7"}},
         true, {}, {{&g_Month, "04"}, {&g_Day, "07"}, {&g_Year, "2019"}}, unindexed("00000")},
        {"unindexed land court, bad day", MODE_MALC,
         {{&F::txtDocNum_MALC, "42"}, {&F::txtYear_MALC, "20x9"}, {&F::txtMonth_MALC, "4"}, {&F::txtDay_MALC, "d"}},
         false, "The Recording Day must consist only of digits.", {}, unindexed("00000")},
        {"plan", MODE_MALCP, {{&F::txtPlan1_MALCP, "101"}, {&F::txtPlan2_MALCP, "a b"}}, true, {},
         {{&g_Plan1, "000101"}, {&g_Plan2, "a b"}}},
        {"plan not digits", MODE_MALCP, {{&F::txtPlan1_MALCP, "P1"}}, false, plan},
        {"book scan pages 3 to 3", MODE_MEBS,
         {{&F::txtBook_MEBS, "900"}, {&F::txtPage_MEBS, "3"}, {&F::txtEndingPage_MEBS, "3"}}, true, {},
         {{&g_Book, "000900"}, {&g_Page, "0003"}, {&g_EndingPage, "0003"}}},
        {"book scan pages 5 to 3", MODE_MEBS,
         {{&F::txtBook_MEBS, "900"}, {&F::txtPage_MEBS, "5"}, {&F::txtEndingPage_MEBS, "3"}}, false, bookScanPages},
        {"book scan compares whole numbers", MODE_MARGBS,
         {{&F::txtBook_MEBS, "900"}, {&F::txtPage_MEBS, "9"}, {&F::txtEndingPage_MEBS, "10"}}, true, {}},
        {"New York book scan without a book code, good pages", MODE_NYBS,
         {{&F::txtBook_MEBS, "800"}, {&F::txtPage_MEBS, "1"}, {&F::txtEndingPage_MEBS, "2"}}, false, noBookCode},
        {"New York book scan without a book code, pages 5 to 3", MODE_NYBS,
         {{&F::txtBook_MEBS, "800"}, {&F::txtPage_MEBS, "5"}, {&F::txtEndingPage_MEBS, "3"}}, false,
         noBookCode + bookScanPages},
        {"New York book scan without a book code, bad pages", MODE_NYBS,
         {{&F::txtBook_MEBS, "800"}, {&F::txtPage_MEBS, "x"}, {&F::txtEndingPage_MEBS, "3"}}, false,
         noBookCode + "Book, Starting Page and Ending Page must consist only of digits"},
        {"New York book scan", MODE_NYBS,
         {{&F::txtBookCode_NYBS, "NYREG"}, {&F::txtBook_MEBS, "800"}, {&F::txtPage_MEBS, "1"},
          {&F::txtEndingPage_MEBS, "2"}},
         true, {}, {{&g_BookCode, "NYREG"}}},
        {"New York control number and date only", MODE_NYRG,
         {{&F::txtCTLNum_NYRG, "104"}, {&F::txtDay_NYRG, "7"}, {&F::txtMonth_NYRG, "5"}, {&F::txtYear_NYRG, "2016"}},
         true, {}, {{&g_CTLNum, "00104"}, {&g_Day, "07"}, {&g_Month, "05"}, {&g_Year, "2016"}}},
        {"New York book code, book and page", MODE_NYCR,
         {{&F::txtBookCode_NYRG, "C"}, {&F::txtBook_NYRG, "3000"}, {&F::txtPage_NYRG, "13"}}, true, {},
         {{&g_Book, "003000"}, {&g_Page, "0013"}}},
        {"New York blank book code", MODE_NYMD,
         {{&F::txtBookCode_NYRG, "  "}, {&F::txtBook_NYRG, "3000"}, {&F::txtPage_NYRG, "13"}}, false, nyBook},
        {"New York book not a number, no date", MODE_NYRG,
         {{&F::txtBookCode_NYRG, "L"}, {&F::txtBook_NYRG, "B12"}, {&F::txtPage_NYRG, "1"}}, false, nyBook},
        {"New York nothing usable", MODE_NYRG, {{&F::txtCTLNum_NYRG, "1"}}, false,
         "Control Number and Date must consist only of digits."},
        {"reference", MODE_FHS, {{&F::txtRefCode_FHS, "WI"}, {&F::txtRefNum_FHS, "12x"}}, true, {},
         {{&g_RefNum, "12x"}}},
        {"reference number missing", MODE_FHS, {{&F::txtRefCode_FHS, "WI"}}, false, reference},
        // a NUL the host link would cut off fails the field's check
        {"reference number with a NUL", MODE_FHS, {{&F::txtRefCode_FHS, "WI"}, {&F::txtRefNum_FHS, "12" + kNul + "x"}},
         false, reference},
        {"New York book code with a NUL", MODE_NYRG,
         {{&F::txtBookCode_NYRG, "L" + kNul}, {&F::txtBook_NYRG, "3000"}, {&F::txtPage_NYRG, "13"}}, false, nyBook},
        {"New York book scan code with a NUL", MODE_NYBS,
         {{&F::txtBookCode_NYBS, "NY" + kNul + "REG"}, {&F::txtBook_MEBS, "800"}, {&F::txtPage_MEBS, "1"},
          {&F::txtEndingPage_MEBS, "2"}},
         false, noBookCode},
        {"plan letter with a NUL", MODE_MALCP, {{&F::txtPlan1_MALCP, "101"}, {&F::txtPlan2_MALCP, "a" + kNul}}, false,
         plan},
        {"certificate without a document number", MODE_MACC, {{&F::txtCertNum_MACC, "C-1"}}, true, {},
         {{&g_DocNum, "0000000"}, {&g_CertNum, "C-1"}}},
        {"certificate with a document number", MODE_MACC, {{&F::txtDocNum_MACC, "12"}}, true, {},
         {{&g_DocNum, "0000012"}}},
        {"certificate document number not digits", MODE_MACC, {{&F::txtDocNum_MACC, "1-2"}}, false,
         "If the document number is entered it must consist only of digits."},
        {"barcode mode", MODE_NYBR, {}, false, "Function not yet available."},
    };
    // Document type 0 selects the paper fields for every row in the table.
    runTable(0, cases);
}

// E-file fields with document type 1, for the MARG frame and the New York frame. Each frame takes
// its partner from its own combo box.
TEST_F(IndexChecks, EFileFieldsOfBothFrames)
{
    using F = FrmMain;
    // Partner ids line up with the combo entries by position: index 0 gives "01" and index 1 gives
    // "05", as the "empty document id" and "all fields" rows expect.
    g_EfilePartnerIds = {QStringLiteral("01"), QStringLiteral("05")};
    for (ComboBox *c : {main->cboEFilePartnerMARG, main->cboEFilePartnerNYRG}) {
        c->clear();
        c->addItem(QStringLiteral("Commonwealth Title Company"));
        c->addItem(QStringLiteral("Empire Abstract Corp"));
    }
    // Pads the submit and location codes with spaces so that a row can check trimming. In the "all
    // fields" row, " SUB1 " becomes "SUB1", the batch " 1001 " is zero-filled to seven digits
    // ("0001001"), and document id "17" becomes ten digits ("0000000017").
    auto typedMA = [](const QString &batch, const QString &docId) {
        return Typed{{&F::txtSubmitCdMARGElec, " SUB1 "}, {&F::txtLocationCdMARGElec, "LOC1 "},
                     {&F::txtTrandIDMARG, batch}, {&F::txtDocIdMARGElec, docId}};
    };
    // Builds a row's set-up that picks a partner by position. Index -1 leaves none selected, which
    // is the "no partner" row.
    auto partnerMA = [](int partner) { return [partner](F &f) { f.cboEFilePartnerMARG->setListIndex(partner); }; };
    const QList<CheckCase> cases = {
        {"all fields", MODE_MARG, typedMA(" 1001 ", "17"), true, {},
         {{&gsPartnerId, "05"}, {&gsSubmitCde, "SUB1"}, {&gsLocationCde, "LOC1"}, {&gsBatchId, "0001001"},
          {&gsDocumentId, "0000000017"}},
         partnerMA(1)},
        {"empty document id passes", MODE_MALC, typedMA("1001", ""), true, {},
         {{&gsDocumentId, ""}, {&gsPartnerId, "01"}}, partnerMA(0)},
        {"no partner", MODE_MERG_UPD, typedMA("1001", ""), false, "An efile Partner must be selected.", {},
         partnerMA(-1)},
        {"batch id not digits", MODE_MARG, typedMA("10a", ""), false, "The Transaction ID must consist only of digits.",
         {}, partnerMA(0)},
        {"document id not digits", MODE_MARG, typedMA("1001", "D17"), false,
         "The Document ID must consist only of digits.", {}, partnerMA(0)},
        {"New York frame", MODE_NYCR,
         {{&F::txtSubmitCdNYRGElec, "SUB5"}, {&F::txtLocationCdNYRGElec, "LOC5"}, {&F::txtTrandIDNYRG, "7"},
          {&F::txtDocIdNYRGElec, "3"}},
         true, {},
         {{&gsPartnerId, "05"}, {&gsSubmitCde, "SUB5"}, {&gsBatchId, "0000007"}, {&gsDocumentId, "0000000003"}},
         [](F &f) { f.cboEFilePartnerNYRG->setListIndex(1); }},
        {"plans have no e-file fields", MODE_MALCP, {{&F::txtPlan1_MALCP, "5"}}, true, {}, {{&g_Plan1, "000005"}}},
        // Unexpected failures are reported, and nothing is looked up.
        {"partner text without a listed position", MODE_MARG, {{&F::txtTrandIDMARG, "1"}}, false,
         "Error in user_go at line 3", {},
         [](F &f) {
             // Adds the third entry only if it is not already there. Index 2 then has text but no
             // id among the two partner ids, and the row expects the resulting failure to be
             // reported, not checked.
             if (f.cboEFilePartnerMARG->listCount() < 3)
                 f.cboEFilePartnerMARG->addItem("Unlisted Partner");
             f.cboEFilePartnerMARG->setListIndex(2);
         },
         true},
        {"a zero fill beyond thirty-two bits", MODE_MARG, typedMA("1", "9999999999"), false, "Error in user_go", {},
         partnerMA(0), true},
    };
    // Document type 1 switches on the e-file fields.
    runTable(1, cases);
}

// With the caption at "Rest&art", Go resets instead of checking. A book of "bad" would fail the
// check, so the absence of any box and the unchanged "000077" show that no field was read. The
// caption returns to "St&art" and Auto Next Page and Print are turned off.
TEST_F(IndexChecks, RestartResetsWithoutReadingAField)
{
    g_dbMode = MODE_MARG;
    main->btnGoNew->setText(QStringLiteral("Rest&art"));
    main->txtBook_MARG->setText(QStringLiteral("bad"));
    main->chkAutoNextPage->setEnabled(true);
    main->chkAutoNextPage->setChecked(true);
    main->btnPrint->setEnabled(true);
    g_Book = QStringLiteral("000077");
    g_blnLoggedIn = false;
    forms().clear();

    user_go();

    EXPECT_EQ(lookups(), 0);
    EXPECT_TRUE(boxes().calls().isEmpty());
    EXPECT_EQ(g_Book, QStringLiteral("000077"));
    EXPECT_EQ(main->btnGoNew->text(), QStringLiteral("St&art"));
    EXPECT_FALSE(main->chkAutoNextPage->isChecked());
    EXPECT_FALSE(main->chkAutoNextPage->isEnabled());
    EXPECT_FALSE(main->btnPrint->isEnabled());
}

// Refresh empties the window and deletes the working files before its check. The files go and the
// buttons turn off even though "bad" fails with the usual digits message and no lookup starts.
TEST_F(IndexChecks, RefreshEmptiesTheWindowAndWorkingFilesEvenWhenTheCheckFails)
{
    const QStringList working = {"temp.tif", "temp2.tif", "temp3.tif", "tempburn.tif", "tempoverlay.tif",
                                 "tempoverlayANN.tif", "tempredact.tif", "tempprintpreview.tif", "resize.tif",
                                 "resize2.tif", "temp4.tif", "temp5.tif", "byteAlign.tif"};
    // One byte is written to each file so that it truly exists. Its later absence can then only
    // come from the refresh.
    for (const QString &name : working)
        ASSERT_TRUE(writeFile(g_strTempPath + name, "x"));
    g_dbMode = MODE_MARG;
    main->btnGoNew->setText(QStringLiteral("Rest&art"));
    for (QPushButton *b : {main->btnScan, main->btnPrev, main->btnNext, main->btnStore, main->btnRefresh,
                           main->btnPrint, main->btnRedact})
        b->setEnabled(true);
    main->mnuBatchScan->setEnabled(false);
    main->ezPageView->setVisible(true);
    main->txtBook_MARG->setText(QStringLiteral("bad"));
    g_blnLoggedIn = false;
    forms().clear();

    user_refresh();

    for (const QString &name : working)
        EXPECT_FALSE(QFileInfo::exists(g_strTempPath + name)) << name.toStdString();
    // Each of the seven buttons enabled above must end up disabled; a failure names the button by
    // its object name.
    for (QPushButton *b : {main->btnScan, main->btnPrev, main->btnNext, main->btnStore, main->btnRefresh,
                           main->btnPrint, main->btnRedact})
        EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
    EXPECT_TRUE(main->ezPageView->isHidden());
    EXPECT_TRUE(main->ezTreeView->isHidden());
    // Batch scan is enabled again after being switched off above, while both views are hidden.
    EXPECT_TRUE(main->mnuBatchScan->isEnabled());
    EXPECT_EQ(main->btnGoNew->text(), QStringLiteral("Rest&art")); // caption neither tested nor changed
    EXPECT_EQ(prompts(), QStringList{QStringLiteral("Book and Page must consist only of digits.")});
    EXPECT_EQ(lookups(), 0);

    // with good fields the same road looks up
    main->txtBook_MARG->setText(QStringLiteral("1"));
    // With valid fields the same refresh passes its check and reaches the sign-on gate once.
    main->txtPage_MARG->setText(QStringLiteral("2"));
    user_refresh();
    EXPECT_EQ(lookups(), 1);
    // The book "1" typed above is zero-filled to six digits.
    EXPECT_EQ(g_Book, QStringLiteral("000001"));
}
