// The document store against the records-host emulator: files on the share, registration,
// what follows a store, and what a failing store leaves behind.
#include <QDate>
#include <QTimer>
#include <tiffio.h>

#include <random>
#include <sys/statvfs.h>
#include <unistd.h>

#include "annotate/security.h"
#include "capture/efilestore.h"
#include "capture/frmStore.h"
#include "capture/paperstore.h"
#include "capture/request.h"
#include "capture/store.h"
#include "capture/storework.h"
#include "capture_env.h"
#include "tiffpages.h"
#include "core/reset.h"
#include "core/startup.h"
#include "host/fhs.h"
#include "host/hostcall.h"
#include "host/im650r.h"
#include "host/im656r.h"
#include "platform/annot/annotdocument.h"
#include "platform/imaging/tiffcodec.h"
#include "support/scratchmount.h"
#include "ui/mainprocs.h"

namespace {

template <class Base>
class StoreFixture : public StoreHostTest<Base> {
protected:
    using StoreHostTest<Base>::dir;
    using StoreHostTest<Base>::em;
    using StoreHostTest<Base>::msg;
    using StoreHostTest<Base>::script;

    void SetUp() override
    {
        StoreHostTest<Base>::SetUp();
        g_blnPromptStore = true;
    }

    // A scanned document of `pages` pages in both views, shown from the scan's working file,
    // optionally with one item on the last page whose type the annotation security may not remove.
    void loadDocument(int pages, bool annotate)
    {
        QList<QImage> scanned;
        for (int i = 0; i < pages; ++i)
            scanned << blankPage(400 + 8 * i + 3, 300); // widths not byte-aligned
        showScannedPages(scanned);
        QelEzImage &view = *frmMain().ezPageView;
        if (annotate) {
            view.setPage(pages);
            QelAnnotItem *item = view.createAnnotation(4); // a type the security handler gives no rights
            ASSERT_NE(item, nullptr);
            item->setBounds(QRect(10, 10, 40, 20));
            view.setPage(1);
        }
        frmMain().btnPrint->setEnabled(true);
        frmMain().btnRedact->setEnabled(true);
        g_blnTif = true;
    }

    QString scans(const QString &name = QString()) const
    {
        return dir.filePath(QStringLiteral("share/QHOST/KvTemp/Scans/")) + name;
    }

    QStringList scanFiles() const { return QDir(scans()).entryList(QDir::Files, QDir::Name); }

    // Registrations as "func file size pages" (with the program first when asked).
    QStringList registrations(bool withProgram = false) const
    {
        return registered(*em, QStringLiteral("%1func, file, size, pages").arg(withProgram ? "program, " : ""));
    }

    // After a store that failed: the document is back in both views as it was (the item on its
    // last page), still to be stored, held in a working file of the temp folder that is there;
    // nothing (more) registered, no file on the share under a final name and no temporary left.
    void expectDocumentBack(int pages, int registered = 0)
    {
        QelEzImage &view = *frmMain().ezPageView;
        EXPECT_EQ(view.pageCount(), pages);
        EXPECT_EQ(frmMain().ezTreeView->pageCount(), pages);
        if (view.pageCount() == pages) {
            view.setPage(pages);
            EXPECT_EQ(view.annotationCount(), 1);
        }
        const QString work = view.imageFile();
        EXPECT_TRUE(work.startsWith(g_strTempPath) && QFileInfo::exists(work)) << work.toStdString();
        EXPECT_FALSE(work.endsWith(QStringLiteral("storebackup.tif"))) << "the next store writes its copy there";
        for (const QString &open : openFilesBelow(g_strTempPath))
            EXPECT_FALSE(open.endsWith(QStringLiteral(" (deleted)"))) << open.toStdString();
        EXPECT_TRUE(g_blnPromptStore);
        EXPECT_TRUE(frmMain().btnStore->isEnabled());
        EXPECT_TRUE(frmMain().btnPrint->isEnabled() && frmMain().btnRedact->isEnabled());
        EXPECT_EQ(registrations().size(), registered);
        EXPECT_EQ(QDir(scans()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    // The one image stored below the images tree: its pages.
    int storedPages() const
    {
        QStringList found;
        QDirIterator it(dir.filePath(QStringLiteral("share/QHOST/IMAGES")), QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            found << it.next();
        if (found.size() != 1)
            return -found.size();
        return tiffinfoPages(found.first());
    }

    // Files below folder that this process holds open (deleted ones too).
    static QStringList openFilesBelow(const QString &folder)
    {
        QStringList out;
        const QString root = QFileInfo(folder).canonicalFilePath() + u'/';
        for (const QString &fd : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::System | QDir::Files)) {
            char target[4096];
            const ssize_t n = ::readlink(QFile::encodeName(QStringLiteral("/proc/self/fd/") + fd).constData(), target,
                                         sizeof target - 1);
            if (n > 0 && QString::fromLocal8Bit(target, n).startsWith(root))
                out << QString::fromLocal8Bit(target, n);
        }
        return out;
    }

    // A second store, once what made the first one fail is mended, stores the whole document.
    void expectSecondStoreStoresItWhole(int pages)
    {
        msg->clear();
        EXPECT_TRUE(do_store_manual(false));
        EXPECT_TRUE(msg->calls().isEmpty()) << msg->calls().value(0).prompt.toStdString();
        ASSERT_EQ(registrations().size(), 1);
        EXPECT_TRUE(registrations().first().endsWith(QStringLiteral(" %1").arg(pages, 4, 10, QLatin1Char('0'))));
        EXPECT_EQ(storedPages(), pages);
        EXPECT_EQ(g_intAnnotCount, 1);
        EXPECT_EQ(scanFiles(), QStringList{QStringLiteral("SCAN-PC 01.A")});
        EXPECT_FALSE(g_blnPromptStore);
    }

    QString storedImagePath(const QString &imid) const
    {
        return dir.filePath(QStringLiteral("share/QHOST/IMAGES/IMG%1/%2").arg(QDate::currentDate().year()).arg(imid));
    }
};

using StoreTest = StoreFixture<::testing::Test>;

TEST(StoreNames, BaseNameIsFirstTenCharactersUpperCaseTrimmed)
{
    const struct {
        const char *computer;
        const char *base;
    } cases[] = {
        {"scan-pc 01", "SCAN-PC 01"},
        {"workstation01", "WORKSTATIO"},
        {" pc7       extra", "PC7"},
        {"ab", "AB"},
    };
    for (const auto &c : cases) {
        computername = QString::fromLatin1(c.computer);
        EXPECT_EQ(storeBaseName(), QString::fromLatin1(c.base)) << c.computer;
    }
    computername.clear();
}

TEST_F(StoreTest, CollisionNamesShareOneCounter)
{
    const QString folder = storeFolderPath(QStringLiteral("QHOST"));
    EXPECT_EQ(folder, QStringLiteral("\\\\QHOST\\KvTemp\\Scans\\"));
    const auto touch = [&](const char *name) { ASSERT_TRUE(writeFile(scans(QString::fromLatin1(name)))); };

    qint32 counter = 1;
    EXPECT_EQ(freeStoreName(folder, QStringLiteral("SCAN-PC 01.T"), QStringLiteral(".T"), counter), "SCAN-PC 01.T");
    EXPECT_EQ(counter, 1);

    touch("SCAN-PC 01.T");
    EXPECT_EQ(freeStoreName(folder, QStringLiteral("SCAN-PC 01.T"), QStringLiteral(".T"), counter), "SCAN-PC001.T");
    EXPECT_EQ(counter, 2);

    touch("SCAN-PC001.T");
    counter = 1;
    EXPECT_EQ(freeStoreName(folder, QStringLiteral("SCAN-PC 01.T"), QStringLiteral(".T"), counter), "SCAN-PC002.T");
    // The annotation name goes on from the image's counter and ends ".ANN".
    touch("SCAN-PC 01.A");
    EXPECT_EQ(freeStoreName(folder, QStringLiteral("SCAN-PC 01.A"), QStringLiteral(".ANN"), counter),
              "SCAN-PC003.ANN");
}

TEST_F(StoreTest, PaperStoreWritesRegistersAndTheLookupFindsIt)
{
    loadDocument(2, true);
    // A stale file of the base name is replaced, not collided with.
    ASSERT_TRUE(writeFile(scans(QStringLiteral("SCAN-PC 01.T")), "old"));
    // Page 1 turned a quarter and page 2 redacted: still one decode a page for the whole store.
    QelEzImage &view = *frmMain().ezPageView;
    view.setRotation(-1);
    view.setPage(2);
    view.createAnnotation(QelAnnotType::Redaction)->setBounds(QRect(5, 5, 30, 20));
    view.setPage(1);
    const qint64 decodes = tiffcodec::decodeCount();

    EXPECT_TRUE(do_store_manual(false));
    EXPECT_EQ(tiffcodec::decodeCount() - decodes, 2);

    EXPECT_TRUE(msg->calls().isEmpty()) << msg->calls().value(0).prompt.toStdString();
    EXPECT_FALSE(g_blnPromptStore);
    EXPECT_EQ(g_intAnnotCount, 1);
    // The image went into the images tree; the annotation file stays in the store folder.
    EXPECT_EQ(scanFiles(), QStringList{QStringLiteral("SCAN-PC 01.A")});
    const QFileInfo temp2(g_strTempPath + QStringLiteral("temp2.tif"));
    ASSERT_EQ(registrations().size(), 1);
    EXPECT_EQ(registrations().first(),
              QStringLiteral("S SCAN-PC 01.T %1 0002").arg(temp2.size(), 9, 10, QLatin1Char('0')));
    // Both views are empty and no parked annotation file is left.
    EXPECT_FALSE(frmMain().ezPageView->hasImage());
    EXPECT_FALSE(frmMain().ezTreeView->hasImage());
    EXPECT_FALSE(QFileInfo::exists(g_strTempPath + QStringLiteral("Quorla.ann2")));

    // A later lookup finds the stored image with its page count.
    AdoConnection conn;
    openHostConnection(conn);
    ASSERT_TRUE(IM650R(conn, QStringLiteral("A"), QString(), QString(), QString()));
    EXPECT_EQ(g_NumPages, QStringLiteral("0002"));
    ASSERT_FALSE(g_ImID.trimmed().isEmpty());

    // The stored image is byte-aligned and carries the item once, on its page.
    QelEzImage check;
    check.setImageFile(storedImagePath(g_ImID.trimmed()));
    ASSERT_EQ(check.pageCount(), 2);
    for (int p = 1; p <= 2; ++p) {
        check.setPage(p);
        EXPECT_EQ(check.imageWidth() % 8, 0) << p;
        EXPECT_EQ(check.annotationCount(), p == 2 ? 1 : 0) << p;
    }
}

TEST_F(StoreTest, FullTempFolderFailsTheStoreAndGivesTheDocumentBack)
{
    ScratchMount small(dir.filePath(QStringLiteral("temp")), 4 << 20);
    if (!small.ok())
        GTEST_SKIP() << small.why().toStdString();
    loadDocument(3, true);
    frmMain().btnStore->setEnabled(true);
    qint64 copy = 0;
    {
        StoreRollback probe(*frmMain().ezPageView, *frmMain().ezTreeView);
        probe.release();
        copy = QFileInfo(g_strTempPath + QStringLiteral("storebackup.tif")).size();
    }
    ASSERT_GT(copy, 0);
    // Each step of the store that writes meets the full folder in turn: first room for the
    // store's own copy of the document only, then a page more each time until the store gets
    // through. Every failed store gives the document back and keeps no copy.
    const QString filler = g_strTempPath + QStringLiteral("filler");
    bool stored = false;
    int failures = 0;
    for (qint64 keep = (copy / 4096 + 1) * 4096; !stored && keep < (4 << 20); keep += 4096) {
        SCOPED_TRACE(keep);
        {
            QFile f(filler);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            struct statvfs fs {};
            ASSERT_EQ(::statvfs(QFile::encodeName(g_strTempPath).constData(), &fs), 0);
            const qint64 free = qint64(fs.f_bavail) * qint64(fs.f_frsize);
            if (free > keep) {
                ASSERT_EQ(f.write(QByteArray(free - keep, 'f')), free - keep);
            }
        }
        msg->clear();
        stored = do_store_manual(false);
        ASSERT_TRUE(QFile::remove(filler));
        if (stored)
            break;
        ++failures;
        for (const MsgBoxCall &c : msg->calls())
            EXPECT_FALSE(c.prompt.contains(QStringLiteral("StoreRollback"))) << c.prompt.toStdString();
        expectDocumentBack(3);
        EXPECT_FALSE(QFileInfo::exists(g_strTempPath + QStringLiteral("storebackup.tif")));
        if (HasFailure())
            return;
    }
    EXPECT_GT(failures, 0);
    ASSERT_TRUE(stored);
    EXPECT_EQ(storedPages(), 3);
}

// A document of a billion bytes or more does not fit the host's nine-digit size field: it is
// refused with words the operator understands before anything reaches the share, and the pages
// stay in the view. Grey pages of noise, one strip each written whole, make such a file in seconds.
TEST_F(StoreTest, ADocumentTooLargeForTheHostIsRefusedBeforeAnythingIsStored)
{
    const QString big = g_strTempPath + QStringLiteral("temp.tif");
    const uint32_t side = 4096;
    std::vector<uchar> noise(size_t(side) * side);
    std::mt19937 gen(7);
    for (uchar &px : noise)
        px = uchar(gen());
    int pages = 0;
    TIFF *t = TIFFOpen(QFile::encodeName(big).constData(), "w8");
    ASSERT_NE(t, nullptr);
    for (qint64 bytes = 0; bytes < 1000000000; bytes += qint64(noise.size()), ++pages) {
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, side);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, side);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, side);
        TIFFSetField(t, TIFFTAG_XRESOLUTION, 200.0);
        TIFFSetField(t, TIFFTAG_YRESOLUTION, 200.0);
        TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        ASSERT_GT(TIFFWriteRawStrip(t, 0, noise.data(), tmsize_t(noise.size())), 0);
        ASSERT_TRUE(TIFFWriteDirectory(t));
    }
    TIFFClose(t);
    ASSERT_GE(QFileInfo(big).size(), 1000000000);
    for (const bool eFiled : {false, true}) {
        SCOPED_TRACE(eFiled ? "e-filed" : "paper");
        if (eFiled) {
            ASSERT_TRUE(fetchEFiledDocument(*em));
        }
        QelEzImage &view = *frmMain().ezPageView;
        view.clearImage();
        view.setImageFile(big);
        frmMain().ezTreeView->setImageHandle(view.imageHandle());
        frmMain().btnStore->setEnabled(true);
        g_blnPromptStore = true;
        msg->clear();

        EXPECT_FALSE(do_store(true));
        ASSERT_FALSE(msg->calls().isEmpty());
        EXPECT_TRUE(msg->calls().last().prompt.startsWith(QStringLiteral("This document is too large for the records host")))
            << msg->calls().last().prompt.toStdString();
        EXPECT_TRUE(registrations().isEmpty());
        EXPECT_EQ(QDir(scans()).entryList(QDir::Files | QDir::Hidden), QStringList());
        EXPECT_EQ(view.pageCount(), pages) << "the pages stay";
        EXPECT_TRUE(frmMain().btnStore->isEnabled());
        EXPECT_TRUE(g_blnPromptStore);
    }
}

// A store that fails on the share or in its own steps: a read-only or full share, the page view
// emptied under the annotation merge, an e-filed document's burned-image folder missing (the third
// copy fails after two went to the share) or its path leading off the share, or the operator's No
// to the page count question. The box says why, the
// document is given back as it was and nothing is written beside the share root; once what made
// it fail is mended, a second store stores the whole document.
enum class ShareFault { ReadOnly, Full, MergeEmptied, BurnedPath, PageCountRefused };

struct FailedStore {
    const char *name;
    ShareFault fault;
    int pages;
    const char *burned; // the e-filed document's burned-image path (%1: a file beside the share root)
    const char *said;   // what the box holds; an error report's procedure, what it begins with
};
void PrintTo(const FailedStore &r, std::ostream *os) { *os << r.name; }

const FailedStore kFailedStores[] = {
    {"ReadOnlyShare", ShareFault::ReadOnly, 3, nullptr, "Error in do_store_manual"},
    {"FullShare", ShareFault::Full, 3, nullptr, "\r\n61: Disk full: "},
    {"AnnotationMergeEmptied", ShareFault::MergeEmptied, 2, nullptr, "Error in tmrAnnotationMerge_Timer"},
    // the operator answers No to the page count question (three pages recorded)
    {"PageCountRefused", ShareFault::PageCountRefused, 2, nullptr,
     "The number of pages scanned does not match the number of pages recorded, are you sure"},
    {"EFiledFolderMissing", ShareFault::BurnedPath, 2, "\\\\QHOST\\NOFOLDER\\E0004.TIF", "Error in do_store_electronic"},
    {"EFiledPathOffTheShare", ShareFault::BurnedPath, 2, "%1", "52: Not a path on a host share"},
    {"EFiledPathClimbingOut", ShareFault::BurnedPath, 2, "\\\\QHOST\\KvTemp\\..\\..\\..\\outside.tif",
     "52: Not a path on a host share"},
    {"EFiledDrivePath", ShareFault::BurnedPath, 2, "C:%1", "52: Not a path on a host share"},
    {"EFiledSlashesClimbingOut", ShareFault::BurnedPath, 2, "//QHOST/../outside.tif", "52: Not a path on a host share"},
};

class FailedStoreTest : public StoreFixture<::testing::TestWithParam<FailedStore>> {};

TEST_P(FailedStoreTest, GivesTheDocumentBackAndStoresWholeOnceMended)
{
    const FailedStore &r = GetParam();
    const QString outside = dir.filePath(QStringLiteral("outside.tif"));
    ASSERT_TRUE(writeFile(outside, "not the store's"));
    if (r.burned) {
        ASSERT_TRUE(fetchEFiledDocument(*em, QString::fromLatin1(r.burned).arg(outside)));
    }
    loadDocument(r.pages, true);
    frmMain().btnStore->setEnabled(true);
    std::unique_ptr<ScratchMount> mount;
    QObject context;
    switch (r.fault) {
    case ShareFault::ReadOnly:
        // where mounting is refused, a file standing where the folder should be
        mount = std::make_unique<ScratchMount>(scans(), 1 << 20, true);
        if (!mount->ok()) {
            ASSERT_TRUE(QDir(scans()).removeRecursively());
            ASSERT_TRUE(writeFile(scans().chopped(1)));
        }
        break;
    case ShareFault::Full:
        mount = std::make_unique<ScratchMount>(scans(), 64 * 1024, false, [](const QString &folder) {
            QFile filler(folder + QStringLiteral("/.filler"));
            if (filler.open(QIODevice::WriteOnly))
                while (filler.write(QByteArray(4096, 'f')) == 4096 && filler.flush()) {
                }
        });
        if (!mount->ok())
            GTEST_SKIP() << mount->why().toStdString();
        break;
    case ShareFault::MergeEmptied:
        // something handled between two merge ticks
        QObject::connect(frmMain().tmrAnnotationMerge, &QTimer::timeout, &context, [&context] {
            MsgBoxScript quiet;
            frmMain().ezPageView->clearImage();
            QObject::disconnect(frmMain().tmrAnnotationMerge, nullptr, &context, nullptr);
        });
        break;
    case ShareFault::PageCountRefused:
        g_NumPages = QStringLiteral("0003");
        msg->answer(vb::vbNo);
        break;
    case ShareFault::BurnedPath:
        break;
    }
    // A full share is met twice: the failed copy's temporary is closed and gone, its blocks free.
    for (int attempt = 1; attempt <= (r.fault == ShareFault::Full ? 2 : 1); ++attempt) {
        SCOPED_TRACE(attempt);
        msg->clear();
        EXPECT_FALSE(r.burned ? do_store_electronic(true) : do_store_manual(false));
        ASSERT_EQ(msg->calls().size(), 1);
        const QString said = msg->calls().first().prompt;
        const QLatin1String expected(r.said);
        EXPECT_TRUE(expected.startsWith(QLatin1String("Error in ")) ? said.startsWith(expected) : said.contains(expected))
            << said.toStdString();
        if (r.fault == ShareFault::PageCountRefused) {
            EXPECT_EQ(msg->calls().first().title, QStringLiteral("Note:"));
            EXPECT_EQ(msg->calls().first().buttonSet(), vb::vbYesNo);
        }
        EXPECT_EQ(openFilesBelow(dir.filePath(QStringLiteral("share"))), QStringList());
    }
    EXPECT_EQ(readFile(outside), QByteArray("not the store's"));
    QStringList beside = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    beside.removeIf([](const QString &n) { return n.startsWith(QStringLiteral("host.sqlite")); });
    EXPECT_EQ(beside, QStringList{QStringLiteral("outside.tif")});

    // Mended: the filler removed, the read-only share (or the file in the folder's place) gone,
    // the pages recorded as scanned.
    if (r.fault == ShareFault::Full) {
        ASSERT_TRUE(QFile::remove(scans(QStringLiteral(".filler"))));
    }
    g_NumPages = QStringLiteral("0");
    expectDocumentBack(r.pages);
    if (r.fault == ShareFault::ReadOnly) {
        if (!mount->ok()) {
            ASSERT_TRUE(QFile::remove(scans().chopped(1)));
            ASSERT_TRUE(QDir().mkpath(scans()));
        }
        mount.reset();
    }
    if (!r.burned)
        expectSecondStoreStoresItWhole(r.pages);
}

INSTANTIATE_TEST_SUITE_P(Faults, FailedStoreTest, ::testing::ValuesIn(kFailedStores),
                         [](const ::testing::TestParamInfo<FailedStore> &info) { return std::string(info.param.name); });

// A store with no next document to show (an unindexed one, a certificate without Show Next)
// resets the workspace.
TEST_F(StoreTest, AStoreWithNothingToShowNextResetsTheWorkspace)
{
    em->runScript(QStringLiteral("INSERT INTO certificates(doc_num, cert_num) VALUES('0000100', '0001');\n"));
    const struct {
        const char *name;
        std::function<void()> index;
        const char *program; // the program that registers it
    } rows[] = {
        {"unindexed",
         [] {
             g_dbMode = MODE_MARG;
             g_blnScanUnIndexDocs = true;
             g_DocId.clear();
         },
         "IM650R"},
        {"certificate without Show Next",
         [] {
             g_dbMode = MODE_MACC;
             g_blnScanUnIndexDocs = false;
             g_DocNum = QStringLiteral("0000100");
             g_CertNum = QStringLiteral("0001");
             frmMain().chkShowNext_MACC->setChecked(false);
         },
         "IM655R"},
    };
    int stored = 0;
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        loadDocument(1, false);
        g_blnPromptStore = true;
        r.index();
        frmMain().btnGoNew->setText(QStringLiteral("Rest&art"));
        const int resets = resetCount();
        EXPECT_TRUE(do_store(true)) << msg->calls().value(0).prompt.toStdString();
        const QStringList regs = registrations(true);
        ASSERT_EQ(regs.size(), ++stored);
        EXPECT_TRUE(regs.last().startsWith(QLatin1String(r.program) + QStringLiteral(" S SCAN-PC 01.T ")))
            << regs.last().toStdString();
        EXPECT_EQ(resetCount(), resets + 1);
        EXPECT_TRUE(msg->calls().isEmpty())
            << "no next document looked up: " << msg->calls().value(0).prompt.toStdString();
        EXPECT_EQ(frmMain().btnGoNew->text(), QStringLiteral("St&art"));
        EXPECT_FALSE(g_blnPromptStore);
    }
}

// Save takes its mode's road: barcode separation asks first (No: nothing, and no value); a batch
// stores without the store window and, with no batch progress window, without the page count
// check; otherwise the store window runs the store once and Save gives that store's result, not
// one left by an earlier store. The window stores once whatever focus arrives meanwhile (its
// sign-on dialog closing) or after, and the close box at the store's first yield waits for it.
TEST_F(StoreTest, SaveTakesItsModesRoadAndTheStoreWindowStoresOnce)
{
    enum Result { NoValue, Failed, Stored };
    int tries = 0, nested = 0;
    bool stayed = false;
    const struct {
        const char *name;
        int pages;
        bool annotate;
        std::function<void()> arrange;
        Result result;
        QStringList forms; // shown modally
        int registered;    // by this Save
        int boxes;         // -1: any, none of them the page count question or an error report
        std::function<void()> after = {};
    } rows[] = {
        {"barcode separation, answered No", 1, false,
         [&] {
             g_dbMode = MODE_NYBR;
             msg->answer(vb::vbNo);
         },
         NoValue, {}, 0, 1, [&] { EXPECT_EQ(msg->calls().value(0).title, QStringLiteral("Wait...")); }},
        {"batch, three pages recorded", 1, false,
         [] {
             g_blnIsBatch = true;
             g_NumPages = QStringLiteral("0003");
         },
         Stored, {}, 1, -1}, // the next document's lookup may say it is not found
        {"refused by the host, an earlier store's result left", 1, false,
         [] {
             g_DocId = QStringLiteral("NOSUCHDOC");
             g_blnStoreReturnValue = true;
         },
         Failed, {QStringLiteral("frmStore")}, 0, 1,
         [&] {
             EXPECT_FALSE(g_blnStoreReturnValue);
             EXPECT_EQ(script->calls().value(0).owner, QStringLiteral("frmMain"));
             // A second focus of a window that has stored does not store again.
             FrmStore &w = frmStore();
             w.Form_GotFocus();
             const int boxes = int(msg->calls().size());
             w.Form_GotFocus();
             EXPECT_EQ(int(msg->calls().size()), boxes);
         }},
        {"the window closed at the store's first yield", 3, true,
         [&] {
             QTimer::singleShot(0, [&] {
                 FrmStore &w = frmStore();
                 ++tries;
                 w.close();
                 stayed = w.isLoaded() && w.isShownModal() && w.roadRunning();
             });
         },
         Stored, {QStringLiteral("frmStore")}, 1, -1,
         [&] {
             EXPECT_EQ(tries, 1);
             EXPECT_TRUE(stayed);
             const QStringList regs = registrations();
             EXPECT_TRUE(!regs.isEmpty() && regs.last().endsWith(QStringLiteral(" 0003"))) << joined(regs);
         }},
        {"focus coming back as the store's sign-on dialog closes", 1, false,
         [&] {
             g_blnLoggedIn = false;
             script->onShow(QStringLiteral("frmLogin"), [&](Form &) {
                 ++nested;
                 g_blnLoggedIn = true;
                 frmStore().Form_GotFocus();
             });
         },
         Stored, {QStringLiteral("frmStore"), QStringLiteral("frmLogin")}, 1, -1, [&] { EXPECT_EQ(nested, 1); }},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        loadDocument(r.pages, r.annotate);
        g_dbMode = MODE_NYRG;
        g_DocId = QStringLiteral("DOC1");
        g_NumPages = QStringLiteral("0");
        g_blnIsBatch = false;
        g_blnPromptStore = true;
        msg->clear();
        script->clear();
        const int before = int(registrations().size());
        r.arrange();

        const QVariant saved = do_save();

        EXPECT_EQ(saved.isValid(), r.result != NoValue);
        EXPECT_EQ(saved.toBool(), r.result == Stored);
        EXPECT_EQ(formsShown(*script), r.forms);
        EXPECT_EQ(registrations().size() - before, r.registered);
        if (r.boxes >= 0) {
            EXPECT_EQ(msg->calls().size(), r.boxes) << joined(promptsOf(*msg));
        } else {
            for (const MsgBoxCall &c : msg->calls())
                EXPECT_TRUE(c.title != u"Note:" && c.title != u"Batch Error" && !c.prompt.startsWith(u"Error in"))
                    << c.prompt.toStdString();
        }
        EXPECT_FALSE(isLoaded(QStringLiteral("frmStore"))) << "the window goes once the store is over";
        if (r.after)
            r.after();
    }
}

TEST_F(StoreTest, ReferenceModeStoresUnderTheHostFileNameWithoutAnnotationFile)
{
    loadDocument(1, true);
    em->runScript(QStringLiteral(
        "UPDATE documents SET db = 'FH', ref_code = 'WI', ref_num = '0005000000', filename = 'FH0123.TIF';\n"));
    g_dbMode = MODE_FHS;
    g_RefCode = QStringLiteral("WI");
    g_RefNum = QStringLiteral("0005000000");
    AdoConnection conn;
    openHostConnection(conn);
    ASSERT_TRUE(FHS_FH631RI(QStringLiteral("A"), conn, QStringLiteral("QHOST")));
    EXPECT_EQ(g_Filename, QStringLiteral("FH0123.TIF  ")); // as the host returns it
    EXPECT_TRUE(do_store_manual(false));
    ASSERT_EQ(registrations().size(), 1);
    EXPECT_TRUE(registrations().first().startsWith(QStringLiteral("S FH0123.TIF ")));
    EXPECT_TRUE(scanFiles().isEmpty()); // the image moved on, no annotation file was written
}

TEST_F(StoreTest, EFiledStoreRegistersThePageTreeCount)
{
    ASSERT_TRUE(fetchEFiledDocument(*em));
    loadDocument(2, false);
    // The tree shows a three-page document while the page view holds two pages.
    QelEzImage &tree = *frmMain().ezTreeView;
    tree.clearImage();
    for (int i = 0; i < 3; ++i)
        tree.appendPage(blankPage(200, 100));
    do_store_electronic(false);
    ASSERT_EQ(registrations().size(), 2);
    EXPECT_TRUE(registrations().first().endsWith(QStringLiteral(" 0003")));
    EXPECT_EQ(g_intAnnotCount, 0);
}

// The error report's line is the step reached: each trap passes every step of its road.
TEST_F(StoreTest, TrapsPassEveryStepOfTheirRoad)
{
    auto fake = std::make_unique<FakeScanner>();
    fake->setSettingsFolder(dir.path());
    setScannerSession(std::move(fake));
    scannerSession().setScannerOpen(true);
    loadDocument(2, true);
    AdoConnection conn;
    openHostConnection(conn);
    QelAnnotDocument doc;
    const auto steps = [](int from, int to, std::vector<int> more = {}) {
        std::vector<int> v;
        for (int i = from; i <= to; ++i)
            v.push_back(i);
        v.insert(v.end(), more.begin(), more.end());
        return v;
    };
    struct Row {
        const char *procedure;
        std::function<void()> run;
        std::vector<int> lines;
    };
    const Row rows[] = {
        {"InitPerm", [&] { InitPerm(&doc, 7); }, steps(1, 3)},
        {"resizeElements", [] { resizeElements(); }, steps(1, 15)},
        {"initScanner", [] { initScanner(); }, steps(1, 6)},
        {"IM656R", [&] { IM656R(conn); }, steps(1, 8)},
        // the free names of steps 23 and 26 are found as the files are copied (25, 27)
        {"do_store_manual", [] { do_store_manual(false); }, steps(1, 22, {24, 25, 27, 28, 29})},
        // a document the host does not know: the failure path of step 14
        {"run_program", [] { run_program(QStringLiteral("A")); }, steps(1, 7, {14})},
    };
    for (const Row &row : rows) {
        TrapLog log;
        row.run();
        EXPECT_EQ(log.lines, row.lines) << row.procedure;
    }
    EXPECT_EQ(registrations().size(), 1);
}

} // namespace
