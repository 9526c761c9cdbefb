// The e-file queue, cover pages, sign-on and the partner table.
#include "hostfixture.h"

namespace {

// Fixture whose every test starts from two queued e-file documents of one batch, a cover page with
// two lines for the first document's LR control number, and three partners.
class Efile : public HostFixture {
protected:
    void SetUp() override
    {
        HostFixture::SetUp();
        // The base setup runs first. In these C++ literals each doubled backslash yields one, so
        // the stored paths read \\QHOST\EFILE\...; document 0000000001 carries group texts and
        // document 0000000002 leaves every group empty.
        em->runScript(
            "INSERT INTO efile_queue(partner_id, submit_cde, location_cde, batch_id, document_id, db, year, month,"
            " day, ctl, in_doc_path, num_pages, burned_image_path, g1d, g1, g3d, g3) VALUES"
            " ('01','SUB0000001','LOC0000001','0000001','0000000001','LR','2021','03','04','00101',"
            "  '\\\\QHOST\\EFILE\\0000000001.TIF','0002','\\\\QHOST\\EFILE\\BURNED\\0000000001.TIF','F3BR',"
            "  'RECEIVED FOR RECORD','F2TL','GROUP THREE TEXT'),"
            " ('01','SUB0000001','LOC0000001','0000001','0000000002','LC','2021','03','05','00102',"
            "  '\\\\QHOST\\EFILE\\0000000002.TIF','0001','\\\\QHOST\\EFILE\\BURNED\\0000000002.TIF','','','','');\n"
            "INSERT INTO cover_pages(id, db, year, month, day, ctl, status, path) VALUES"
            " (1, 'LR', '2021', '03', '04', '00101', 'Y', '\\COVERS\\EFILE.TIF');\n"
            "INSERT INTO cover_lines(cover_id, line_no, text) VALUES (1, 1, '01RECEIVED'), (1, 2, '02 BOOK 100');\n"
            "INSERT INTO PTC0 VALUES('01','Title Partners','E'), ('02','Paper Co','P'), ('03','County Bank','E');\n");
    }

    // The e-file call with `markers` markers; ids as the workstation sends them for `func`.
    AdoParameters im652r(const QString &func, int markers, const QString &docId = "0000000000",
                         const QString &ip = "10.0.0.5", const QString &burned = QString())
    {
        // The request call (R) sends the all-zero batch id and every other call batch 0000001,
        // matching the seeded rows; `markers` is passed on as the marker count so a test can send
        // a count the host refuses.
        std::vector<Param> p = set(efileQueue(), {{"Func", func}, {"WrkStationIP", ip}, {"DocumentId", docId},
                                                  {"BatchId", func == "R" ? "0000000" : "0000001"}});
        // Only calls after a request name the partner, submitter and location of the seeded batch.
        if (func != "R")
            p = set(p, {{"PartnerId", "01"}, {"SubmitCde", "SUB0000001"}, {"LocationCde", "LOC0000001"}});
        // A store also names the burned image; when the caller leaves it out it is a null QString.
        if (func == "S")
            p = set(p, {{"BurnedImagePath", burned}});
        return call("IM652R", markers, p);
    }

    // The cover-page call always goes with 34 markers.
    AdoParameters im656r(const QString &info) { return call("IM656R", 34, coverPageParams(info)); }
};

// The queue answers each call in turn, one row per call: a call with 30 markers is refused and
// takes nothing; documents go out in order, a document held by another workstation gives code 8,
// an unknown one 1, a step past the last 2, an empty queue 7; a store needs the burned image.
TEST_F(Efile, TheQueueAnswersEachCallInTurn)
{
    // Same text as the seeded burned_image_path of document 0000000001, so only the store row that
    // uses it can succeed.
    const QString burned = "\\\\QHOST\\EFILE\\BURNED\\0000000001.TIF";
    // One row per call, run in order against one shared queue: each expected pair is a field and
    // its exact text, or "*" for any text that is not blank after trimming; shareFile is written
    // to the share with 300 bytes before its call.
    const struct {
        const char *name;
        const char *func;
        QString docId, ip, burned;
        std::vector<std::pair<const char *, QString>> expected; // field, text ("*": not empty)
        const char *shareFile = nullptr;                         // put on the share first
    } rows[] = {
        {"first batch", "R", "0000000000", "10.0.0.5", "",
         {{"RsltCd", ""}, {"DocumentId", "0000000001"}, {"ApCd", "LR"}, {"Group1Dflts", "F3BR"},
          {"Group1", QString("RECEIVED FOR RECORD").leftJustified(80)}, {"Group2", ""} /* a blank group */,
          {"Group3", QString("GROUP THREE TEXT").leftJustified(250)},
          {"InDocPath", QString("\\\\QHOST\\EFILE\\0000000001.TIF").leftJustified(255)}}},
        {"held here", "A", "0000000001", "10.0.0.5", "", {{"RsltCd", ""}}},
        {"held by another workstation", "A", "0000000001", "10.0.0.9", "", {{"RsltCd", "8"}}},
        {"unknown document", "A", "0000000077", "10.0.0.5", "", {{"RsltCd", "1"}}},
        {"next", "N", "0000000001", "10.0.0.5", "", {{"DocumentId", "0000000002"}}},
        {"next past the last", "N", "0000000002", "10.0.0.5", "", {{"RsltCd", "2"}}},
        {"store without the burned image", "S", "0000000001", "10.0.0.5",
         "\\\\QHOST\\EFILE\\BURNED\\none.TIF", {{"ErrMsg", "*"}}},
        {"store", "S", "0000000001", "10.0.0.5", burned, {{"RsltCd", ""}, {"ErrMsg", ""}},
         "EFILE\\BURNED\\0000000001.TIF"},
        {"second batch", "R", "0000000000", "10.0.0.5", "", {{"DocumentId", "0000000002"}}},
        {"empty queue", "R", "0000000000", "10.0.0.5", "", {{"RsltCd", "7"}, {"ErrMsg", "*"}}},
    };
    // Before any row, a 30-marker call is refused with SQL0440 and must leave the queue untouched,
    // or the first row would not get document 0000000001.
    EXPECT_TRUE(errorTextOf([&] { im652r("R", 30); }).startsWith("SQL0440: Routine IM652R in *LIBL not found"));
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        if (r.shareFile) {
            ASSERT_FALSE(putShareFile(r.shareFile, 300).isEmpty());
        }
        // Every row sends 36 markers, the count the host accepts.
        const AdoParameters out = im652r(r.func, 36, r.docId, r.ip, r.burned);
        for (const auto &[field, text] : r.expected) {
            if (text == "*")
                EXPECT_FALSE(out.item(field).text().trimmed().isEmpty()) << field;
            else
                EXPECT_EQ(out.item(field).text(), text) << field;
        }
        // The status is checked only after the successful store, since the refused store sends
        // none.TIF. After it, the second request gets 0000000002 and the third finds the queue
        // empty with code 7.
        if (QByteArray(r.func) == "S" && r.burned == burned) {
            EXPECT_EQ(firstRow("SELECT status FROM efile_queue WHERE document_id = '0000000001'"), "S");
        }
    }
}

TEST_F(Efile, ImageRegistrationOfAnEfiledDocumentIndexesIt)
{
    // Gives the queue row with id 1 an indexed document id and a type, so the request hands back
    // the control date and number that the registration below copies.
    em->runScript("UPDATE efile_queue SET in_doc_id = 'EF0000000001', doc_type = 'DEED' WHERE id = 1;\n");
    const AdoParameters got = im652r("R", 36);
    // 2048 bytes, matching DoSz 000002048 sent below.
    putShareFile("KvTemp\\Scans\\WS01.T", 2048);
    const AdoParameters reg = call(
        "IM650R", set(imageMaster(), {{"Func", "S"}, {"KyCd", got.item("KyCd").text()},
                                      {"DocId", got.item("InDocID").text()},
                                      {"RcCY", got.item("InDocCtlYear").text()},
                                      {"RcMM", got.item("InDocCtlMonth").text()},
                                      {"RcDD", got.item("InDocCtlDay").text()}, {"Ctl#", got.item("InDocCtl#").text()},
                                      {"PcFn", "WS01.T"}, {"DoSz", "000002048"}, {"Nump", "0002"}}));
    EXPECT_EQ(reg.item("ErrMsg").text(), "");
    // The document type comes back padded to five characters.
    EXPECT_EQ(reg.item("Dabr").text(), "DEED ");
    // firstRow joins the columns with |: the document is indexed under control 00101 with the new
    // image id.
    EXPECT_EQ(firstRow("SELECT ctl, imid FROM documents WHERE doc_id = 'EF0000000001'"),
              "00101|" + reg.item("Imid").text().trimmed());
}

// A cover page found by its fifteen or thirteen characters is checked through the workstation in
// tests/host (CoverTest).
TEST_F(Efile, CoverPageOfAnotherDatabaseOrShortDocumentInfo)
{
    // Only an LR cover page is seeded, so the same date and control under LC answers N; ten
    // characters of document info are too few and give an error text.
    EXPECT_EQ(im656r("LC2021030400101").item("Status").text(), "N");
    EXPECT_FALSE(im656r("LR20210304").item("ErrMsg").text().isEmpty());
}

TEST_F(Efile, SignOnChecksTheOperator)
{
    // Sends the default sign-on parameters with only user and password replaced.
    auto signOn = [&](const QString &user, const QString &pwd) {
        return call("SY983R", set(signOnParams(), {{"userid", user}, {"password", pwd}}));
    };
    EXPECT_EQ(signOn("jsmith", "Secret1").item("ErrMsg").text(), "");
    // A user id and password in a case different from the accepted sign-on get a message beginning
    // CPF2204.
    EXPECT_TRUE(signOn("JSMITH", "secret1").item("ErrMsg").text().startsWith("CPF2204"));
    EXPECT_TRUE(signOn("OLDUSER", "x").item("ErrMsg").text().contains("disabled"));
    // Longer than its parameter: the provider refuses the value, the host never sees it.
    EXPECT_EQ(errorOf([&] { signOn("JSMITH", "Secret1Secret1"); }), adoErr::MultipleStepErrors);
    // The refused 14-character password still appears in the last logged call, masked as one
    // asterisk per character.
    const hostsim::HostCall last = em->lastCall();
    EXPECT_EQ(last.param("password")->sent.toString(), QString(14, '*')) << "the log masks passwords";
    EXPECT_EQ(last.param("userid")->sent.toString(), "JSMITH");
}

} // namespace
