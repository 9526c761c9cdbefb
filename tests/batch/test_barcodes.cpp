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
    EXPECT_EQ(records[0].Text, "A\\n");
    EXPECT_EQ(records[0].Left, 10);
    EXPECT_EQ(records[0].Top, 20);
    EXPECT_EQ(records[0].Right, 40);
    EXPECT_EQ(records[0].Bottom, 60);
    EXPECT_EQ(records[1].Text, "B");
    EXPECT_EQ(records[1].Right, 4);

    IP2Image onlyLower;
    onlyLower.results().add("barcode", QVariant::fromValue(code("x", 0, 0, 1, 1)));
    EXPECT_FALSE(IP2::readBarcodeResults(onlyLower, records));
}

TEST(DetectBarcode, ReadsInsideTheZoneOnly)
{
    BatchEnv env;
    QelEzImage control;
    EXPECT_EQ(DetectBarcode(control), QString()) << "no image";

    control.appendPage(coverSheet({}));
    control.appendPage(coverSheet({{"BK1234PG56", QPoint(200, 1200)}}));
    // Above the zone (which starts 5in down): not read.
    control.appendPage(coverSheet({{"OUTSIDE", QPoint(200, 300)}}));
    const QString expected[] = {"", "BK1234PG56", ""};
    for (int p = 1; p <= 3; ++p) {
        control.setPage(p);
        EXPECT_EQ(DetectBarcode(control), expected[p - 1]) << p;
    }
    EXPECT_TRUE(env.boxes.calls().isEmpty());
}

TEST(DetectBarcode, TwoBarcodesGiveTheLastListed)
{
    BatchEnv env;
    QelEzImage control;
    control.appendPage(coverSheet({{"FIRST01", QPoint(150, 1100)}, {"SECOND2", QPoint(150, 1400)}}));
    // Which one comes last is the reader's order; read it from the reader itself.
    IP2BarcodeReader reader;
    IP2Image out(control.pageImage());
    reader.apply(out);
    ASSERT_EQ(out.results().count(), 2);
    const QString last = out.results().item(2).value().value<IP2Barcode>().text();
    EXPECT_EQ(DetectBarcode(control), last);
}
