/*
 * Support code for the batch tests. A gtest environment sets up the application world once for the
 * whole binary. Each BatchEnv gives one test a freshly reset state, with the temp folder inside
 * its own temporary directory. The free functions build bilevel pages, read a TIFF back through
 * libtiff and count black pixels.
 */
#include "batch_env.h"

#include <QFile>
#include <QPainter>

#include <tiffio.h>

#include <vector>

#include "platform/imaging/qelezimage.h"
#include "support/app_env.h"

#include <gtest/gtest.h>

namespace {
// One private workstation world for the whole binary; ending the process is a failure.
class BatchEnvironment : public ::testing::Environment {
public:
    void SetUp() override { setUpAppEnvironment(false); }
    void TearDown() override { tearDownAppEnvironment(); }
};
// Registered during static initialisation; gtest owns the environment and runs its SetUp before
// the first test.
[[maybe_unused]] auto *g_env = ::testing::AddGlobalTestEnvironment(new BatchEnvironment);
} // namespace

BatchEnv::BatchEnv()
{
    // The state is reset first, then the temp folder is pointed at this object's directory. The
    // trailing slash lets callers append file names directly.
    resetState();
    g_strTempPath = m_dir.path() + QLatin1Char('/');
}

// Resets again so that the next test does not inherit this one's state.
BatchEnv::~BatchEnv() { resetState(); }

QImage monoPage(int width, int height, const QRect &ink)
{
    QImage rgb(width, height, QImage::Format_RGB888);
    rgb.fill(Qt::white);
    if (!ink.isEmpty()) {
        QPainter p(&rgb);
        p.fillRect(ink, Qt::black);
    }
    // Drawn in RGB and then thresholded, so pixels come out pure black or white with no dither
    // pattern.
    QImage mono = rgb.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
    mono.setDotsPerMeterX(7874); // 200 dpi
    mono.setDotsPerMeterY(7874);
    return mono;
}

void fillControl(QelEzImage &control, const QList<QSize> &sizes)
{
    for (const QSize &s : sizes)
        control.appendPage(monoPage(s.width(), s.height()));
}

QImage tiffFirstPage(const QString &path, int *pages)
{
    TIFF *tif = TIFFOpen(QFile::encodeName(path).constData(), "r");
    // If the file cannot be opened, a null image is returned and *pages is left untouched.
    if (!tif)
        return QImage();
    if (pages)
        *pages = TIFFNumberOfDirectories(tif);
    uint32_t width = 0, height = 0;
    // If the file has no photometric tag, the code treats it as MINISWHITE.
    uint16_t bits = 0, photometric = PHOTOMETRIC_MINISWHITE;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    QImage page;
    // Only 1-bit images are decoded; any other depth returns the null page.
    if (bits == 1) {
        page = QImage(int(width), int(height), QImage::Format_Grayscale8);
        std::vector<unsigned char> line(size_t(TIFFScanlineSize(tif)));
        for (uint32_t y = 0; y < height && !page.isNull(); ++y) {
            if (TIFFReadScanline(tif, line.data(), y) < 0)
                page = QImage();
            for (uint32_t x = 0; x < width && !page.isNull(); ++x) {
                // Bits are read most significant first: pixel 9 is bit 6 of byte 1.
                const bool set = line[x / 8] >> (7 - x % 8) & 1;
                // A set bit is black under MINISWHITE and white under MINISBLACK, so ink always
                // comes out as 0.
                page.scanLine(int(y))[x] = set == (photometric == PHOTOMETRIC_MINISWHITE) ? 0 : 255;
            }
        }
    }
    TIFFClose(tif);
    return page;
}

int inkIn(const QImage &page, const QRect &area)
{
    const QImage gray = page.convertToFormat(QImage::Format_Grayscale8);
    // A null area counts the whole page; any other area is clipped to the page first.
    const QRect r = area.isNull() ? gray.rect() : area & gray.rect();
    int ink = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            ink += gray.constScanLine(y)[x] < 128;
    return ink;
}

QList<QSize> pageSizes(QelEzImage &control)
{
    // perPage visits every page in turn and leaves the last page current.
    return perPage(control, [](QelEzImage &c) { return QSize(c.imageWidth(), c.imageHeight()); });
}

QStringList promptsOf(const MsgBoxScript &boxes)
{
    QStringList out;
    for (const MsgBoxCall &c : boxes.calls())
        out << c.prompt;
    return out;
}

void expectParts(const QString &text, const QStringList &parts, bool present)
{
    // Each part is checked on its own, so a failure names the exact part that was missing or
    // present.
    for (const QString &part : parts)
        EXPECT_EQ(text.contains(part), present) << '"' << part.toStdString() << "\" in:\n" << text.toStdString();
}
