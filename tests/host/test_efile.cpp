// E-file fetch, group-text lines and cover pages.
#include "hosttest.h"

#include "core/state.h"
#include "host/grouptext.h"
#include "host/im652r.h"
#include "host/im656r.h"
#include "platform/vb/vb.h"

namespace {

// Each test starts with two queued e-file documents for partner 01 and batch 0000042: 0000000007
// in LR, with settings and text for groups 1 and 4 and a blank group 2, and 0000000008 in LC, with
// blank book, page and group fields. It also starts with the workstation, partner, submit,
// location and batch globals set, the land-records mode, and an open connection.
class EFileTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        // Each doubled backslash in the C++ text becomes one in the script, so the stored path is
        // \\QHOST\EFILE\D7.TIF, the value the found-document test expects back in g_ImID.
        em->runScript(
            "INSERT INTO efile_queue(partner_id, submit_cde, location_cde, batch_id, document_id, db, key_code, year,"
            " month, day, ctl, book, page, in_doc_path, in_doc_id, doc_type, num_pages, g1d, g1, g2d, g2, g4d, g4)"
            " VALUES ('01','SUB0000001','LOC0000001','0000042','0000000007','LR','E','2021','06','07','00123',"
            " '000500','0010','\\\\QHOST\\EFILE\\D7.TIF','EF-7','DEED','0002','F3BR','Recorded electronically',"
            " '    ','','L1TC','Line one'),"
            " ('01','SUB0000001','LOC0000001','0000042','0000000008','LC','E','2021','06','08','00124',"
            " '','','\\\\QHOST\\EFILE\\D8.TIF','EF-8','CERT','0001','','','','','','');\n");
        assign({{&g_WrkStationIP, "10.0.0.5"}, {&gsPartnerId, "01"}, {&gsSubmitCde, "SUB0000001"},
                {&gsLocationCde, "LOC0000001"}, {&gsBatchId, "0000042"}});
        // The mode matters: document 7 is LR and matches it, while document 8 is LC and is refused
        // as the wrong database in the "start, other database" row.
        g_dbMode = MODE_MARG;
        openConnection();
    }
    // Handed to every IM652R call as its three text arguments; no test here reads them afterwards.
    QString t1, t2, t3;
};

// What each function sends for the document, partner and batch, what it keeps, and what it shows:
// every call binds all 36 parameters; a start with a blank id asks for document zero; Get Batch
// takes the host's next queued document from any database; a store sends the id unchanged.
TEST_F(EFileTest, EachFunctionSendsItsKeysAndKeepsTheAnswer)
{
    // With document 7 marked 'S', document 8 is the next queued one, so the "get batch" row must
    // come back with 0000000008 although it is LC.
    em->runScript("UPDATE efile_queue SET status = 'S' WHERE document_id = '0000000007';\n");
    const QString burned = "\\\\QHOST\\KvTemp\\Burned\\X.TIF";
    // A not-found box is the prompt padded to 60 characters, no button flags, and the title Note.
    const QString notFound = QString("The e-filed document was not found.").leftJustified(60) + "|0|Note";
    using Values = std::vector<std::pair<const char *, std::optional<QString>>>;
    // In each row, answer overrides the emulator's outputs, an unset returns skips the result
    // check, and a nullopt in sent requires the parameter to have gone out unset.
    const struct {
        const char *what, *func, *partner, *batch, *document;
        QMap<QString, QString> answer;
        std::optional<bool> returns;
        Values sent;
        Globals after;
        QStringList boxes; // "prompt|buttons|title"
    } rows[] = {
        {"start, blank id", "A", "01", "0000042", "   ", {}, false,
         {{"PartnerId", "01"}, {"DocumentId", "0000000000"}, {"WrkStationIP", "10.0.0.5"},
          {"BurnedImagePath", std::nullopt}, {"RsltCd", std::nullopt}},
         {}, {notFound}},
        {"start, other database", "A", "01", "0000042", "0000000008", {}, false, {}, {{&g_Year, "1999"}},
         {"Error in IM652R: The database returned from the iSeries does not match the current database.|16|"
          "The Korvane Scan Tool"}},
        {"get batch", "R", "", "", "0000000008", {}, true,
         {{"PartnerId", std::nullopt}, {"BatchId", "0000000"}, {"DocumentId", "0000000000"}},
         {{&gsPartnerId, "01"}, {&gsBatchId, "0000042"}, {&gsDocumentId, "0000000008"}}, {}},
        {"get batch, blank id answered", "R", "01", "0000042", "", {{"DocumentId", ""}, {"PartnerId", "02"}}, true,
         {}, {{&gsDocumentId, "0000000000"}, {&g_DocNum, ""}, {&gsPartnerId, "02"}}, {}},
        {"store", "S", "01", "0000042", "  ", {}, std::nullopt,
         {{"DocumentId", "  "}, {"BurnedImagePath", burned}, {"Func", "S"}}, {}, {notFound}},
    };
    // Each row resets the partner, batch, document, burned path and g_Year to 1999, so a row that
    // does not take the host's year still shows 1999 and nothing carries over from the row before.
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        boxes->clear();
        gsPartnerId = r.partner;
        gsBatchId = r.batch;
        gsDocumentId = r.document;
        gsBurnedImagePath = burned;
        g_Year = "1999";
        // Only scripted rows override the host; the rest get what the emulator answers from
        // efile_queue.
        if (!r.answer.isEmpty())
            scriptAnswer("IM652R", r.answer);
        const bool result = IM652R(*conn, r.func, t1, t2, t3);
        if (r.returns) {
            EXPECT_EQ(result, *r.returns);
        }
        ASSERT_NO_FATAL_FAILURE(expectCall("IM652R", efileQueue(), false));
        const hostsim::HostCall call = lastCall("IM652R");
        for (const auto &[name, value] : r.sent) {
            // Both the validity and the text are compared, so an empty string sent where nullopt
            // is expected still fails, and an unset value sent where "" is expected fails as well.
            EXPECT_EQ(call.param(name)->sent.isValid(), value.has_value()) << name;
            EXPECT_EQ(call.param(name)->sent.toString(), value.value_or(QString())) << name;
        }
        expectGlobals(r.after);
        EXPECT_EQ(shownBoxes(), r.boxes);
        // A not-found outcome must also leave result code "1" visible through IM652RResultIs.
        if (r.boxes == QStringList{notFound}) {
            EXPECT_TRUE(IM652RResultIs("1"));
        }
    }
}

TEST_F(EFileTest, FoundDocumentStoresEverythingAndTheGroupSettings)
{
    gsDocumentId = "0000000007";
    // A stale entry from an earlier document: finding it zeroed at the end shows that a successful
    // fetch rebuilds the group positions.
    g_GroupPos[3][0].GroupId = 2; // a stale position from the last document
    ASSERT_TRUE(IM652R(*conn, "A", t1, t2, t3));
    EXPECT_TRUE(boxes->calls().isEmpty());
    // A found document leaves the result as the number 0, while the failure test below expects the
    // host's codes kept as text.
    EXPECT_EQ(g_IM652RResult, QVariant(qint16(0)));
    expectGlobals({{&g_Year, "2021"}, {&g_CTLNum, "00123"}, {&g_DocNum, "0000000007"}, {&g_DocType, "DEED "},
                   {&gsAllowAnnotationEditing, "Y"}});
    EXPECT_EQ(g_ImID, gsInDocPath);
    EXPECT_TRUE(g_ImID.startsWith("\\\\QHOST\\EFILE\\D7.TIF"));
    GroupTextInfo &g1 = g_GroupTextInfo[0];
    // From the first group's setting "F3BR" the test expects scope F, edge B and location R, and
    // its text padded to 80 characters.
    expectGlobals({{&g1.PageScope, "F"}, {&g1.Edge, "B"}, {&g1.Location, "R"},
                   {&gsGroup1TextAnnotationRaw, QString("Recorded electronically").leftJustified(80)}});
    // font size and position per group; blank defaults (group 2) come back empty: 10 points, position 0
    for (const auto &[group, font, position] : {std::tuple{0, 12, 4}, {3, 8, 2}, {1, 10, 0}}) {
        EXPECT_EQ(g_GroupTextInfo[size_t(group)].FontSize, font) << group;
        EXPECT_EQ(g_GroupTextInfo[size_t(group)].PositionCode, position) << group;
    }
    EXPECT_EQ(g_GroupPos[3][0].GroupId, 0);
}

TEST_F(EFileTest, ResultCodesAreKeptAsTextAndOnlySomeAreShown)
{
    struct Case {
        const char *code;
        bool shown;
    } cases[] = {{"1", true}, {"2", true}, {"3", false}, {"7", true}, {"8", true}, {"A", false}};
    // Every scripted code makes the call return false and leaves g_Year at 1999 despite the
    // answered year, so a failed fetch takes no document fields; only codes 1, 2, 7 and 8 show the
    // host's message.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        boxes->clear();
        g_Year = "1999";
        scriptAnswer("IM652R", {{"RsltCd", c.code}, {"ErrMsg", "Host says no."}, {"InDocCtlYear", "2021"}});
        EXPECT_FALSE(IM652R(*conn, "A", t1, t2, t3));
        EXPECT_EQ(g_IM652RResult.toString(), c.code);
        EXPECT_TRUE(IM652RResultIs(c.code));
        EXPECT_EQ(g_Year, "1999");
        ASSERT_EQ(boxes->calls().size(), c.shown ? 1 : 0);
        if (c.shown) {
            EXPECT_EQ(boxes->calls()[0].prompt, QString("Host says no.").leftJustified(60));
            EXPECT_EQ(boxes->calls()[0].title, "Note");
        }
    }
    // The last code run was "A", so this shows IM652RResultIs tests only the latest result, not
    // any earlier one.
    EXPECT_FALSE(IM652RResultIs("8"));
}

// ---- group-text lines ----

class GroupTextTest : public ::testing::Test {
protected:
    // The group globals are reset before and after each test so that no text or positions leak
    // between tests.
    void SetUp() override { resetState(); }
    void TearDown() override { resetState(); }
    // Takes the one-based group number used in the test rows and stores into the zero-based array.
    static void raw(int group, const QString &text) { g_GroupTextInfo[size_t(group - 1)].RawText = text; }
};

// Each group's raw text cut into its fields (40 wide in groups 1 and 4, 50 in 2 and 3), trimmed only
// at the ends, the empty ones dropped; a blank first field is an empty first line but in group 4.
TEST_F(GroupTextTest, FieldsAreCutTrimmedAtTheEndsAndJoinedIntoLines)
{
    // Pads a field to its group's width, so the raw text holds fixed-width fields one after
    // another.
    auto field = [](const QString &s, int width) { return s.leftJustified(width); };
    const struct {
        const char *name;
        int group;
        QString raw, text;
        int lines, maxLen;
    } rows[] = {
        {"empty", 1, "", "", 0, 0},
        {"blank first field", 1, QString(40, ' ') + "ABC", "\r\nABC", 1, 3},
        {"blank first field, group 3", 3, QString(50, ' ') + "ABC", "\r\nABC", 1, 3},
        {"blank first field, group 4", 4, QString(40, ' ') + "ABC", "ABC", 1, 3},
        {"inner blanks kept", 1, field("  First  line ", 40) + field("second", 40), "First  line\r\nsecond", 2, 11},
        {"empty fields dropped", 2, field("one", 50) + field("", 50) + field("  three", 50) + field("", 50), "one\r\nthree",
         2, 5},
        {"shorter than one field", 3, "short third", "short third", 1, 11},
        {"group 4", 4, field("a", 40) + field("", 40) + field("c c", 40), "a\r\nc c", 2, 3},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        resetState();
        raw(r.group, r.raw);
        do_load_grouptext_lines();
        const GroupTextInfo &g = g_GroupTextInfo[size_t(r.group - 1)];
        EXPECT_EQ(g.Text, r.text);
        EXPECT_EQ(g.LineCount, r.lines);
        EXPECT_EQ(g.MaxLen, r.maxLen);
        // gsGroup1FirstLine follows only group 1's first line and stays empty for the other
        // groups; in the "blank first field" row it is empty because the text begins with CRLF.
        EXPECT_EQ(gsGroup1FirstLine, r.group == 1 ? g.Text.section("\r\n", 0, 0) : QString());
        // With no lines, no position is filed and every group keeps empty text with LineCount 0,
        // so each concatenation reads "0".
        if (r.lines == 0) {
            for (const auto &list : g_GroupPos)
                EXPECT_EQ(list[0].GroupId, 0) << "nothing to file";
            for (const GroupTextInfo &other : g_GroupTextInfo)
                EXPECT_EQ(other.Text + QString::number(other.LineCount), "0");
        }
    }
}

// Groups with text are filed by edge, location and scope with their font size.
TEST_F(GroupTextTest, GroupsAreFiledByEdgeLocationAndScope)
{
    // Only groups 1 and 4 get text; group 4's page scope stays at its reset value.
    raw(1, "ABC");
    raw(4, "ABC");
    g_GroupTextInfo[0].Edge = "T";
    g_GroupTextInfo[0].Location = "L";
    g_GroupTextInfo[0].PageScope = "F";
    g_GroupTextInfo[0].FontSize = 12;
    g_GroupTextInfo[3].Edge = "B";
    g_GroupTextInfo[3].Location = "C";
    g_GroupTextInfo[3].FontSize = 8;
    do_load_grouptext_lines();
    // Group 1 (edge T, location L, scope F) is filed in the first slot of position list 0, and
    // group 4 (edge B, location C) in the first slot of list 10, each with its own font size.
    EXPECT_EQ(g_GroupPos[0][0].GroupId, 1);
    EXPECT_EQ(g_GroupPos[0][0].FontSize, 12);
    EXPECT_EQ(g_GroupPos[10][0].GroupId, 4);
    EXPECT_EQ(g_GroupPos[10][0].FontSize, 8);
}

// ---- cover pages ----

class CoverTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        // Cover 1 is LR, 2021-06-07, control 00123, and has two lines; cover 2 is FH, 2016-09-10,
        // control 00099. The date globals below match cover 1.
        em->runScript("INSERT INTO cover_pages(id, db, year, month, day, ctl, status, path) VALUES"
                      " (1, 'LR', '2021', '06', '07', '00123', 'Y', '\\COVERS\\LR.TIF'),"
                      " (2, 'FH', '2016', '09', '10', '00099', 'Y', '\\COVERS\\FH.TIF');\n"
                      "INSERT INTO cover_lines VALUES (1, 1, '01 Grantor: Smith'), (1, 2, '12Book 500');\n");
        assign({{&g_Year, "2021"}, {&g_Month, "06"}, {&g_Day, "07"}, {&g_CTLNum, "00123"}});
        openConnection();
    }
};

// The document information carries the mode's code where there is one; a host error or a failed
// call never leaves the previous cover page.
TEST_F(CoverTest, DocumentInfoStatusAndPathPerAnswer)
{
    // The expected path is \\QHOST followed by the host's path padded to 255 characters.
    const QString lr = "\\\\QHOST" + QString("\\COVERS\\LR.TIF").leftJustified(255);
    const struct {
        const char *what;
        qint16 mode;
        const char *year, *month, *day, *ctl;
        bool fail, returns;
        QString info;
        std::optional<QString> status;
        QString path, box; // box: the start of the one box shown, empty for none
    } rows[] = {
        {"found, with a code", MODE_NYRG, "2021", "06", "07", "00123", false, true, "LR2021060700123", "Y", lr, ""},
        {"found, no code", MODE_FHS, "2016", "09", "10", "00099", false, true, "2016091000099", "Y",
         "\\\\QHOST" + QString("\\COVERS\\FH.TIF").leftJustified(255), ""},
        {"host error", MODE_MARG, "2021", "06", "07", "ABCDE", false, false, "LR20210607ABCDE", std::nullopt, "",
         "IM656R: document information LR20210607ABCDE"},
        {"failed call", MODE_MARG, "2021", "06", "07", "00123", true, false, "LR2021060700123", "", "",
         "Error in IM656R at line "},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        boxes->clear();
        g_dbMode = r.mode;
        // Every row starts from an old path and status Y, so the failing rows show the path
        // cleared to empty rather than left over.
        assign({{&g_Year, r.year}, {&g_Month, r.month}, {&g_Day, r.day}, {&g_CTLNum, r.ctl},
                {&gsCoverPagePath, "\\\\QHOST\\COVERS\\OLD.TIF"}, {&gsCoverPageStatus, "Y"}});
        if (r.fail)
            failNextCall("IM656R");
        EXPECT_EQ(IM656R(*conn), r.returns);
        // The sent information is the mode's code where it has one, then year, month, day and
        // control: LR + 2021 06 07 + 00123 gives LR2021060700123, and FHS sends no code.
        expectCall("IM656R", coverPageParams(r.info));
        if (r.status) {
            EXPECT_EQ(gsCoverPageStatus, *r.status);
        }
        EXPECT_EQ(gsCoverPagePath, r.path);
        if (r.box.isEmpty()) {
            EXPECT_TRUE(boxes->calls().isEmpty()) << prompts().join('|').toStdString();
        } else {
            oneBox(r.box);
            // The host's error box has no title, while the error report for a failed call does.
            EXPECT_EQ(boxes->calls().value(0).title.isEmpty(), !r.fail);
        }
    }
}

// Each line's first two characters are its code, the rest its text; the host's lines first.
TEST_F(CoverTest, LinesSplitIntoCodeAndText)
{
    // MODE_MARG selects LR, whose cover carries the two scripted lines.
    g_dbMode = MODE_MARG;
    ASSERT_TRUE(IM656R(*conn));
    const struct {
        size_t line;
        std::optional<QString> raw; // none: as the host sent it
        int code;
        QString text;
    } rows[] = {
        {0, std::nullopt, 1, QString(" Grantor: Smith").leftJustified(75)},
        {1, std::nullopt, 12, QString("Book 500").leftJustified(75)},
        {2, std::nullopt, 0, ""}, // left blank by the host
        {3, QString(77, ' '), 0, QString(75, ' ')},
        {4, "7", 7, ""},
    };
    for (const auto &r : rows)
        if (r.raw)
            g_CoverPageLines[r.line].Raw = *r.raw;
    do_load_coverpage_lines();
    for (const auto &r : rows) {
        SCOPED_TRACE(r.line);
        // For '01 Grantor: Smith', the characters "01" give code 1, and the remainder, leading
        // space kept, is padded to 75 characters; "7" gives code 7 with empty text.
        EXPECT_EQ(g_CoverPageLines[r.line].Code, r.code);
        EXPECT_EQ(g_CoverPageLines[r.line].Text, r.text);
    }
}

} // namespace
