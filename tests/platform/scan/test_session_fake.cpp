/*
 * Drives FakeScanner through the scanner session API and checks what a caller reads back and what
 * reaches the fake device. A model table file maps numbered settings to named device options, and
 * a value map turns numbers into option strings. A recorded job's optionWrites holds only the
 * options that are both mapped and offered. Other tests cover resolution and region clamping
 * against a DeviceInfo, feeder and duplex page counts, begin/apply/cancel transactions, per-source
 * records in one settings file, and ScanSettings text parsing. Each test calls selectSource before
 * it touches settings.
 */
#include "platform/scan/fakescanner.h"
#include "support/checks.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// An ASSERT failure here returns only from this helper. The file is closed, and its text written
// out, when f goes out of scope.
void writeFile(const QString &path, const QByteArray &text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

class FakeSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Each table line is a model name, an alias used as the source name, or "number = option",
        // optionally followed by "| value=label" pairs. 7777 names an option the device does not
        // offer.
        writeFile(dir.filePath(QStringLiteral("overhead.tbl")),
                  "# the site's overhead scanner\n"
                  "model = Fake Duplex 100\n"
                  "alias = MIN7PS\n"
                  "1689 = book-mode | 0=off | 1=on\n"
                  "1316 = book-size\n"
                  "5084 = auto-size\n"
                  "7777 = not-offered\n");
        // These are the device's current option values; book-mode's "off" reads back as 0 through
        // the table's value map.
        scanner.device().options = {{QStringLiteral("book-mode"), QStringLiteral("off")},
                                    {QStringLiteral("book-size"), QStringLiteral("3")},
                                    {QStringLiteral("auto-size"), QStringLiteral("0")}};
        // Both folders point at the temporary folder, so the table and scanner.cfg are read and
        // written only there.
        scanner.setTableFolder(dir.path());
        scanner.setSettingsFolder(dir.path());
    }

    QList<ScannedPage> pages;
    // The sink appends every delivered page to pages.
    ScannerSession::PageSink keep = [this](const ScannedPage &p) { pages << p; };
    QTemporaryDir dir;
    FakeScanner scanner;
};

} // namespace

TEST_F(FakeSession, OpenFailsWithoutScannerAndNamesTheSourceByAlias)
{
    scanner.setPresent(false);
    // errorOf gives the scanErr code the call raised, or 0 when it raised none; the value cases
    // rely on that 0.
    EXPECT_EQ(errorOf([&] { scanner.setScannerOpen(true); }), scanErr::NoScanner);
    EXPECT_FALSE(scanner.scannerOpen());
    // A session that failed to open has an empty source name.
    EXPECT_EQ(scanner.sourceName(), QString());
    EXPECT_EQ(errorOf([&] { scanner.scanPage(keep); }), scanErr::NoScanner);

    scanner.setPresent(true);
    scanner.setScannerOpen(true);
    EXPECT_TRUE(scanner.scannerOpen());
    EXPECT_EQ(scanner.sourceName(), QStringLiteral("MIN7PS"));
    EXPECT_EQ(scanner.driverVersion(), QStringLiteral("fake 1.0"));

    // Without a table entry for the model the model name is the source name.
    scanner.setTableFolder(dir.filePath(QStringLiteral("none")));
    EXPECT_EQ(scanner.sourceName(), QStringLiteral("Fake Duplex 100"));
}

TEST_F(FakeSession, NumberedSettingsGoThroughTheModelTable)
{
    // selectSource loads the model table that the numbered reads below go through.
    scanner.selectSource();
    EXPECT_EQ(scanner.scannerSetting(1689), 0);    // "off" through the value map
    EXPECT_EQ(scanner.scannerSetting(1316), 3);    // the option's own number
    EXPECT_EQ(scanner.scannerSetting(5084), 0);    // offered: the overhead code then writes 1
    EXPECT_EQ(scanner.scannerSetting(7777), -1);   // mapped to an option the device lacks
    EXPECT_EQ(scanner.scannerSetting(1123), -1);   // not in the table

    // The overhead preset's writes; unmapped ones are accepted and read back.
    const QList<QPair<int, int>> normalBook = {{1689, 1}, {1316, 10}, {1088, 1}, {1282, -3},
                                               {1123, 1}, {1056, 1}, {1122, 1}};
    for (const auto &[n, v] : normalBook)
        scanner.setScannerSetting(n, v);
    for (const auto &[n, v] : normalBook)
        EXPECT_EQ(scanner.scannerSetting(n), v) << n;

    scanner.setPaperSource(paperSrc::Flatbed);
    // One flatbed scan records exactly one job, whose option writes are checked next.
    scanner.scanPage(keep);
    ASSERT_EQ(scanner.jobs().size(), 1);
    const QMap<QString, QString> writes = scanner.jobs().first().optionWrites;
    // The 1 written to 1689 reaches the device as "on" through the value map. Unmapped numbers
    // such as 1088 never reach it.
    EXPECT_EQ(writes.value(QStringLiteral("book-mode")), QStringLiteral("on"));
    EXPECT_EQ(writes.value(QStringLiteral("book-size")), QStringLiteral("10"));
    EXPECT_EQ(writes.size(), 2);  // only mapped, offered options reach the device
}

// A value written reads back as the device takes it: the source and duplex it has, the nearest
// resolution of its step or list, a region within its 8.5 x 14 in area (offsets first, the same
// size on paper at another resolution, a page size cut to the area). A value no device takes is
// refused and changes nothing. Each row starts from the device opened at 200 dpi.
TEST(FakeSessionValues, AValueWrittenReadsBackAsTheDeviceTakesIt)
{
    using S = FakeScanner;
    const auto source = [](S &s) { return QList<int>{s.paperSource(), s.duplex()}; };
    const auto dpi = [](S &s) { return QList<int>{s.resolution()}; };
    // Worked numbers: the 8.5 × 14 in area at 200 dpi is 1700 × 2800 px. An offset of 100 leaves a
    // width of 1600, and an offset of 5000 is clamped to 1700 with width 0.
    const auto region = [](S &s) { return QList<int>{s.regionLeft(), s.regionTop(), s.regionWidth(), s.regionLength()}; };
    const auto probe = [](S &s) { // the dialog's probe: offsets 0, extents 32000
        s.setRegionLeft(0);
        s.setRegionTop(0);
        s.setRegionWidth(32000);
        s.setRegionLength(32000);
    };
    // Worked numbers: 199 lies 24 from 175 and 26 from 225, so it becomes 175. 200 lies 25 from
    // each, and the case expects 225, the upper one.
    const auto step50 = [](DeviceInfo &d) { d.resolutionStep = 50; }; // 75, 125, ... 575
    // 240 lies 40 from 200 and 60 from 300, so it becomes 200; 260 becomes 300 the same way.
    const auto listed = [](DeviceInfo &d) { d.resolutions = {100, 200, 300}; };
    const auto flatOnly = [](DeviceInfo &d) { d.hasFeeder = d.hasDuplex = false; };
    using Step = std::function<void(S &)>;
    const auto at = [](int asked) -> Step { return [asked](S &s) { s.setResolution(asked); }; };
    // Composes two steps so that a write can run after a setup such as the probe.
    const auto then = [](Step a, Step b) -> Step { return [a, b](S &s) { a(s); b(s); }; };
    // The widths are written one after another, so a case can show how a second width is taken
    // after the first.
    const auto widths = [](QList<int> ws) -> Step { // at 300 dpi from the left edge
        return [ws](S &s) {
            s.setResolution(300);
            s.setRegionLeft(0);
            for (int w : ws)
                s.setRegionWidth(w);
        };
    };
    const auto width = [](S &s) { return QList<int>{s.regionWidth()}; };
    struct Case {
        const char *name;
        // Adjusts the DeviceInfo before selectSource. Left empty, it means the default device,
        // which offers a feeder and duplex, as the first case shows.
        std::function<void(DeviceInfo &)> device;
        Step write;
        std::function<QList<int>(S &)> read;
        // Worked numbers: 1500 px at 300 dpi is 5 in, which reads as 1000 px at 200 dpi. Letter at
        // 200 dpi is 1700 × 2200 px, and setting it clears the offset of 40.
        QList<int> want;
        // 0 means the write must succeed and read must give want; otherwise the write must raise
        // this scanErr, and read and want go unused.
        int error = 0;
    } const cases[] = {
        {"feeder, duplex", {}, [](S &s) { s.setPaperSource(paperSrc::Feeder); s.setDuplex(1); }, source,
         {paperSrc::Feeder, 1}},
        {"flatbed", {}, [](S &s) { s.setPaperSource(paperSrc::Flatbed); }, source, {paperSrc::Flatbed, 0}},
        {"feeder one, duplex", {}, [](S &s) { s.setPaperSource(paperSrc::FeederOne); s.setDuplex(1); }, source,
         {paperSrc::FeederOne, 1}},
        {"feeder and duplex without them", flatOnly, [](S &s) { s.setPaperSource(paperSrc::Feeder); s.setDuplex(1); },
         source, {paperSrc::Flatbed, 0}},
        {"paper source 1", {}, [](S &s) { s.setPaperSource(1); }, {}, {}, scanErr::InvalidValue},
        {"199 on a step", step50, at(199), dpi, {175}},
        {"200 on a step", step50, at(200), dpi, {225}},
        {"10 on a step", step50, at(10), dpi, {75}},
        {"9999 on a step", step50, at(9999), dpi, {575}},
        {"575 on a step", step50, at(575), dpi, {575}},
        {"240 from a list", listed, at(240), dpi, {200}},
        {"260 from a list", listed, at(260), dpi, {300}},
        {"resolution 0", {}, at(0), {}, {}, scanErr::InvalidValue},
        {"the probe reads the whole area", {}, probe, region, {0, 0, 1700, 2800}},
        {"a wide region shrinks when its offset moves right", {}, then(probe, [](S &s) { s.setRegionLeft(100); }),
         region, {100, 0, 1600, 2800}},
        {"a width past the edge", {}, then(probe, [](S &s) { s.setRegionLeft(100); s.setRegionWidth(32000); }), region,
         {100, 0, 1600, 2800}},
        {"an offset past the edge", {}, then(probe, [](S &s) { s.setRegionLeft(5000); }), region, {1700, 0, 0, 2800}},
        {"a negative offset", {}, then(probe, [](S &s) { s.setRegionTop(-5); }), region, {0, 0, 1700, 2800}},
        // the byte-align step reads 2549 and writes 2544
        {"an odd width at 300 dpi", {}, widths({2549}), width, {2549}},
        {"the width after it", {}, widths({2549, 2544}), width, {2544}},
        {"5 in at 300 dpi, then 200", {}, then(widths({1500}), at(200)), width, {1000}},
        {"letter", {}, [](S &s) { s.setRegionLeft(40); s.setPageSize(QStringLiteral("Letter Portrait - 8.5 x 11 in")); },
         region, {0, 0, 1700, 2200}},
        {"a page size larger than the device", {}, [](S &s) { s.setPageSize(QStringLiteral("17 x 23.38 in Landscape")); },
         region, {0, 0, 1700, 2800}},
        {"page size Postcard", {}, [](S &s) { s.setPageSize(QStringLiteral("Postcard")); }, {}, {}, scanErr::InvalidValue},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets a fresh scanner, so no row can leave state for the next one.
        S s;
        if (c.device)
            c.device(s.device());
        s.selectSource();
        s.setResolution(200);
        // The snapshot lets a refused write be shown to change nothing.
        const ScanSettings before = s.settings();
        EXPECT_EQ(errorOf([&] { c.write(s); }), c.error);
        if (c.error)
            EXPECT_EQ(s.settings(), before) << "changed by a refused value";
        else
            EXPECT_EQ(c.read(s), c.want);
    }
}

TEST_F(FakeSession, FeederDuplexAndEmptyFeeder)
{
    scanner.selectSource();
    scanner.setPaperSource(paperSrc::Feeder);
    scanner.setDuplex(1);
    // Three sheets scanned duplex give 6 pages, and their side alternates 0, 1 from the first
    // page.
    scanner.loadFeeder(3);
    EXPECT_EQ(scanner.scanFeeder(keep), 6);
    ASSERT_EQ(pages.size(), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(pages[i].side, i % 2);

    // An empty feeder: scanFeeder returns quietly, scanPage raises the batch error.
    pages.clear();
    // With the feeder empty, scanFeeder returns 0 without raising, while scanPage raises NoPaper
    // and delivers nothing.
    EXPECT_EQ(scanner.scanFeeder(keep), 0);
    EXPECT_EQ(errorOf([&] { scanner.scanPage(keep); }), scanErr::NoPaper);
    EXPECT_TRUE(pages.isEmpty());

    // One sheet per scanPage from the feeder.
    scanner.setDuplex(0);
    scanner.setPaperSource(paperSrc::FeederOne);
    // With FeederOne, one scanPage takes one of the two loaded sheets and leaves 1.
    scanner.loadFeeder(2);
    EXPECT_EQ(scanner.scanPage(keep), 1);
    EXPECT_EQ(scanner.feederCount(), 1);
}

// A page size scans at that size and the resolution asked for, in each pixel type's format.
TEST_F(FakeSession, PageSizeScansThatSizeInEveryPixelType)
{
    scanner.selectSource();
    // Legal at 200 dpi is 8.5 × 14 in, which gives the 1700 × 2800 px checked below.
    scanner.setResolution(200);
    scanner.setPaperSource(paperSrc::Flatbed);
    scanner.setPageSize(QStringLiteral("Legal - 8.5 x 14 in"));
    EXPECT_EQ(scanner.pageSize(), QStringLiteral("Legal - 8.5 x 14 in"));
    const std::pair<int, QImage::Format> types[] = {{pixelKind::Bilevel, QImage::Format_Mono},
                                                    {pixelKind::Grey, QImage::Format_Grayscale8},
                                                    {pixelKind::Colour, QImage::Format_RGB888}};
    for (const auto &[type, format] : types) {
        SCOPED_TRACE(type);
        scanner.setPixelType(type);
        // pages is cleared so that index 0 is this pixel type's page.
        pages.clear();
        scanner.scanPage(keep);
        ASSERT_EQ(pages.size(), 1);
        EXPECT_EQ(pages[0].image.size(), QSize(1700, 2800));
        EXPECT_EQ(pages[0].image.format(), format);
        EXPECT_EQ(pages[0].resolution, 200);
    }
}

TEST_F(FakeSession, SettingsTransaction)
{
    scanner.selectSource();
    scanner.setResolution(300);
    scanner.setBrightness(90);

    // The first begin records the current settings as the point that cancel returns to.
    scanner.beginSettings();
    EXPECT_TRUE(scanner.editingSettings());
    scanner.setResolution(150);
    scanner.setScannerSetting(1316, 8);
    scanner.beginSettings();  // a second begin does not move the saved point
    scanner.setBrightness(200);
    scanner.cancelSettings();
    EXPECT_FALSE(scanner.editingSettings());
    EXPECT_EQ(scanner.resolution(), 300);
    EXPECT_EQ(scanner.brightness(), 90);
    // The numbered setting returns to the device's own book-size of 3.
    EXPECT_EQ(scanner.scannerSetting(1316), 3);

    scanner.beginSettings();
    scanner.setResolution(150);
    scanner.applySettings();
    // After apply no edit is open, so this cancel leaves 150 in place.
    scanner.cancelSettings();  // nothing open: no effect
    EXPECT_EQ(scanner.resolution(), 150);

    // Defaults inside an edit are cancelled with it; outside, they hold.
    scanner.beginSettings();
    // The defaults include 200 dpi.
    scanner.defaultSettings();
    EXPECT_EQ(scanner.resolution(), 200);
    scanner.cancelSettings();
    EXPECT_EQ(scanner.resolution(), 150);
    scanner.setScannerSetting(1123, 1);
    // Outside an edit the defaults hold, and they also drop the numbered setting written above, so
    // 1123 reads -1 again.
    scanner.defaultSettings();
    EXPECT_EQ(scanner.resolution(), 200);
    EXPECT_EQ(scanner.scannerSetting(1123), -1);
}

TEST_F(FakeSession, SettingsFileRoundTripPerSource)
{
    scanner.selectSource();
    scanner.setPaperSource(paperSrc::Feeder);
    scanner.setDuplex(1);
    scanner.setResolution(300);
    scanner.setBrightness(140);
    scanner.setPixelType(pixelKind::Grey);
    scanner.setPageSize(QStringLiteral("Letter Portrait - 8.5 x 11 in"));
    scanner.setRegionTop(33);
    scanner.setScannerSetting(1689, 1);
    // 4242 is in no table, yet it is kept in the settings and saved with them.
    scanner.setScannerSetting(4242, -7);
    const ScanSettings saved = scanner.settings();
    // This writes a MIN7PS record into scanner.cfg in the settings folder.
    scanner.saveSettings(QStringLiteral("MIN7PS"), QStringLiteral("scanner.cfg"));

    // Another source in the same file keeps its own record.
    scanner.setResolution(100);
    scanner.saveSettings(QStringLiteral("Other"), QStringLiteral("scanner.cfg"));
    // Rewriting in place keeps a single MIN7PS record, now holding resolution 100, as the section
    // count at the end shows.
    scanner.saveSettings(QStringLiteral("MIN7PS"), QStringLiteral("scanner.cfg"));  // rewritten in place
    scanner.defaultSettings();

    scanner.loadSettings(QStringLiteral("MIN7PS"), dir.filePath(QStringLiteral("scanner.cfg")));
    ScanSettings expect = saved;
    // The resolution comes from the second MIN7PS save.
    expect.resolution = 100;
    EXPECT_EQ(scanner.settings(), expect);
    EXPECT_EQ(scanner.scannerSetting(4242), -7);
    EXPECT_EQ(scanner.regionTop(), 11);  // 33 pixels at 300 dpi, read at 100

    // A source the file does not hold, or no file at all, changes nothing.
    scanner.loadSettings(QStringLiteral("Unknown"), QStringLiteral("scanner.cfg"));
    scanner.loadSettings(QStringLiteral("MIN7PS"), QStringLiteral("missing.cfg"));
    EXPECT_EQ(scanner.settings(), expect);

    QFile f(dir.filePath(QStringLiteral("scanner.cfg")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    // Each source's section header appears exactly once.
    EXPECT_EQ(text.count(QStringLiteral("[MIN7PS]")), 1);
    EXPECT_EQ(text.count(QStringLiteral("[Other]")), 1);
}

TEST(ScanSettingsText, BadValuesKeepTheBase)
{
    ScanSettings base;
    base.resolution = 240;
    // Each key=value line overrides base. A line or value that cannot be used leaves the base
    // field as it was.
    const ScanSettings s = ScanSettings::fromText(
        QStringLiteral("Resolution=abc\nPaperSource=7\nPixelType=9\nBrightness=999\nWidth=-1\n"
                       "Top=nan\nDuplex=1\nSetting12=x\nSetting13=4\nnonsense\n"),
        base);
    EXPECT_EQ(s.resolution, 240);
    EXPECT_EQ(s.paperSource, base.paperSource);
    EXPECT_EQ(s.pixelType, base.pixelType);
    // 999 is outside the brightness range, so it is clamped to 255 rather than dropped.
    EXPECT_EQ(s.brightness, 255);
    EXPECT_EQ(s.width, base.width);
    EXPECT_EQ(s.top, base.top);
    EXPECT_EQ(s.duplex, 1);
    // "Setting<n>" lines fill the numbered map; Setting12, whose value is not a number, is left
    // out.
    EXPECT_EQ(s.numbered, (QMap<int, int>{{13, 4}}));
}

TEST_F(FakeSession, ScanStateTextIsCommaSeparated)
{
    scanner.selectSource();
    scanner.setResolution(300);
    scanner.setPaperSource(paperSrc::Feeder);
    scanner.setScannerSetting(1316, 8);
    // The text is one list of key=value items separated by commas. The source appears under its
    // alias, and Feeder is written as PaperSource=0.
    const QStringList items = scanner.scanStateText().split(QLatin1Char(','));
    for (const char *item : {"Source=MIN7PS", "Resolution=300", "PaperSource=0", "Setting1316=8"})
        EXPECT_TRUE(items.contains(QLatin1String(item))) << item;
    for (const QString &item : items)
        EXPECT_TRUE(item.contains(QLatin1Char('='))) << item.toStdString();
}
