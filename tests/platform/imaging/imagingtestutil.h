#pragma once
#include <QImage>
#include <QProcess>
#include <QString>
#include <gtest/gtest.h>
#include <tiffio.h>

#include <initializer_list>
#include <memory>

#include "platform/imaging/pagedocument.h"

// Small builders for page images and a runner for the libtiff command-line tools.
namespace imgtest {

inline QImage atDpi(QImage img, int dpi)
{
    img.setDotsPerMeterX(qRound(dpi / 0.0254));
    img.setDotsPerMeterY(qRound(dpi / 0.0254));
    return img;
}

// Bilevel page: white with a black rectangle; dpi set.
inline QImage bilevel(int w, int h, int dpi, QRect black = QRect())
{
    QImage img(w, h, QImage::Format_Mono);
    img.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    img.fill(0);
    for (int y = black.top(); black.isValid() && y <= black.bottom(); ++y)
        for (int x = black.left(); x <= black.right(); ++x)
            img.setPixel(x, y, 1);
    return atDpi(img, dpi);
}

inline QImage grey(int w, int h, int dpi)
{
    QImage img(w, h, QImage::Format_Grayscale8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.scanLine(y)[x] = uchar((x * 7 + y * 3) & 0xff);
    return atDpi(img, dpi);
}

inline QImage colour(int w, int h, int dpi)
{
    QImage img(w, h, QImage::Format_RGB888);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb(x & 0xff, y & 0xff, (x ^ y) & 0xff));
    return atDpi(img, dpi);
}

// A document of the given pages.
inline std::shared_ptr<QelPageDocument> docOf(const QList<QImage> &pages)
{
    auto doc = QelPageDocument::create();
    for (const QImage &p : pages)
        doc->insertImage(doc->pageCount(), p);
    return doc;
}

// Pages 1..n, page i being 10 * i pixels wide (odd ones bilevel, even ones grey), saved to `path`.
inline void writePages(const QString &path, int n)
{
    QList<QImage> pages;
    for (int i = 1; i <= n; ++i)
        pages << (i % 2 ? bilevel(10 * i, 40, 200) : grey(10 * i, 40, 200));
    docOf(pages)->save(path);
}

// Equal pixels at equal size, whatever the formats.
inline bool samePixels(const QImage &a, const QImage &b)
{
    return a.size() == b.size() && a.convertToFormat(QImage::Format_RGB32) == b.convertToFormat(QImage::Format_RGB32);
}

// Sets whole-number fields of the directory being written (16- and 32-bit ones alike).
struct Field {
    template <class V> Field(ttag_t tag, V value) : tag(tag), value(uint32_t(value)) {}
    ttag_t tag;
    uint32_t value;
};
inline void setFields(TIFF *t, std::initializer_list<Field> fields)
{
    for (const Field &f : fields)
        TIFFSetField(t, f.tag, f.value);
}

// A bilevel page written by libtiff as G4, black stored as 1 or (blackIsZero) as 0; the file's only
// page or appended to it.
inline void writeG4(const QString &path, const QImage &page, bool blackIsZero, bool append = false)
{
    QImage bits = page.convertToFormat(QImage::Format_Mono);
    if (blackIsZero)
        bits.invertPixels();
    TIFF *t = TIFFOpen(path.toLocal8Bit().constData(), append ? "a" : "w");
    ASSERT_NE(t, nullptr);
    const uint32_t w = uint32_t(bits.width()), h = uint32_t(bits.height());
    setFields(t, {{TIFFTAG_IMAGEWIDTH, w}, {TIFFTAG_IMAGELENGTH, h}, {TIFFTAG_ROWSPERSTRIP, h}, {TIFFTAG_BITSPERSAMPLE, 1},
                  {TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4},
                  {TIFFTAG_PHOTOMETRIC, blackIsZero ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_MINISWHITE}});
    for (int y = 0; y < bits.height(); ++y)
        TIFFWriteScanline(t, bits.scanLine(y), uint32_t(y));
    TIFFClose(t);
}

// Output of tiffinfo on a disk file.
inline QString tiffinfo(const QString &path)
{
    QProcess p;
    p.start(QStringLiteral("tiffinfo"), {path});
    p.waitForFinished(30000);
    return QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError());
}

}
