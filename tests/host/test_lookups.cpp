// Key lookups: what each sends, the result-code rule with its messages and resets, the label
// end states and the number form.
#include "hosttest.h"

#include <QLabel>
#include <QLineEdit>

#include <functional>

#include "core/reset.h"
#include "core/state.h"
#include "host/fhs.h"
#include "host/ma_lc630ri.h"
#include "host/ma_lp630ri.h"
#include "host/ma_rg800r.h"
#include "host/ma_sy331ri.h"
#include "host/ny_sy331ri.h"
#include "ui/frmMain.h"

namespace {

class LookupTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        // Seeds one document per database (LR, LC, LP, MD, FH) plus the image-master row the FH
        // document points to; their keys match those the tests assign.
        em->runScript(
            "INSERT INTO documents(db, book, page, year, month, day, ctl, inst, key_code, doc_id, doc_type) VALUES"
            " ('LR','000100','0001','2020','01','02','00011','000101','K','LR-2020-00011','DEED');\n"
            "INSERT INTO documents(db, doc_num, year, month, day, ctl, key_code, doc_id) VALUES"
            " ('LC','0001234','2018','07','08','00044','L','LC-2018-00044');\n"
            "INSERT INTO documents(db, plan1, plan2, plan3, year, month, day, ctl) VALUES"
            " ('LP','000123','A','01','2017','04','05','00055');\n"
            "INSERT INTO documents(db, book_code, book, page, year, month, day, ctl, ref) VALUES"
            " ('MD','M','001234','0010','2019','05','06','00077','R00077');\n"
            "INSERT INTO documents(db, ref_code, ref_num, year, month, day, ctl, filename, doc_type, location, imid)"
            " VALUES ('FH','AB','0000012345','2016','09','10','00099','FH000099.TIF','WIL','2','IM0000000009');\n"
            "INSERT INTO image_master(imid, folder, num_pages) VALUES('IM0000000009', 'IMG2016', '0003');\n");
        openConnection();
        // The frame is reset after the connection opens, so every test starts with the entry
        // fields visible and the value labels set to the sentinel.
        resetFrame();
    }
    // The entry fields shown, their labels hidden, the value labels "untouched".
    static void resetFrame()
    {
        FrmMain &f = frmMain();
        for (QWidget *w : std::initializer_list<QWidget *>{f.txtBook_MARG, f.txtPage_MARG, f.txtDocNum_MALC,
                                                            f.txtRefCode_FHS, f.txtRefNum_FHS})
            w->setVisible(true);
        for (QLabel *l : {f.lblBook_MARG, f.lblPage_MARG, f.lblDocNum_MALC, f.lblRefCode_FHS, f.lblRefNum_FHS})
            l->setVisible(false);
        // The "untouched" text lets a test tell whether a lookup wrote a label at all, as opposed
        // to writing an empty value.
        for (QLabel *l : {f.lblDate_MARG, f.lblNumPages_MARG, f.lblInstNum_MARG, f.lblDocType_MARG, f.lblCTLNum_FHS,
                          f.lblNumPages_FHS})
            l->setText("untouched");
    }
};

// ---- every key lookup's result codes ----

struct LookupRow {
    const char *procedure;
    const char *program;
    // The name of the result-code parameter differs by program: DSRSLT for some, Rslt for others.
    const char *codeParam;
    // The function pointer is also compared against MA_SY331RI further down to pick out the one
    // lookup that fills the N/A labels.
    bool (*call)(const QString &func, AdoConnection &conn, const QString &dsn);
    const char *subject;  // what the refusals ask to check; nullptr: one message, not shown in a batch
    const char *database; // "found but not for ..."
    // Only MA_SY331RI and MA_LC630RI treat code 2 as a find; for the others it stays a refusal
    // even while un-indexed documents are scanned.
    bool unindexedFinds;  // code 2 is a find while un-indexed documents are scanned
};

const LookupRow kLookups[] = {
    {"MA_SY331RI", "SY331RI", "DSRSLT", MA_SY331RI, "book and page", "Land Records", true},
    {"MA_LC630RI", "LC630RI", "DSRSLT", MA_LC630RI, "Document number", "Land Court", true},
    {"MA_LP630RI", "LP630RI", "DSRSLT", MA_LP630RI, "plan case #, plan letter, and plan suffix", "Land Court Plans",
     false},
    {"MA_RG800R", "SY330RI", "Rslt", MA_RG800R, "recorded date and control number", "Land Records", false},
    {"NY_SY331RI", "SY331RI", "Rslt", NY_SY331RI, "book code, book, and page", "Land Records", false},
    {"FHS_FH631RI", "FH631RI", "Rslt", FHS_FH631RI, nullptr, nullptr, false},
};

// The refusal text of a lookup for a code; empty when nothing is shown.
QString refusalText(const LookupRow &row, const QString &code, bool batch)
{
    // For a row without a subject (FHS_FH631RI), every refusal gives one not-found message outside
    // a batch and no box inside one, whatever the code.
    if (!row.subject)
        return batch ? QString() : QString("Document not found.  Please check the recorded date and control number "
                                           "and try again.");
    const QString check = QString("  Please check the %1 and try again.").arg(row.subject);
    // Codes 1, 2 and 3 each have a text; any other code, such as 9, returns empty, so no box is
    // expected but the reset still is.
    if (code == "1")
        return QString("The document was found but not for %1.").arg(row.database) + check;
    if (code == "2")
        return "The document was not found." + check;
    if (code == "3")
        return "The document was found in more than one database." + check;
    return QString();
}

// Every lookup, every result code, with and without un-indexed documents, in and out of a batch: a
// blank code is a find; a refusal shows its code's text in an OK box titled "Note" (or nothing)
// and resets the workspace once.
TEST_F(LookupTest, EveryLookupAnswersEveryResultCode)
{
    for (const LookupRow &row : kLookups) {
        // " " is the blank find code, since it trims to empty; "9" stands for a code outside the
        // known refusals.
        for (const char *code : {" ", "1", "2", "3", "9"}) {
            for (bool unindexed : {false, true}) {
                for (bool batch : {false, true}) {
                    SCOPED_TRACE(std::string(row.procedure) + " code '" + code + "'" + (unindexed ? " unindexed" : "")
                                 + (batch ? " batch" : ""));
                    boxes->clear();
                    g_blnScanUnIndexDocs = unindexed;
                    g_blnIsBatch = batch;
                    // The keys are assigned again on every pass, so each case sends the same keys
                    // whatever the case before left in the globals.
                    assign({{&g_Book, "000100"}, {&g_Page, "0001"}, {&g_BookCode, "M"}, {&g_DocNum, "0001234"},
                            {&g_Plan1, "000123"}, {&g_RefCode, "AB"}, {&g_RefNum, "0000012345"}});
                    scriptAnswer(row.program, {{row.codeParam, code}});
                    // For example, MA_SY331RI with code 2 and un-indexed scanning is a find;
                    // MA_LP630RI with the same code and flag is a refusal.
                    const bool found = QString(code).trimmed().isEmpty()
                                       || (QString(code) == "2" && unindexed && row.unindexedFinds);
                    const int resets = resetCount();
                    EXPECT_EQ(row.call("A", *conn, ""), found);
                    // This confirms that the scripted code actually came back from the program; it
                    // is compared trimmed, so " " matches an empty value.
                    EXPECT_EQ(lastCall(row.program).param(row.codeParam)->returned.toString().trimmed(),
                              QString(code).trimmed());
                    EXPECT_EQ(resetCount() - resets, found ? 0 : 1);
                    const QString text = found ? QString() : refusalText(row, code, batch);
                    if (text.isEmpty()) {
                        EXPECT_TRUE(boxes->calls().isEmpty()) << prompts().join("|").toStdString();
                    } else if (boxes->calls().size() != 1) {
                        ADD_FAILURE() << "boxes: " << prompts().join("|").toStdString();
                    } else {
                        EXPECT_EQ(boxes->calls()[0].prompt, text);
                        EXPECT_EQ(boxes->calls()[0].buttons, 0);
                        EXPECT_EQ(boxes->calls()[0].title, "Note");
                    }
                    if (found && QString(code) == "2" && row.call == MA_SY331RI) {
                        // the un-indexed document shows N/A in four labels
                        FrmMain &f = frmMain();
                        for (QLabel *l : {f.lblDate_MARG, f.lblNumPages_MARG, f.lblInstNum_MARG, f.lblDocType_MARG})
                            EXPECT_EQ(l->text(), "N/A");
                    }
                }
            }
        }
    }
}

// ---- what each lookup sends, keeps and shows: a found document, and answers that fail ----

TEST_F(LookupTest, EachLookupSendsItsKeysAndFillsTheFrame)
{
    FrmMain &f = frmMain();
    f.txtDay_MALC->setText("15");
    // The fields have defaults so the later rows can name only what they need with designated
    // initializers; an empty `sent` or `kept` checks nothing.
    const struct {
        const char *what;
        Globals given{};
        std::function<bool()> call{};
        std::vector<std::pair<const char *, std::vector<Param>>> sent{};
        Globals kept{};
        std::vector<std::pair<QWidget *, QString>> texts{}; // labels and fields
        std::vector<QWidget *> shownAfter{}, hiddenAfter{};
        // A non-empty answer, with program set, is scripted in place of running the program
        // against the seeded rows.
        QMap<QString, QString> answer{}; // the program's answer instead of running it
        const char *program = nullptr;
        bool unindexed = false, returns = true;
        QString error{};               // the start of the one box shown
        // An empty optional skips the reset check; its default of 0 requires that no reset
        // happened.
        std::optional<int> resets = 0; // none: not checked
    } rows[] = {
        {"land records by book and page", {{&g_Book, "000100"}, {&g_Page, "0001"}},
         [&] { return MA_SY331RI("A", *conn, "QHOST"); }, {{"SY331RI", fromStation(landRecordsLookup())}},
         {{&g_Year, "2020"}, {&g_CTLNum, "00011"}, {&g_DocId, QString("LR-2020-00011").leftJustified(25)},
          {&g_Book, "000100"}},
         {{f.lblBook_MARG, "100"}, {f.lblPage_MARG, "1"}, {f.lblDate_MARG, "01/02/2020"}, {f.lblInstNum_MARG, "101"},
          {f.lblNumPages_MARG, "untouched"}},
         {f.lblBook_MARG}, {f.txtBook_MARG}},
        {"land court: the date as a label", {{&g_DocNum, "0001234"}}, [&] { return MA_LC630RI("A", *conn, ""); },
         {{"LC630RI", fromStation(landCourtLookup())}}, {{&g_DocNum, "0001234"}},
         {{f.lblDocNum_MALC, "1234"}, {f.lblDate_MALC, "07/08/2018"}, {f.txtDay_MALC, "00"}, {f.txtYear_MALC, "0000"}},
         {f.lblDate_MALC}, {f.txtDay_MALC, f.lblTempDate_MALC}},
        {"plans: always the current date", {{&g_Plan1, "000123"}, {&g_Plan2, "A"}, {&g_Plan3, "01"}},
         [&] { return MA_LP630RI("A", *conn, ""); },
         {{"LP630RI", fromStation(set(planLookup(), {{"DSRCCY", "1999"}, {"DSRCMM", "12"}, {"DSRCDD", "31"},
                                                     {"DSCTL#", "00005"}}))}},
         {{&g_Plan2, "A  "}, {&g_Year, "2017"}}, {}, {}, {}},
        {"date and control number: every parameter bound, the values beyond the short list back",
         {{&g_Year, "2019"}, {&g_Month, "05"}, {&g_Day, "06"}, {&g_CTLNum, "00077"}},
         [&] { return MA_RG800R("A", *conn, ""); },
         {{"SY330RI", fromStation(set(controlNumberLookup(), {{"RcMM", "05"}, {"RcDD", "06"}, {"CTL#", "00077"}}))}},
         {{&g_BookCode, "M"}, {&g_Book, "001234"}, {&g_Page, "0010"}}, {}, {}, {}},
        {"New York book: the thirteen-parameter form", {{&g_BookCode, "M"}, {&g_Book, "001234"}, {&g_Page, "0010"}},
         [&] { return NY_SY331RI("A", *conn, ""); }, {{"SY331RI", fromStation(newYorkBookLookup())}},
         {{&g_Month, "05"}, {&g_Day, "06"}, {&g_CTLNum, "00077"}}, {}, {}, {}},
        {"reference pair", {{&g_RefCode, "AB"}, {&g_RefNum, "0000012345"}},
         [&] { return FHS_FH631RI("A", *conn, "") && FHS_FH800R(*conn, ""); },
         {{"FH631RI", fromStation(referenceLookup())},
          {"FH800R", {{"800Calr", 10, QString("Scan")}, {"RCcy", 4, QString("2016")}, {"RCmm", 2, QString("09")},
                      {"RCdd", 2, QString("10")}, {"Ctl#", 5, QString("00099")}, {"Imid", 12}, {"Iloc", 1},
                      {"#Pgs", 4}, {"Dabr", 3}, {"800ST", 1}}}},
         {{&g_Filename, "FH000099.TIF"}, {&g_ImID, "IM0000000009"}, {&g_ImLoc, "2"}, {&g_DocType, "WIL"}},
         {{f.lblRefNum_FHS, "0000012345"}, {f.lblCTLNum_FHS, "99"}, {f.lblDate_FHS, "09/10/2016"},
          {f.lblNumPages_FHS, "3"}},
         {f.lblRefNum_FHS}, {f.txtRefCode_FHS}},
        // the globals were copied before the failure
        {.what = "a bad returned key leaves the frame as it was", .call = [&] { return MA_SY331RI("A", *conn, ""); },
         .kept = {{&g_Book, "000012"}}, .texts = {{f.lblDate_MARG, "untouched"}}, .shownAfter = {f.txtBook_MARG},
         .hiddenAfter = {f.lblBook_MARG}, .answer = {{"DSBK", "000012"}, {"DSPG", "0007"}, {"INST#", "ABC"}},
         .program = "SY331RI", .returns = false, .error = "Error in MA_SY331RI at line ", .resets = std::nullopt},
        {.what = "land court, un-indexed without a control number: the date fields open",
         .call = [&] { return MA_LC630RI("A", *conn, ""); },
         .texts = {{f.txtDay_MALC, "04"}, {f.txtYear_MALC, "2015"}, {f.lblDocNum_MALC, "77"}},
         .shownAfter = {f.txtDay_MALC, f.txtMonth_MALC, f.txtYear_MALC, f.lblTempDate_MALC},
         .hiddenAfter = {f.lblDate_MALC},
         .answer = {{"DSRSLT", "2"}, {"Doc#", "0000077"}, {"DSRCCY", "2015"}, {"DSRCMM", "03"}, {"DSRCDD", "04"},
                    {"DSCTL#", "00000"}},
         .program = "LC630RI", .unindexed = true},
        {.what = "land court, un-indexed with a control number: the date label again",
         .call = [&] { return MA_LC630RI("A", *conn, ""); }, .shownAfter = {f.lblDate_MALC},
         .hiddenAfter = {f.txtDay_MALC}, .answer = {{"DSRSLT", "2"}, {"Doc#", "0000077"}, {"DSCTL#", "00012"}},
         .program = "LC630RI", .unindexed = true},
        {.what = "zero pages show Unknown", .given = {{&g_CTLNum, "00099"}},
         .call = [&] { return FHS_FH800R(*conn, ""); }, .texts = {{f.lblNumPages_FHS, "Unknown"}},
         .answer = {{"#Pgs", "0000"}}, .program = "FH800R"},
        {.what = "a bad page count resets", .given = {{&g_CTLNum, "00099"}},
         .call = [&] { return FHS_FH800R(*conn, ""); }, .answer = {{"#Pgs", "X"}}, .program = "FH800R",
         .returns = false, .error = "Error in FHS_FH800R at line ", .resets = 1},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        // Every key is cleared so that only the row's `given` keys are set, and a lookup cannot
        // pick up a key from the row before.
        for (QString *key : {&g_Book, &g_Page, &g_BookCode, &g_DocNum, &g_Plan1, &g_Plan2, &g_Plan3, &g_RefCode,
                             &g_RefNum})
            key->clear();
        // These are the "current" date, control number and instrument number; the plans row
        // expects 1999/12/31 and 00005 to be sent, and Year to become 2017 afterwards.
        assign({{&g_Year, "1999"}, {&g_Month, "12"}, {&g_Day, "31"}, {&g_CTLNum, "00005"}, {&g_InstNum, "000009"}});
        assign(r.given);
        resetFrame();
        boxes->clear();
        g_blnScanUnIndexDocs = r.unindexed;
        // Rows without a program run against the seeded table; the scripted answer only replaces
        // the program named.
        if (r.program)
            scriptAnswer(r.program, r.answer);
        const int resets = resetCount();
        EXPECT_EQ(r.call(), r.returns);
        for (const auto &[program, params] : r.sent)
            expectCall(program, params);
        expectGlobals(r.kept);
        for (const auto &[widget, text] : r.texts)
            EXPECT_EQ(widget->property("text").toString(), text) << widget->objectName().toStdString();
        for (QWidget *w : r.shownAfter)
            EXPECT_TRUE(shown(w)) << w->objectName().toStdString();
        for (QWidget *w : r.hiddenAfter)
            EXPECT_FALSE(shown(w)) << w->objectName().toStdString();
        // The reset count is checked only when the row sets one; the bad-key row leaves it
        // unchecked.
        if (r.resets) {
            EXPECT_EQ(resetCount() - resets, *r.resets);
        }
        // With no expected error, there must be no box; otherwise exactly one, whose text starts
        // with the row's error.
        if (r.error.isEmpty()) {
            EXPECT_TRUE(boxes->calls().isEmpty()) << prompts().join('|').toStdString();
        } else {
            oneBox(r.error);
        }
    }
}

// Next and a lower-case code send the current date and numbers.
TEST_F(LookupTest, NextAndLowerCaseSendTheCurrentDateAndNumbers)
{
    // Book and page stay fixed; the date, control and instrument globals set below are the values
    // a Next or lower-case code must send.
    g_Book = "000100";
    g_Page = "0001";
    const struct {
        bool (*call)(const QString &, AdoConnection &, const QString &);
        const char *func;
        std::vector<std::pair<const char *, const char *>> sent;
    } rows[] = {
        {MA_SY331RI, "N", {{"DSRCCY", "1999"}, {"DSCTL#", "00005"}, {"INST#", "000009"}}},
        {MA_SY331RI, "a", {{"DSRCCY", "1999"}, {"DSCTL#", "00005"}, {"INST#", "000009"}}},
        {NY_SY331RI, "a", {{"RcCY", "1999"}}},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.func);
        // The globals are reassigned on every pass, so each row sends the same current values
        // whatever the call before changed.
        assign({{&g_Year, "1999"}, {&g_CTLNum, "00005"}, {&g_InstNum, "000009"}});
        r.call(r.func, *conn, "");
        for (const auto &[name, value] : r.sent)
            EXPECT_EQ(lastCall("SY331RI").param(name)->sent.toString(), value) << name;
    }
}

} // namespace
