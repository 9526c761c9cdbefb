// Redaction through the roads an operator takes (editor, crop, store, restart, close): the
// covered content is gone from the stored file, decoded with libtiff, and from every file left
// in the temp folder and on the share; the rest of the page is unchanged.
#include <QDate>
#include <QPainter>
#include <QTimer>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>

#include "annotate/frmImageRedaction.h"
#include "annotate/imprint.h"
#include "annotate/imprintstate.h"
#include "capture/paperstore.h"
#include "capture/printredact.h"
#include "capture/efilestore.h"
#include "capture/store.h"
#include "capture_env.h"
#include "tiffpages.h"
#include "core/recovery.h"
#include "core/reset.h"
#include "core/shutdown.h"
#include "platform/annot/annotdocument.h"

namespace {

enum class Kind { Bilevel, Grey, Colour };

const QRect kCovered(100, 100, 100, 100);   // black, under the redaction
const QRect kUncovered(300, 100, 50, 50);   // black, left alone
const QRect kRedaction(90, 90, 120, 120);
const QRect kCropRegion(120, 60, 300, 200); // keeps part of the covered block and all of the other

QImage makePage(Kind kind)
{
    QImage img(480, 320, QImage::Format_RGB888);
    img.fill(Qt::white);
    {
        QPainter p(&img);
        p.fillRect(kCovered, Qt::black);
        p.fillRect(kUncovered, Qt::black);
    }
    switch (kind) {
    case Kind::Bilevel:
        img = img.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
        break;
    case Kind::Grey:
        img = img.convertToFormat(QImage::Format_Grayscale8);
        break;
    case Kind::Colour:
        break;
    }
    img.setDotsPerMeterX(7874);
    img.setDotsPerMeterY(7874);
    return img;
}

class RedactStoreTest : public StoreHostTest<::testing::TestWithParam<Kind>> {
protected:
    void SetUp() override
    {
        StoreHostTest::SetUp();
        QDir(dir.path()).mkpath(QStringLiteral("share/QHOST/BURNED"));
        g_blnTif = true;
    }

    // The scanned document in both views, shown from the scan's working file.
    void loadDocument(int pages)
    {
        showScannedPages(QList<QImage>(pages, makePage(GetParam())));
        g_blnPromptStore = true;
    }

    // The editor's steps, in the order given, then its own exit with Yes to the save question.
    enum Step { Redact, RedactAfterCrop, Crop };
    void redactRoad(const std::vector<Step> &todo)
    {
        script->onShow(QStringLiteral("frmImageRedaction"), [this, todo](Form &f) {
            auto &ed = static_cast<FrmImageRedaction &>(f);
            QelEzImage &view = *ed.QelEzImage2;
            for (Step s : todo) {
                view.setPage(1);
                if (s == Crop) {
                    view.addRegion(kCropRegion);
                    ed.QelEzImage2_RegionChange(1);
                    msg->answer(vb::vbYes);
                    ed.btnCrop->click();
                    continue;
                }
                QelAnnotItem *item = view.createAnnotation(QelAnnotType::Redaction);
                ASSERT_NE(item, nullptr);
                // White, so that what shows through can be counted as dark pixels.
                ASSERT_TRUE(item->setFillColor(0xFFFFFF));
                ASSERT_TRUE(item->setBounds(s == Redact ? kRedaction
                                                        : kRedaction.translated(-kCropRegion.topLeft())));
            }
            msg->answer(vb::vbYes);
            ed.mnuRedactionExit->trigger();
        });
        ASSERT_TRUE(do_redact_button_click(*frmMain().ezPageView, *frmMain().ezTreeView));
        ASSERT_EQ(gsRedactCropped, QStringLiteral("Y"));
    }

    QString storedImage() const
    {
        QDirIterator it(dir.filePath(QStringLiteral("share/QHOST/IMAGES")), QDir::Files,
                        QDirIterator::Subdirectories);
        return it.hasNext() ? it.next() : QString();
    }

    // Files of the temp folder, the share and the kept documents that still show the covered
    // block.
    QStringList leaks() const { return filesShowingASquare(dir.path(), 60); }
};

std::string kindName(const ::testing::TestParamInfo<Kind> &info)
{
    return std::array{"Bilevel", "Grey", "Colour"}[size_t(info.param)];
}

// Each road through the editor, then stored: the kept page shows the uncovered block (at its new
// place after a crop) and nothing of the covered one, and no file left shows the covered block.
TEST_P(RedactStoreTest, EachEditorRoadStoresNoCoveredPixels)
{
    const QRect whole(0, 0, 480, 320);
    const struct {
        const char *name;
        std::vector<Step> steps;
        bool eFiled;
    } rows[] = {
        {"paper", {Redact}, false},
        {"redact, then crop", {Redact, Crop}, false},
        {"crop, then redact", {Crop, RedactAfterCrop}, false},
        {"e-filed", {Redact}, true},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        const bool cropped = r.steps.size() > 1;
        const QRect kept = cropped ? kCropRegion : whole;
        const QRect uncovered = kUncovered.intersected(kept).translated(-kept.topLeft());
        const QRect covered = kCovered.intersected(kept).translated(-kept.topLeft());
        if (r.eFiled) {
            ASSERT_TRUE(fetchEFiledDocument(*em));
        }
        loadDocument(1);
        redactRoad(r.steps);
        if (!cropped) {
            EXPECT_TRUE(leaks().contains(QStringLiteral("/temp/temp.tif"))) << "the redaction is burned at the store";
        }
        ASSERT_TRUE(r.eFiled ? do_store(true) : do_store_manual(false)) << msg->calls().value(0).prompt.toStdString();
        const QString image =
            r.eFiled ? dir.filePath(QStringLiteral("share/QHOST/EFILE/BURNED/0000000002.TIF")) : storedImage();
        const std::vector<Page> stored = decodeTiff(image);
        ASSERT_EQ(stored.size(), 1u) << image.toStdString();
        EXPECT_GE(stored[0].width, kept.width());
        EXPECT_LT(stored[0].width, kept.width() + 8);
        EXPECT_EQ(stored[0].darkIn(covered), 0);
        EXPECT_EQ(stored[0].darkIn(uncovered), uncovered.width() * uncovered.height());
        EXPECT_EQ(stored[0].darkIn(QRect(0, 0, stored[0].width, stored[0].height)),
                  uncovered.width() * uncovered.height());
        EXPECT_EQ(leaks(), QStringList());
        if (!r.eFiled)
            QFile::remove(image);
    }
}

// Every way a redacted document ends unstored: the covered block lies in a working file until
// then, and in no file once it has ended (and the program started again).
TEST_P(RedactStoreTest, AnUnstoredDocumentEndedAnyWayLeavesNoCoveredPixels)
{
    const QString data = dir.filePath(QStringLiteral("data"));
    const struct {
        const char *name;
        std::function<void()> midway; // after the editor, before the end
        const char *leaking;          // a file then showing the covered block; nullptr: any
        std::function<void()> end;
        int kept; // documents kept for the next start
    } rows[] = {
        {"a store killed at its annotation merge, then the program started again",
         [] {
             int ready[2];
             ASSERT_EQ(::pipe(ready), 0);
             const pid_t child = ::fork();
             ASSERT_GE(child, 0);
             if (child == 0) {
                 // The store runs up to its annotation merge; there the process is killed.
                 ::close(ready[0]);
                 QObject::connect(frmMain().tmrAnnotationMerge, &QTimer::timeout, [&] {
                     if (::write(ready[1], "m", 1) == 1)
                         for (;;)
                             ::pause();
                     ::_exit(1);
                 });
                 do_store_manual(false);
                 ::_exit(1);
             }
             ::close(ready[1]);
             pollfd wait{ready[0], POLLIN, 0};
             char reached = 0;
             if (::poll(&wait, 1, 30000) == 1 && ::read(ready[0], &reached, 1) != 1)
                 reached = 0;
             ::kill(child, SIGKILL);
             ::waitpid(child, nullptr, 0);
             ::close(ready[0]);
             ASSERT_EQ(reached, 'm');
         },
         "/temp/storebackup.tif", [] { new_bkPg(true, false); }, 0},
        {"Restart, losing the document",
         {}, nullptr,
         [this] {
             frmMain().btnGoNew->setText(QStringLiteral("Re&start"));
             frmMain().btnGoNew->setEnabled(true); // an e-filed store before may have left it off
             msg->answer(vb::vbYes);
             frmMain().btnGoNew->click();
         },
         0},
        // the pages kept for the next start with the redaction burned in
        {"ended from outside",
         {}, nullptr,
         [&data] {
             qputenv("XDG_DATA_HOME", QFile::encodeName(data));
             ASSERT_TRUE(saveRecoveryDocument());
             qunsetenv("XDG_DATA_HOME");
             endProgram();
         },
         1},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        loadDocument(1);
        redactRoad({Redact});
        if (r.midway)
            r.midway();
        ASSERT_FALSE(HasFatalFailure());
        if (r.leaking) {
            EXPECT_TRUE(leaks().contains(QLatin1String(r.leaking))) << joined(leaks());
        } else {
            EXPECT_FALSE(leaks().isEmpty());
        }
        r.end();
        EXPECT_EQ(leaks(), QStringList());
        EXPECT_EQ(QDir(data).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), r.kept);
    }
}

TEST_P(RedactStoreTest, ImprintRedactionAndStoreGiveOneImprint)
{
    loadDocument(2);
    g_Book = QStringLiteral("000123");
    g_Page = QStringLiteral("0045");
    g_CTLNum = QStringLiteral("00042");
    QelEzImage &view = *frmMain().ezPageView;
    addBookPageImprint(view, ImprintStates{{QStringLiteral("1"), 0}, {QStringLiteral("2"), 0}});
    view.setPage(2);
    QRect imprint;
    for (int i = 0; i < view.annotationCount(); ++i)
        if (view.item(i)->userStorage(IMPRINT_TAG_KEY).toString() == u"1")
            imprint = view.item(i)->bounds();
    ASSERT_FALSE(imprint.isEmpty());
    const Page original = decodeTiff(g_strTempPath + QStringLiteral("temp.tif")).at(1);
    const int inkBefore = original.darkIn(imprint);

    redactRoad({Redact});
    g_blnImprint = true;
    ASSERT_TRUE(do_store_manual(false));

    // The imprint is an item once and never pixels.
    const std::vector<Page> stored = decodeTiff(storedImage());
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[1].darkIn(imprint), inkBefore);
    EXPECT_EQ(stored[0].darkIn(kRedaction), 0);
    QelEzImage check;
    check.setImageFile(storedImage());
    for (int p = 1; p <= 2; ++p) {
        check.setPage(p);
        int tagged = 0;
        for (int i = 0; i < check.annotationCount(); ++i)
            tagged += check.item(i)->userStorage(IMPRINT_TAG_KEY).toString() == u"1";
        EXPECT_EQ(tagged, p == 2 ? 1 : 0) << "page " << p;
    }
}

using EditorCopies = StoreHostTest<>;

TEST_F(EditorCopies, TheResetThatStartsTheProgramDeletesEveryLeftover)
{
    // Leftovers of a run that ended abnormally, in the private temp folder.
    const QStringList copies{"redact2.tif", "tempredact.tif", "tempprintpreview2.tif", "temp2.tif", "crop.tif",
                             "crop2.tif", "cropprebytealign.tif", "resize.tif", "resize2.tif",
                             "QuorlaCrop.ann1", "QuorlaCrop.ann12"};
    const QString temp = g_strTempPath;
    for (const QString &name : copies)
        ASSERT_TRUE(writeFile(temp + name));
    new_bkPg(true, false);
    QStringList left = QDir(temp).entryList(QDir::Files);
    left.removeIf([](const QString &name) { return name.endsWith(QStringLiteral(".lock")); });
    EXPECT_EQ(left, QStringList());
}

INSTANTIATE_TEST_SUITE_P(Pages, RedactStoreTest,
                         ::testing::Values(Kind::Bilevel, Kind::Grey, Kind::Colour), kindName);

} // namespace
