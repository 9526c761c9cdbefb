// Image-master call: function-code and mode tables, the untrimmed error test, sign-off.
#include "hosttest.h"

#include "core/startup.h"
#include "core/state.h"
#include "host/hostservices.h"
#include "host/im650r.h"

namespace {

class IM650RTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        // Seeds one Land Records document and its image-master row, joined by imid; the lookup
        // rows later expect IM0000000001, 0007, DEED and Y back from them.
        em->runScript("INSERT INTO documents(db, book, page, year, month, day, ctl, key_code, doc_id, doc_type, imid)"
                      " VALUES ('LR','000100','0001','2020','01','02','00011','K','LR-2020-00011','DEED','IM0000000001');\n"
                      "INSERT INTO image_master(imid, folder, num_pages, redacted) VALUES('IM0000000001','IMG2020','0007','Y');\n");
        // These globals identify the seeded document, so a lookup that sends them finds it.
        assign({{&g_KyCd, "K"}, {&g_DocId, "LR-2020-00011"}, {&g_Year, "2020"}, {&g_Month, "01"}, {&g_Day, "02"},
                {&g_CTLNum, "00011"}});
        openConnection();
    }
};

// What each function code sends with a file name, size and page count given: a lookup (A, N or P)
// sends the first row's form and takes the image-master row back at its widths; a store sends the
// file and the current redaction; a sign-off only the code; any other code none of them.
TEST_F(IM650RTest, FunctionCodeTable)
{
    // The expected lookup parameters are the image-master form with the seeded document's id, day
    // and control number filled in.
    const std::vector<Param> lookup =
        fromStation(set(imageMaster(), {{"DocId", "LR-2020-00011"}, {"RcDD", "02"}, {"Ctl#", "00011"}}));
    // The same form with the five store parameters set to nullopt, meaning they must not be sent.
    const std::vector<Param> none =
        set(lookup, {{"Func", std::nullopt}, {"PcFn", std::nullopt}, {"DoSz", std::nullopt}, {"Nump", std::nullopt},
                     {"Redacted", std::nullopt}});
    const struct {
        const char *given;
        // gsRedacted is set before each call: the lookup rows show it replaced by the row's Y, and
        // row 9 expects Redacted N to be sent even though gsRedacted is Y.
        const char *redacted; // gsRedacted before the call
        std::vector<Param> sent;
        bool lookup;
    } rows[] = {
        {"A", "", lookup, true},
        {"N", "", lookup, true},
        {"P", "Y", lookup, true},
        {"S", "Y",
         set(lookup, {{"Func", "S"}, {"PcFn", "WS01.T"}, {"DoSz", "000004096"}, {"Nump", "0003"}, {"Redacted", "Y"}}),
         false},
        {"9", "Y", set(none, {{"Func", "9"}, {"Redacted", "N"}}), false},
        {"a", "Y", none, false},
        {"R", "Y", none, false},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.given);
        boxes->clear();
        gsRedacted = r.redacted;
        // These are cleared so that a lookup has to fill them again from the returned row, rather
        // than passing on values from the row before.
        g_ImID.clear();
        g_NumPages.clear();
        g_DocType.clear();
        const bool result = IM650R(*conn, r.given, "WS01.T", "000004096", "0003");
        expectCall("IM650R", r.sent);
        // Only lookup codes are checked for their result, the globals and the absence of a box;
        // for the other codes only the sent parameters are compared.
        if (r.lookup) {
            EXPECT_TRUE(result);
            expectGlobals(
                {{&g_ImID, "IM0000000001"}, {&g_NumPages, "0007"}, {&g_DocType, "DEED "}, {&gsRedacted, "Y"}});
            EXPECT_TRUE(boxes->calls().isEmpty()) << prompts().join('|').toStdString();
        }
    }
}

// Every mode, and one beyond either end: the codes it sends, none where it has none.
TEST_F(IM650RTest, ApplicationCodesFollowTheModeAndTheUnindexedFlag)
{
    struct Case {
        qint16 mode;
        // An empty optional means the parameter must be unbound; an empty string, as for
        // MODE_NYBR, means it is bound but empty.
        std::optional<QString> apCd, mbGp, mbGpUnindexed;
    } cases[] = {
        {MODE_MARG, "LR", "LR", "OI"},      {MODE_MALC, "LC", "LC", "OI"},
        {MODE_MALCP, "LP", "LP", "LP"},     {MODE_MEBS, {}, {}, {}},
        {MODE_MERG_UPD, "LR", "LR", "OI"},  {MODE_NYRG, "LR", "LR", "LR"},
        {MODE_NYMD, "MD", "MD", "MD"},      {MODE_NYCR, "CT", "CT", "CT"},
        {MODE_FHS, {}, {}, {}},             {MODE_MARGBS, {}, {}, {}},
        {MODE_NYBS, {}, {}, {}},            {MODE_NYBR, "", "", ""},
        {MODE_MACC, {}, {}, {}},
        {-1, {}, {}, {}},                   {MODE_MACC + 1, {}, {}, {}},
    };
    for (const Case &c : cases) {
        // The unindexed flag changes only MbGp: MODE_MARG, for example, sends LR normally and OI
        // when un-indexed documents are scanned.
        for (bool unindexed : {false, true}) {
            SCOPED_TRACE(std::to_string(c.mode) + (unindexed ? " unindexed" : ""));
            g_dbMode = c.mode;
            g_blnScanUnIndexDocs = unindexed;
            IM650R(*conn, "A", "", "", "");
            const hostsim::HostCall call = lastCall("IM650R");
            const auto mb = unindexed ? c.mbGpUnindexed : c.mbGp;
            // ASSERT stops this case on a binding mismatch, so the value comparisons below run
            // only when both sides have a value.
            ASSERT_EQ(call.param("ApCd")->sent.isValid(), c.apCd.has_value());
            ASSERT_EQ(call.param("MbGp")->sent.isValid(), mb.has_value());
            if (c.apCd) {
                EXPECT_EQ(call.param("ApCd")->sent.toString(), *c.apCd);
                EXPECT_EQ(call.param("MbGp")->sent.toString(), *mb);
            }
        }
    }
}

TEST_F(IM650RTest, HostErrorTextIsShownUntrimmedAndTheCopiesStay)
{
    // The scripted answer replaces running the program: an error text together with values that
    // still come back.
    scriptAnswer("IM650R",
                 {{"ErrMsg", "Image master is locked."}, {"Imid", "IM9"}, {"Nump", "0002"}, {"Redacted", "Y"}});
    EXPECT_FALSE(IM650R(*conn, "A", "", "", ""));
    // The message keeps its padding to 60 characters; it is not trimmed before it is shown.
    EXPECT_EQ(shownBoxes(), QStringList{QString("Image master is locked.").leftJustified(60) + "|0|"});
    // The returned Imid, page count and redaction are copied into the globals even though the call
    // returns false, with Imid padded to 12.
    expectGlobals({{&g_ImID, "IM9         "}, {&g_NumPages, "0002"}, {&gsRedacted, "Y"}});
}

TEST_F(IM650RTest, ShutdownSignOffGoesThroughTheRegisteredHook)
{
    registerHostServices();
    // The sign-off goes through the hook that registerHostServices installed; it opens a
    // connection with exactly the string passed and sends function code 9.
    coreHooks().signOff("provider=IBMDA400;data source=QHOST;", "QUSER", "QPWD");
    EXPECT_EQ(lastCall("IM650R").param("Func")->sent.toString(), "9"); // the rest: FunctionCodeTable, row 9
    EXPECT_EQ(opens.back().connectionString, "provider=IBMDA400;data source=QHOST;");
    // After the reset, endProcess and commandLine are put back, so that a later attempt to end the
    // process reports a test failure instead of exiting.
    resetCoreHooks();
    coreHooks().endProcess = [](int code) { ADD_FAILURE() << "the program tried to end: " << code; };
    coreHooks().commandLine = [] { return QString(); };
}

} // namespace
