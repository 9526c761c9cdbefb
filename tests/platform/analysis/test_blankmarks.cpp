// Blank verdicts on pages drawn here in absolute grey levels: faded copies, carbons, pencil, an
// empty form, text beside punched holes, and blank sheets with folds and creases, scanner
// streaks, copier borders, JPEG artefacts and faint show-through (figures, stamps, signatures,
// holes and staples the generated pages walk). Each page states its verdict; every
// page is right at the default sensitivity (a content page up to the sensitivity it names) and its verdict never goes from blank to content as
// the sensitivity rises.
#include "support/analysischains.h"
#include "support/scanpages.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainterPath>
#include <QRadialGradient>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

namespace {

using namespace scanpages;

enum class Scan { Grey, Bilevel, Colour, JpegBilevel };

// Draws on a sheet in inches, in the levels the scan shows on paper of level `paper`; through the
// sheet's painter, or a blurred layer's.
struct Pen {
    Sheet &sheet;
    int paper;
    QPainter *q = &sheet.painter();
    double px(double inches) const { return inches * sheet.dpi(); }
    QColor level(int v) const { return QColor::fromRgb(qRgb(v * 255 / paper, v * 255 / paper, v * 255 / paper)); }
    void set(QColor c, double mm) { q->setPen(QPen(c, mm * sheet.dpi() / 25.4, Qt::SolidLine, Qt::RoundCap)); }
    void text(const QString &t, double x, double y, double points, QColor c, const char *family, bool bold = false)
    {
        QFont f(QString::fromLatin1(family));
        f.setPixelSize(int(std::lround(points * sheet.dpi() / 72)));
        f.setBold(bold);
        q->setFont(f);
        q->setPen(c);
        q->drawText(QPointF(px(x), px(y)), t);
    }
    void line(QPointF a, QPointF b) { q->drawLine(a * sheet.dpi(), b * sheet.dpi()); }
    // A hole's shadow 6 mm across centred at (x, y): a dark disc, or a ring when the backing
    // shows white through it.
    void hole(double x, double y, bool ring)
    {
        const double r = 3.0 / 25.4;
        q->setBrush(ring ? QBrush() : QBrush(level(45)));
        if (ring)
            set(level(70), 0.6);
        else
            q->setPen(Qt::NoPen);
        q->drawEllipse(QPointF(px(x), px(y)), px(r), px(r));
        q->setBrush(Qt::NoBrush);
    }
};

void fadedText(Pen &p, int level)
{
    for (int line = 0; line < 40; ++line)
        p.text(QStringLiteral("Copy of deed recorded in liber %1 page %2, parcel %3 and easement").arg(400 + line).arg(17 * line).arg(line % 9),
               1.0, 1.2 + line * 0.22, 10, p.level(level), "Liberation Mono");
}

// A pencil stroke whose pressure, and so its grey, wanders between `dark` and `light`.
void pencil(Pen &p, const std::vector<QPointF> &points, int dark, int light)
{
    for (size_t i = 1; i < points.size(); ++i) {
        p.set(p.level(dark + int((light - dark) * (0.5 + 0.5 * std::sin(i * 0.9)))), 0.45);
        p.line(points[i - 1], points[i]);
    }
}

std::vector<QPointF> initials(double x, double y)
{
    std::vector<QPointF> p;
    for (int i = 0; i <= 40; ++i) {
        const double t = i / 40.0;
        p.emplace_back(x + t * 0.7, y - 0.12 * std::sin(t * 19) - 0.08 * std::cos(t * 7));
    }
    return p;
}

// Holes at the punch positions along the left edge (or the top), half an inch in.
void punched(Pen &p, int holes, bool ring, bool top = false)
{
    const std::vector<double> along = holes == 2 ? std::vector<double>{-1.575, 1.575}
                                    : holes == 3 ? std::vector<double>{-4.25, 0, 4.25}
                                                 : std::vector<double>{-4.724, -1.575, 1.575, 4.724};
    for (double a : along)
        top ? p.hole(4.25 + a, 0.5, ring) : p.hole(0.5, 5.5 + a, ring);
}


struct Page {
    QString name;
    bool blank;
    QImage scan;
    int keptThrough; // a content page: the highest sensitivity that must keep it
};

std::vector<Page> corpus()
{
    std::vector<Page> pages;
    unsigned seed = 0;
    // Skews 0 to 3 degrees, varied by page; the scanner's noise and the pixel kind asked for.
    const auto add = [&](const char *name, bool blank, int dpi, Scan kind, QRgb paper,
                         const std::function<void(Pen &)> &draw, ScanOptions o = {}, int keptThrough = 3, bool square = false) {
        ++seed;
        Sheet s(dpi, square ? 0 : (seed * 37 % 31) / 10.0 * (seed % 2 ? 1 : -1), QSizeF(8.5, 11), kind == Scan::Colour);
        Pen pen{s, qGray(paper)};
        draw(pen);
        static const Depth depths[] = {Depth::Grey, Depth::Bilevel, Depth::Colour, Depth::Bilevel};
        static const char *const kinds[] = {"grey", "bilevel", "colour", "jpeg bilevel"};
        o.depth = depths[int(kind)];
        o.seed = seed;
        o.paper = paper;
        o.jpegQuality = kind == Scan::JpegBilevel ? 15 : 0;
        pages.push_back({QStringLiteral("%1 %2 dpi %3").arg(QLatin1String(name)).arg(dpi).arg(QLatin1String(kinds[int(kind)])),
                         blank, s.scan(o), keptThrough});
    };
    const QRgb white = qRgb(238, 238, 238), grey229 = qRgb(229, 229, 229), cream = qRgb(242, 236, 218);
    const QRgb paper236 = qRgb(236, 236, 236), paper244 = qRgb(244, 244, 244);

    add("faded copy, text at 135", false, 300, Scan::Grey, white, [](Pen &p) { fadedText(p, 135); });
    add("faded copy, text at 120", false, 200, Scan::Grey, white, [](Pen &p) { fadedText(p, 120); });
    add("faded copy, text at 128", false, 300, Scan::Bilevel, white, [](Pen &p) { fadedText(p, 128); });
    add("pencil initials 110-150", false, 300, Scan::Grey, grey229, [](Pen &p) { pencil(p, initials(6.8, 10.2), 110, 150); });
    add("pencil line 130-160", false, 200, Scan::Grey, grey229, [](Pen &p) {
        pencil(p, {{4.0, 8.8}, {5.0, 8.8}, {6.0, 8.8}, {7.0, 8.8}}, 130, 160);
    });
    add("pencil initials 100-120", false, 200, Scan::Bilevel, grey229, [](Pen &p) { pencil(p, initials(1.2, 1.5), 100, 120); });
    add("text beside punched holes", false, 300, Scan::Bilevel, white, [](Pen &p) {
        punched(p, 3, false);
        p.text(QStringLiteral("Exhibit B"), 3.5, 2.0, 12, Qt::black, "Liberation Sans");
    });
    add("page number, jpeg", false, 300, Scan::JpegBilevel, white, [](Pen &p) {
        p.text(QStringLiteral("Page 7 of 9"), 3.8, 10.5, 9, Qt::black, "Liberation Sans");
    });
    add("carbon copy, typed at 160", false, 200, Scan::Grey, paper236, [](Pen &p) {
        p.sheet.blurred(QRectF(0, 0, p.px(8.5), p.px(11)), 3, [&](QPainter &q) {
            Pen layer{p.sheet, p.paper, &q};
            fadedText(layer, 160);
        });
    });
    add("one faint line at 160", false, 300, Scan::Grey, paper236, [](Pen &p) {
        p.text(QStringLiteral("COPY - NOT AN OFFICIAL RECORD"), 2.2, 5.5, 12, p.level(160), "Liberation Sans");
    });
    add("empty form, rules at 185, labels at 170", false, 200, Scan::Grey, paper244, [](Pen &p) {
        for (int i = 0; i < 6; ++i) {
            p.set(p.level(185), 0.2);
            p.line({2.0, 2.0 + i * 0.4}, {7.0, 2.0 + i * 0.4});
            p.text(QStringLiteral("Grantor:"), 1.0, 1.97 + i * 0.4, 8, p.level(170), "Liberation Sans");
        }
    });
    add("fold", true, 200, Scan::Grey, white, [](Pen &p) { // some 8 % darker than the paper
        p.set(p.level(220), 0.8);
        p.line({-0.5, 5.5}, {9.0, 5.5});
    });
    add("fold", true, 300, Scan::Bilevel, grey229, [](Pen &p) {
        p.set(p.level(212), 1.0);
        p.line({4.25, -0.5}, {4.25, 11.5});
    });
    add("dark crease", true, 200, Scan::Grey, white, [](Pen &p) {
        p.sheet.blurred(QRectF(-p.px(0.5), p.px(3.6), p.px(9.5), p.px(0.2)), 3, [&](QPainter &q) {
            Pen layer{p.sheet, p.paper, &q};
            layer.set(p.level(170), 1.2);
            layer.line({-0.5, 3.7}, {9.0, 3.7});
        });
    });
    add("show-through at 8 %", true, 300, Scan::Grey, white, [](Pen &p) {
        p.q->scale(-1, 1);
        p.q->translate(-p.px(8.5), 0);
        fadedText(p, 219);
    });
    add("cream paper", true, 200, Scan::Colour, cream, [](Pen &) {});
    add("dusty, jpeg", true, 200, Scan::JpegBilevel, white, [](Pen &) {}, {.dust = Dust::Heavy});
    add("clean, jpeg", true, 300, Scan::JpegBilevel, white, [](Pen &) {});
    add("copier border at 140", true, 300, Scan::Grey, white, [](Pen &) {}, {.border = {{0.3, 0.25, 0.2, 0.2}, 140}});
    // Scanner and toner streaks run straight down the scan whatever the skew, whole or in dashes.
    add("streak 2 px at 150", true, 300, Scan::Grey, white, [](Pen &) {}, {.streak = {911, 2, 150}});
    add("streak 2 px", true, 200, Scan::Bilevel, white, [](Pen &) {}, {.streak = {911, 2, 40}});
    add("streak 18 px at 120", true, 300, Scan::Grey, white, [](Pen &) {}, {.streak = {911, 18, 120}});
    add("dashed streak 6 px", true, 200, Scan::Bilevel, white, [](Pen &) {}, {.streak = {911, 6, 40, true}});
    // A scanner that clips its paper to pure white, its marks read against that white; and light
    // marks dithered on white paper, broken into dots a few pixels apart.
    const QRgb pure = qRgb(255, 255, 255);
    ScanOptions clipped, ordered, diffused;
    clipped.clipsPaper = true;
    ordered.halftone = Halftone::Ordered;
    diffused.halftone = Halftone::Diffusion;
    add("lone figure at 190, paper clipped to white", false, 200, Scan::Grey, white,
        [](Pen &p) { p.text(QStringLiteral("3"), 0.4, 10.6, 12, p.level(190), "Liberation Serif"); }, clipped);
    add("empty table at 200, paper clipped to white", false, 200, Scan::Grey, white, [](Pen &p) {
        p.set(p.level(200), 0.25);
        for (int i = 0; i <= 8; ++i)
            p.line({1.5, 2.0 + i * 0.35}, {6.5, 2.0 + i * 0.35});
        for (int i = 0; i <= 4; ++i)
            p.line({1.5 + i * 1.25, 2.0}, {1.5 + i * 1.25, 4.8});
    }, clipped);
    add("light rules at 210, ordered dither", false, 200, Scan::Bilevel, pure, [](Pen &p) {
        p.set(p.level(210), 0.13);
        for (int i = 0; i < 10; ++i)
            p.line({0.8, 1.5 + i * 0.4}, {7.7, 1.5 + i * 0.4});
    }, ordered);
    add("pencil note at 200, error diffusion", false, 200, Scan::Bilevel, pure, [](Pen &p) {
        p.text(QStringLiteral("Pd. in full 4/2"), 2.0, 5.0, 14, p.level(200), "Liberation Serif");
    }, diffused);
    // A crease running slantwise from edge to edge, light, as the scan shows it; writing on it
    // stays writing.
    const auto slantingCrease = [](Pen &p) {
        p.set(p.level(205), 0.25);
        p.line({-0.2, 4.0}, {8.7, 5.6});
    };
    add("crease slanting 1.6 in", true, 200, Scan::Grey, white, slantingCrease);
    add("crease slanting 1.6 in", true, 300, Scan::Colour, white, slantingCrease);
    add("initials on a slanting crease, error diffusion", false, 300, Scan::Bilevel, pure, [&](Pen &p) {
        slantingCrease(p);
        p.text(QStringLiteral("JK"), 4.1, 4.85, 14, p.level(200), "Liberation Serif");
    }, diffused);
    // A line ruled slantwise across an unused page is a mark someone made, not a crease.
    const auto struckThrough = [](Pen &p) {
        p.set(p.level(40), 0.4);
        p.line({-0.2, 10.4}, {8.7, 0.8});
    };
    add("page struck through", false, 300, Scan::Bilevel, pure, struckThrough);
    add("page struck through, error diffusion", false, 200, Scan::Bilevel, pure, struckThrough, diffused);
    // Light forms and pencil that a higher sensitivity must still keep: an empty form is a record
    // at every sensitivity; a legible line of pencil through 5.
    const auto framedForm = [](Pen &p) {
        p.set(p.level(210), 0.3);
        p.q->drawRect(QRectF(p.px(0.8), p.px(0.6), p.px(6.9), p.px(9.8)));
        for (int i = 1; i < 30; ++i)
            p.line({0.8, 0.6 + i * 0.33}, {7.7, 0.6 + i * 0.33});
    };
    add("framed ruled form at 210", false, 200, Scan::Grey, pure, framedForm, {}, 9);
    add("framed ruled form at 210", false, 150, Scan::Colour, pure, framedForm, {}, 9);
    add("pencil note at 215", false, 200, Scan::Grey, pure, [](Pen &p) {
        p.text(QStringLiteral("call Mr Hale re lot 7"), 2.5, 4.5, 16, p.level(215), "Liberation Sans");
    }, {}, 5);
    clipped.dust = Dust::Typical;
    add("clean, paper clipped to white", true, 200, Scan::Grey, white, [](Pen &) {}, clipped);
    // Shadows along three edges leave the page's share of ink high; the dots of its light rules
    // are still joined.
    ScanOptions shadowed = diffused;
    shadowed.shadow = {{0.2, 0.15, 0, 0.2}, 40};
    add("light rules at 210, error diffusion, shadows on three edges", false, 200, Scan::Bilevel, pure, [](Pen &p) {
        p.set(p.level(210), 0.13);
        for (int i = 0; i < 10; ++i)
            p.line({0.8, 1.5 + i * 0.4}, {7.7, 1.5 + i * 0.4});
    }, shadowed);
    // Blanks on a dithering scanner that reads its paper a shade below white, dusty, with shadows
    // along two and four edges: the paper's dots lie a few pixels apart all over the page.
    const QRgb nearWhite = qRgb(250, 250, 250);
    for (const Halftone halftone : {Halftone::Ordered, Halftone::Diffusion})
        for (const int edges : {2, 4}) {
            ScanOptions o;
            o.halftone = halftone;
            o.dust = Dust::Typical;
            o.shadow = {{0.15, edges == 4 ? 0.1 : 0, edges == 4 ? 0.12 : 0, 0.1}, 40};
            add(halftone == Halftone::Ordered ? "blank, ordered dither" : "blank, error diffusion", true, 300, Scan::Bilevel, nearWhite,
                [](Pen &) {}, o);
        }
    // Small figures in faint ink (0.18) in a thin hand, on 150 dpi scans: strokes a pixel wide.
    const QRgb paper234 = qRgb(234, 234, 234);
    for (const Scan kind : {Scan::Grey, Scan::Colour})
        for (const char *const figure : {"2/9", "3", "L.P."})
            add("faint small figure", false, 150, kind, paper234, [figure](Pen &p) {
                p.text(QString::fromLatin1(figure), 3.0, 5.0, 16, p.level(192), figure[0] == '2' ? "Z003" : figure[0] == '3' ? "Kristi" : "Humor Sans");
            }, ScanOptions{.dust = Dust::Typical});
    // Small initials touching a copier's straight black border along the top: kept from just past
    // the border's edge, not a fiftieth of an inch further in.
    for (const double x : {4.2, 0.9})
        add("initials touching a straight border", false, 150, Scan::Bilevel, white, [x](Pen &p) {
            p.q->fillRect(QRectF(0, 0, p.px(8.5), p.px(0.22)), p.level(20));
            p.text(QStringLiteral("AL"), x, 0.22 + 0.065, 7, p.level(90), "Liberation Sans");
        });
    // A copier's straight border 0.12 in deep round the page, square on the scan, and a 2 mm
    // figure touching it: in the border's inner corner, where it is too narrow to stand out of the
    // side and stands out of the top or the bottom; or halfway down the left side, touching the
    // border with a stroke that runs down to it. `y`: 0 just under the top border, -1 just above
    // the bottom one, else inches down; a dark pen draws crisp (felt pen), a pale one smooth.
    const auto touching = [](Pen &p, const char *figure, const char *family, int size, int level, bool right, double y) {
        const int t = 24, w = int(p.px(8.5)), h = int(p.px(11));
        p.q->save();
        p.q->resetTransform();
        for (const QRect &r : {QRect(0, 0, w, t), QRect(0, h - t, w, t), QRect(0, 0, t, h), QRect(w - t, 0, t, h)})
            p.q->fillRect(r, p.level(35));
        QFont f(QString::fromLatin1(family));
        f.setPixelSize(size);
        const QRectF ink = QFontMetricsF(f).tightBoundingRect(QString::fromLatin1(figure));
        p.q->setFont(f);
        p.q->setPen(p.level(level));
        p.q->setRenderHint(QPainter::TextAntialiasing, level > 100);
        const double top = y < 0 ? h - t - 1 - ink.bottom() : y == 0 ? t + 1 - ink.top() : p.px(y);
        p.q->drawText(QPointF(right ? w - t - ink.right() + 1 : t - ink.left() - 1, top), QString::fromLatin1(figure));
        p.q->restore();
    };
    for (const char *const figure : {"1", "4"})
        for (const bool top : {true, false})
            add("figure in a border's inner corner", false, 200, Scan::Grey, white,
                [&touching, top, figure](Pen &p) { touching(p, figure, "Liberation Sans", 22, 110, top, top ? 0 : -1); });
    for (const int size : {16, 18})
        for (const Scan kind : {Scan::Grey, Scan::Colour})
            add("figure whose stroke runs down to a border", false, 200, kind, white,
                [&touching, size](Pen &p) { touching(p, "J", "DkgHandwriting", size, 35, false, 5.5); });
    // A page number in faint ink (0.17) in a thin hand, on a 150 dpi grey scan of white paper.
    add("faint page number", false, 150, Scan::Grey, white, [](Pen &p) { p.text(QStringLiteral("- 3 -"), 4.0, 10.4, 13, p.level(212), "Z003"); },
        ScanOptions{.dust = Dust::Typical});
    // A fold pressed hard, some 0.3 to 0.4 darker than the paper down the middle, from edge to
    // edge; a figure written on it stays writing.
    const auto hardFold = [](Pen &p, int level) {
        p.sheet.blurred(QRectF(p.px(3.9), -p.px(0.5), p.px(0.2), p.px(12)), 2, [&](QPainter &q) {
            Pen layer{p.sheet, p.paper, &q};
            layer.set(p.level(level), 0.6);
            layer.line({4.0, -0.5}, {4.0, 11.5});
        });
    };
    for (const int level : {165, 145})
        add("hard-pressed fold", true, 200, Scan::Grey, white, [&hardFold, level](Pen &p) { hardFold(p, level); }, ScanOptions{.dust = Dust::Typical});
    for (const Scan kind : {Scan::Grey, Scan::Colour})
        for (const char *const figure : {"J", "7"})
            add("figure on a hard-pressed fold", false, 200, kind, white, [&hardFold, figure](Pen &p) {
                hardFold(p, 150);
                p.text(QString::fromLatin1(figure), 3.97, 5.0, 10, p.level(95), "Comic Neue");
            }, ScanOptions{.dust = Dust::Typical});
    // A soft fold across the page, a quarter of an inch wide; a figure written on it.
    const auto wideFold = [](Pen &p) {
        p.sheet.blurred(QRectF(-p.px(0.5), p.px(5.5), p.px(9.5), p.px(0.7)), 9, [&](QPainter &q) {
            Pen layer{p.sheet, p.paper, &q};
            layer.set(p.level(135), 2.6);
            layer.line({-0.5, 5.85}, {9.0, 5.85});
        });
    };
    for (const char *const figure : {"1", "7", "17"})
        add("figure on a wide fold", false, 200, Scan::Grey, white, [&wideFold, figure](Pen &p) {
            wideFold(p);
            p.text(QString::fromLatin1(figure), 3.0, 5.9, 9, p.level(50), "DejaVu Sans");
        }, ScanOptions{.dust = Dust::Typical});
    // A hard-pressed fold on an Atkinson-dithered scan, its dots (clumped, few of them lone) the
    // page's only tone; figures on it.
    ScanOptions atkinson{.dust = Dust::Typical};
    atkinson.halftone = Halftone::Atkinson;
    for (const int level : {150, 130})
        for (const char *const figure : {"11", "7"})
            add("figure on a hard-pressed fold, Atkinson dither", false, 200, Scan::Bilevel, white, [&hardFold, figure, level](Pen &p) {
                hardFold(p, level);
                p.text(QString::fromLatin1(figure), 3.96, 5.0, 10, p.level(40), "Liberation Serif");
            }, atkinson);
    add("hard-pressed fold, Atkinson dither", true, 200, Scan::Bilevel, white, [&hardFold](Pen &p) { hardFold(p, 140); }, atkinson);
    // A staple's shadow in a corner, its soft sides as wide as its dark middle. A figure written on
    // a smudge, a stamp's light outline or a circle drawn alone on the page, a soft pencil stroke in
    // a corner are writing, however gradual their edges.
    for (const Scan kind : {Scan::Grey, Scan::Colour})
        add("staple with a soft shadow", true, 200, kind, white, [](Pen &p) {
            p.sheet.blurred(QRectF(0, 0, p.px(1), p.px(1)), 2, [&](QPainter &q) {
                Pen layer{p.sheet, p.paper, &q};
                layer.set(p.level(70), 0.6);
                layer.line({0.25, 0.6}, {0.5, 0.25});
            });
        });
    // A staple's crown slanting in a corner, and beside it, a millimetre or two off, the thin
    // lighter line of the shadow it casts.
    for (const Scan kind : {Scan::Grey, Scan::Colour})
        add("staple with its cast shadow", true, 200, kind, white, [](Pen &p) {
            p.set(p.level(60), 0.5);
            p.line({0.4, 0.3}, {0.84, 0.47});
            p.set(p.level(150), 0.2);
            p.line({0.46, 0.4}, {0.78, 0.52});
        });
    const auto smudge = [](Pen &p) {
        QRadialGradient shade(QPointF(p.px(4.0), p.px(5.0)), p.px(0.5));
        shade.setColorAt(0, p.level(p.paper * 7 / 10));
        shade.setColorAt(1, p.level(p.paper));
        p.q->setPen(Qt::NoPen);
        p.q->setBrush(shade);
        p.q->drawEllipse(QPointF(p.px(4.0), p.px(5.0)), p.px(0.5), p.px(0.4));
        p.q->setBrush(Qt::NoBrush);
    };
    for (const int dpi : {150, 200}) {
        add("figure on a smudge", false, dpi, Scan::Colour, cream, [&smudge](Pen &p) {
            smudge(p);
            p.text(QStringLiteral("7"), 3.95, 5.1, 10, p.level(120), "Comic Neue");
        });
        add("light circle alone", false, dpi, Scan::Grey, white, [](Pen &p) {
            p.sheet.blurred(QRectF(p.px(2.8), p.px(4.0), p.px(2.9), p.px(2.9)), 2, [&](QPainter &q) {
                Pen layer{p.sheet, p.paper, &q};
                layer.set(p.level(p.paper * 82 / 100), 0.3);
                q.drawEllipse(QPointF(p.px(4.25), p.px(5.45)), p.px(1.25), p.px(1.25));
            });
        }, ScanOptions{.dust = Dust::Typical});
        // A stamp's double outline, an inch across, in light violet on a JPEG scan; a faint
        // straight stroke (an "l", a "1") in a corner, as straight as a fibre.
        add("light stamp outline alone", false, dpi, Scan::Grey, white, [](Pen &p) {
            p.sheet.blurred(QRectF(p.px(5.8), p.px(1.8), p.px(1.6), p.px(1.6)), 1, [&](QPainter &q) {
                Pen layer{p.sheet, p.paper, &q};
                layer.set(p.level(p.paper * 90 / 100), 0.8);
                q.drawEllipse(QPointF(p.px(6.6), p.px(2.6)), p.px(0.55), p.px(0.55));
                q.drawEllipse(QPointF(p.px(6.6), p.px(2.6)), p.px(0.47), p.px(0.47));
            });
        }, ScanOptions{.dust = Dust::Typical, .jpegQuality = 65});
        for (const double x : {0.45, 8.0})
            add("faint straight stroke in a corner", false, dpi * 3 / 2, Scan::Grey, white, [x](Pen &p) {
                p.sheet.blurred(QRectF(p.px(x - 0.2), 0, p.px(0.4), p.px(0.6)), 1, [&](QPainter &q) {
                    Pen layer{p.sheet, p.paper, &q};
                    layer.set(p.level(p.paper * 88 / 100), 0.3);
                    layer.line({x, 0.3}, {x + 0.005, 0.42});
                });
            }, ScanOptions{.dust = Dust::Typical});
        // A soft underline alone, as soft as a crease but no crease across the sheet, and a light
        // looped signature: long faint strokes.
        add("soft underline alone", false, dpi, Scan::Grey, white, [](Pen &p) {
            p.sheet.blurred(QRectF(p.px(2.0), p.px(5.0), p.px(2.4), p.px(0.6)), 3, [&](QPainter &q) {
                Pen layer{p.sheet, p.paper, &q};
                layer.set(p.level(p.paper * 88 / 100), 1.6);
                layer.line({2.2, 5.3}, {4.0, 5.31});
            });
        }, ScanOptions{.dust = Dust::Typical});
        // A soft line drawn down the sheet along its edge, longer than four inches: no crease,
        // which would run off the sheet.
        add("soft line along an edge", false, dpi * 3 / 2, Scan::Grey, white, [](Pen &p) {
            p.sheet.blurred(QRectF(0, p.px(3.0), p.px(0.8), p.px(5.0)), 3, [&](QPainter &q) {
                Pen layer{p.sheet, p.paper, &q};
                layer.set(p.level(p.paper * 88 / 100), 1.2);
                layer.line({0.3, 3.3}, {0.31, 7.6});
            });
        }, ScanOptions{.dust = Dust::Typical});
        // A light line that the scan breaks into pieces, long and short.
        add("light line in pieces", false, dpi, Scan::Grey, white, [](Pen &p) {
            p.sheet.blurred(QRectF(p.px(2.8), p.px(0.8), p.px(3.2), p.px(0.6)), 1, [&](QPainter &q) {
                Pen layer{p.sheet, p.paper, &q};
                layer.set(p.level(p.paper * 92 / 100), 1.0);
                for (const auto &[from, to] : {std::pair{3.0, 3.8}, {3.9, 4.2}, {4.3, 5.1}, {5.2, 5.5}})
                    layer.line({from, 1.1}, {to, 1.1});
            });
        }, ScanOptions{.dust = Dust::Typical});
        add("light looped signature", false, dpi, Scan::Colour, white, [](Pen &p) {
            p.sheet.blurred(QRectF(p.px(3.8), p.px(6.6), p.px(2.2), p.px(0.9)), 1, [&](QPainter &q) {
                Pen layer{p.sheet, p.paper, &q};
                layer.set(p.level(p.paper * 89 / 100), 0.6);
                QPainterPath loops(QPointF(p.px(4.0), p.px(7.1)));
                for (int k = 0; k < 8; ++k) {
                    const double x = 4.0 + 0.22 * k;
                    loops.cubicTo(p.px(x + 0.25), p.px(6.7), p.px(x - 0.05), p.px(6.7), p.px(x + 0.22), p.px(7.1));
                }
                q.drawPath(loops);
            });
        });
        // A pen's line ruled almost across the sheet, stopping 0.4 in short of both sides: no
        // streak or crease, which the edge cleaner would have cut at the edges.
        add("line ruled nearly across", false, dpi, Scan::Grey, white, [](Pen &p) {
            p.sheet.blurred(QRectF(0, p.px(5.8), p.px(8.5), p.px(0.4)), 1, [&](QPainter &q) {
                Pen layer{p.sheet, p.paper, &q};
                layer.set(p.level(p.paper * 82 / 100), 0.4);
                layer.line({0.4, 6.0}, {8.1, 6.02});
            });
        }, ScanOptions{.dust = Dust::Typical});
        // A line ruled from an eighth of an inch short of one side off the other, in ink and on a
        // bilevel scan: a streak or crease the edge cleaner left would reach that side too.
        for (const Scan kind : {Scan::Grey, Scan::Bilevel})
            add("line ruled to near a side", false, dpi, kind, white, [](Pen &p) {
                p.sheet.blurred(QRectF(0, p.px(6.8), p.px(8.5), p.px(0.4)), 1, [&](QPainter &q) {
                    Pen layer{p.sheet, p.paper, &q};
                    layer.set(p.level(p.paper * 40 / 100), 0.35);
                    layer.line({-0.2, 7.0}, {8.38, 7.01});
                });
            }, ScanOptions{.dust = Dust::Typical});
        // A highlighter's stroke alone on tinted paper, a tenth darker than it in grey, long or
        // short: broader than a block of the paper's measure, and no stroke of a pen.
        for (const QRgb tint : {qRgb(250, 200, 212), qRgb(200, 218, 240)})
            add("highlighter stroke alone", false, dpi, Scan::Grey, tint, [](Pen &p) {
                p.set(p.level(p.paper * 90 / 100), 5.0);
                p.line({1.7, 4.33}, {5.1, 4.33});
                p.set(p.level(p.paper * 90 / 100), 4.0);
                p.line({6.0, 1.2}, {7.4, 1.2});
            }, ScanOptions{.dust = Dust::Typical});
        // Light pen marks a soft scan blurs to twice their width: a ticked box and a circled
        // figure beside it.
        add("blurred ticked box", false, dpi, Scan::Grey, white, [dpi](Pen &p) {
            p.sheet.blurred(QRectF(p.px(7.4), p.px(0.4), p.px(0.7), p.px(0.6)), dpi / 40.0, [&](QPainter &q) {
                Pen layer{p.sheet, p.paper, &q};
                layer.set(p.level(p.paper * 80 / 100), 0.5);
                q.drawRect(QRectF(p.px(7.6), p.px(0.6), p.px(0.236), p.px(0.236)));
                layer.line({7.64, 0.72}, {7.7, 0.8});
                layer.line({7.7, 0.8}, {7.88, 0.56});
            });
        }, ScanOptions{.dust = Dust::Typical});
        add("blurred circled figure", false, dpi, Scan::Grey, white, [dpi](Pen &p) {
            p.sheet.blurred(QRectF(p.px(7.0), p.px(5.4), p.px(0.6), p.px(0.6)), dpi / 40.0, [&](QPainter &q) {
                Pen layer{p.sheet, p.paper, &q};
                layer.set(p.level(p.paper * 76 / 100), 0.4);
                q.drawEllipse(QPointF(p.px(7.3), p.px(5.7)), p.px(0.18), p.px(0.18));
                layer.line({7.28, 5.6}, {7.31, 5.8});
                layer.line({7.24, 5.64}, {7.28, 5.6});
            });
        }, ScanOptions{.dust = Dust::Typical});
        // Along the right side of a sheet narrower than the scan (paper beyond it): a shade graded
        // across half an inch, or a copier's flat grey border 10 mm deep; alone or with a page
        // number printed in it.
        for (const bool flat : {false, true})
            for (const bool number : {false, true})
                for (const Scan kind : {Scan::Grey, Scan::Colour})
                    add(number ? "page number in a shade short of a side" : "shade short of a side", !number, dpi, kind, white, [=](Pen &p) {
                        QLinearGradient shade(p.px(7.4), 0, p.px(7.9), 0);
                        shade.setColorAt(0, p.level(flat ? 125 : p.paper));
                        shade.setColorAt(1, p.level(flat ? 125 : 110));
                        p.q->fillRect(QRectF(p.px(flat ? 7.5 : 7.4), 0, p.px(flat ? 0.4 : 0.5), p.px(11)), shade);
                        if (number)
                            p.text(flat ? QStringLiteral("17") : QStringLiteral("- 3 -"), 7.6, 8.0, 10, Qt::black, "Liberation Serif");
                    });
        add("soft pencil stroke in a corner", false, dpi, Scan::Grey, white, [](Pen &p) {
            p.sheet.blurred(QRectF(0, p.px(10.0), p.px(1.2), p.px(1.0)), 3, [&](QPainter &q) {
                Pen layer{p.sheet, p.paper, &q};
                layer.set(p.level(p.paper * 84 / 100), 0.64);
                layer.line({0.4, 10.6}, {0.7, 10.41});
            });
        }, ScanOptions{.dust = Dust::Typical});
    }
    // A staple's crown in a corner with a pen's lone stroke ("1", "/") of a staple's size a few
    // millimetres from it, across it or along it (as dark as the staple, no lighter shadow): one
    // of the two is writing; the staple alone is not.
    for (const Scan kind : {Scan::Bilevel, Scan::Grey})
        for (const int stroke : {0, 1, 2})
            add(stroke == 0 ? "corner staple" : stroke == 1 ? "stroke across a corner staple" : "stroke along a corner staple", stroke == 0, 200, kind,
                white, [stroke](Pen &p) {
                    p.set(p.level(40), 0.5);
                    p.line({0.3, 10.45}, {0.72, 10.7});
                    p.set(p.level(30), 0.4);
                    if (stroke == 1)
                        p.line({0.78, 10.28}, {0.8, 10.62});
                    if (stroke == 2)
                        p.line({0.34, 10.36}, {0.7, 10.57});
                });
    // An A4 sheet laid 1.5 degrees askew on the scan (square to it here): its edges a thin grey
    // line, two of them running slantwise into the scan's top and one side, two off the other
    // side and the bottom (which side, by the turn); alone, or with a figure written in its
    // corner.
    for (const int dpi : {150, 200})
        for (const Scan kind : {Scan::Grey, Scan::Colour})
            for (const double turn : {1.5, -1.5})
                for (const bool figure : {false, true})
                    add(figure ? "figure on a sheet askew" : "sheet askew", !figure, dpi, kind, white, [=](Pen &p) {
                        const double w = 8.27, h = 11.69, sine = std::sin(std::abs(turn) * std::numbers::pi / 180);
                        const double cosine = std::sqrt(1 - sine * sine), wide = w * cosine + h * sine;
                        const auto at = [&](double x, double y) { return QPointF(turn > 0 ? x : wide - x, y); };
                        const QPointF corners[] = {at(0, w * sine), at(w * cosine, 0), at(wide, h * cosine), at(h * sine, w * sine + h * cosine)};
                        p.set(p.level(p.paper * 78 / 100), 0.25);
                        for (int k = 0; k < 4; ++k)
                            p.line(corners[k], corners[(k + 1) % 4]);
                        if (figure)
                            p.text(QStringLiteral("17"), 7.6, 10.5, 10, Qt::black, "Liberation Serif");
                    }, ScanOptions{.dust = Dust::Light}, 3, true);
    // A line of print, black or red, in a band of shade half an inch deep along the top or the
    // bottom edge, on a dithering scanner: a row of small glyphs stands out of the band's dots.
    for (const Halftone halftone : {Halftone::Ordered, Halftone::Diffusion})
        for (const int edge : {1, 3})
            for (const QColor ink : {QColor(Qt::black), QColor(Qt::darkRed)}) {
                ScanOptions o{.dust = Dust::Light};
                o.halftone = halftone;
                o.bands[0] = {edge, 0.52, 196, false};
                const char *const names[2][2] = {{"print in an ordered dither's band along the top", "print in an ordered dither's band along the bottom"},
                                                 {"print in a diffused dither's band along the top", "print in a diffused dither's band along the bottom"}};
                add(names[halftone == Halftone::Diffusion][edge == 3], false, 240, Scan::Bilevel, nearWhite, [=](Pen &p) {
                    p.text(QStringLiteral("certain with said recorded easement"), 1.5, edge == 1 ? 0.35 : 10.7, 11, ink, "Liberation Mono");
                }, o);
            }
    // A date written across the inner side of a flat dark band 20 mm deep along the top edge (a
    // dark lid beside a narrower sheet), a third of it standing out onto the paper: what stands
    // out of the band's straight side is ink.
    for (const Scan kind : {Scan::Grey, Scan::Colour, Scan::Bilevel})
        for (const double x : {1.0, 3.0, 5.0})
            for (const double out : {0.04, 0.06})
                add("date across a dark band's side", false, 200, kind, qRgb(246, 246, 246), [=](Pen &p) {
                    const double deep = 20 / 25.4;
                    p.q->fillRect(QRectF(0, 0, p.px(8.5), p.px(deep)), p.level(80));
                    p.text(QStringLiteral("14.12.2026"), x, deep + out, 10, Qt::black, "Liberation Sans");
                }, ScanOptions{.dust = Dust::Light}, 3, true);
    // A date, a page number, initials or nothing wholly inside a flat dark band 20 or 25 mm deep
    // along the top or the right (a dark copier border), deeper than the edge cleaner reaches:
    // the writing stands out of the band's shade, the band alone is blank.
    static const char *const inside[] = {"14.12.2026", "17", "J. Mason", ""};
    for (int k = 0; k < 16; ++k) {
        const Scan kind = k % 2 ? Scan::Colour : Scan::Grey;
        const bool top = k / 2 % 2;
        const int level = k / 4 % 2 ? 90 : 60, dpi = k % 3 ? 200 : 300;
        const double deep = (k / 8 ? 25 : 20) / 25.4;
        const QString text = QString::fromLatin1(inside[k % 4]);
        add(text.isEmpty() ? "flat dark band deeper than the cleaner" : "writing inside a dark band deeper than the cleaner", text.isEmpty(), dpi, kind,
            qRgb(246, 246, 246), [=](Pen &p) {
                const double in = deep * 0.62;
                p.q->fillRect(top ? QRectF(0, 0, p.px(8.5), p.px(deep)) : QRectF(p.px(8.5 - deep), 0, p.px(deep), p.px(11)), p.level(level));
                if (text.isEmpty())
                    return;
                p.q->save();
                p.q->translate(top ? QPointF(p.px(2.5), p.px(in + 0.05)) : QPointF(p.px(8.5 - in - 0.05), p.px(4.0)));
                p.q->rotate(top ? 0 : 90);
                p.text(text, 0, 0, 10, Qt::black, k % 4 == 2 ? "Z003" : "Liberation Sans");
                p.q->restore();
            }, ScanOptions{.dust = Dust::Light}, 3, true);
    }
    return pages;
}

} // namespace

TEST(BlankMarks, EveryPageRightAtTheDefaultAndMonotoneInSensitivity)
{
    for (const Page &p : corpus()) {
        const std::string verdicts = blankVerdicts(p.scan);
        const std::string row = p.name.toStdString() + ": " + verdicts;
        EXPECT_EQ(verdicts[3] == 'B', p.blank) << row;
        if (!p.blank) {
            EXPECT_EQ(verdicts[size_t(p.keptThrough)], 'c') << row;
            EXPECT_FALSE(blankAfterFilters(p.scan, QStringLiteral("IP2PrefilterA|IP2PrefilterB"), 3))
                << "after the operator's filters: " << row;
        }
        EXPECT_TRUE(risesMonotonely(verdicts)) << row;
    }
}

// Figures 2.5 to 3 mm in light pencil (0.16 to 0.2 below the paper) on 150 dpi JPEG scans, grey
// and colour, anywhere on the page: a few dozen pixels each, the darkest a tenth below the paper.
TEST(BlankMarks, LightSmallFiguresOnLowResolutionJpegScansAreKept)
{
    static const char *const figures[] = {"5", "7", "2", "83", "chk"};
    static const char *const hands[] = {"Z003", "Comic Neue", "Humor Sans"};
    for (int k = 0; k < 50; ++k) {
        uint32_t r = 2463534242u ^ (uint32_t(k) * 2654435761u);
        const auto next = [&r] {
            r ^= r << 13, r ^= r >> 17, r ^= r << 5;
            return (r % 100000) / 100000.0;
        };
        const bool colour = k % 2;
        const int paper = 230 + int(next() * 20);
        const double contrast = 0.16 + 0.04 * next(), points = 10 + 2 * next();
        const char *const figure = figures[int(next() * 5)], *const hand = hands[int(next() * 3)];
        const double x = 0.9 + 6.5 * next(), y = 1.0 + 9 * next();
        Sheet sheet(150, next() * 2 - 1, QSizeF(8.5, 11), colour);
        Pen pen{sheet, paper};
        pen.text(QString::fromLatin1(figure), x, y, points, pen.level(int(paper * (1 - contrast))), hand);
        ScanOptions o{.dust = Dust::Typical};
        o.depth = colour ? Depth::Colour : Depth::Grey;
        o.seed = unsigned(k + 1);
        o.paper = qRgb(paper, paper, paper);
        o.jpegQuality = 40 + int(next() * 40);
        const std::string verdicts = blankVerdicts(sheet.scan(o));
        EXPECT_EQ(verdicts[3], 'c') << k << ": '" << figure << "' in " << hand << ", " << points << " pt at " << contrast << " on paper " << paper
                                    << (colour ? ", colour" : ", grey") << " q" << o.jpegQuality << " at " << x << ", " << y << ": " << verdicts;
    }
}

// A figure 2.5 mm high in a light hand and pale ink, alone on a clean 200 dpi grey page, in each
// corner, along each edge and in the middle: its strokes thinner than a pixel, the scan shows its
// darkest pixels some 0.15 below the paper and most of it a tenth.
TEST(BlankMarks, LightFigureAloneOnACleanPageIsKept)
{
    const int paper = 245;
    for (const double fx : {0.16, 0.5, 0.84})
        for (const double fy : {0.03, 0.5, 0.97}) {
            Sheet sheet(200, 0.3, QSizeF(8.5, 11), false);
            Pen pen{sheet, paper};
            QFont f(QStringLiteral("Comic Neue"));
            f.setWeight(QFont::Light);
            f.setPixelSize(int(2.5 / 25.4 * 200 * 1.4));
            pen.q->setFont(f);
            pen.q->setPen(pen.level(int(paper * 0.88)));
            const double x = 0.16 + fx * (8.5 - 0.5), y = 0.3 + fy * (11 - 0.5);
            pen.q->drawText(QPointF(pen.px(x), pen.px(y)), QStringLiteral("7"));
            ScanOptions o;
            o.depth = Depth::Grey;
            o.paper = qRgb(paper, paper, paper);
            o.seed = unsigned(fx * 10 + fy * 100);
            const std::string verdicts = blankVerdicts(sheet.scan(o));
            EXPECT_EQ(verdicts[3], 'c') << "'7' at " << x << ", " << y << " in: " << verdicts;
        }
}

// An empty form of faint rules lying square on the scanner, dithered to a single row of dots
// each: whichever rows they fall on, the form is kept.
TEST(BlankMarks, DottedRulesSquareOnThePageAreAForm)
{
    for (int row = 0; row < 4; ++row)
        for (int spacing : {3, 5}) {
            QImage img(1700, 2200, QImage::Format_Mono);
            img.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
            img.fill(0);
            img.setDotsPerMeterX(qRound(200 / 0.0254));
            img.setDotsPerMeterY(qRound(200 / 0.0254));
            for (int rule = 0; rule < 5; ++rule)
                for (int x = 160; x < 1540; x += spacing)
                    img.setPixel(x, 300 + rule * 240 + row, 1);
            const std::string verdicts = blankVerdicts(img);
            EXPECT_EQ(verdicts.substr(0, 6), "cccccc") << "row " << row << ", a dot every " << spacing << " pixels: " << verdicts;
        }
}

// Pencil written where a graded shadow lies over the page (a copy's, a lid's): it shows only
// where the shadow is lighter than the pencil. Wherever it lies, from the edge inward, and
// whatever part of it the shadow hides, a note that shows is kept.
TEST(BlankMarks, PencilShowingOutOfAGradedShadowIsKept)
{
    const char *const hands[] = {"Breip", "Comic Neue", "Dancing Script", "DkgHandwriting", "Z003"};
    const char *const notes[] = {"Rec'd 4/2", "7", "paid", "$1,250.00", "3/4/05"};
    int shown = 0, n = 0;
    for (const int dpi : {200, 300})
        for (const int shade : {40, 90})
            for (const double deep : {4.0, 8.0}) // mm
                for (const int pencil : {150, 175})
                    for (const double in : {0.5, 2.5}) // mm from the edge to the note
                        for (const int edge : {0, 1, 3}) {
                            constexpr int Paper = 228;
                            const double mm = dpi / 25.4;
                            const auto draw = [&](Sheet &sheet) {
                                QFont font(QString::fromLatin1(hands[n % 5]));
                                font.setPixelSize(int(4 * mm / 0.7));
                                QPainterPath path;
                                path.addText(0, 0, font, QString::fromLatin1(notes[n / 5 % 5]));
                                const QRectF b = path.boundingRect();
                                const QSizeF page(5.83 * dpi, 8.27 * dpi);
                                path.translate(edge == 0 ? in * mm - b.left() : 2.0 * dpi - b.left(),
                                               edge == 0 ? 4.0 * dpi - b.top() : edge == 1 ? in * mm - b.top() : page.height() - in * mm - b.bottom());
                                const int v = pencil * 255 / Paper;
                                sheet.painter().setPen(QPen(QColor(v, v, v), 0.35 * mm));
                                sheet.painter().setBrush(QColor(v, v, v));
                                sheet.painter().drawPath(path);
                                return path;
                            };
                            ScanOptions o;
                            o.depth = Depth::Grey;
                            o.paper = qRgb(Paper, Paper, Paper);
                            o.seed = unsigned(++n);
                            o.bands[0] = {edge, deep / 25.4, shade, true, true};
                            Sheet sheet(dpi, 0.1, QSizeF(5.83, 8.27)), bare(dpi, 0.1, QSizeF(5.83, 8.27));
                            const QPainterPath path = draw(sheet);
                            const QImage scan = sheet.scan(o), plain = bare.scan(o);
                            // How much of the note stands 25 levels or more out of the shadow.
                            long out = 0, strokes = 0;
                            const QRect box = path.boundingRect().toAlignedRect() & scan.rect();
                            for (int y = box.top(); y <= box.bottom(); ++y)
                                for (int x = box.left(); x <= box.right(); ++x) {
                                    strokes += path.contains(QPointF(x + 0.5, y + 0.5));
                                    out += plain.constScanLine(y)[x] - scan.constScanLine(y)[x] >= 25;
                                }
                            if (out * 10 < strokes * 7)
                                continue;
                            ++shown;
                            const std::string verdicts = blankVerdicts(scan);
                            EXPECT_EQ(verdicts[3], 'c') << notes[n / 5 % 5] << " in " << hands[n % 5] << " at " << pencil << ", " << in
                                                        << " mm from edge " << edge << " into a shadow from " << shade << " over " << deep
                                                        << " mm, " << dpi << " dpi, " << out * 100 / std::max(1L, strokes) << " % showing: " << verdicts;
                        }
    // Most notes show: the table is not left to the few that lie clear of the shadow.
    EXPECT_GE(shown, n / 3) << shown << " of " << n << " notes show";
}

// A light band of shade deeper than the edge cleaner reaches (a lid's or a copy's, 15 to 25 mm),
// with a note written across its inner side, laid over it or under it: the note is kept, wherever
// along the band's side it lies.
TEST(BlankMarks, WritingAcrossALightBandsInnerSideIsKept)
{
    const char *const hands[] = {"Comic Neue", "Breip", "DkgHandwriting", "Dancing Script"};
    const char *const notes[] = {"3/4/2026", "no fee", "file", "#27"};
    int n = 0;
    for (const int dpi : {150, 200, 300})
        for (const int shade : {195, 207})
            for (const double deep : {15.0, 25.0}) // mm
                for (const bool over : {false, true})
                    for (const double across : {-1.5, 0.0, 1.5}) // mm from the band's inner side to the note's middle
                        for (const int edge : {1, 3}) {
                            constexpr int Paper = 224;
                            const double mm = dpi / 25.4;
                            Sheet sheet(dpi, 0.1, QSizeF(8.5, 11.0));
                            QFont font(QString::fromLatin1(hands[n % 4]));
                            font.setPixelSize(int(2.8 * mm / 0.7));
                            QPainterPath path;
                            path.addText(0, 0, font, QString::fromLatin1(notes[n / 4 % 4]));
                            const QRectF b = path.boundingRect();
                            const double middle = (deep + (edge == 1 ? across : -across)) * mm;
                            path.translate((1.5 + 0.7 * (n % 8)) * dpi - b.left(),
                                           (edge == 1 ? middle : 11.0 * dpi - middle) - b.center().y());
                            const int v = 140 * 255 / Paper;
                            sheet.painter().setPen(QPen(QColor(v, v, v), 0.3 * mm));
                            sheet.painter().setBrush(QColor(v, v, v));
                            sheet.painter().drawPath(path);
                            ScanOptions o;
                            o.depth = Depth::Grey;
                            o.paper = qRgb(Paper, Paper, Paper);
                            o.seed = unsigned(++n);
                            o.jpegQuality = n % 3 == 0 ? 70 : 0;
                            o.bands[0] = {edge, deep / 25.4, shade, false, over};
                            const std::string verdicts = blankVerdicts(sheet.scan(o));
                            EXPECT_EQ(verdicts[3], 'c') << notes[(n - 1) / 4 % 4] << " in " << hands[(n - 1) % 4] << " at 140, " << across
                                                        << " mm across the inner side of a band at " << shade << " " << deep << " mm deep along edge "
                                                        << edge << (over ? ", laid over it" : "") << ", " << dpi << " dpi" << (o.jpegQuality ? ", jpeg" : "")
                                                        << ": " << verdicts;
                        }
}
