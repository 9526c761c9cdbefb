/*
 * Checks how an annotation document burns into scanned pages, turns by quarter turns, measures and
 * paints text, and maps numbered properties onto item fields. The helpers build a seeded noisy
 * page in any format, collect the pixels two pages differ at, find the box of dark ink, and burn a
 * document onto a white grey page. Most tests compare burned pages pixel by pixel, so burning an
 * empty document serves as the untouched reference. FixedMetrics is installed through
 * QelTextMetrics::setInstance and has to be reset with nullptr afterwards, or later measuring
 * would keep using it.
 */
#include "annottest.h"

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QPainter>

#include <random>

namespace {

// The fixed seed makes every call give the same page, and because of the noise any covered pixel
// that gets a new value shows up in changed(); for Format_Mono, ThresholdDither turns each pixel
// black or white on its own instead of spreading error to its neighbours.
QImage noisyPage(QImage::Format format, QSize size)
{
    QImage img(size, QImage::Format_RGB32);
    std::mt19937 rng(7);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            img.setPixel(x, y, qRgb(int(rng() % 256), int(rng() % 256), int(rng() % 256)));
    if (format == QImage::Format_Mono)
        return img.convertToFormat(format, Qt::ThresholdDither);
    return img.convertToFormat(format);
}

// Pixels (as RGB) at which two pages differ.
QRegion changed(const QImage &a, const QImage &b)
{
    // Each differing pixel is added as a one-pixel rect, and pixel() yields RGB even for indexed
    // pages, so a page whose table entries were reordered still compares by what it shows; b must
    // be at least as large as a.
    QRegion r;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                r += QRect(x, y, 1, 1);
    return r;
}

// Bounding box of dark pixels.
QRect ink(const QImage &img)
{
    // Returns an empty QRect when no pixel's grey falls below 128; uniting with the first unit
    // rect starts the box there.
    QRect r;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qGray(img.pixel(x, y)) < 128)
                r |= QRect(x, y, 1, 1);
    return r;
}

// A white grey page of the given size with the document burned into it.
QImage burnedOnWhite(const QelAnnotDocument &doc, QSize size)
{
    // Grey 255 is white in Format_Grayscale8, so anything darker was drawn by the burn.
    QImage page(size, QImage::Format_Grayscale8);
    page.fill(255);
    doc.burnInto(page);
    return page;
}

// Fixed measures: every letter 10 pixels wide, lines 20 high, at 96 dpi.
struct FixedMetrics : QelTextMetrics {
    // Widths and heights scale by dpi/96: "abcdef" at 288 dpi is 10 * 6 * 3 = 180 pixels wide and
    // 20 * 3 = 60 high.
    QSize measureLine(const QString &line, const QelAnnotFont &, double dpi) const override
    {
        return QSize(qRound(10 * int(line.size()) * dpi / 96), qRound(20 * dpi / 96));
    }
};

} // namespace

// Burned into a page of every kind (bilevel with black as either index), a page keeps its
// format and table: redactions make exactly their pixels the darkest there is, a white
// rectangle its pixels white, the rest is untouched.
TEST(AnnotBurn, ItemsChangeExactlyTheCoveredPixelsInEveryPageKind)
{
    // The second redaction starts at edge's corner and runs 50 pixels past the 64x40 page, so only
    // edge, its 4x4 part on the page, may change; blank is painted white.
    const QRect cover(13, 7, 31, 17), edge(60, 36, 4, 4), blank(48, 2, 10, 4);
    const struct {
        const char *name;
        QImage::Format format;
        bool zeroIsWhite = false;
    } kinds[] = {{"rgb32", QImage::Format_RGB32},         {"grey", QImage::Format_Grayscale8},
                 {"rgb888", QImage::Format_RGB888},        {"bilevel", QImage::Format_Mono},
                 {"bilevel, 0 white", QImage::Format_Mono, true}, {"indexed", QImage::Format_Indexed8},
                 {"rgb16", QImage::Format_RGB16},          {"grey16", QImage::Format_Grayscale16}};
    for (const auto &k : kinds) {
        SCOPED_TRACE(k.name);
        QImage before = noisyPage(k.format, QSize(64, 40));
        // Whether index 0 is white depends on the conversion, so the pixels are inverted and the
        // table swapped to put black at the index the kind asks for while the page looks the same.
        if (k.format == QImage::Format_Mono && (qGray(before.color(0)) > 128) != k.zeroIsWhite) {
            before.invertPixels();
            before.setColorTable({before.color(1), before.color(0)});
        }
        QImage page = before;
        QelAnnotDocument doc;
        doc.add(makeRect(QelAnnotType::Redaction, cover, 0x000000));
        doc.add(makeRect(QelAnnotType::Redaction, QRect(edge.topLeft(), QSize(50, 50)), 0x000000)); // past the edge
        auto white = makeRect(QelAnnotType::Rectangle, blank, 0xFFFFFF);
        white->setLineColor(0xFFFFFF);
        doc.add(std::move(white));
        doc.burnInto(page);
        EXPECT_EQ(page.format(), k.format);
        EXPECT_EQ(page.colorTable(), before.colorTable());
        // Nothing outside the three rects may change; inside them a pixel may already have had the
        // target shade and stay the same.
        EXPECT_TRUE((changed(before, page) - QRegion(cover) - edge - blank).isEmpty());
        for (const QRect &r : {cover, edge, blank})
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x)
                    ASSERT_TRUE(r == blank ? qGray(page.pixel(x, y)) > 215 : qGray(page.pixel(x, y)) < 40)
                        << x << "," << y << " " << std::hex << page.pixel(x, y);
    }
}

TEST(AnnotBurn, TextIsDrawnAtThePageResolutionInsideItsBounds)
{
    // resize fits the box to the text at the given resolution, so both the bounds and the glyphs
    // grow with dpi, and the burn must stay inside those bounds.
    auto inkAt = [](double dpi) {
        QelAnnotDocument doc;
        doc.setPageInfo(QSize(1200, 300), dpi, dpi);
        auto t = std::make_unique<QelAnnotTextItem>();
        t->setText(QStringLiteral("HHHH"));
        t->setFont(QelAnnotFont{QStringLiteral("Courier New"), 12, true, false});
        t->moveTo(20, 20);
        t->resize(dpi, dpi);
        const QRect bounds = t->bounds();
        doc.add(std::move(t));
        const QImage page = burnedOnWhite(doc, QSize(1200, 300));
        EXPECT_TRUE((changed(burnedOnWhite(QelAnnotDocument(), page.size()), page) - QRegion(bounds)).isEmpty());
        return ink(page);
    };
    const QRect low = inkAt(100);
    const QRect high = inkAt(300);
    ASSERT_FALSE(low.isEmpty());
    // Capital H ink is about 0.6 em high: 12 pt at 300 dpi is 50 px, at 100 dpi 16.7 px.
    EXPECT_NEAR(high.height() / double(low.height()), 3.0, 0.35);
    // 300 / 100 = 3; the 0.35 margin leaves room for glyph rasterising and rounding at the smaller
    // size.
    EXPECT_NEAR(high.width() / double(low.width()), 3.0, 0.35);
}

TEST(AnnotRotate, QuarterTurnsMoveItemsWithThePixels)
{
    const QSize size(90, 60);
    for (int turns = 1; turns <= 3; ++turns) {
        SCOPED_TRACE(turns);
        QelAnnotDocument doc;
        doc.setPageInfo(size, 200, 300);
        doc.add(makeRect(QelAnnotType::Redaction, QRect(5, 7, 20, 11)));
        doc.add(makeRect(QelAnnotType::Redaction, QRect(60, 40, 30, 20)));
        auto t = std::make_unique<QelAnnotTextItem>();
        t->setBounds(QRect(1, 1, 4, 2));
        doc.add(std::move(t));

        // The expected page is the unturned document burned first and its pixels turned
        // afterwards, so rotating the items has to match turning the image exactly.
        const QImage turnedPixels = burnedOnWhite(doc, size).transformed(QTransform().rotate(90 * turns));

        doc.rotateQuarterTurns(turns, size);
        // An odd number of turns swaps the page's width and height, and with them the resolutions:
        // dpiX goes from 200 to 300.
        EXPECT_EQ(doc.pageSize(), turns == 2 ? size : size.transposed());
        EXPECT_EQ(doc.dpiX(), turns == 2 ? 200.0 : 300.0);
        // Item 2 is the text item; its orientation goes up by one per turn, 1 + 3 = 4 after three
        // turns.
        EXPECT_EQ(doc.item(2)->textOrientation(), 1 + turns);
        const QImage turned = burnedOnWhite(doc, doc.pageSize());
        ASSERT_EQ(turned.size(), turnedPixels.size());
        EXPECT_TRUE(changed(turned, turnedPixels).isEmpty());

        // Finishing the full circle has to give back the exact bounds, so rounding must not build
        // up over the turns.
        doc.rotateQuarterTurns(4 - turns, doc.pageSize()); // all the way round
        EXPECT_EQ(doc.item(0)->bounds(), QRect(5, 7, 20, 11));
        EXPECT_EQ(doc.item(2)->textOrientation(), QelAnnotOrient::Normal);
    }
}

TEST(AnnotText, ResizeMeasuresThroughTheInjectedMetricsAtPageResolution)
{
    FixedMetrics fixed;
    QelTextMetrics::setInstance(&fixed);
    QelAnnotTextItem t;
    t.setText(QStringLiteral("abc\r\nabcdef\r\n"));
    t.moveTo(7, 9);
    t.resize(192, 288); // the font follows the vertical resolution: three times 96 dpi
    // 180 is the six-letter line at 10 * 6 * 288/96, and 120 is two lines of 60; the trailing line
    // break adds no third line.
    EXPECT_EQ(t.bounds(), QRect(7, 9, 180, 120));
    t.setTextOrientation(QelAnnotOrient::Up);
    t.resize(192, 288);
    // In the Up orientation lines run vertically, so the same measure gives the width and height
    // swapped.
    EXPECT_EQ(t.bounds(), QRect(7, 9, 120, 180));
    QelTextMetrics::setInstance(nullptr);
    // Once nullptr is passed the built-in metrics are back, and they do not return the fixed
    // 30x20.
    EXPECT_NE(QelTextMetrics::instance().measureLine(QStringLiteral("abc"), QelAnnotFont()),
              QSize(30, 20));
}

TEST(AnnotText, BuiltInMetricsUseTheStandInFaces)
{
    const QelTextMetrics &m = QelTextMetrics::instance();
    const QelAnnotFont courier{QStringLiteral("Courier New"), 14, true, false};
    const QelAnnotFont arial{QStringLiteral("Arial"), 14, false, false};
    // The requested families have to resolve to the Liberation families through font substitution,
    // so those fonts must be installed for the width checks below to hold.
    EXPECT_EQ(QFontInfo(courier.toQFont(20)).family(), QStringLiteral("Liberation Mono"));
    EXPECT_EQ(QFontInfo(arial.toQFont(20)).family(), QStringLiteral("Liberation Sans"));
    EXPECT_EQ(QFontInfo(QelAnnotFont{QStringLiteral("Times New Roman")}.toQFont(20)).family(),
              QStringLiteral("Liberation Serif"));

    // Fixed pitch: any ten letters are as wide as ten W; 14 pt at 96 dpi is 18.7 px high.
    const QSize w10 = m.measureLine(QString(10, QLatin1Char('W')), courier);
    EXPECT_EQ(m.measureLine(QStringLiteral("iiiiiiiiii"), courier).width(), w10.width());
    // 14 pt at 96 dpi is 14 * 96 / 72 = 18.67 px; a monospace advance of about 0.6 em makes ten
    // letters about 112 px wide, give or take 10.
    EXPECT_NEAR(w10.width(), 10 * 0.6 * 18.67, 10);
    EXPECT_GE(w10.height(), 18);
    EXPECT_LE(w10.height(), 24);
    EXPECT_LT(m.measureLine(QStringLiteral("iiiiiiiiii"), arial).width(),
              m.measureLine(QString(10, QLatin1Char('W')), arial).width());
    EXPECT_EQ(m.measureBlock(QString(), courier), QSize(0, 0));
    // Two lines measure two line heights whatever their widths, and an empty string measures zero.
    EXPECT_EQ(m.measureBlock(QStringLiteral("WW\r\nWWWW"), courier).height(), 2 * w10.height());
}

TEST(AnnotPaint, ItemsAndSelectionAreDrawnThroughTheViewTransform)
{
    QelAnnotDocument doc;
    // At scale 0.5 the item covers view pixels 20 to 40 across and 20 to 30 down, so (25,25) is
    // inside while (45,25) and (25,35) lie just outside it.
    doc.add(makeRect(QelAnnotType::Redaction, QRect(40, 40, 40, 20), 0x0000FF)); // red
    QImage view(100, 100, QImage::Format_RGB32);
    const auto paint = [&] {
        view.fill(Qt::white);
        QPainter p(&view);
        doc.paint(p, QTransform::fromScale(0.5, 0.5));
    };
    paint();
    EXPECT_EQ(view.pixel(25, 25), qRgb(255, 0, 0));
    EXPECT_EQ(view.pixel(45, 25), qRgb(255, 255, 255));
    EXPECT_EQ(view.pixel(25, 35), qRgb(255, 255, 255));

    doc.item(0)->setSelected(true);
    paint();
    // Selection draws handles that reach outside the item's scaled corner at (20,20).
    EXPECT_NE(view.pixel(19, 19), qRgb(255, 255, 255)); // a handle at the top-left corner
}

TEST(AnnotText, ResizedTextIsNotCutOffInAnyOrientation)
{
    // Bounds grown away from where the text starts leave every glyph where it was, so the same
    // pixels mean the fitted bounds cut nothing off.
    const QMargins growth[] = {{0, 0, 60, 60}, {60, 0, 0, 60}, {60, 60, 0, 0}, {0, 60, 60, 0}};
    for (int orientation = 1; orientation <= 4; ++orientation) {
        SCOPED_TRACE(orientation);
        auto burn = [&](QMargins grow) {
            QelAnnotDocument doc;
            doc.setPageInfo(QSize(600, 600), 200, 200);
            auto t = std::make_unique<QelAnnotTextItem>();
            // A full row of wide M, digits and punctuation, and ascenders, descenders and a bar
            // put ink right up to every side, so cutting any side would show.
            t->setText(QStringLiteral("MMMMMMMMMMMMMMMMMMMM\r\nBk 12 Pg102A #45\r\nWgjy|gjpq"));
            t->setFont(QelAnnotFont{QStringLiteral("Courier New"), 10, true, false});
            t->setTextOrientation(orientation);
            t->moveTo(150, 150);
            t->resize(200, 200);
            t->setBounds(t->bounds().marginsAdded(grow));
            doc.add(std::move(t));
            return burnedOnWhite(doc, QSize(600, 600));
        };
        const QImage fitted = burn(QMargins());
        EXPECT_FALSE(ink(fitted).isEmpty());
        // Growing the bounds away from where the text starts leaves its glyphs where they were, so
        // identical pages mean the fitted bounds clipped nothing.
        EXPECT_TRUE(changed(fitted, burn(growth[orientation - 1])).isEmpty());
    }
}

TEST(AnnotItem, NumberedPropertiesMapToTheFields)
{
    QelAnnotDocument doc;
    doc.add(makeRect(QelAnnotType::Rectangle, QRect(0, 0, 1, 1)));
    QelAnnotItem *it = doc.item(0);
    const struct {
        int id;
        QVariant value;
    } writes[] = {{QelAnnotProp::FillColor, 0xFFFFFF}, {QelAnnotProp::LineColor, 0xFFFFFF},
                  {QelAnnotProp::Width, 775}, {QelAnnotProp::Height, 65},
                  {QelAnnotProp::Top, 5}, {QelAnnotProp::Left, -100},
                  {QelAnnotProp::Text, QStringLiteral("abc")}};
    for (const auto &w : writes)
        EXPECT_TRUE(it->setValue(w.id, w.value)) << w.id;
    // Left may be negative, so the bounds can start off the page.
    EXPECT_EQ(it->bounds(), QRect(-100, 5, 775, 65));
    EXPECT_EQ(it->fillColor(), 0xFFFFFFu);
    EXPECT_EQ(it->lineColor(), 0xFFFFFFu);
    for (const auto &w : writes)
        EXPECT_EQ(it->value(w.id).toLongLong(), w.value.toLongLong()) << w.id;
    EXPECT_EQ(it->value(QelAnnotProp::Text).toString(), QStringLiteral("abc"));
    EXPECT_EQ(it->value(QelAnnotProp::Type).toInt(), QelAnnotType::Rectangle);

    // errorOf returns the error number the call raised: a string for Top gives 13, writing Type or
    // reading an unknown id gives 438, and a negative width gives 31004.
    EXPECT_EQ(errorOf([&] { it->setValue(QelAnnotProp::Top, QStringLiteral("x")); }), 13);
    EXPECT_EQ(errorOf([&] { it->setValue(QelAnnotProp::Type, 2); }), 438);
    EXPECT_EQ(errorOf([&] { it->value(999); }), 438);
    EXPECT_EQ(errorOf([&] { it->setValue(QelAnnotProp::Width, -1); }), 31004);

    ScriptedSecurity sec;
    sec.itemProp = false;
    doc.setSecurity(&sec);
    // With the security hook refusing item properties, setValue returns false and the item keeps
    // its old top of 5.
    EXPECT_FALSE(it->setValue(QelAnnotProp::Top, 6));
    EXPECT_EQ(it->bounds().top(), 5);
}
