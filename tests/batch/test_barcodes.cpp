#include <gtest/gtest.h>

#include "batch/barcodes.h"
#include "batch_env.h"
#include "coversheet.h"
#include "platform/analysis/ip2.h"
#include "platform/imaging/qelezimage.h"

namespace {

IP2Barcode code(const QString &text, int l, int t, int w, int h)
{
    return IP2Barcode(text, l, t, w, h, 0, "Code128");
}

} // namespace

TEST(CleanBarcodeText, LineEndsBecomeBackslashN)
{
    const struct {
        QString in, out;
    } cases[] = {
        {"", ""}, {"1234567890123\r\n", "1234567890123\\n"}, {"a\nb", "ab"}, {"a\r\rb", "a\\n\\nb"}, {"plain", "plain"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IP2::cleanBarcodeText(c.in), c.out) << c.in.toStdString();
}

TEST(ReadBarcodeResults, RecordsFollowTheResultsNamedBarcode)
{
    IP2Image none;
    std::vector<BarcodeRecord> records(5);
    EXPECT_FALSE(IP2::readBarcodeResults(none, records));
    EXPECT_EQ(records.size(), 1u);

    IP2Image image;
    image.results().add("Blank", 0);
    image.results().add("Barcode", QVariant::fromValue(code("A\r", 10, 20, 30, 40)));
    image.results().add("barcode", QVariant::fromValue(code("lower", 0, 0, 1, 1)));
    image.results().add("Barcode", QVariant::fromValue(code("B", 1, 2, 3, 4)));
    ASSERT_TRUE(IP2::readBarcodeResults(image, records));
    ASSERT_EQ(records.size(), 2u);
    // Text cleaned; left, top, right and bottom.
    const auto record = [](const BarcodeRecord &r) {
        return QStringLiteral("%1 %2 %3 %4 %5").arg(r.Text).arg(r.Left).arg(r.Top).arg(r.Right).arg(r.Bottom);
    };
    EXPECT_EQ(record(records[0]).toStdString(), "A\\n 10 20 40 60");
    EXPECT_EQ(record(records[1]).toStdString(), "B 1 2 4 6");

    IP2Image onlyLower;
    onlyLower.results().add("barcode", QVariant::fromValue(code("x", 0, 0, 1, 1)));
    EXPECT_FALSE(IP2::readBarcodeResults(onlyLower, records));
}

// The current page is read. The zone starts 5in down: a symbol above it is not read. Of two inside
// it, the last the reader lists is given; which one that is is the reader's order, read from the
// reader itself.
TEST(DetectBarcode, ReadsInsideTheZoneOnlyAndGivesTheLastListed)
{
    const struct {
        const char *name;
        bool page;
        QList<QPair<std::string, QPoint>> codes;
        const char *text; // nullptr: the reader's last
    } rows[] = {
        {"no image", false, {}, ""},
        {"blank sheet", true, {}, ""},
        {"inside the zone", true, {{"BK1234PG56", QPoint(200, 1200)}}, "BK1234PG56"},
        {"above the zone", true, {{"OUTSIDE", QPoint(200, 300)}}, ""},
        {"two inside", true, {{"FIRST01", QPoint(150, 1100)}, {"SECOND2", QPoint(150, 1400)}}, nullptr},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        BatchEnv env;
        QelEzImage control;
        if (r.page) { // the sheet is the current page, behind one with a symbol of its own
            control.appendPage(coverSheet({{"LEAD01", QPoint(200, 1200)}}));
            control.appendPage(coverSheet(r.codes));
            control.setPage(2);
        }
        QString expected = QLatin1String(r.text);
        if (!r.text) {
            IP2BarcodeReader reader;
            IP2Image out(control.pageImage());
            reader.apply(out);
            ASSERT_EQ(out.results().count(), 2);
            expected = out.results().item(2).value().value<IP2Barcode>().text();
        }
        EXPECT_EQ(DetectBarcode(control), expected);
        EXPECT_TRUE(env.boxes.calls().isEmpty());
    }
}
