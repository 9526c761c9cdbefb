// The document view against the records-host emulator: a stored image located, copied, tested
// and shown; the failures' messages; e-filed documents with their cover sheet.

#include <array>

#include "capture/coversheet.h"
#include "capture/paperstore.h"
#include "capture/view.h"
#include "annotate/grouppos.h"
#include "capture_env.h"
#include "tiffpages.h"
#include "host/hostcall.h"
#include "platform/ado/ado.h"
#include "platform/imaging/tiffcodec.h"

namespace {

const QString kImid = QStringLiteral("000000012345");

// The store host's surroundings, with no mode chosen and a connection open.
class ViewTest : public StoreHostTest<> {
protected:
    void SetUp() override
    {
        StoreHostTest::SetUp();
        g_dbMode = 0;
        openHostConnection(conn);
    }

    void TearDown() override
    {
        frmMain().fraNonTiff->setVisible(false);
        StoreHostTest::TearDown();
    }

    QString share(const QString &rest) const { return dir.filePath(QStringLiteral("share/QHOST/") + rest); }

    // An image-master record and, when widths are given, its file in the IMAGES folder.
    void seedImage(const QString &folder, const QString &subdir, const QList<int> &widths)
    {
        em->runScript(QStringLiteral("INSERT INTO image_master(imid, folder, subdir, member) "
                                     "VALUES('%1', '%2', '%3', 'MBR');\n")
                          .arg(kImid, folder, subdir));
        if (!widths.isEmpty())
            writeTiff(share(QStringLiteral("IMAGES/") + folder + u'/' + kImid), widths);
        g_ImID = kImid;
    }

    // Every box shown so far, for failure messages.
    std::string prompts() const { return joined(promptsOf(*msg)); }

    QString note() const { return frmMain().lblNonTiff->text(); }

    // An e-filed document of three pages on the share, recorded land, its keys set.
    void useEFiledDocument()
    {
        gdtCurrentDocType = 1;
        g_dbMode = MODE_MARG;
        g_Year = QStringLiteral("2026");
        g_Month = QStringLiteral("12");
        g_Day = QStringLiteral("01");
        g_CTLNum = QStringLiteral("00042");
        g_NumPages = QStringLiteral("0003");
        g_intCoverTextFontSize = 10;  // as start-up sets it
        writeTiff(share(QStringLiteral("EFILE/DOC1.TIF")), {1728, 1728, 1728});
        gsInDocPath = QStringLiteral("\\\\QHOST\\EFILE\\DOC1.TIF   ");
    }

    AdoConnection conn;
};

TEST(StoredImagePath, FormsByFolderAndSubdirectory)
{
    struct Row {
        const char *flNm, *sbDr, *expected;
    } rows[] = {
        {"ARCH    ", "SUBDIREC.001", "\\\\H\\ROOT\\ARCH\\SUBDIREC.001\\ID1"},
        {"ARCH    ", " SUBDIREC.00", "\\\\H\\IMAGES\\ARCH\\ID1"},
        {"KVTEMP  ", "SCANS       ", "\\\\H\\KVTEMP\\SCANS\\ID1"},
        {"kvtemp  ", "SCANS       ", "\\\\H\\IMAGES\\kvtemp\\ID1"},
        {"DOCS    ", "            ", "\\\\H\\IMAGES\\DOCS\\ID1"},
    };
    for (const Row &r : rows)
        EXPECT_EQ(storedImagePath("H", r.flNm, r.sbDr, "ID1"), QString::fromLatin1(r.expected))
            << r.flNm << "|" << r.sbDr;
}

TEST(IsTiffFile, FirstTwoBytes)
{
    QTemporaryDir d;
    struct Row {
        QByteArray bytes;
        bool tiff;
    } rows[] = {
        {QByteArray("II*\0rest", 8), true},
        {QByteArray("MM\0*", 4), true},
        {"I", false},
        {"\nII*", false},
        {"ii*", false},
        {"%PDF-1.4", false},
        {"", false},
    };
    int n = 0;
    for (const Row &r : rows) {
        const QString path = d.filePath(QString::number(n++));
        ASSERT_TRUE(writeFile(path, r.bytes));
        EXPECT_EQ(isTiffFile(path), r.tiff) << r.bytes.toStdString();
    }
    EXPECT_FALSE(isTiffFile(d.filePath("missing")));
}

// A stored document is located (IM091R), copied to the working file and shown, the stored file
// left alone. The thumbnails show only for more than one page; the image id is kept as the host
// returns it, padded to twelve, while the file is named without the padding; an odd width on any
// page makes the document not byte-aligned.
TEST_F(ViewTest, AStoredDocumentIsFetchedAndShown)
{
    const struct {
        QString imid, imidAfter;
        QList<int> widths;
        bool aligned;
    } rows[] = {
        {kImid, kImid, {1728, 1728, 1728}, true},
        {kImid, kImid, {1728}, true},
        {QStringLiteral("12345"), QStringLiteral("12345       "), {1728, 1728}, true},
        {kImid, kImid, {1696, 1701, 2552}, false},
        {kImid, kImid, {1696, 2552}, true},
        {kImid, kImid, {1696, 2552, 1701}, false},
    };
    FrmMain &w = frmMain();
    for (const auto &r : rows) {
        SCOPED_TRACE(r.imid.toStdString() + " " + std::to_string(r.widths.size()) + " pages");
        em->runScript(QStringLiteral("DELETE FROM image_master;\n"
                                     "INSERT INTO image_master(imid, folder, subdir, member) "
                                     "VALUES('%1', 'DOCS', '', 'MBR');\n")
                          .arg(r.imid));
        writeTiff(share(QStringLiteral("IMAGES/DOCS/") + r.imid), r.widths);
        g_ImID = r.imid;

        ASSERT_TRUE(do_view(conn, QStringLiteral("QHOST"))) << prompts();

        const hostsim::HostCall call = em->lastCall();
        EXPECT_EQ(call.program, "IM091R");
        EXPECT_EQ(call.commandText, "{{CALL /QSYS.LIB/*LIBL.LIB/IM091R.PGM(?,?,?,?,?,?)}}");
        ASSERT_NE(call.param("Func"), nullptr);
        EXPECT_EQ(call.param("Func")->sent.toString(), "V");
        EXPECT_EQ(call.param("FlNM")->size, 8);
        EXPECT_FALSE(call.param("sbDr")->sent.isValid());
        EXPECT_EQ(g_ImID, r.imidAfter);

        const int pages = int(r.widths.size());
        EXPECT_EQ(w.ezPageView->pageCount(), pages);
        EXPECT_EQ(w.ezTreeView->pageCount(), pages);
        EXPECT_EQ(w.ezPageView->page(), 1);
        EXPECT_EQ(w.lblPageNum->text(), QStringLiteral("Page 1/%1").arg(pages));
        EXPECT_EQ(w.btnShowTree->text(), pages > 1 ? "Hide Thumbna&ils" : "Show Thumbna&ils");
        EXPECT_EQ(w.ezPageView->imageFile(), g_strTempPath + "temp.tif");
        EXPECT_TRUE(g_blnTif);
        EXPECT_EQ(g_blnByteAligned, r.aligned);
        EXPECT_EQ(w.fraNonTiff->isHidden(), r.aligned);
        if (!r.aligned) {
            EXPECT_EQ(note(), NOTE_NOT_BYTE_ALIGNED);
        }
        EXPECT_EQ(w.lblStatus->text(), "");
        EXPECT_TRUE(msg->calls().isEmpty()) << prompts();
        // paper documents: store, redact and rotate on, refresh off; Scan is the default
        EXPECT_TRUE(w.btnStore->isEnabled());
        EXPECT_TRUE(w.btnRedact->isEnabled());
        EXPECT_TRUE(w.cboRotateOpt->isEnabled());
        EXPECT_FALSE(w.btnRefresh->isEnabled());
        EXPECT_EQ(w.defaultButton(), w.btnScan);
        EXPECT_TRUE(QFile::exists(share("IMAGES/DOCS/") + r.imid));
    }
}

// A page whose header no page can have, second of three: the operator is told in plain words,
// never a developer's trace, when the document opens, on paging to it, in the thumbnails and at
// Store, and the pages that can be read are shown. A directory libtiff reads keeps its place;
// one it cannot read ends the document there.
TEST_F(ViewTest, APageWithAnImpossibleHeaderIsNamedInPlainWords)
{
    struct Row {
        const char *name;
        QList<std::array<quint32, 3>> entries; // tag, value, type
        int pagesShown;
    } const rows[] = {
        {"a size past any page's", {{256, 200000, 4}, {257, 300000, 4}}, 3},
        {"a row past any page's width", {{256, 200000000, 4}, {257, 1, 4}}, 3},
        {"rows too long to hold", {{256, 262144, 4}, {277, 65535, 3}}, 3},
        {"no width", {{256, 0, 4}}, 1},
        {"no length", {{257, 0, 4}}, 1},
        {"more strips than the file holds", {{278, 1, 4}, {257, 4000000000u, 4}}, 1},
    };
    FrmMain &w = frmMain();
    QDir().mkpath(share(QStringLiteral("KvTemp/Scans")));
    g_blnLoggedIn = true;
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        em->runScript(QStringLiteral("DELETE FROM image_master;\n"));
        seedImage(QStringLiteral("DOCS"), QString(), {1728, 1736, 1744});
        const QString stored = share(QStringLiteral("IMAGES/DOCS/") + kImid);
        QByteArray bytes = readFile(stored);
        for (const auto &e : r.entries)
            ASSERT_TRUE(setTiffEntry(bytes, 1, quint16(e[0]), e[1], quint16(e[2])));
        ASSERT_TRUE(writeFile(stored, bytes));

        msg->clear();
        ASSERT_TRUE(do_view(conn, QStringLiteral("QHOST"))) << prompts();
        ASSERT_EQ(msg->calls().size(), 1) << prompts();
        EXPECT_EQ(msg->calls().first().prompt,
                  QStringLiteral("Page 2 of this document is damaged; the pages that can be read are shown. Scan the "
                                 "document again to replace it."));
        EXPECT_EQ(w.ezPageView->pageCount(), r.pagesShown);
        EXPECT_TRUE(w.btnStore->isEnabled());
        // paged to, and painted in the thumbnails: shown as damaged, nothing said
        w.ezPageView->resize(400, 500);
        w.ezTreeView->resize(150, 500);
        for (int p = 1; p <= w.ezPageView->pageCount(); ++p) {
            w.ezPageView->setPage(p);
            w.ezPageView->grab();
        }
        w.ezTreeView->grab();
        EXPECT_EQ(msg->calls().size(), 1) << prompts();
        // refused at Store before anything reaches the share
        g_NumPages = QStringLiteral("0");
        EXPECT_FALSE(do_store_manual(false));
        ASSERT_EQ(msg->calls().size(), 2) << prompts();
        EXPECT_EQ(msg->calls().last().prompt, QStringLiteral("Page 2 of this document is damaged and cannot be stored. "
                                                             "Nothing was stored. Scan the document again, then store it."));
        EXPECT_TRUE(QDir(share(QStringLiteral("KvTemp/Scans"))).isEmpty());
    }
}

// Opening walks every page (byte alignment, annotation security and clean-up, each page change
// yielding) with the window on screen: only what is shown is decoded, whatever the length.
TEST_F(ViewTest, OpeningALongDocumentDecodesOnlyWhatIsShown)
{
    seedImage(QStringLiteral("DOCS"), QString(), QList<int>(40, 1728));
    FrmMain &w = frmMain();
    w.show();
    w.ezPageView->setVisible(true); // as the request road shows them before the view
    w.ezTreeView->setVisible(true);
    QCoreApplication::processEvents();
    const qint64 before = tiffcodec::decodeCount();

    ASSERT_TRUE(do_view(conn, QStringLiteral("QHOST"))) << prompts();
    QCoreApplication::processEvents();
    const qint64 opened = tiffcodec::decodeCount() - before;
    w.ezPageView->setPage(30);
    QCoreApplication::processEvents();
    const qint64 flipped = tiffcodec::decodeCount() - before - opened;
    w.hide();

    EXPECT_EQ(w.ezPageView->pageCount(), 40);
    // the first page and the few thumbnails on screen, each decoded once
    EXPECT_GE(opened, 1);
    EXPECT_LE(opened, 6);
    EXPECT_EQ(flipped, 1);
}

// A view that fails says why and shows nothing. An image the host does not know is said in the
// host's words and the connection stays open; a stored file that is missing is named in the box
// and the status, and the connection closed. An e-filed document's path that names no file on the
// share: a missing file is named by its trimmed path; a real file outside the share root, in
// several forms, is refused.
TEST_F(ViewTest, AFailedViewSaysWhyAndShowsNothing)
{
    writeTiff(dir.filePath(QStringLiteral("outside.tif")), {1728});
    const QString missing = QStringLiteral("File Not Found: \\\\QHOST\\IMAGES\\DOCS\\") + kImid;
    const QString offShare = QStringLiteral("52: Not a path on a host share");
    const auto eFiled = [this](const QString &path) {
        return [this, path] {
            useEFiledDocument();
            gsInDocPath = path;
        };
    };
    enum Match { Whole, Begins, Contains };
    const struct {
        const char *name;
        std::function<void()> arrange;
        QString said;
        Match match;
        bool inStatus; // the status line says it too
        int stillOpen; // the connection after it; -1: not checked
    } rows[] = {
        {"not on file", [] { g_ImID = QStringLiteral("999999999999"); },
         QStringLiteral("Image 999999999999 is not on file."), Begins, false, 1},
        {"file missing", [&] { seedImage(QStringLiteral("DOCS"), QString(), {}); }, missing, Whole, true, 0},
        // e-filed documents last: their set-up stays
        {"e-filed file missing", eFiled(QStringLiteral("\\\\QHOST\\EFILE\\NONE.TIF  ")),
         QStringLiteral("File Not Found: \\\\QHOST\\EFILE\\NONE.TIF"), Whole, false, -1},
        {"e-filed path off the share", eFiled(dir.filePath(QStringLiteral("outside.tif"))), offShare, Contains, false, -1},
        {"e-filed path climbing out", eFiled(QStringLiteral("\\\\QHOST\\EFILE\\..\\..\\..\\outside.tif")), offShare,
         Contains, false, -1},
        {"e-filed drive path", eFiled(QStringLiteral("C:\\outside.tif")), offShare, Contains, false, -1},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        msg->clear();
        frmMain().lblStatus->clear();
        if (conn.state() != adStateOpen)
            openHostConnection(conn);
        r.arrange();
        EXPECT_FALSE(do_view(conn, QStringLiteral("QHOST")));
        ASSERT_EQ(msg->calls().size(), 1);
        const QString said = msg->calls()[0].prompt;
        EXPECT_TRUE(r.match == Whole ? said == r.said : r.match == Begins ? said.startsWith(r.said) : said.contains(r.said))
            << prompts();
        EXPECT_EQ(msg->calls()[0].title, "The Korvane Scan Tool");
        EXPECT_EQ(msg->calls()[0].buttonSet(), vb::vbOKOnly);
        if (r.inStatus) {
            EXPECT_EQ(frmMain().lblStatus->text(), r.said);
        }
        if (r.stillOpen >= 0) {
            EXPECT_EQ(conn.state() == adStateOpen, bool(r.stillOpen));
        }
        EXPECT_FALSE(QFile::exists(g_strTempPath + QStringLiteral("temp.tif")));
        EXPECT_EQ(frmMain().ezPageView->pageCount(), 0);
    }
}

TEST_F(ViewTest, ParkedFilesOfThePreviousDocumentAreRemoved)
{
    seedImage(QStringLiteral("DOCS"), QString(), {1728, 1728});
    ASSERT_TRUE(do_view(conn, QStringLiteral("QHOST"))) << prompts();
    for (const char *name : {"Quorla.ann1", "Quorla.ann2", "tempredact.tif", "byteAlign.tif"})
        ASSERT_TRUE(writeFile(g_strTempPath + name));
    ASSERT_TRUE(do_view(conn, QStringLiteral("QHOST"))) << prompts();
    for (const char *name : {"Quorla.ann1", "Quorla.ann2", "tempredact.tif", "byteAlign.tif"})
        EXPECT_FALSE(QFile::exists(g_strTempPath + name)) << name;
}

// ---- e-filed documents -------------------------------------------------------------------------

class EfileViewTest : public ViewTest {
protected:
    void SetUp() override
    {
        ViewTest::SetUp();
        useEFiledDocument();
    }

    void seedCover(const QString &status, const QList<int> &templateWidths)
    {
        em->runScript(QStringLiteral("INSERT INTO cover_pages(id, db, year, month, day, ctl, status, path) "
                                     "VALUES(1, 'LR', '2026', '12', '01', '00042', '%1', '\\COVERS\\COVER.TIF');\n"
                                     "INSERT INTO cover_lines VALUES(1, 1, '01RECORDED ELECTRONICALLY');\n"
                                     "INSERT INTO cover_lines VALUES(1, 2, '02BOOK 123 PAGE 45');\n")
                          .arg(status));
        if (!templateWidths.isEmpty())
            writeTiff(share(QStringLiteral("COVERS/COVER.TIF")), templateWidths);
    }
};

// An e-filed document is shown from its path on the share, the host never asked where it lies;
// Refresh is on. A cover sheet of status Y goes in front of its pages; group texts are laid out
// on the final working image; an unindexed one cannot be stored, redacted or turned.
TEST_F(EfileViewTest, ShownFromItsPathOnTheShare)
{
    FrmMain &w = frmMain();
    GroupTextInfo &g = g_GroupTextInfo[0];
    const struct {
        const char *name;
        std::function<void()> arrange;
        int pages;
        const char *shown; // the working file the view shows
        bool changeable;
        std::function<void()> after = {};
    } rows[] = {
        {"unindexed", [] { gsUnIndexedEFileDoc = QStringLiteral("1"); }, 3, "temp3.tif", false},
        {"group texts",
         [&] {
             g.RawText = QStringLiteral("RECEIVED FOR RECORD").leftJustified(40) + QStringLiteral("2026-12-01 10:15");
             g.PageScope = QStringLiteral("F");
             g.FontCode = QStringLiteral("2");
             g.FontSize = 10;
             g.Edge = QStringLiteral("T");
             g.Location = QStringLiteral("L");
             gsEFileAnnotateDocResize = QStringLiteral("E");
         },
         3, "tempextrastep.tif", true,
         [&] {
             EXPECT_GT(g.BlockWidth, 0);
             EXPECT_GT(g.BlockHeight, 0);
             // the first-page top-left list holds group 1 with a rectangle on the page
             const GroupPosition &pos = g_GroupPos[size_t(groupPosListIndex("T", "L", "F"))][0];
             EXPECT_EQ(pos.GroupId, 1);
             EXPECT_GT(pos.Right, pos.Left);
             EXPECT_GT(pos.Bottom, pos.Top);
             // no parked annotation file is left behind
             for (int p = 1; p <= 3; ++p)
                 EXPECT_FALSE(QFile::exists(g_strTempPath + "Quorla.ann" + QString::number(p)));
         }},
        // no group texts: the cover-sheeted working copy is what the view shows
        {"cover sheet", [this] { seedCover(QStringLiteral("Y"), {1701}); }, 4, "temp3.tif", true,
         [&] {
             EXPECT_EQ(w.lblPageNum->text(), "Page 1/4");
             EXPECT_EQ(g_NumPages, "4");
             EXPECT_EQ(tiffinfoPages(g_strTempPath + "temp2.tif"), 4);
             w.ezPageView->setPage(1);
             EXPECT_EQ(w.ezPageView->imageWidth() % 8, 0); // the template page was byte-aligned
             EXPECT_GT(w.ezPageView->annotationCount(), 0); // the cover lines
             EXPECT_TRUE(g_blnByteAligned);
             EXPECT_EQ(w.ezPageView->annotationFlagsA(), 64);
         }},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        useEFiledDocument();
        gsUnIndexedEFileDoc.clear();
        g_GroupTextInfo = {};
        gsEFileAnnotateDocResize.clear();
        msg->clear();
        em->clearCallLog();
        r.arrange();

        ASSERT_TRUE(do_view(conn, QStringLiteral("QHOST"))) << prompts();

        EXPECT_TRUE(msg->calls().isEmpty()) << prompts();
        EXPECT_EQ(w.ezPageView->pageCount(), r.pages);
        EXPECT_EQ(w.ezPageView->imageFile(), g_strTempPath + r.shown);
        for (QAction *a : {w.mnuStore, w.mnuRotate})
            EXPECT_EQ(a->isEnabled(), r.changeable) << a->objectName().toStdString();
        for (QWidget *b : std::initializer_list<QWidget *>{w.btnStore, w.btnRedact, w.btnRotate})
            EXPECT_EQ(b->isEnabled(), r.changeable) << b->objectName().toStdString();
        EXPECT_TRUE(w.btnRefresh->isEnabled());
        for (const hostsim::HostCall &c : em->callLog())
            EXPECT_NE(c.program, "IM091R");
        if (r.after)
            r.after();
    }
}

// Only status Y with a template adds the cover sheet: the template's page, with the cover lines,
// in front of the document's pages in their order. A missing template is named by its trimmed
// path and leaves the document as it was.
TEST_F(EfileViewTest, OnlyStatusYAddsACoverSheetInFront)
{
    struct Row {
        const char *path, *status;
        bool added;
        const char *box = nullptr; // the one box shown; the result is then no value
    } rows[] = {
        {"\\\\QHOST\\COVERS\\COVER.TIF", "Y", true},
        {"\\\\QHOST\\COVERS\\COVER.TIF    ", "Y", true},  // trailing blanks are trimmed
        {"\\\\QHOST\\COVERS\\COVER.TIF", "y", false},
        {"\\\\QHOST\\COVERS\\COVER.TIF", "N", false},
        {"", "Y", false},
        {"\\\\QHOST\\COVERS\\GONE.TIF  ", "Y", false, "File Not Found: \\\\QHOST\\COVERS\\GONE.TIF"},
    };
    writeTiff(share(QStringLiteral("COVERS/COVER.TIF")), {1000});
    g_CoverPageLines[0].Raw = QStringLiteral("01RECORDED ELECTRONICALLY");
    const QString doc = g_strTempPath + QStringLiteral("temp3.tif");
    const QList<int> widths{1728, 1736, 1744}; // the document's pages told apart
    QelEzImage view;
    writeTiff(doc, widths);
    view.setImageFile(doc);
    for (const Row &r : rows) {
        SCOPED_TRACE(std::string(r.path) + "|" + r.status);
        msg->clear();
        writeTiff(doc, widths);
        QFile::remove(g_strTempPath + "temp2.tif");
        g_NumPages = QStringLiteral("0003");
        gsCoverPagePath = QString::fromLatin1(r.path);
        gsCoverPageStatus = QString::fromLatin1(r.status);
        const QVariant result = do_cover_sheet(view, doc);
        EXPECT_EQ(result, r.box ? QVariant() : QVariant(true));
        EXPECT_EQ(g_NumPages, r.added ? QStringLiteral("4") : QStringLiteral("0003"));
        EXPECT_FALSE(view.isHidden());
        EXPECT_EQ(prompts(), r.box ? r.box : "");

        QelEzImage got;
        got.setImageFile(doc);
        const int first = r.added ? 2 : 1;
        ASSERT_EQ(got.pageCount(), widths.size() + first - 1);
        if (r.added) {
            got.setPage(1);
            EXPECT_EQ(got.imageWidth(), 1000);
            EXPECT_GT(got.annotationCount(), 0);
            EXPECT_EQ(tiffinfoPages(g_strTempPath + "temp2.tif"), 4);
        }
        for (int i = 0; i < widths.size(); ++i) {
            got.setPage(first + i);
            EXPECT_EQ(got.imageWidth(), widths[i]) << "page " << first + i;
            EXPECT_EQ(got.annotationCount(), 0) << "page " << first + i;
        }
    }
}

} // namespace
