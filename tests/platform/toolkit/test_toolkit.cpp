/*
 * Exercises ImagingToolkit against a four-page TIFF that the fixture writes into a temporary
 * folder. The tests cover padding pages to byte-aligned sizes, resizing and cropping the selected
 * page, saving and reopening, and the error codes of bad calls and of a full disk. SetUp keeps the
 * source images in pages, so each test can compare what a reopened file decodes to against them
 * pixel by pixel. Each test opens its own toolkit on path, and the saving tests overwrite that
 * same file before reading it back through a second toolkit.
 */
#include "platform/imaging/tiffcodec.h"
#include "platform/toolkit/imagingtoolkit.h"
#include "support/checks.h"
#include "support/scratchmount.h"
#include "../imaging/imagingtestutil.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <tiffio.h>

#include <vector>

namespace {

// Every bilevel page in these tests comes from the shared imaging test helper, so all of them
// share one pixel layout.
QImage mono(int w, int h) { return imgtest::bilevel(w, h, 200); }

// Four pages: bilevel 1701x2200 and 1696x2199 at 200 dpi, grey 31x32 and colour 40x30.
class ToolkitFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Ink in the far corner pixels lets the round-trip checks see that the last column and the
        // last row survive.
        QImage a = mono(1701, 2200);
        a.setPixel(1700, 0, 1);        // last column
        a.setPixel(0, 2199, 1);        // last row
        // 1701 = 212 * 8 + 5, so byte 212 of a row holds the last five pixels and three spare
        // bits, and 0x07 sets the low three.
        a.scanLine(5)[212] |= 0x07;    // padding bits behind the last column hold junk
        // 1696 is already a multiple of 8, so this page only needs its height padded, from 2199 to
        // 2200.
        QImage b = mono(1696, 2199);
        b.setPixel(1695, 2198, 1);
        QImage g(31, 32, QImage::Format_Grayscale8);
        // Each grey value depends on both x and y, so a shifted copy or a wrong crop origin shows
        // up; above 255 the uchar cast wraps.
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 31; ++x)
                g.scanLine(y)[x] = uchar(x * 8 + y);
        // A width of 40 is already aligned; only the height of 30 pads to 32.
        QImage c(40, 30, QImage::Format_RGB888);
        c.fill(QColor(10, 200, 30));
        c.setPixelColor(39, 29, QColor(1, 2, 3));
        pages = {a, b, g, c};
        // Every page is written at 200 dpi in both directions, which the resolution checks read
        // back later.
        std::vector<tiffcodec::OutPage> out;
        for (const QImage &p : pages) {
            tiffcodec::OutPage o;
            o.image = p;
            o.xDpi = o.yDpi = 200;
            out.push_back(o);
        }
        path = dir.filePath(QStringLiteral("doc.tif"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // This overload of tiffcodec::write returns the whole file as bytes; the disk-full test
        // uses the overload that writes straight to a path.
        f.write(tiffcodec::write(out));
    }
    // It is removed with its contents when the fixture is destroyed, so each test starts from a
    // fresh doc.tif.
    QTemporaryDir dir;
    QString path;
    // The images as drawn, in page order; tests index them by page number as the expected content.
    std::vector<QImage> pages;
};

} // namespace

// Every page kind padded to multiples of 8 the way byte alignment does it: the old pixels stay,
// the new ones are white, each padded page is decoded once while it is written and a page that
// needs nothing is not decoded at all.
TEST_F(ToolkitFile, ByteAlignPaddingKeepsPixelsAndFillsWhite)
{
    QImage e = mono(29, 16); // black-is-0
    e.setPixel(28, 0, 1);
    e.setPixel(0, 15, 1);
    // Each writeG4 call adds one page to the file, which is why the count below is six.
    imgtest::writeG4(path, e, true, true);
    pages.push_back(e);
    pages.push_back(mono(16, 16)); // already aligned
    imgtest::writeG4(path, pages.back(), true, true);

    ImagingToolkit tk;
    tk.open(path, 0, QString());
    ASSERT_EQ(tk.pageCount(), 6);
    // 16777215 is 0xFFFFFF, with all 24 colour bits set.
    const unsigned white = tk.makeColor(16777215, 255);
    // 1701 x 2200 becomes 1704 x 2200; 1696 x 2199 becomes 1696 x 2200.
    const QSize padded[] = {{1704, 2200}, {1696, 2200}, {32, 32}, {40, 32}, {32, 16}, {16, 16}};
    for (int i = 0; i < 6; ++i) {
        tk.selectPage(i);
        EXPECT_EQ(QSize(tk.width(), tk.height()), pages[size_t(i)].size());
        // Only the 16 x 16 page already matches its padded size, so five pages are resized and one
        // is left alone.
        if (padded[i] == pages[size_t(i)].size())
            continue;
        tk.resizeCanvas(padded[i].width(), padded[i].height(), white, 0, 0, QString());
        EXPECT_EQ(QSize(tk.width(), tk.height()), padded[i]);
    }
    const qint64 before = tiffcodec::decodeCount();
    // The last argument allows writing over the existing file; RefusesBadCalls shows that false
    // raises FileAlreadyExists.
    tk.save(path, 3, 0, true);
    // Five: pages 0 to 4 were resized and are each decoded once as the save writes them, and page
    // 5 adds no decode.
    EXPECT_EQ(tiffcodec::decodeCount() - before, 5);

    ImagingToolkit back;
    back.open(path, 0, QString());
    ASSERT_EQ(back.pageCount(), 6);
    for (int i = 0; i < 6; ++i) {
        back.selectPage(i);
        // Converting both sides to RGB32 lets the bilevel, grey and colour pages share one
        // comparison loop.
        const QImage was = pages[size_t(i)].convertToFormat(QImage::Format_RGB32);
        const QImage now = back.pageImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(now.size(), padded[i]) << i;
        for (int y = 0; y < now.height(); ++y)
            for (int x = 0; x < now.width(); ++x) {
                // Inside the old size a pixel must match the source; the added band must be white,
                // for example page 0's columns 1701 to 1703, where row 5's junk bits lay.
                const QRgb want = x < was.width() && y < was.height() ? was.pixel(x, y) : qRgb(255, 255, 255);
                if (now.pixel(x, y) != want)
                    FAIL() << "page " << i << " at " << x << "," << y; // junk padding bits never become ink
            }
    }
    back.selectPage(0);
    // Multiplying dots per metre by 0.0254 gives dpi; 200 dpi is 7874.0 dots per metre, which
    // stored as a whole number reads back as 199.9996.
    EXPECT_NEAR(back.pageImage().dotsPerMeterX() * 0.0254, 200, 0.5);

    const QString info = imgtest::tiffinfo(path);
    EXPECT_EQ(info.count(QStringLiteral("TIFF Directory")), 6) << info.toStdString();
    EXPECT_TRUE(info.contains(QStringLiteral("Image Width: 1704 Image Length: 2200")));
    EXPECT_TRUE(info.contains(QStringLiteral("Image Width: 1696 Image Length: 2200")));
    // The four bilevel pages, 0, 1, 4 and 5, are the ones expected in Group 4.
    EXPECT_EQ(info.count(QStringLiteral("CCITT Group 4")), 4);
    EXPECT_EQ(info.count(QStringLiteral("min-is-black")), 3); // the grey page and the two stored so
    EXPECT_TRUE(info.contains(QStringLiteral("Resolution: 200, 200")));
}

TEST_F(ToolkitFile, ResizeFillsColourAndShrinks)
{
    ImagingToolkit tk;
    tk.open(path);
    tk.selectPage(3);
    tk.resizeCanvas(42, 31, tk.makeColor(255, 255)); // red, as an RGB value with red in the low byte
    QImage c = tk.pageImage();
    // (41, 30) lies in the added band, while (39, 29) is the original corner pixel set in SetUp.
    EXPECT_EQ(c.pixelColor(41, 30), QColor(255, 0, 0));
    EXPECT_EQ(c.pixelColor(39, 29), QColor(1, 2, 3));
    tk.selectPage(2);
    // The grey page is 31 x 32, so columns 10 and up are dropped and rows 32 to 39 are added.
    tk.resizeCanvas(10, 40, tk.makeColor(0, 255)); // narrower, taller, black below
    QImage g = tk.pageImage();
    // Row 31, column 9 is inside both sizes, so it keeps the source value.
    EXPECT_EQ(g.scanLine(31)[9], pages[2].scanLine(31)[9]);
    EXPECT_EQ(g.scanLine(39)[0], 0);
    tk.selectPage(0);
    tk.resizeCanvas(1710, 2200, tk.makeColor(0, 255)); // black on a bilevel page is ink
    // Column 1705 lies in the added columns 1701 to 1709 and reads index 1, the index SetUp uses
    // for ink; column 1699 of row 10 was never set and stays 0.
    EXPECT_EQ(tk.pageImage().pixelIndex(1705, 10), 1);
    EXPECT_EQ(tk.pageImage().pixelIndex(1699, 10), 0);
}

TEST_F(ToolkitFile, CropCutsTheSelectedPageOnly)
{
    ImagingToolkit tk;
    tk.open(path, 0, QString());
    tk.selectPage(2);
    // The arguments are left, top, width and height, as the checks below confirm: result pixel (x,
    // y) is source pixel (x + 5, y + 6).
    tk.crop(5, 6, 10, 12, QString());
    tk.selectPage(0);
    tk.crop(1690, 2190, 100, 100, QString()); // runs off the page: clipped
    tk.save(path, 3, 0, true);

    ImagingToolkit back;
    back.open(path);
    back.selectPage(2);
    const QImage g = back.pageImage();
    ASSERT_EQ(g.size(), QSize(10, 12));
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 10; ++x)
            ASSERT_EQ(g.scanLine(y)[x], pages[2].scanLine(y + 6)[x + 5]) << x << "," << y;
    back.selectPage(0);
    const QImage a = back.pageImage();
    // The clipped crop keeps 1701 - 1690 = 11 columns and 2200 - 2190 = 10 rows.
    ASSERT_EQ(a.size(), QSize(11, 10));
    // (10, 0) is source pixel (1700, 2190) and (0, 9) is source pixel (1690, 2199); SetUp inked
    // neither.
    EXPECT_EQ(a.pixelIndex(10, 0), 0);
    EXPECT_EQ(a.pixelIndex(0, 9), 0);
    back.selectPage(1);
    // Page 1 was neither cropped nor padded, so it keeps its odd height.
    EXPECT_EQ(back.pageImage().size(), QSize(1696, 2199));
}

// Each bad call raises its own error.
TEST_F(ToolkitFile, RefusesBadCalls)
{
    const QString junk = dir.filePath(QStringLiteral("junk.tif"));
    QFile f(junk);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The 22 bytes begin with a little-endian TIFF signature ('*' is 42), and the rest is plain
    // text.
    f.write("II*\0 not a tiff at all", 22);
    f.close();
    ImagingToolkit none, tk;
    // Only tk has a file; none stays unopened, so its rows reach the no-file and open errors.
    tk.open(path);
    const struct {
        const char *call;
        std::function<void()> run;
        int error;
    } rows[] = {
        {"width without a file", [&] { none.width(); }, vbErr::ObjectVariableNotSet},
        {"open a missing file", [&] { none.open(dir.filePath(QStringLiteral("none.tif"))); }, vbErr::FileNotFound},
        {"open a broken file", [&] { none.open(junk); }, 321},
        {"page past the last", [&] { tk.selectPage(4); }, vbErr::SubscriptOutOfRange},
        {"negative page", [&] { tk.selectPage(-1); }, vbErr::SubscriptOutOfRange},
        {"save over without leave", [&] { tk.save(path, 3, 0, false); }, vbErr::FileAlreadyExists},
        {"save as another type", [&] { tk.save(dir.filePath(QStringLiteral("x.bmp")), 1, 0, true); },
         vbErr::InvalidProcedureCall},
        {"save into a missing folder", [&] { tk.save(dir.filePath(QStringLiteral("no/such/dir.tif")), 3, 0, true); },
         vbErr::PathFileAccessError},
        {"canvas of no width", [&] { tk.resizeCanvas(0, 10, 0); }, vbErr::InvalidProcedureCall},
        {"colour past 24 bits", [&] { tk.makeColor(0x1000000, 255); }, vbErr::InvalidProcedureCall},
        {"crop off the page", [&] { tk.crop(5000, 0, 10, 10); }, vbErr::InvalidProcedureCall},
        {"crop of no width", [&] { tk.crop(0, 0, 0, 10); }, vbErr::InvalidProcedureCall},
    };
    // Each row's label names the call whose error code did not match.
    for (const auto &r : rows)
        EXPECT_EQ(errorOf(r.run), r.error) << r.call;
}

// A write onto a full disk says "Disk full", whichever layer writes the image, and leaves
// nothing of its own behind.
TEST_F(ToolkitFile, AFullDiskIsDiskFull)
{
    const QString full = dir.filePath(QStringLiteral("full"));
    ASSERT_TRUE(QDir().mkpath(full));
    // The callback writes 4096-byte blocks until one comes up short, filling the mount; Unbuffered
    // makes each write reach the file at once.
    ScratchMount mount(full, 64 * 1024, false, [](const QString &folder) {
        QFile f(folder + QStringLiteral("/filler"));
        if (f.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            while (f.write(QByteArray(4096, 'x')) == 4096) {
            }
    });
    if (!mount.ok())
        GTEST_SKIP() << mount.why().toStdString();
    ImagingToolkit tk;
    tk.open(path);
    tiffcodec::OutPage page;
    page.image = pages[0];
    page.xDpi = page.yDpi = 200;
    const struct {
        const char *writer;
        std::function<void()> write;
    } rows[] = {
        {"toolkit", [&] { tk.save(full + QStringLiteral("/tk.tif"), 3, 0, true); }},
        {"imaging", [&] { tiffcodec::write(full + QStringLiteral("/im.tif"), {page}); }},
    };
    for (const auto &r : rows)
        EXPECT_EQ(errorOf(r.write), vbErr::DiskFull) << r.writer;
    // Only the filler is left, so neither failed write leaves a partial tk.tif or im.tif behind.
    EXPECT_EQ(QDir(full).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("filler")});
}
