// The image control's scanner members over the fake scanner: where scanned pages land, and the
// setting widgets. The settings members only forward to the session, whose own tests cover them.
#include "capture_env.h"

#include "capture/scandefaults.h"
#include "platform/imaging/pagedocument.h"
#include "platform/imaging/qelezscanner.h"
#include "platform/imaging/qelezscanwidgets.h"

namespace {

// Pages are told apart by width in the checks below, so each scan is given a distinct width.
QImage sized(int w, int h) { return scanPage(w, h, false); }

class ScannerMembers : public ScannerTest {
protected:
    QelEzImage tree{QelEzImage::Kind::Thumbnails};
    QelEzImage view{QelEzImage::Kind::PageView};
    // Every scanner call here goes through the thumbnail image, so its pages and cursor are the
    // ones checked.
    QelEzScanner &scanner() { return ezScanner(tree); }
};

} // namespace

TEST_F(ScannerMembers, ScanInsertPutsTheNextScanAtTheCurrentPageOnce)
{
    // Source 2 scans the page set by setFlatbedPage; source 0, used further down, takes sheets
    // loaded into the feeder.
    scanner().setPaperSource(2);
    fake->setFlatbedPage(sized(10, 10));
    for (int i = 0; i < 3; ++i)
        scanner().scanPage();
    ASSERT_EQ(tree.pageCount(), 3);
    // Trace: widths 10,10,10 with the cursor on page 2; the insert puts the 20-wide scan at page
    // 2, giving 10,20,10,10.
    tree.setPage(2);
    scanner().setScanInsert(1);
    fake->setFlatbedPage(sized(20, 30));
    EXPECT_EQ(scanner().scanPage(), 1);
    // The insert request is used up by one scan, so it reads 0 afterwards.
    EXPECT_EQ(scanner().scanInsert(), 0);
    ASSERT_EQ(tree.pageCount(), 4);
    // The cursor stays on page 2, which is now the new page, so the width shown is 20.
    EXPECT_EQ(tree.page(), 2);
    EXPECT_EQ(tree.imageWidth(), 20);
    // Inserting a duplex sheet keeps its sides in order behind the insertion point.
    scanner().setPaperSource(0);
    scanner().setDuplex(1);
    fake->loadFeeder(QList<FakeScanner::Sheet>{{sized(40, 10), sized(50, 10)}});
    tree.setPage(1);
    scanner().setScanInsert(1);
    // Both sides of the one sheet come in, front before back.
    EXPECT_EQ(scanner().scanFeeder(), 2);
    ASSERT_EQ(tree.pageCount(), 6);
    // From 10,20,10,10 with the cursor on page 1, the front and back go in at page 1, giving
    // 40,50,10,20,10,10.
    EXPECT_EQ(pageWidths(tree), (QList<int>{40, 50, 10, 20, 10, 10}));
    // Without the request the next scan appends.
    scanner().setPaperSource(2);
    // The flatbed page is still the 20-wide one, so the appended seventh page reads 20.
    scanner().scanPage();
    EXPECT_EQ(tree.page(), 7);
    EXPECT_EQ(tree.imageWidth(), 20);
}

// ---- the setting widgets ----

TEST_F(ScannerMembers, SettingWidgetsWriteTheSessionAndRaiseChange)
{
    QelEzScanPageSizeSetting size;
    int changes = 0;
    // The counter shows that each choose raises change exactly once.
    QObject::connect(&size, &QelEzScanSetting::change, [&] { ++changes; });
    size.choose(QStringLiteral("Letter Portrait - 8.5 x 11 in"));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(scanner().regionLength(), 2200);
    size.choose(QStringLiteral("Scanner's Maximum"));
    EXPECT_EQ(scanner().regionLength(), 2800);
    EXPECT_EQ(changes, 2);

    QelEzScanModeSetting mode;
    QelEzScanDitherSetting dither;
    mode.choose(QStringLiteral("Gray"));
    EXPECT_EQ(scannerSession().pixelType(), pixelKind::Grey);
    // Dither reads the session only on refresh, so refresh is called after the mode widget changes
    // it.
    dither.refresh();
    EXPECT_FALSE(dither.isEnabled());  // dithering is for black and white only

    QelEzScanResolutionSetting dpi;
    EXPECT_FALSE(dpi.choices().contains(1200));  // beyond the device's 600
    dpi.choose(QStringLiteral("300"));
    EXPECT_EQ(scanner().resolution(), 300);

    QelEzScanDuplexSetting duplex(QStringLiteral("Duple&x"));
    QelEzScanSideSetting side;
    duplex.setChecked(true);
    EXPECT_EQ(scanner().duplex(), 1);
    // Side picks up the duplex state only on refresh, which must come after the checkbox is set.
    side.refresh();
    EXPECT_EQ(side.text(), QStringLiteral("Front and Back"));
    side.choose(QStringLiteral("Front"));
    EXPECT_EQ(scanner().duplex(), 0);
}

TEST_F(ScannerMembers, BrightnessControlsMoveTheLevelWithinRange)
{
    QelEzScanLevelSetting level(QelEzScanLevelSetting::Brightness);
    QelEzScanBrightnessButton lighten(QelEzScanBrightnessButton::Lighten, QStringLiteral("&Lighten"));
    QelEzScanBrightnessButton darken(QelEzScanBrightnessButton::Darken, QStringLiteral("Dar&ken"));
    QelEzScanBrightnessButton normal(QelEzScanBrightnessButton::Normal, QStringLiteral("&Normal"));
    QelEzScanAutoSetting automatic(QStringLiteral("Automatic"), &level);
    level.setLevel(250);
    EXPECT_EQ(scanner().brightness(), 250);
    lighten.click();
    // 250 lightened by one step is capped at 255.
    EXPECT_EQ(scanner().brightness(), 255);
    normal.click();
    darken.click();
    // Normal puts the level back to 128 first, so the darken step counts from 128.
    EXPECT_EQ(scanner().brightness(), 128 - QelEzScanBrightnessButton::Step);
    automatic.radio()->setChecked(true);
    // Automatic puts back 128 and locks the slider.
    EXPECT_EQ(scanner().brightness(), 128);
    EXPECT_FALSE(level.slider()->isEnabled());
}

TEST_F(ScannerMembers, ContrastAndOptionsGoThroughTheModelsTable)
{
    QelEzScanLevelSetting contrast(QelEzScanLevelSetting::DeviceOption, QStringLiteral("contrast"));
    EXPECT_TRUE(contrast.slider()->isEnabled());
    contrast.setLevel(90);
    // The level lands in the numbered setting the model table gives for contrast. Gamma has no
    // entry, so its slider is disabled.
    EXPECT_EQ(scanner().scannerSetting(6000), 90);
    QelEzScanLevelSetting missing(QelEzScanLevelSetting::DeviceOption, QStringLiteral("gamma"));
    EXPECT_FALSE(missing.slider()->isEnabled());

    QelEzScanOptionsEditor editor;
    QTableWidget *t = editor.table();
    int bookMode = -1, lamp = -1;
    // Rows are found by name in column 0, so the test does not rely on row order.
    for (int row = 0; row < t->rowCount(); ++row) {
        if (t->item(row, 0)->text() == QLatin1String("book-mode"))
            bookMode = row;
        if (t->item(row, 0)->text() == QLatin1String("lamp"))
            lamp = row;
    }
    // These asserts stop the test before a missing row's -1 could be used as an index.
    ASSERT_GE(bookMode, 0);
    ASSERT_GE(lamp, 0);
    EXPECT_EQ(t->item(bookMode, 1)->text(), QStringLiteral("off"));
    EXPECT_FALSE(t->item(lamp, 1)->flags() & Qt::ItemIsEditable);  // no numbered setting for it
    t->item(bookMode, 1)->setText(QStringLiteral("on"));
    EXPECT_TRUE(editor.apply());
    EXPECT_EQ(scanner().scannerSetting(1689), 1);
    t->item(bookMode, 1)->setText(QStringLiteral("sideways"));  // not a value of the option
    // A value the option does not accept makes apply fail, and the cell goes back to the last
    // applied value.
    EXPECT_FALSE(editor.apply());
    EXPECT_EQ(t->item(bookMode, 1)->text(), QStringLiteral("on"));
}
