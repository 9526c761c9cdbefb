/*
 * Tests the index fields of the main window: when the Go button becomes enabled in each index
 * frame, how the New York book and control keys clear each other, how the New York date boxes move
 * focus, which fields select their text on focus, which fields start Go on Enter, and the length
 * limits. Every test works on the one shared window from frmMain(), so each case first calls
 * windowWith to reset it. The GoCase table drives the Go test, and the others set fields directly
 * or press keys.
 */
#include <gtest/gtest.h>

#include <QTest>

#include "core/state.h"
#include "ui/frmMain.h"
#include "platform/forms/msgbox.h"
#include "ui_env.h"

namespace {
// Shows the main window with one index frame visible, fields empty and Go disabled.
FrmMain &windowWith(QGroupBox *(FrmMain::*frame))
{
    FrmMain &f = frmMain();
    EXPECT_TRUE(showActive(f));
    // Hides every group box named with "fra" except the status, default document type and non-TIFF
    // frames, and shows only the chosen one. The three excepted frames keep whatever visibility
    // they had.
    for (QObject *c : f.controls())
        if (auto *box = qobject_cast<QGroupBox *>(c); box && box->objectName().startsWith(u"fra")
            && box != f.fraStatus && box != f.fraDefaultDocType && box != f.fraNonTiff)
            box->setVisible(box == f.*frame);
    // Every line edit of the window is enabled and emptied, not just those of the chosen frame, so
    // text left by an earlier case cannot count toward Go.
    for (QObject *c : f.controls())
        if (auto *field = qobject_cast<QLineEdit *>(c)) {
            field->setEnabled(true);
            field->clear();
        }
    // Go starts disabled, so any enabling seen afterwards comes from the typing in the test.
    f.btnGoNew->setEnabled(false);
    return f;
}

// One frame's Go rule: the trace label, the frame, the fields that must all be filled, fields that
// do not count, and an optional e-file partner combo.
struct GoCase {
    const char *frame;
    QGroupBox *FrmMain::*box;
    QList<QLineEdit *(FrmMain::*)> required;
    QList<QLineEdit *(FrmMain::*)> others; // do not take part
    ComboBox *FrmMain::*partner = nullptr;   // an e-file partner chosen first
};
}

TEST(IndexFields, GoNeedsEveryRequiredFieldOfTheFrame)
{
    const GoCase cases[] = {
        {"MARG", &FrmMain::fraMARG, {&FrmMain::txtBook_MARG, &FrmMain::txtPage_MARG}, {}},
        {"MALC", &FrmMain::fraMALC, {&FrmMain::txtDocNum_MALC},
         {&FrmMain::txtMonth_MALC, &FrmMain::txtDay_MALC, &FrmMain::txtYear_MALC}},
        {"MALCP", &FrmMain::fraMALCP, {&FrmMain::txtPlan1_MALCP}, {&FrmMain::txtPlan2_MALCP, &FrmMain::txtPlan3_MALCP}},
        {"MACC", &FrmMain::fraMACC, {&FrmMain::txtCertNum_MACC}, {&FrmMain::txtDocNum_MACC}},
        {"MEBS", &FrmMain::fraMEBS, {&FrmMain::txtBook_MEBS, &FrmMain::txtPage_MEBS, &FrmMain::txtEndingPage_MEBS},
         {&FrmMain::txtBookCode_NYBS}},
        {"FHS", &FrmMain::fraFHS, {&FrmMain::txtRefCode_FHS, &FrmMain::txtRefNum_FHS}, {}},
        {"NYRG book", &FrmMain::fraNYRG, {&FrmMain::txtBookCode_NYRG, &FrmMain::txtBook_NYRG, &FrmMain::txtPage_NYRG}, {}},
        {"NYRG control", &FrmMain::fraNYRG,
         {&FrmMain::txtCTLNum_NYRG, &FrmMain::txtMonth_NYRG, &FrmMain::txtDay_NYRG, &FrmMain::txtYear_NYRG}, {}},
        {"MARG e-file", &FrmMain::fraMARGElectronic, {&FrmMain::txtTrandIDMARG},
         {&FrmMain::txtDocIdMARGElec, &FrmMain::txtSubmitCdMARGElec, &FrmMain::txtLocationCdMARGElec},
         &FrmMain::cboEFilePartnerMARG},
        {"NYRG e-file", &FrmMain::fraNYRGElectronic, {&FrmMain::txtTrandIDNYRG},
         {&FrmMain::txtDocIdNYRGElec, &FrmMain::txtSubmitCdNYRGElec, &FrmMain::txtLocationCdNYRGElec},
         &FrmMain::cboEFilePartnerNYRG},
    };
    for (const GoCase &c : cases) {
        SCOPED_TRACE(c.frame);
        FrmMain &f = windowWith(c.box);
        // Only the e-file cases name a partner. Two items are added so that index 1 is a real
        // choice.
        ComboBox *partner = c.partner ? f.*c.partner : nullptr;
        if (partner) {
            partner->clear();
            partner->addItem("Partner One");
            partner->addItem("Partner Two");
        }
        // The optional fields are filled first, and Go must stay off after each one, which shows
        // they play no part.
        for (auto other : c.others) {
            QTest::keyClicks(f.*other, "1");
            EXPECT_FALSE(f.btnGoNew->isEnabled());
        }
        // Choosing a partner alone must not enable Go either.
        if (partner) {
            partner->setListIndex(1);
            EXPECT_FALSE(f.btnGoNew->isEnabled());
        }
        // Go turns on only with the last required field. For MARG (book, page), i = 0 expects
        // disabled and i = 1 expects enabled.
        for (int i = 0; i < c.required.size(); ++i) {
            QTest::keyClicks(f.*(c.required[i]), "1");
            EXPECT_EQ(f.btnGoNew->isEnabled(), i == c.required.size() - 1) << i;
        }
        // Emptying any required field, or the partner, takes Go away again.
        for (auto field : c.required) {
            // The text is put back afterwards so that each required field is tested with all the
            // others filled.
            const QString kept = (f.*field)->text();
            (f.*field)->clear();
            EXPECT_FALSE(f.btnGoNew->isEnabled());
            (f.*field)->setText(kept);
            EXPECT_TRUE(f.btnGoNew->isEnabled());
        }
        if (partner) {
            // Index -1 leaves no partner chosen, and that must also take Go away.
            partner->setListIndex(-1);
            EXPECT_FALSE(f.btnGoNew->isEnabled());
            partner->clear();
        }
    }
}

TEST(IndexFields, NewYorkKeysExcludeEachOther)
{
    FrmMain &f = windowWith(&FrmMain::fraNYRG);
    f.txtBookCode_NYRG->setText("AB");
    f.txtBook_NYRG->setText("123");
    f.txtPage_NYRG->setText("45");
    ASSERT_TRUE(f.btnGoNew->isEnabled());
    // Reset so the test sees the control number set the flag.
    g_blnNYCTLNum = false;

    // setText still emits the change signal, so it clears the book key just as typing would.
    f.txtCTLNum_NYRG->setText("7");
    EXPECT_TRUE(g_blnNYCTLNum);
    EXPECT_TRUE(f.txtBookCode_NYRG->text().isEmpty());
    EXPECT_TRUE(f.txtBook_NYRG->text().isEmpty());
    EXPECT_TRUE(f.txtPage_NYRG->text().isEmpty());
    EXPECT_FALSE(f.btnGoNew->isEnabled());
    f.txtMonth_NYRG->setText("1");
    f.txtDay_NYRG->setText("1");
    // A month and a day without a year are not enough.
    EXPECT_FALSE(f.btnGoNew->isEnabled());
    f.txtYear_NYRG->setText("2020");
    EXPECT_TRUE(f.btnGoNew->isEnabled());

    // Emptying a field never clears the other key.
    f.txtBook_NYRG->setText("9");
    f.txtBook_NYRG->clear();
    f.txtPage_NYRG->setText("");
    EXPECT_TRUE(f.txtCTLNum_NYRG->text().isEmpty()); // cleared by the book typed above
    f.txtCTLNum_NYRG->setText("5");
    f.txtBookCode_NYRG->clear();
    // Clearing the book code leaves the control number in place.
    EXPECT_EQ(f.txtCTLNum_NYRG->text(), "5");

    // Typing into the book key empties the control key.
    f.txtMonth_NYRG->setText("12");
    // The month holds "12" here, so the check below also shows that the date is cleared together
    // with the control number.
    f.txtBook_NYRG->setText("1");
    EXPECT_FALSE(g_blnNYCTLNum);
    for (QLineEdit *c : {f.txtCTLNum_NYRG, f.txtMonth_NYRG, f.txtDay_NYRG, f.txtYear_NYRG})
        EXPECT_TRUE(c->text().isEmpty()) << c->objectName().toStdString();
}

// A full month or day moves on to the next date box, unless that one is disabled.
TEST(IndexFields, NewYorkDateMovesTheFocusOn)
{
    using Box = QLineEdit *FrmMain::*;
    const Box month = &FrmMain::txtMonth_NYRG, day = &FrmMain::txtDay_NYRG, year = &FrmMain::txtYear_NYRG;
    const struct {
        Box typedIn;
        const char *text;
        Box focus;
        bool dayEnabled = true;
    } rows[] = {{month, "1", month}, {month, "12", day}, {day, "31", year}, {year, "2020", year},
                {month, "11", month, false}};
    for (const auto &r : rows) {
        SCOPED_TRACE(r.text);
        FrmMain &f = windowWith(&FrmMain::fraNYRG);
        f.txtDay_NYRG->setEnabled(r.dayEnabled);
        (f.*r.typedIn)->setFocus();
        QTest::keyClicks(f.*r.typedIn, r.text);
        EXPECT_TRUE((f.*r.focus)->hasFocus());
    }
    // Re-enabled because later tests share the window.
    frmMain().txtDay_NYRG->setEnabled(true);
}

TEST(IndexFields, FocusSelectsTheWholeTextExceptInThePlanFields)
{
    FrmMain &f = windowWith(&FrmMain::fraMARG);
    f.txtBook_MARG->setText("123456");
    // The focus starts elsewhere, so the click is what gives the book field focus.
    f.txtPage_MARG->setFocus();
    QTest::mouseClick(f.txtBook_MARG, Qt::LeftButton, {}, QPoint(4, 8));
    // Lets any selection queued when the field got focus run before it is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(f.txtBook_MARG->selectedText(), "123456");

    // Returns the same window as f, so f still reaches the plan fields.
    windowWith(&FrmMain::fraMALCP);
    f.txtPlan1_MALCP->setText("654321");
    f.txtPlan2_MALCP->setFocus();
    QTest::mouseClick(f.txtPlan1_MALCP, Qt::LeftButton, {}, QPoint(4, 8));
    QCoreApplication::processEvents();
    EXPECT_TRUE(f.txtPlan1_MALCP->hasFocus());
    EXPECT_TRUE(f.txtPlan1_MALCP->selectedText().isEmpty());
}

TEST(IndexFields, EnterInBookOrPageStartsGo)
{
    FrmMain &f = windowWith(&FrmMain::fraMARG);
    MsgBoxScript boxes;
    // With no default button, Enter reaches the field's own handling rather than a dialog-wide
    // default.
    f.setDefaultButton(nullptr);
    // Go's first step disables Print: whether Print is still enabled tells whether Go ran.
    auto goRan = [&](QLineEdit *field, Qt::Key key) {
        // Go's caption and Print are reset before every press, so each result depends only on that
        // press.
        f.btnGoNew->setText("St&art");
        f.btnPrint->setEnabled(true);
        field->setFocus();
        QTest::keyClick(field, key);
        return !f.btnPrint->isEnabled();
    };
    f.btnRefresh->setEnabled(false);
    f.txtPage_MARG->setText("1"); // the book stays empty: Go's own checks decide
    EXPECT_TRUE(goRan(f.txtPage_MARG, Qt::Key_Return));
    EXPECT_TRUE(goRan(f.txtBook_MARG, Qt::Key_Enter));
    // Other fields do not react to Enter.
    windowWith(&FrmMain::fraFHS);
    // FHS fields are not the book or page, so Enter leaves Print enabled.
    EXPECT_FALSE(goRan(f.txtRefCode_FHS, Qt::Key_Return));
}

TEST(IndexFields, LengthLimits)
{
    FrmMain &f = frmMain();
    const struct { QLineEdit *field; int max; } limits[] = {
        {f.txtBook_MARG, 6}, {f.txtPage_MARG, 4}, {f.txtDocNum_MALC, 7}, {f.txtMonth_MALC, 2},
        {f.txtDay_MALC, 2}, {f.txtYear_MALC, 4}, {f.txtPlan1_MALCP, 6}, {f.txtPlan2_MALCP, 3},
        {f.txtPlan3_MALCP, 2}, {f.txtDocNum_MACC, 7}, {f.txtCertNum_MACC, 25}, {f.txtBookCode_NYBS, 6},
        {f.txtBookCode_NYRG, 6}, {f.txtBook_NYRG, 6}, {f.txtPage_NYRG, 4}, {f.txtCTLNum_NYRG, 5},
        {f.txtMonth_NYRG, 2}, {f.txtDay_NYRG, 2}, {f.txtYear_NYRG, 4}, {f.txtRefCode_FHS, 2},
        {f.txtRefNum_FHS, 10}, {f.txtSubmitCdMARGElec, 10}, {f.txtLocationCdMARGElec, 10},
        {f.txtTrandIDMARG, 7}, {f.txtDocIdMARGElec, 10}, {f.txtSubmitCdNYRGElec, 10},
        {f.txtLocationCdNYRGElec, 10}, {f.txtTrandIDNYRG, 7}, {f.txtDocIdNYRGElec, 10},
    };
    // The expected maxima are listed here for each field by name.
    for (const auto &l : limits)
        EXPECT_EQ(l.field->maxLength(), l.max) << l.field->objectName().toStdString();
    // The book-scan range has no limit of its own.
    for (QLineEdit *field : {f.txtBook_MEBS, f.txtPage_MEBS, f.txtEndingPage_MEBS})
        EXPECT_GE(field->maxLength(), 32767) << field->objectName().toStdString();
}
