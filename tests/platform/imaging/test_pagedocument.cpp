#include <QDir>
#include <QPainter>
#include <QSignalSpy>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <tiffio.h>

#include <random>

#include "../annot/annottest.h"
#include "imagingtestutil.h"
#include "platform/annot/annotdocument.h"
#include "platform/imaging/imagingerror.h"
#include "platform/imaging/memfiles.h"
#include "platform/imaging/pagedocument.h"
#include "platform/imaging/reduction.h"
#include "platform/imaging/tiffcodec.h"
#include "support/checks.h"

using namespace imgtest;

namespace {

// Where a page burned with a box differs from the page outside the box or is light inside it
// (empty when nowhere).
QString burnMismatch(const QImage &burned, const QImage &page, const QRect &box)
{
    if (burned.size() != page.size())
        return QStringLiteral("size");
    const QImage b = burned.convertToFormat(QImage::Format_RGB32), p = page.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < p.height(); ++y)
        for (int x = 0; x < p.width(); ++x)
            if (box.contains(x, y) ? qGray(b.pixel(x, y)) >= 40 : b.pixel(x, y) != p.pixel(x, y))
                return QStringLiteral("%1,%2").arg(x).arg(y);
    return {};
}

class PageDocumentTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path(const QString &name) const { return dir.filePath(name); }
    void TearDown() override { memfiles::clearMemFiles(); }
};

TEST_F(PageDocumentTest, MemFilesWorkWherePathsDo)
{
    auto doc = docOf({bilevel(40, 30, 200), grey(20, 20, 100)});
    doc->save(QStringLiteral("mem:a.tif"));
    EXPECT_TRUE(memfiles::exists(QStringLiteral("mem:a.tif")));
    EXPECT_FALSE(QFile::exists(QStringLiteral("mem:a.tif")));
    auto back = QelPageDocument::create();
    back->load(QStringLiteral("mem:a.tif"));
    EXPECT_EQ(back->pageCount(), 2);
    EXPECT_EQ(back->fileName(), QStringLiteral("mem:a.tif"));
    EXPECT_EQ(errorOf([&] { back->load(QStringLiteral("mem:missing.tif")); }), ezErr::FileNotFound);
    EXPECT_EQ(back->pageCount(), 0);
    EXPECT_EQ(errorOf([&] { back->load(path("missing.tif")); }), ezErr::FileNotFound);
}

// The file a document was loaded from changes under it: the pages read afterwards are the pages
// as loaded, whatever became of the file, and nothing is left beside it. A document shown from a
// source while the file is made a copy of it reads the source (not mapped): pages cut off it fail
// until the whole copy is read.
TEST_F(PageDocumentTest, PagesReadAfterTheLoadedFileChangesAreThePagesAsLoaded)
{
    const QList<QImage> pages = {bilevel(64, 40, 200, QRect(1, 1, 8, 8)), grey(300, 200, 200), colour(200, 150, 150)};
    const QString file = path("doc.tif"), copy = path("temp.tif");
    const auto mode = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;
    const auto all = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                     | QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                     | QFileDevice::WriteOther | QFileDevice::ExeOther;
    // saved over beside it, then renamed, keeping its mode
    const auto savedOver = [&](QelPageDocument &doc) {
        ASSERT_TRUE(QFile::setPermissions(file, mode));
        doc.save(file);
        EXPECT_EQ(QFile::permissions(file) & all, mode);
    };
    const auto writtenOver = [&](QelPageDocument &) { docOf({bilevel(8, 8, 200)})->save(file); };
    const auto removed = [&](QelPageDocument &) { ASSERT_TRUE(QFile::remove(file)); };
    const auto cutShort = [&](QelPageDocument &) {
        QFile cut(file);
        ASSERT_TRUE(cut.open(QIODevice::ReadWrite));
        ASSERT_TRUE(cut.resize(200));
    };
    const struct {
        const char *name;
        bool copied; // loaded as a copy being made of the file, its first page shown
        std::function<void(QelPageDocument &)> change;
        bool cutOff = false; // pages 2 and 3 fail
    } rows[] = {
        {"saved over", false, savedOver},
        {"written over by another", false, writtenOver},
        {"removed", false, removed},
        {"saved over, written over and removed", false,
         [&](QelPageDocument &doc) {
             savedOver(doc);
             writtenOver(doc);
             removed(doc);
         }},
        {"cut short while copied", true, cutShort, true},
        {"cut short once the copy is read",
         true,
         [&](QelPageDocument &doc) {
             ASSERT_TRUE(QFile::copy(file, copy));
             doc.readLoadedFile();
             cutShort(doc);
         }},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        for (const QString &f : QDir(dir.path()).entryList(QDir::Files | QDir::Hidden))
            QFile::remove(dir.filePath(f));
        docOf(pages)->save(file);
        auto doc = QelPageDocument::create();
        if (r.copied) {
            doc->load(copy, file);
            EXPECT_EQ(doc->fileName(), copy);
            ASSERT_EQ(doc->pageCount(), 3);
            EXPECT_TRUE(samePixels(doc->image(0), pages[0]));
        } else {
            doc->load(file);
        }
        r.change(*doc);
        for (int i = 0; i < 3; ++i) {
            if (r.cutOff && i > 0) {
                EXPECT_EQ(errorOf([&] { doc->image(i); }), ezErr::BadImageFile) << i;
            } else {
                EXPECT_TRUE(samePixels(doc->image(i), pages[i])) << i;
            }
        }
        for (const QString &f : QDir(dir.path()).entryList(QDir::Files | QDir::Hidden))
            EXPECT_TRUE(f == u"doc.tif" || f == u"temp.tif") << "left beside it: " << f.toStdString();
    }
}

TEST_F(PageDocumentTest, AnnotationsSurviveSaveAndCommittedSetsSurviveClear)
{
    auto doc = docOf({bilevel(100, 80, 200), bilevel(100, 80, 200)});
    doc->save(path("doc.tif"));
    doc->load(path("doc.tif"));
    auto item = std::make_unique<QelAnnotTextItem>();
    item->setText(QStringLiteral("BOOK 12 PAGE 7"));
    item->setBounds(QRect(5, 6, 50, 12));
    item->setUserStorage(QStringLiteral("BookPageImprintAnnotation"), QStringLiteral("1"));
    ASSERT_TRUE(doc->annotations(1)->add(std::move(item)));
    EXPECT_TRUE(doc->hasUncommittedAnnotationChanges());
    doc->commitAnnotations(1);
    EXPECT_FALSE(doc->hasUncommittedAnnotationChanges());
    // Not written per commit: the file changes when the commits are flushed.
    auto other = QelPageDocument::create();
    other->load(path("doc.tif"));
    EXPECT_EQ(other->annotations(1)->count(), 0);
    // What was committed is what the file gets, not what the page holds at the flush.
    doc->annotations(1)->add(std::make_unique<QelAnnotItem>(QelAnnotType::Rectangle));
    EXPECT_TRUE(doc->hasUncommittedAnnotationChanges());
    doc->flushCommittedAnnotations();
    doc->clear();
    doc->load(path("doc.tif"));
    ASSERT_EQ(doc->annotations(1)->count(), 1);
    EXPECT_EQ(doc->annotations(0)->count(), 0);
    const QelAnnotItem *it = doc->annotations(1)->item(0);
    EXPECT_EQ(it->text(), QStringLiteral("BOOK 12 PAGE 7"));
    EXPECT_EQ(it->bounds(), QRect(5, 6, 50, 12));
    EXPECT_EQ(it->userStorage(QStringLiteral("BookPageImprintAnnotation")).toString(), QStringLiteral("1"));
    EXPECT_FALSE(doc->annotations(1)->isModified());
}

// Pixels of each kind a filter may give, put in a document by hand: an image equal to the page
// changes nothing; another is the page from then on, read, turned, aligned, burned and written
// (its info as the written page's, bilevel as G4 and the rest as LZW), its redaction kept as an
// item turned with it unless burned, where exactly the covered pixels go dark; held or coded
// once the pages held outgrow the cache's budget.
TEST_F(PageDocumentTest, PixelsPutBackAreThePageBeforeAndAfterTheyAreWritten)
{
    const auto whiteOne = [](int w, int h) {
        QImage img = bilevel(w, h, 300, QRect(3, 4, w / 2, h / 3));
        img.invertPixels();
        img.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
        return img;
    };
    const struct {
        const char *name;
        std::function<QImage(int, int)> make;
        QImage::Format readAs = QImage::Format_Invalid; // as a stored page of its kind reads
    } kinds[] = {
        {"bilevel", [](int w, int h) { return bilevel(w, h, 300, QRect(3, 4, w / 2, h / 3)); }, QImage::Format_Mono},
        {"bilevel, index 1 white", whiteOne, QImage::Format_Mono},
        {"grey", [](int w, int h) { return grey(w, h, 300); }, QImage::Format_Grayscale8},
        {"colour", [](int w, int h) { return colour(w, h, 300); }, QImage::Format_RGB888},
        {"grey as colour", [](int w, int h) { return grey(w, h, 300).convertToFormat(QImage::Format_RGB888); }},
        {"colour with alpha", [](int w, int h) { return colour(w, h, 300).convertToFormat(QImage::Format_ARGB32); }},
        {"indexed", [](int w, int h) { return colour(w, h, 300).convertToFormat(QImage::Format_Indexed8); }},
    };
    enum Then { Read, Turned, Aligned, SavedTwice, Burned };
    const QList<QImage> base{grey(64, 40, 300), bilevel(64, 40, 300, QRect(1, 1, 9, 9)), colour(64, 40, 300)};
    docOf(base)->save(path("base.tif"));
    const QRect box(10, 4, 8, 6), turnedBox(37 - 4 - 6, 10, 6, 8); // a quarter turn of a 53 x 37 page
    for (const auto &k : kinds)
        for (Then then : {Read, Turned, Aligned, SavedTwice, Burned}) {
            SCOPED_TRACE(::testing::Message() << k.name << " then " << then);
            auto doc = QelPageDocument::create();
            doc->load(path("base.tif"));
            QSignalSpy changed(doc.get(), &QelPageDocument::pageChanged);
            doc->replaceImage(1, doc->image(1));
            doc->replaceImage(1, doc->image(1).copy());
            EXPECT_EQ(changed.count(), 0);
            const QImage img = k.make(53, 37);
            doc->replaceImage(1, img);
            EXPECT_EQ(changed.count(), 1);
            EXPECT_TRUE(samePixels(doc->image(1), img));
            EXPECT_EQ(doc->reduced(1, 2).size(), QSize(26, 18));
            ASSERT_TRUE(doc->annotations(1)->add(makeRect(QelAnnotType::Redaction, box)));
            const QelPageInfo held = doc->info(1);
            QelSaveOptions options;
            QImage expected = img;
            if (then == Turned) {
                doc->setQuarterTurns(1, 1);
                expected = img.transformed(QTransform().rotate(90));
            } else if (then == Aligned) {
                options.alignTo = 8;
                expected = QImage(56, 40, QImage::Format_RGB32);
                expected.fill(Qt::white);
                QPainter(&expected).drawImage(0, 0, img.convertToFormat(QImage::Format_RGB32));
            }
            options.burnAnnotations = then == Burned;
            doc->save(path("out.tif"), options);
            if (then == SavedTwice)
                doc->save(path("out.tif"), options);
            auto back = QelPageDocument::create();
            back->load(path("out.tif"));
            ASSERT_EQ(back->pageCount(), 3);
            if (then == Burned) {
                EXPECT_EQ(back->annotations(1)->count(), 0);
                EXPECT_EQ(burnMismatch(back->image(1), img, box).toStdString(), "");
            } else {
                EXPECT_TRUE(samePixels(back->image(1), expected));
                ASSERT_EQ(back->annotations(1)->count(), 1);
                EXPECT_EQ(back->annotations(1)->item(0)->bounds(), then == Turned ? turnedBox : box);
            }
            // upright in the document afterwards, its item turned with it; a page widened or
            // burned as written stays as it was in the document
            EXPECT_EQ(doc->quarterTurns(1), 0);
            EXPECT_TRUE(samePixels(doc->image(1), then == Aligned || then == Burned ? img : expected));
            ASSERT_EQ(doc->annotations(1)->count(), 1);
            EXPECT_EQ(doc->annotations(1)->item(0)->bounds(), then == Turned ? turnedBox : box);
            const QelPageInfo &was = then == Read || then == Burned ? held : doc->info(1);
            const QelPageInfo &now = then == Aligned ? held : back->info(1);
            EXPECT_EQ(QSize(was.width, was.height), QSize(now.width, now.height));
            EXPECT_EQ(was.xDpi, now.xDpi);
            EXPECT_EQ(std::tuple(was.bitsPerSample, was.samplesPerPixel, was.compression),
                      std::tuple(now.bitsPerSample, now.samplesPerPixel, now.compression));
            EXPECT_EQ(back->info(1).compression,
                      k.readAs == QImage::Format_Mono ? COMPRESSION_CCITTFAX4 : COMPRESSION_LZW);
            if (k.readAs != QImage::Format_Invalid) {
                EXPECT_EQ(back->image(1).format(), k.readAs);
            }
            if (then != Aligned) {
                for (int i : {0, 2})
                    EXPECT_TRUE(samePixels(back->image(i), base[i])) << i;
            }
        }

    // Pages put back past the budget are coded, each still its own.
    const QImage big = colour(3000, 2600, 300);
    auto doc = QelPageDocument::create();
    doc->load(path("base.tif"));
    const int pages = int(QelPageDocument::cacheBytes / big.sizeInBytes()) + 2;
    QList<QImage> put;
    for (int i = 0; i < pages; ++i) {
        QImage img = big.copy();
        img.setPixel(i, i, qRgb(1, 2, 3));
        doc->insertImage(doc->pageCount(), img);
        put.append(img);
    }
    doc->save(path("big.tif"));
    auto back = QelPageDocument::create();
    back->load(path("big.tif"));
    ASSERT_EQ(back->pageCount(), 3 + pages);
    for (int i = 0; i < pages; ++i) {
        EXPECT_TRUE(samePixels(doc->image(3 + i), put[i])) << i;
        EXPECT_TRUE(samePixels(back->image(3 + i), put[i])) << i;
    }
}

TEST_F(PageDocumentTest, HandlesNameLivingDocumentsOnly)
{
    qint64 h;
    {
        auto doc = QelPageDocument::create();
        h = doc->handle();
        EXPECT_EQ(QelPageDocument::fromHandle(h), doc);
    }
    EXPECT_EQ(QelPageDocument::fromHandle(h), nullptr);
    EXPECT_EQ(QelPageDocument::fromHandle(0), nullptr);
}

} // namespace

// Pages of random size, kind and ink reduced by random factors (past 255, where the bilevel
// counts are folded, too): every pixel is the rounded average of its block.
TEST(Reduction, EveryPixelIsTheRoundedAverageOfItsBlock)
{
    std::mt19937 rng(5);
    for (int iter = 0; iter < 150; ++iter) {
        const int w = 1 + int(rng() % 600), h = 1 + int(rng() % 600);
        const int k = iter < 10 ? 256 + int(rng() % 40) : 1 + int(rng() % 40);
        const int kind = int(rng() % 3);
        QImage img(w, h, kind == 0 ? QImage::Format_Mono : kind == 1 ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
        if (kind == 0)
            img.setColorTable(rng() & 1 ? QList<QRgb>{qRgb(255, 255, 255), qRgb(0, 0, 0)}
                                        : QList<QRgb>{qRgb(0, 0, 0), qRgb(255, 255, 255)});
        for (int y = 0; y < h; ++y)
            for (int b = 0; b < img.bytesPerLine(); ++b)
                img.scanLine(y)[b] = uchar(rng() & (rng() & 1 ? 0xff : 0x11));
        const QImage r = reducedImage(img, k);
        ASSERT_EQ(r.size(), QSize(std::max(1, w / k), std::max(1, h / k))) << w << "x" << h << " by " << k;
        const int bw = std::min(k, w), bh = std::min(k, h);
        const quint64 area = quint64(bw) * quint64(bh);
        for (int oy = 0; oy < r.height(); ++oy)
            for (int ox = 0; ox < r.width(); ++ox) {
                quint64 s[3] = {0, 0, 0};
                for (int y = oy * k; y < oy * k + bh; ++y)
                    for (int x = ox * k; x < ox * k + bw; ++x) {
                        const QRgb p = img.pixel(x, y);
                        s[0] += kind == 0 ? (qGray(p) < 128 ? 0 : 255) : quint64(qRed(p));
                        s[1] += quint64(qGreen(p));
                        s[2] += quint64(qBlue(p));
                    }
                const QRgb got = r.pixel(ox, oy);
                const auto avg = [&](quint64 v) { return int((v + area / 2) / area); };
                ASSERT_EQ(qRed(got), kind == 0 ? 255 - avg(255 * area - s[0]) : avg(s[0])) << w << "x" << h << " by " << k;
                if (kind == 2) {
                    ASSERT_EQ(qRgb(qRed(got), qGreen(got), qBlue(got)), qRgb(avg(s[0]), avg(s[1]), avg(s[2])));
                }
            }
    }
}
