#include "platform/scan/pageassembler.h"
#include "platform/scan/scannersession.h"
#include "support/checks.h"

#include <gtest/gtest.h>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QSize &s, std::ostream *os) { *os << s.width() << "x" << s.height(); }
QT_END_NAMESPACE

namespace {

using Frame = PageAssembler::Frame;

// Feeds the bytes in chunks of `chunk` so line and frame boundaries fall mid-buffer.
QImage assemble(const QList<QPair<Frame, QByteArray>> &frames, int chunk = 7, int dpi = 200)
{
    PageAssembler a;
    for (const auto &[f, bytes] : frames) {
        a.beginFrame(f);
        for (qsizetype i = 0; i < bytes.size(); i += chunk)
            a.feed(bytes.constData() + i, std::min<qsizetype>(chunk, bytes.size() - i));
        a.endFrame();
    }
    return a.takePage(dpi);
}

} // namespace

// Each depth and layout, its lines padded and split over calls in every way: the same page, its
// samples where the device put them (one bit: black as 1), the padding nowhere, whole lines only.
TEST(PageAssembler, EveryDepthKeepsItsSamplesAndDropsLinePadding)
{
    const quint16 samples[2] = {0x1234, 0xFE01};
    const auto grey = [](int v) { return qRgb(v, v, v); };
    const QRgb black = qRgb(0, 0, 0), white = qRgb(255, 255, 255);
    const struct {
        const char *what;
        QList<QPair<Frame, QByteArray>> frames;
        QImage::Format format;
        QList<std::pair<QPoint, QRgb>> pixels;
        int dark; // pixels darker than mid grey
        QSize size = {}; // when not the frame's
    } rows[] = {
        {"1-bit, a padding byte of 0xAA a line",
         {{{PageAssembler::Gray, true, 3, 10, 2, 1}, QByteArray("\x80\x00\xAA\x00\x40\xAA", 6)}},
         QImage::Format_Mono, {{{0, 0}, black}, {{1, 0}, white}, {{9, 1}, black}, {{8, 1}, white}}, 2},
        {"8-bit grey, a padding byte a line", {{{PageAssembler::Gray, true, 4, 3, 2, 8}, QByteArray("\x00\x80\xFF\x11\x10\x20\x30\x11", 8)}},
         QImage::Format_Grayscale8, {{{1, 0}, grey(0x80)}, {{2, 1}, grey(0x30)}}, 4},
        {"16-bit grey in host order keeps the high byte",
         {{{PageAssembler::Gray, true, 4, 2, 1, 16}, QByteArray(reinterpret_cast<const char *>(samples), 4)}},
         QImage::Format_Grayscale8, {{{0, 0}, grey(0x12)}, {{1, 0}, grey(0xFE)}}, 1},
        {"one-frame colour", {{{PageAssembler::Rgb, true, 6, 2, 1, 8}, QByteArray("\x10\x20\x30\x40\x50\x60", 6)}},
         QImage::Format_RGB888, {{{0, 0}, qRgb(0x10, 0x20, 0x30)}, {{1, 0}, qRgb(0x40, 0x50, 0x60)}}, 2},
        {"a frame per channel, in any order",
         {{{PageAssembler::Green, false, 2, 2, 1, 8}, QByteArray("\x02\x05", 2)},
          {{PageAssembler::Red, false, 2, 2, 1, 8}, QByteArray("\x01\x04", 2)},
          {{PageAssembler::Blue, true, 2, 2, 1, 8}, QByteArray("\x03\x06", 2)}},
         QImage::Format_RGB888, {{{0, 0}, qRgb(1, 2, 3)}, {{1, 0}, qRgb(4, 5, 6)}}, 2},
        // whole lines only: of an unknown length, of a device stopping early, of more than announced
        {"unknown length, two and a half lines", {{{PageAssembler::Gray, true, 2, 2, -1, 8}, QByteArray(5, '\x40')}},
         QImage::Format_Grayscale8, {{{1, 1}, grey(0x40)}}, 4, QSize(2, 2)},
        {"four lines announced, two sent", {{{PageAssembler::Gray, true, 2, 2, 4, 8}, QByteArray(4, '\x40')}},
         QImage::Format_Grayscale8, {{{1, 1}, grey(0x40)}}, 4, QSize(2, 2)},
        {"one line announced, four and a half sent", {{{PageAssembler::Gray, true, 2, 2, 1, 8}, QByteArray(9, '\x40')}},
         QImage::Format_Grayscale8, {{{1, 0}, grey(0x40)}}, 2},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        const QImage img = assemble(r.frames, 3);
        for (int chunk : {1, 2, 4, 5, 64})
            EXPECT_EQ(assemble(r.frames, chunk), img) << chunk;
        ASSERT_EQ(img.format(), r.format);
        ASSERT_EQ(img.size(), r.size.isValid() ? r.size : QSize(r.frames[0].first.pixelsPerLine, r.frames[0].first.lines));
        int dark = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                dark += qGray(img.pixel(x, y)) < 128;
        EXPECT_EQ(dark, r.dark);
        for (const auto &[at, rgb] : r.pixels)
            EXPECT_EQ(img.pixel(at), rgb) << at.x() << "," << at.y();
    }
}

TEST(PageAssembler, SetsResolutionAndRefusesImpossibleFrames)
{
    const Frame f{PageAssembler::Gray, true, 1, 8, 1, 1};
    const QImage img = assemble({{f, QByteArray(1, '\0')}}, 1, 300);
    EXPECT_NEAR(img.dotsPerMeterX() * 0.0254, 300, 0.5);
    EXPECT_NEAR(img.dotsPerMeterY() * 0.0254, 300, 0.5);

    const Frame bad[] = {
        {PageAssembler::Gray, true, 1, 10, 1, 1},   // 10 bits do not fit one byte
        {PageAssembler::Rgb, true, 5, 2, 1, 8},     // 2 colour pixels need 6 bytes
        {PageAssembler::Gray, true, 4, 0, 1, 8},    // no pixels
        {PageAssembler::Gray, true, 4, 4, 1, 12},   // depth
        {7, true, 4, 4, 1, 8},                      // format
        {PageAssembler::Gray, true, 100000, 100000, 100000, 8},  // larger than a page can be
    };
    for (const Frame &b : bad) {
        PageAssembler a;
        EXPECT_EQ(errorOf([&] { a.beginFrame(b); }), scanErr::DeviceFailure)
            << b.bytesPerLine << "/" << b.pixelsPerLine << "/" << b.depth;
    }
}
