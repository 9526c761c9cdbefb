#include <gtest/gtest.h>

#include <QFile>

#include "batch/crop.h"
#include "batch_env.h"
#include "core/files.h"
#include "platform/annot/annotdocument.h"
#include "platform/forms/forms.h"
#include "platform/imaging/qelezimage.h"

namespace {

struct CropFixture {
    BatchEnv env;
    Form editor{"frmRedact"};
    QelEzImage control;
    QString original;

    // Two pages saved to a file the control then shows, on page 2; without a file, one page.
    explicit CropFixture(bool fromFile = true)
    {
        if (!fromFile) {
            control.appendPage(monoPage(400, 304));
            return;
        }
        control.appendPage(monoPage(800, 600, QRect(100, 100, 50, 50)));
        control.appendPage(monoPage(400, 304));
        original = env.temp() + "doc.tif";
        control.setSaveFileName(original);
        control.save();
        control.setImageFile(original);
        control.setPage(2);
    }
};

} // namespace

// A crop of one page (cut, then padded to a byte-aligned width; the ink moves with the cut) or of
// all pages, and one off the page, reported; the document comes back from its own file, or from
// the last working file when it had none.
TEST(Crop, CutsOnePageOrAllAndReportsARectangleOffThePage)
{
    const struct {
        const char *name;
        int x, y, w, h, page;
        bool all, ok, inked; // inked: (10, 10) of page 1 is black after
        QList<QSize> sizes;
        bool fromFile = true;
    } rows[] = {
        {"page 1", 90, 90, 203, 101, 1, false, true, true, {{208, 104}, {400, 304}}},
        {"all pages", 0, 0, 120, 64, 2, true, true, false, {{120, 64}, {120, 64}}},
        {"off the page", 5000, 5000, 10, 10, 1, false, false, false, {}},
        {"from no file", 0, 0, 64, 64, 1, false, true, false, {{64, 64}}, false},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        CropFixture f(r.fromFile);
        ASSERT_EQ(do_cropImage(f.editor, f.control, r.x, r.y, r.w, r.h, r.page, r.all), r.ok);
        if (!r.ok) {
            ASSERT_EQ(f.env.boxes.calls().size(), 1);
            EXPECT_TRUE(f.env.boxes.calls()[0].prompt.startsWith("Error in do_cropImage"));
            continue;
        }
        EXPECT_TRUE(f.env.boxes.calls().isEmpty());
        EXPECT_EQ(f.control.page(), 1);
        EXPECT_EQ(f.control.saveFileName(), QString());
        for (const char *name : {"crop.tif", "crop2.tif", "cropprebytealign.tif"})
            EXPECT_TRUE(QFile::exists(getTempPath() + QLatin1String(name))) << name;
        EXPECT_EQ(f.control.imageFile(), r.fromFile ? f.original : getTempPath() + "crop2.tif");
        EXPECT_EQ(pageSizes(f.control), r.sizes);
        f.control.setPage(1);
        const QImage page = f.control.pageImage().convertToFormat(QImage::Format_Grayscale8);
        EXPECT_EQ(qGray(page.pixel(10, 10)), r.inked ? 0 : 255);
        EXPECT_EQ(qGray(page.pixel(5, 5)), 255);
    }
}

// Annotations inside the cut region come back, the others go. Files a crop that failed earlier
// left behind go page by page: each is still there when its page first becomes current.
TEST(Crop, AnnotationsInsideTheRegionComeBackAndLeftoverFilesGo)
{
    const struct {
        const char *name;
        int page;
        QRect outside; // the annotation outside the region
        bool leftovers;
        QList<int> counts; // annotations of pages 1 and 2 after
    } rows[] = {
        {"page 1", 1, QRect(500, 400, 10, 10), false, {1, 0}},
        {"page 2 over a failed crop's files", 2, QRect(300, 200, 10, 10), true, {0, 1}},
    };
    const auto leftover = [](int p) { return g_strTempPath + QStringLiteral("QuorlaCrop.ann%1").arg(p); };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        CropFixture f;
        f.control.setPage(r.page);
        for (const QRect &bounds : {QRect(40, 40, 10, 10), r.outside}) {
            auto item = std::make_unique<QelAnnotItem>(QelAnnotType::Rectangle);
            item->setBounds(bounds);
            ASSERT_TRUE(f.control.annotationSet()->add(std::move(item)));
        }
        f.control.addRegion(QRect(8, 8, 64, 64));
        for (int p : {1, 2}) {
            QFile stale(leftover(p));
            ASSERT_TRUE(!r.leftovers || stale.open(QIODevice::WriteOnly));
        }
        QList<int> seen, currentWithLeftover;
        QObject::connect(&f.control, &QelEzImage::pageChange, [&] {
            const int page = f.control.page();
            if (seen.contains(page))
                return;
            seen << page;
            if (QFile::exists(leftover(page)))
                currentWithLeftover << page;
        });
        ASSERT_TRUE(do_cropImage(f.editor, f.control, 8, 8, 64, 64, r.page, false));
        EXPECT_TRUE(f.env.boxes.calls().isEmpty());
        EXPECT_EQ(currentWithLeftover, (r.leftovers ? QList<int>{1, 2} : QList<int>{}));
        QList<int> counts;
        for (int p : {1, 2}) {
            EXPECT_FALSE(QFile::exists(leftover(p))) << p;
            f.control.setPage(p);
            counts << f.control.annotationCount();
        }
        EXPECT_EQ(counts, r.counts);
    }
}
