// Document lookups, image master, image location, certificates and book scans: what the host
// answers and what a registration does on the share. What each lookup answers is checked through
// the workstation's own calls in tests/host.
#include "hostfixture.h"

#include <QDate>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <atomic>
#include <thread>

#include "hostsim/station/stationpages.h"
#include "waitwatch.h"

namespace {

// Fixture seeding two LR documents in book 000100 (page 0001 with image IM0000000001, page 0005
// with none), two image master rows, one certificate without an image and two book ranges, the
// second of the NYREG form.
class Registrations : public HostFixture {
protected:
    void SetUp() override
    {
        HostFixture::SetUp();
        em->runScript(
            "INSERT INTO documents(db, book, page, year, month, day, ctl, key_code, doc_id, doc_type, imid) VALUES"
            " ('LR','000100','0001','2020','01','02','00011','K','LR-2020-00011','DEED','IM0000000001'),"
            " ('LR','000100','0005','2020','01','03','00012','K','LR-2020-00012','MTG','');\n"
            "INSERT INTO image_master(imid, folder, subdir, member, num_pages, redacted) VALUES"
            " ('IM0000000001','IMG2020','','IMAGES','0002','Y'),"
            " ('IM0000000002','KVTEMP','SUBDIREC.001','IMAGES','0001','N');\n"
            "INSERT INTO certificates(doc_num, cert_num, imid, num_pages) VALUES('0000777','C-12345','','0000');\n"
            "INSERT INTO book_ranges(book_code, book, first_page, last_page, path, prefix) VALUES"
            " ('','000500','0001','0400','BOOKS\\B000500\\','B00500'),"
            " ('NYREG','000600','0001','0100','BOOKS\\N000600\\','N00600');\n");
    }

    // Image-master call; std::nullopt for func is how a row sends no function code, and the
    // defaults give size 000001000 and zero pages.
    AdoParameters im650r(const std::optional<QString> &func, const QString &docId, const QString &file = "blank",
                         const QString &size = "000001000", const QString &pages = "0000")
    {
        return call("IM650R", set(imageMaster(), {{"Func", func}, {"DocId", docId}, {"PcFn", file}, {"DoSz", size},
                                                  {"Nump", pages}}));
    }

    AdoParameters im091r(const QString &imid) { return call("IM091R", imageLocation(imid)); }

    // The A function sends year 0000, every other function 2020.
    AdoParameters maLookup(const QString &func, const QString &book, const QString &page)
    {
        return call("SY331RI", set(landRecordsLookup(), {{"DSFUNC", func}, {"DSBK", book}, {"DSPG", page},
                                                         {"DSRCCY", func == "A" ? "0000" : "2020"}}));
    }

    // A single space stands for an empty path and file; ny picks the New York form of the
    // book-range parameters.
    AdoParameters rg632r(const QString &func, const QString &from, const QString &to, const QString &book = "000500",
                         const QString &path = " ", const QString &file = " ", bool ny = false)
    {
        return call("RG632R", set(bookRange(ny), {{"$FUNC", func}, {"@BK", book}, {"@sPG", from}, {"@ePG", to},
                                                  {"$Path", path}, {"$PcFn", file}}));
    }
};

// What the host answers to each program, one call per row in order, with the share files each
// row puts there first (the scan folder named in capitals: the share matches without regard to
// case). A document's image, a found cover page and the full book form as the workstation reads
// them are checked in tests/host (IM650RTest, BookScanTest).
TEST_F(Registrations, EachProgramAnswersAndRefusesAsTheHostDoes)
{
    // Is compares the untrimmed text, so padding counts; Has looks for a substring; NotEmpty wants
    // text left after trimming.
    enum Match { Is, Has, NotEmpty };
    struct Check {
        const char *field;
        Match match;
        QString expected;
    };
    const auto cert = [&](const QString &func, const QString &doc, const QString &certNum, const QString &file = "",
                          const QString &size = "", const QString &pages = "") {
        return call("IM655R", set(certificate(), {{"func", func}, {"doc#", doc}, {"cert#", certNum},
                                                  {"pcfn", file}, {"DoSz", size}, {"Nump", pages}}));
    };
    // Asked once before the table for pages 0001 to 0002, the host proposes the path and file a
    // book scan is stored under; both book-scan store rows send them back, the first before the
    // file exists and the last after 100 bytes are put there.
    const AdoParameters range = rg632r("A", "0001", "0002");
    const QString bookPath = range.item("$Path").text().trimmed(), bookFile = range.item("$PcFn").text().trimmed();
    // Rows run in order and share state: the certificate stored from WS01.T is the one the next
    // row finds with one page, and a row with a nonzero size first gets that many bytes at
    // shareFile, or at the book-scan path when shareFile is null.
    const struct {
        const char *name;
        std::function<AdoParameters()> call;
        std::vector<Check> checks;
        const char *shareFile = nullptr; // put on the share first
        int size = 0;
    } rows[] = {
        {"next document", [&] { return maLookup("N", "000100", "0001"); }, {{"DSRSLT", Is, ""}, {"DSPG", Is, "0005"}}},
        {"previous document", [&] { return maLookup("P", "000100", "0005"); }, {{"DSPG", Is, "0001"}}},
        {"next past the last book", [&] { return maLookup("N", "000100", "0005"); }, {{"DSRSLT", Is, "2"}}},
        {"lookup without image", [&] { return im650r(QString("A"), ""); },
         {{"ErrMsg", Is, ""}, {"Imid", Is, ""}, {"Nump", Is, "0000"}}},
        {"no function code", [&] { return im650r(std::nullopt, ""); }, {{"ErrMsg", NotEmpty, ""}}},
        {"lower-case function code", [&] { return im650r(QString("a"), ""); }, {{"ErrMsg", NotEmpty, ""}}},
        {"sign-off is a plain lookup", [&] { return im650r(QString("9"), ""); }, {{"ErrMsg", Is, ""}}},
        {"store of a missing file", [&] { return im650r(QString("S"), "", "NOPE.T", "000001234", "0001"); },
         {{"ErrMsg", Has, "not found"}}},
        {"store of a wrong size", [&] { return im650r(QString("S"), "", "WS02.T", "000000999", "0001"); },
         {{"ErrMsg", Has, "500"}}, "KVTEMP\\SCANS\\WS02.T", 500},
        {"share components in any case", [&] { return im650r(QString("S"), "", "WS03.T", "000000010", "0001"); },
         {{"ErrMsg", Is, ""}}, "KVTEMP\\SCANS\\WS03.T", 10},
        {"image location", [&] { return im091r("IM0000000002"); },
         {{"sbDr", Is, "SUBDIREC.001"}, {"FlNm", Is, "KVTEMP  "}, {"MbrNm", Is, "IMAGES    "}}},
        {"image location: unknown image", [&] { return im091r("IM9999999999"); }, {{"ErrMsg", Has, "IM9999999999"}}},
        {"certificate not on file", [&] { return cert("A", "0000999", "X"); }, {{"ErrMsg", Has, "not on file"}}},
        {"certificate found", [&] { return cert("N", "0000777", "C-12345"); },
         {{"ErrMsg", Is, ""}, {"cert#", Is, QString("C-12345").leftJustified(25)}}},
        {"certificate stored", [&] { return cert("S", "0000777", "C-12345", "WS01.T", "000000064", "0001"); },
         {{"ErrMsg", Is, ""}}, "KVTEMP\\SCANS\\WS01.T", 64},
        {"stored certificate", [&] { return cert("A", "0000777", "C-12345"); },
         {{"imid", NotEmpty, ""}, {"Nump", Is, "0001"}}},
        {"book range of the New York form, cut to the book's last page",
         [&] { return rg632r("A", "0090", "0200", "000600", " ", " ", true); },
         {{"@BKCD", Is, "NYREG"}, {"@ePG", Is, "0100"}}},
        {"book range outside the book", [&] { return rg632r("A", "0500", "0600"); }, {{"$ErrMsg", Has, "outside"}}},
        {"book scan store without its file", [&] { return rg632r("S", "0001", "0002", "000500", bookPath, bookFile); },
         {{"$ErrMsg", Has, "not found"}}},
        {"book scan store", [&] { return rg632r("S", "0001", "0002", "000500", bookPath, bookFile); },
         {{"$ErrMsg", Is, ""}}, nullptr, 100},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        // Worked cases: WS02.T holds 500 bytes but the call claims 999, so the error names 500;
        // book 000600 ends at page 0100, so 0090 to 0200 is cut to 0100; book 000500 ends at 0400,
        // so 0500 to 0600 lies outside.
        if (r.size) {
            ASSERT_FALSE(putShareFile(r.shareFile ? QString(r.shareFile) : bookPath + bookFile, r.size).isEmpty());
        }
        const AdoParameters out = r.call();
        for (const Check &c : r.checks) {
            // Text as sent back, padding included, so FlNm and MbrNm are compared at their full
            // widths of 8 and 10.
            const QString got = out.item(c.field).text();
            if (c.match == Is)
                EXPECT_EQ(got, c.expected) << c.field;
            else
                EXPECT_TRUE(c.match == Has ? got.contains(c.expected) : !got.trimmed().isEmpty())
                    << c.field << ": " << got.toStdString();
        }
    }
    // The size mismatch left WS02.T where the row put it, under the QHOST share.
    EXPECT_TRUE(QFileInfo::exists(shareRoot + "/QHOST/KVTEMP/SCANS/WS02.T")) << "a refused file stays in the scan folder";
}

TEST_F(Registrations, StoreMovesTheFileIntoTheImagesTreeWhereTheViewFindsIt)
{
    // putShareFile returns the local path of the written file, empty when writing failed.
    const QString scan = putShareFile("KvTemp\\Scans\\WS01.T", 1234);
    ASSERT_FALSE(scan.isEmpty());
    // The size 000001234 matches the 1234 bytes written, and the page count 0003 is echoed back.
    const AdoParameters out = im650r(QString("S"), "", "WS01.T", "000001234", "0003");
    ASSERT_EQ(out.item("ErrMsg").text(), "");
    const QString imid = out.item("Imid").text().trimmed();
    EXPECT_FALSE(imid.isEmpty());
    EXPECT_EQ(out.item("Nump").text(), "0003");
    // The store moves the scan, so nothing is left in the scan folder.
    EXPECT_FALSE(QFileInfo::exists(scan));

    // The view asks where the image lies and builds the images-tree path from the answer.
    const AdoParameters where = im091r(imid);
    ASSERT_EQ(where.item("ErrMsg").text(), "");
    // The host path is \\QHOST\IMAGES\<folder>\<image id>, the folder trimmed of its padding;
    // hostPathToLocal maps it under the share root.
    const QString hostPath = "\\\\QHOST\\IMAGES\\" + where.item("FlNm").text().trimmed() + "\\" + imid;
    const QFileInfo stored(hostPathToLocal(hostPath));
    EXPECT_TRUE(stored.isFile()) << stored.filePath().toStdString();
    EXPECT_EQ(stored.size(), 1234);

    // A later lookup of the same document finds the image.
    EXPECT_EQ(im650r(QString("A"), "LR-2020-00012").item("Imid").text(), imid);
    // The registration log keeps the file name and image id, joined with | by firstRow.
    EXPECT_EQ(firstRow("SELECT file, imid FROM registrations WHERE program = 'IM650R'"), "WS01.T|" + imid);
}

TEST_F(Registrations, ARegistrationWhoseAnswerIsLostIsCommittedOnce)
{
    putShareFile("KvTemp\\Scans\\WS04.T", 300);
    // Only kind and program are set; every other field keeps its default.
    hostsim::Fault drop;
    drop.kind = hostsim::FaultKind::LostReply;
    drop.program = "IM650R";
    em->addFault(drop);
    try {
        im650r(QString("S"), "", "WS04.T", "000000300", "0001");
        ADD_FAILURE() << "the answer came back";
    } catch (const VbError &e) {
        // 08S01 is the ODBC state for a communication link failure.
        EXPECT_EQ(e.source, "ODBC 08S01");
    }
    // Despite the lost answer the store was committed exactly once.
    EXPECT_EQ(firstRow("SELECT COUNT(*) FROM registrations WHERE program = 'IM650R' AND func = 'S'"), "1");
}

// Another station holding the store's write lock: the registration waits for it as for a slow
// host, windows painted under the wait cursor, and then goes through.
TEST_F(Registrations, ARegistrationWaitsForAnotherStationsWriteLock)
{
    putShareFile("KvTemp\\Scans\\WS05.T", 300);
    // Set by the other thread once its write transaction holds the lock.
    std::atomic<bool> locked{false};
    std::thread other([&] {
        {
            // A connection of its own, under a separate name on the same database file, since a Qt
            // SQL connection belongs to the thread that made it.
            QSqlDatabase d = QSqlDatabase::addDatabase("QSQLITE", "other-station");
            d.setDatabaseName(dbPath);
            d.open();
            QSqlQuery q(d);
            // BEGIN IMMEDIATE takes SQLite's write lock at once; it is held for 1500 ms until
            // COMMIT.
            q.exec("BEGIN IMMEDIATE");
            q.exec("INSERT INTO registrations(program, func) VALUES('OTHER', 'S')");
            locked = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            q.exec("COMMIT");
        }
        // The inner block ends first so the QSqlDatabase and QSqlQuery are gone before
        // removeDatabase, as Qt requires.
        QSqlDatabase::removeDatabase("other-station");
    });
    // The store starts only once the lock is held, so it has to wait.
    while (!locked)
        std::this_thread::yield();
    // A window watched while the store waits; the checks below want more than two paints, the wait
    // cursor seen, and no override cursor left afterwards.
    WaitWatch window;
    ASSERT_TRUE(window.showExposed());
    QElapsedTimer t;
    t.start();
    AdoParameters out;
    const QString error = errorTextOf([&] { out = im650r(QString("S"), "", "WS05.T", "000000300", "0001"); });
    const qint64 took = t.elapsed();
    other.join();
    EXPECT_EQ(error, "");
    EXPECT_EQ(out.item("ErrMsg").text(), "");
    // The lock was taken before the call started and held 1500 ms, so at least 1000 ms of waiting
    // is expected.
    EXPECT_GE(took, 1000) << "the call waited for the lock";
    EXPECT_GT(window.paints, 2);
    EXPECT_TRUE(window.waitCursor);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(Registrations, TwoStationsStoringAtOnceEachRegisterTheirOwnPages)
{
    constexpr int kStores = 100;
    QProcess stations[2];
    for (int i = 0; i < 2; ++i) {
        stations[i].setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Each station process stores 100 times as STA1.T or STA2.T against the same database and
        // share.
        stations[i].start(HOSTSIM_STATION, {dbPath, shareRoot, QString::number(i + 1), QString::number(kStores)});
    }
    for (QProcess &p : stations) {
        // Up to two minutes per station.
        ASSERT_TRUE(p.waitForFinished(120000));
        EXPECT_EQ(p.exitCode(), 0);
    }
    QSqlQuery q(em->db());
    ASSERT_TRUE(q.exec("SELECT r.file, r.pages, r.imid, m.folder FROM registrations r JOIN image_master m "
                       "ON m.imid = r.imid WHERE r.program = 'IM650R' AND r.func = 'S'"));
    int registered = 0;
    QStringList wrong;
    while (q.next()) {
        ++registered;
        // Files are named STA<station>.T, so the fourth character is the station digit, which
        // holds for stations 1 and 2.
        const int station = q.value(0).toString().mid(3, 1).toInt();
        QFile f(shareRoot + "/QHOST/IMAGES/" + q.value(3).toString() + "/" + q.value(2).toString());
        // The stored image must equal the pages that station wrote for that store; the pages
        // column holds the store number, which the station sent as Nump.
        if (!f.open(QIODevice::ReadOnly) || f.readAll() != stationPages(station, q.value(1).toInt()))
            wrong << q.value(0).toString() + " " + q.value(1).toString();
    }
    // 2 stations times 100 stores gives 200 registrations.
    EXPECT_EQ(registered, 2 * kStores);
    EXPECT_EQ(wrong, QStringList());
    int files = 0;
    // 200 files in the images tree means each store got its own file and none overwrote another.
    for (QDirIterator it(shareRoot + "/QHOST/IMAGES", QDir::Files, QDirIterator::Subdirectories); it.hasNext(); it.next())
        ++files;
    EXPECT_EQ(files, 2 * kStores);
}

} // namespace
