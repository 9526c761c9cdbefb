/*
 * Tests of the batch page operations (byte alignment, resize, flip and barcode-temp cleanup). Each
 * test builds a fresh BatchEnv and its own QelEzImage, fills it with generated pages, runs one
 * operation, then checks page sizes, the files left in the temp folder, the control's image file
 * and save name, and that no message box was shown.
 */
#include <gtest/gtest.h>

#include <QFile>

#include "batch/pageops.h"
#include "batch_env.h"
#include "core/files.h"
#include "core/state.h"
#include "platform/annot/annotdocument.h"
#include "platform/imaging/qelezimage.h"
#include "platform/toolkit/imagingtoolkit.h"
#include "ui/frmMain.h"

// Pages wholly inked: from the first page whose width is not a multiple of 8 on, width and height
// are padded to multiples of 8 with white, the ink where it was; the pages before are untouched.
TEST(ByteAlign, PadsFromTheFirstUnalignedPageOnlyWithWhite)
{
    // in: the page sizes fed in; out: the sizes expected after; written: whether byteAlign.tif
    // appears in the temp folder.
    struct Case {
        const char *name;
        QList<QSize> in;
        QList<QSize> out;
        bool written;
    };
    // Width 1701 pads to 1704, the next multiple of 8, and from that page on a height of 2199 pads
    // to 2200. The aligned pages before it keep odd heights such as 1001, and 21 x 13 becomes 24 x
    // 16.
    const Case cases[] = {
        {"aligned widths, odd height: untouched", {{1696, 2199}, {800, 1001}}, {{1696, 2199}, {800, 1001}}, false},
        {"pages before the first unaligned keep their height",
         {{1696, 2199}, {800, 1001}, {1701, 2200}, {1696, 2199}},
         {{1696, 2199}, {800, 1001}, {1704, 2200}, {1696, 2200}}, true},
        {"first page unaligned", {{1701, 2200}, {1696, 2199}}, {{1704, 2200}, {1696, 2200}}, true},
        {"small page, both sides", {{21, 13}}, {{24, 16}}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BatchEnv env;
        QelEzImage control;
        for (const QSize &s : c.in)
            control.appendPage(monoPage(s.width(), s.height(), QRect(QPoint(), s)));
        // The save name is set only to prove that do_byteAlign leaves it as it was.
        control.setSaveFileName("/somewhere/target.tif");
        do_byteAlign(control);
        EXPECT_TRUE(env.boxes.calls().isEmpty());
        const QString path = env.temp() + "byteAlign.tif";
        EXPECT_EQ(QFile::exists(path), c.written);
        EXPECT_EQ(pageSizes(control), c.out);
        EXPECT_EQ(control.saveFileName(), "/somewhere/target.tif");
        if (c.written) {
            EXPECT_EQ(control.imageFile(), path);
        }
        // Only pages that existed before are checked, each against its own input size.
        for (int p = 1; p <= std::min(control.pageCount(), int(c.in.size())); ++p) {
            control.setPage(p);
            const QImage page = control.pageImage();
            // For the 21 x 13 page the area is 273. The original rectangle must hold all 273 inked
            // pixels and the whole padded page no more, so the padding is white.
            const int area = c.in[p - 1].width() * c.in[p - 1].height();
            EXPECT_EQ(inkIn(page, QRect(QPoint(), c.in[p - 1])), area) << "page " << p << ": the ink stays";
            EXPECT_EQ(inkIn(page), area) << "page " << p << ": the padding is white";
        }
    }
}

// An empty control is done without saving; a document is shown resaved and its old file goes.
TEST(ResizeImage, ShowsTheResavedDocumentAndDropsTheOldFile)
{
    BatchEnv env;
    QelEzImage control;
    // With no image, resize reports success and writes no resize.tif.
    EXPECT_TRUE(do_resizeImage(control));
    EXPECT_FALSE(control.hasImage());
    EXPECT_FALSE(QFile::exists(getTempPath() + "resize.tif"));
    // The document is saved to old.tif and shown from that file on page 2. This is how the test
    // checks that resize resets the page to 1, clears the save name and deletes the file it
    // replaced.
    fillControl(control, {{800, 600}, {400, 300}});
    const QString old = env.temp() + "old.tif";
    control.setSaveFileName(old);
    control.save();
    control.setImageFile(old);
    control.setPage(2);

    ASSERT_TRUE(do_resizeImage(control));
    const QString path = getTempPath() + "resize.tif";
    EXPECT_EQ(control.imageFile(), path);
    EXPECT_EQ(control.page(), 1);
    EXPECT_EQ(control.saveFileName(), QString());
    EXPECT_FALSE(QFile::exists(old));
    EXPECT_EQ(pageSizes(control), (QList<QSize>{{800, 600}, {400, 300}}));

    // Again while showing resize.tif: the fresh file must survive.
    ASSERT_TRUE(do_resizeImage(control));
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_EQ(control.pageCount(), 2);
    EXPECT_TRUE(env.boxes.calls().isEmpty());
}

TEST(FlipDoc, TurnsEveryPageOfThePageViewUpsideDown)
{
    BatchEnv env;
    QelEzImage &view = *frmMain().ezPageView;
    fillControl(view, {{80, 40}, {80, 40}, {80, 40}});
    FlipDoc();
    // Each of the three pages is expected to report rotation 3 after the flip.
    EXPECT_EQ(perPage(view, [](QelEzImage &c) { return c.rotation(); }), (QList<int>{3, 3, 3}));
    view.clearImage();
}

TEST(DeleteBarcodeTemp, EmptiesControlAndRemovesFile)
{
    BatchEnv env;
    QelEzImage control;
    fillControl(control, {{80, 40}});
    QFile f(env.temp() + "bcTemp.tif");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // A nonzero length is set so that the reset to 0 can be seen.
    g_intOldDocLength = 7;
    DeleteBarcodeTemp("bcTemp.tif", control);
    EXPECT_FALSE(control.hasImage());
    EXPECT_FALSE(f.exists());
    EXPECT_EQ(g_intOldDocLength, 0);
}

TEST(ResizeImage, KeepsAnnotationsAsItemsWhateverAnEarlierRoadLeft)
{
    BatchEnv env;
    QelEzImage control;
    fillControl(control, {{400, 304}});
    control.setPage(1);
    QelAnnotItem *item = control.createAnnotation(QelAnnotType::Rectangle);
    ASSERT_NE(item, nullptr);
    item->setBounds(QRect(16, 16, 40, 24));
    // A road before (the print copy, a burned save) left the control burning.
    control.setAnnotationOption(0);

    ASSERT_TRUE(do_resizeImage(control));
    const QString path = getTempPath() + "resize.tif";
    const QImage stored = tiffFirstPage(path);
    ASSERT_FALSE(stored.isNull());
    EXPECT_EQ(inkIn(stored), 0) << "the item was burned into the pixels";
    QelEzImage check;
    check.setImageFile(path);
    EXPECT_EQ(check.annotationCount(), 1);
    EXPECT_EQ(control.annotationOption(), 1);
}
