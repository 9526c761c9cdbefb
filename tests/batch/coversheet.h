#pragma once
// Generated cover sheets: real Code 128 symbols for the barcode reader.
#include <QImage>
#include <QList>
#include <QPainter>
#include <QPair>
#include <QPoint>

#include <string>

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

// A bilevel letter page at 200 dpi with Code 128 symbols drawn at the given top-left corners and,
// with mark, a block 10 * mark pixels wide at (100, 100) that tells the pages apart.
inline QImage coverSheet(const QList<QPair<std::string, QPoint>> &codes, int mark = 0)
{
    QImage page(1700, 2200, QImage::Format_Grayscale8);
    page.fill(255);
    for (const auto &code : codes) {
        ZXing::MultiFormatWriter writer(ZXing::BarcodeFormat::Code128);
        writer.setMargin(0);
        const ZXing::BitMatrix m = writer.encode(code.first, 0, 0);
        const int scale = 3;
        for (int r = 0; r < 120; ++r)
            for (int c = 0; c < m.width() * scale; ++c)
                if (m.get(c / scale, 0))
                    page.setPixel(code.second.x() + c, code.second.y() + r, 0);
    }
    if (mark > 0) {
        QPainter p(&page);
        p.fillRect(QRect(100, 100, 10 * mark, 10), Qt::black);
    }
    QImage mono = page.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
    mono.setDotsPerMeterX(7874);
    mono.setDotsPerMeterY(7874);
    return mono;
}
