// The scanner settings, scanning area and trim dialogs, answered through the modal seam.
#include <QMouseEvent>

#include "capture_env.h"

#include "capture/frmScannerSettings.h"
#include "capture/frmScanningArea.h"
#include "capture/frmTrim.h"
#include "platform/imaging/qelezscanner.h"

namespace {

class ScanDialogs : public ScannerTest {
protected:
    void SetUp() override
    {
        ScannerTest::SetUp();
        main = &frmMain();
        boxes().clear(); // what the main window's first load showed
        forms().clear();
    }
    QelEzScanner &tree() { return ezScanner(*main->ezTreeView); }
    static QStringList prompts() { return promptsOf(boxes()); }
    FrmMain *main = nullptr;
};

// ---- scanner settings ----

using Settings = ScanDialogs;

int runSettings(QelEzImage &control, const std::function<void(FrmScannerSettings &)> &action)
{
    forms().onShow(QStringLiteral("frmScannerSettings"),
                   [action](Form &f) { action(static_cast<FrmScannerSettings &>(f)); });
    return FrmScannerSettings::StartForm(control);
}

// OK applies the edit and stores the chosen source (none chosen: the feeder); Cancel and the close
// box (turned into Cancel) undo the edit and keep the source.
TEST_F(Settings, OkAppliesTheEditCancelAndTheCloseBoxUndoIt)
{
    enum Button { Ok, Cancel, CloseBox };
    struct Case {
        Button button;
        qint16 stored;
        int shownIndex;
        int chosen; // -1: no entry
        qint16 after;
    };
    const Case cases[] = {
        {Ok, 2, 1, 1, 2},     {Ok, 0, 0, 1, 2},     {Ok, 2, 1, 0, 0},
        {Ok, 7, 0, -1, 0},    {Cancel, 2, 1, 0, 2}, {CloseBox, 2, 1, 0, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.button) + ": " + std::to_string(c.stored) + " -> " + std::to_string(c.chosen));
        g_intDefaultPaperSource = c.stored;
        tree().setResolution(200);
        scannerSession().setPixelType(pixelKind::Bilevel);
        int shown = -2;
        const int result = runSettings(*main->ezPageView, [&](FrmScannerSettings &f) {
            shown = f.cboScannerSource->listIndex();
            EXPECT_EQ(f.lblScanDriverVersion->text(), QStringLiteral("fake 1.0"));
            EXPECT_TRUE(scannerSession().editingSettings());
            f.cboMode->choose(QStringLiteral("Color"));
            f.QelEzScanSetting1->choose(QStringLiteral("300"));
            f.cboScannerSource->setListIndex(c.chosen);
            if (c.button == Ok)
                f.cmdOk->click();
            else if (c.button == Cancel)
                f.cmdCancel->click();
            else
                f.close();
            if (c.button != Ok) { // the close box is turned into Cancel: hidden, not unloaded
                EXPECT_TRUE(f.isLoaded());
                EXPECT_FALSE(f.isShownModal());
            }
        });
        const bool ok = c.button == Ok;
        EXPECT_EQ(result, ok ? 1 : 0);
        EXPECT_EQ(shown, c.shownIndex);
        EXPECT_EQ(g_intDefaultPaperSource, c.after);
        EXPECT_EQ(tree().resolution(), ok ? 300 : 200);
        EXPECT_EQ(scannerSession().pixelType(), ok ? pixelKind::Colour : pixelKind::Bilevel);
        EXPECT_FALSE(scannerSession().editingSettings());
    }
}

TEST_F(Settings, DefaultResetsToTheDevicesDefaultsAt200Dpi)
{
    fake->device().defaults.resolution = 300;
    fake->device().defaults.duplex = 1;
    fake->setScannerOpen(false);
    fake->setScannerOpen(true);
    tree().setResolution(400);
    runSettings(*main->ezPageView, [&](FrmScannerSettings &f) {
        f.cmdDefault->click();
        EXPECT_EQ(tree().resolution(), 200);
        EXPECT_EQ(f.QelEzScanSetting1->text(), QStringLiteral("200"));
        EXPECT_TRUE(f.chkDuplex->box()->isChecked());
        EXPECT_TRUE(f.isVisible() || f.isShownModal());  // the dialog stays open
        f.cmdOk->click();
    });
    EXPECT_EQ(tree().resolution(), 200);
    EXPECT_EQ(tree().duplex(), 1);
}

TEST_F(Settings, AClosedDriverIsOpenedFirstAndAFailingOneOnlyReports)
{
    fake->setScannerOpen(false);
    EXPECT_EQ(runSettings(*main->ezPageView, [](FrmScannerSettings &f) { f.cmdOk->click(); }), 1);
    EXPECT_TRUE(tree().scannerOpen());

    fake->setScannerOpen(false);
    fake->setPresent(false);
    forms().clear();
    EXPECT_EQ(FrmScannerSettings::StartForm(*main->ezPageView), 0);
    EXPECT_TRUE(forms().calls().isEmpty());  // never shown
    ASSERT_EQ(boxes().calls().size(), 1);
    EXPECT_EQ(boxes().calls()[0].prompt, QStringLiteral("Error Loading Scanner Driver: No scanner found"));
    EXPECT_EQ(boxes().calls()[0].title, QString());
    EXPECT_FALSE(scannerSession().editingSettings());
}

// ---- scanning area ----

using Area = ScanDialogs;

int runArea(QelEzImage &control, const std::function<void(FrmScanningArea &)> &action)
{
    forms().onShow(QStringLiteral("frmScanningArea"), [action](Form &f) { action(static_cast<FrmScanningArea &>(f)); });
    return frmScanningArea().StartForm(control);
}

QStringList fields(const FrmScanningArea &f)
{
    return {f.txtXPosition->text(), f.txtYPosition->text(), f.txtWidth->text(), f.txtLength->text()};
}

TEST_F(Area, ConvertUnitsTable)
{
    FrmScanningArea &f = frmScanningArea();
    runArea(*main->ezPageView, [](FrmScanningArea &d) { d.cmdCancel->click(); });  // binds the control
    struct Case {
        const char *text;
        int target, source;
        const char *out;
    };
    const Case cases[] = {
        {"25.4", 0, 1, "1.000"},       {"25.4", 2, 1, "200"},
        {"1", 1, 0, "25.400"},         {"12.34567", 0, 0, "12.346"},
        {"30000000", 0, 2, "100000.000"},  // 150000 in, limited
        {"150000", 0, 0, "150000.000"},    // equal units: not limited
        {"12.5", 2, 2, "13"},          {" 7 ", 2, 0, "1400"},
        {"", 0, 2, ""},                {" ", 0, 2, ""},
        {"abc", 0, 2, ""},             {"1", 3, 0, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(f.ConvertUnits(QString::fromLatin1(c.text), c.target, c.source), QString::fromLatin1(c.out))
            << c.text << " " << c.target << "<-" << c.source;
}

TEST_F(Area, FirstOpeningShowsInchesAndTheChosenUnitCarriesOver)
{
    tree().setRegionWidth(200);
    QStringList first;
    runArea(*main->ezPageView, [&](FrmScanningArea &f) {
        first = fields(f);
        EXPECT_EQ(f.cboUnits->list(f.cboUnits->listIndex()), QStringLiteral("Inches"));
        f.cboUnits->setListIndex(FrmScanningArea::Millimeters);
        EXPECT_EQ(f.txtWidth->text(), QStringLiteral("25.400"));
        f.cmdOk->click();
    });
    EXPECT_EQ(first, (QStringList{"0.000", "0.000", "1.000", "14.000"}));
    EXPECT_EQ(tree().regionWidth(), 200);
    // OK kept millimetres; Cancel brings back the unit shown at opening.
    runArea(*main->ezPageView, [&](FrmScanningArea &f) {
        EXPECT_EQ(f.shownUnit(), FrmScanningArea::Millimeters);
        EXPECT_EQ(f.txtLength->text(), QStringLiteral("355.600"));
        f.cboUnits->setListIndex(FrmScanningArea::Pixels);
        EXPECT_EQ(f.txtLength->text(), QStringLiteral("2800"));
        f.txtWidth->setText(QStringLiteral("400"));
        f.cmdCancel->click();
    });
    EXPECT_EQ(tree().regionWidth(), 200);  // nothing written
    EXPECT_EQ(frmScanningArea().cboUnits->listIndex(), FrmScanningArea::Millimeters);
}

// OK over the full 1700 x 2800 area: a sound region is written in pixels; one beyond the scanner
// is out of bounds and the fields show what the control kept; an invalid field is named and
// reloaded from the control, nothing written. A refused OK leaves the dialog open.
TEST_F(Area, OkWritesTheRegionInPixelsOrSaysWhatIsWrong)
{
    constexpr int in = FrmScanningArea::Inches, px = FrmScanningArea::Pixels;
    const QRect whole(0, 0, 1700, 2800);
    const struct {
        int unit;
        const char *x, *y, *w, *l; // nullptr: as shown
        QString prompt;            // empty: accepted
        QStringList shown;         // the fields after a refused OK
        QRect region;              // left, top, width, length
    } rows[] = {
        {in, "0.5", "1", "7.5", "10.25", {}, {}, {100, 200, 1500, 2050}},
        {in, nullptr, nullptr, nullptr, "12.5", {}, {}, {0, 0, 1700, 2500}}, // sound in inches, not in pixels
        {in, "1", nullptr, "10", nullptr, "Out of Bounds", {"1.000", "0.000", "7.500", "14.000"}, {200, 0, 1500, 2800}},
        {in, "", "0", "1", "1", "X Position Is Not Valid", {"0.000", "0", "1", "1"}, whole},
        {in, "0", "-1", "1", "1", "Y Position Is Not Valid", {"0", "0.000", "1", "1"}, whole},
        {in, "0", "0", "abc", "1", "Width Is Not Valid", {"0", "0", "8.500", "1"}, whole},
        {px, "0", "0", "100", "12.5", "Length Is Not Valid", {"0", "0", "100", "2800"}, whole},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.prompt.isEmpty() ? std::to_string(r.region.height()) : r.prompt.toStdString());
        boxes().clear();
        tree().setRegionLeft(0);
        tree().setRegionTop(0);
        tree().setRegionWidth(1700);
        tree().setRegionLength(2800);
        int result = -1;
        bool open = false;
        QStringList shown;
        runArea(*main->ezPageView, [&](FrmScanningArea &f) {
            f.cboUnits->setListIndex(r.unit);
            const std::pair<QLineEdit *, const char *> typed[] = {
                {f.txtXPosition, r.x}, {f.txtYPosition, r.y}, {f.txtWidth, r.w}, {f.txtLength, r.l}};
            for (const auto &[field, text] : typed)
                if (text)
                    field->setText(QString::fromLatin1(text));
            f.cmdOk->click();
            result = f.result();
            open = f.isShownModal();
            shown = fields(f);
            if (open)
                f.cmdCancel->click();
        });
        EXPECT_EQ(result, r.prompt.isEmpty() ? 1 : 0);
        EXPECT_EQ(open, !r.prompt.isEmpty());
        EXPECT_EQ(prompts(), r.prompt.isEmpty() ? QStringList() : QStringList{r.prompt});
        if (!r.prompt.isEmpty()) {
            EXPECT_EQ(shown, r.shown);
        }
        EXPECT_EQ(QRect(tree().regionLeft(), tree().regionTop(), tree().regionWidth(), tree().regionLength()),
                  r.region);
    }
}

// Gestures on the preview fill the fields without writing the region: a double click shows the
// whole area; a rubber band maps onto the scanner's area drawn either way and stops at its edge.
TEST_F(Area, GesturesFillTheFieldsWithoutWritingTheRegion)
{
    tree().setRegionWidth(300);
    main->ezPageView->clearImage(); // no page: the area fills the preview from its corner
    runArea(*main->ezPageView, [&](FrmScanningArea &f) {
        f.cboUnits->setListIndex(FrmScanningArea::Pixels);
        f.QelEzImage1_DblClick();
        EXPECT_EQ(fields(f), (QStringList{"0", "0", "1700", "2800"}));
        EXPECT_EQ(tree().regionWidth(), 300);
        const float w = float(f.areaWidth()), h = float(f.areaHeight());
        f.QelEzImage1_MouseDown(1, 0, w / 4, h / 4);
        f.QelEzImage1_MouseMove(1, 0, w / 2, h / 2);
        EXPECT_FALSE(f.band()->isHidden());
        f.QelEzImage1_MouseUp(1, 0, w / 2, h / 2);
        const QStringList forward = fields(f);
        EXPECT_EQ(forward, (QStringList{"425", "700", "425", "700"}));
        f.QelEzImage1_MouseDown(1, 0, w / 2, h / 2);
        f.QelEzImage1_MouseUp(1, 0, w / 4, h / 4);
        EXPECT_EQ(fields(f), forward);
        // Past the preview's edge the numbers stop at the scanner's area.
        f.QelEzImage1_MouseDown(1, 0, w / 2, h / 2);
        f.QelEzImage1_MouseUp(1, 0, w * 3, -h);
        EXPECT_EQ(fields(f), (QStringList{"850", "0", "850", "1400"}));
        f.QelEzImage1_MouseMove(1, 0, 0, 0);  // not dragging: nothing changes
        EXPECT_EQ(fields(f), (QStringList{"850", "0", "850", "1400"}));
        EXPECT_EQ(tree().regionWidth(), 300);
        f.cmdCancel->click();
    });
    EXPECT_EQ(tree().regionWidth(), 300);
}

TEST_F(Area, ABandDrawnRoundTheShownPageGivesThePagesOwnEdges)
{
    // The scanner runs at 200 dpi over 8.5 x 14 in; the pages come at their own resolutions.
    struct Page {
        const char *name;
        int width, height, dpi;
    };
    const Page pages[] = {
        {"letter at 200 dpi", 1700, 2200, 200},
        {"legal at 200 dpi", 1700, 2800, 200},
        {"A4 at 200 dpi", 1654, 2339, 200},
        {"letter at 300 dpi", 2550, 3300, 300},
        {"half letter at 100 dpi", 425, 550, 100},
    };
    const QSize previews[] = {{240, 300}, {420, 300}, {200, 520}};
    for (const Page &pg : pages) {
        for (const QSize preview : previews) {
            SCOPED_TRACE(std::string(pg.name) + " in " + std::to_string(preview.width()) + "x" +
                         std::to_string(preview.height()));
            QelEzImage bound;
            QImage page(pg.width, pg.height, QImage::Format_Mono);
            page.fill(0);
            page.setDotsPerMeterX(qRound(pg.dpi / 0.0254));
            page.setDotsPerMeterY(qRound(pg.dpi / 0.0254));
            bound.appendPage(page);
            frmScanningArea().QelEzImage1->resize(preview);
            QStringList got;
            runArea(bound, [&](FrmScanningArea &f) {
                f.cboUnits->setListIndex(FrmScanningArea::Inches);
                QWidget *cover = f.QelEzImage1->findChild<QWidget *>(QStringLiteral("previewCover"));
                ASSERT_NE(cover, nullptr);
                const QRectF shown = f.QelEzImage1->shownPageRect();
                ASSERT_FALSE(shown.isEmpty());
                // Dragged corner to corner of the page as it is drawn, by the mouse.
                const QPoint from = cover->mapFrom(f.QelEzImage1, shown.topLeft().toPoint());
                const QPoint to = cover->mapFrom(f.QelEzImage1, shown.bottomRight().toPoint());
                QTest::mousePress(cover, Qt::LeftButton, {}, from);
                QMouseEvent move(QEvent::MouseMove, QPointF(to), cover->mapToGlobal(QPointF(to)), Qt::NoButton,
                                 Qt::LeftButton, Qt::NoModifier);
                QCoreApplication::sendEvent(cover, &move);
                QTest::mouseRelease(cover, Qt::LeftButton, {}, to);
                got = fields(f);
                f.cmdCancel->click();
            });
            ASSERT_EQ(got.size(), 4);
            // Within one screen pixel of the preview.
            const double slack = std::max(8.5 / preview.width(), 14.0 / preview.height()) + 0.01;
            const double expected[] = {0, 0, double(pg.width) / pg.dpi, double(pg.height) / pg.dpi};
            for (int i = 0; i < 4; ++i)
                EXPECT_NEAR(got[i].toDouble(), std::min(expected[i], i % 2 ? 14.0 : 8.5), slack)
                    << i << " " << got.join(u' ').toStdString();
        }
    }
    frmScanningArea().QelEzImage1->resize(240, 300);
}

TEST_F(Area, ThePreviewShowsTheControlsPageAndTheAreaFitsItsLimitingSide)
{
    QelEzImage bound;
    QImage page(170, 280, QImage::Format_Mono);
    page.fill(0);
    bound.appendPage(page);
    runArea(bound, [&](FrmScanningArea &f) {
        EXPECT_EQ(f.QelEzImage1->pageCount(), 1);
        const int w = f.QelEzImage1->width() * Screen::TwipsPerPixelX();
        const int h = f.QelEzImage1->height() * Screen::TwipsPerPixelY();
        // A 1700 x 2800 area in a relatively wider preview: the height limits.
        EXPECT_EQ(f.areaHeight(), h);
        EXPECT_EQ(f.areaWidth(), qRound(double(h) * 1700 / 2800));
        EXPECT_LT(f.areaWidth(), w);
        EXPECT_GT(f.QelEzImage1->zoom().ratio(), 0.0);
        f.cmdCancel->click();
    });
    EXPECT_EQ(tree().regionWidth(), 1700);  // the probe put the region back
    EXPECT_EQ(tree().regionLength(), 2800);
}

TEST_F(Area, DrawingTheSameFrameTwiceTakesItAway)
{
    FrmScanningArea &f = frmScanningArea();
    f.DrawBox(150, 150, 1500, 3000);
    EXPECT_FALSE(f.band()->isHidden());
    EXPECT_EQ(f.band()->geometry(), QRect(QPoint(150 / Screen::TwipsPerPixelX(), 150 / Screen::TwipsPerPixelY()),
                                          QPoint(1500 / Screen::TwipsPerPixelX(), 3000 / Screen::TwipsPerPixelY())));
    f.DrawBox(1500, 3000, 150, 150);
    EXPECT_TRUE(f.band()->isHidden());
}

// ---- trim ----

using Trim = ScanDialogs;

void runTrim(const std::function<void(FrmTrim &)> &action)
{
    forms().onShow(QStringLiteral("frmTrim"), [action](Form &f) { action(static_cast<FrmTrim &>(f)); });
    frmTrim().Show(vb::vbModal, &frmMain());
}

// Beyond a 16-bit resolution conversions come back empty: OK is refused in both dialogs and
// nothing is written.
TEST_F(Trim, AConversionWithoutAPixelValueIsRefusedInBothDialogs)
{
    fake->device().maxResolution = 40000;
    fake->setScannerOpen(false);
    fake->setScannerOpen(true);
    runArea(*main->ezPageView, [&](FrmScanningArea &f) {
        f.cboUnits->setListIndex(FrmScanningArea::Inches);
        tree().setResolution(40000);
        f.txtWidth->setText(QStringLiteral("1"));
        f.cmdOk->click();
        EXPECT_EQ(f.result(), 0);
        f.cmdCancel->click();
    });
    EXPECT_EQ(prompts(), QStringList{"Resolution Is Not Valid"});
    EXPECT_EQ(tree().regionWidth(), 340000); // 8.5 in: nothing written
    boxes().clear();
    runTrim([&](FrmTrim &f) {
        f.txtTrimTB->setText(QStringLiteral("0"));
        f.txtTrimLR->setText(QStringLiteral("0"));
        f.OKButton->click();
        f.CancelButton->click();
    });
    EXPECT_EQ(prompts(), QStringList{"Invalid Values"});
    EXPECT_EQ(tree().regionWidth(), 340000);
}

// Trims (inches, 200 dpi over 1700 x 2800) narrow the region symmetrically from the whole page and
// never add up; the dialog shows the trims in force. Half the width is the most that fits; an
// unsound trim is refused, nothing is written, and the same dialog takes a corrected one.
TEST_F(Trim, TrimsNarrowTheRegionOrAreRefused)
{
    const struct {
        const char *tb, *lr;
        bool refused;
        QRect region;                       // left, top, width, length once accepted
        const char *shown[2] = {nullptr};   // the trims shown at opening, when checked
    } rows[] = {
        {"1", "0.5", false, {100, 200, 1500, 2400}, {"0.000", "0.000"}},
        {"1", "0.5", false, {100, 200, 1500, 2400}, {"1.000", "0.500"}},
        {"0", "0", false, {0, 0, 1700, 2800}, {"1.000", "0.500"}},
        {"-1", "0", true, {}, {"0.000", "0.000"}},
        {"0", "", true, {}},
        {"x", "0", true, {}},
        {"7.01", "0", true, {}},
        {"0", "4.255", true, {}}, // 851 pixels: one more than half
        {"0", "4.25", false, {850, 0, 0, 2800}}, // exactly half
    };
    tree().setPageSize(QStringLiteral("Legal - 8.5 x 14 in")); // the main window's first load may choose another
    for (const auto &r : rows) {
        SCOPED_TRACE(std::string(r.tb) + "," + r.lr);
        boxes().clear();
        QString shown[2], typed[2];
        bool stayed = false, closedAfterCorrection = false;
        runTrim([&](FrmTrim &f) {
            shown[0] = f.txtTrimTB->text();
            shown[1] = f.txtTrimLR->text();
            f.txtTrimTB->setText(QString::fromLatin1(r.tb));
            f.txtTrimLR->setText(QString::fromLatin1(r.lr));
            f.OKButton->click();
            stayed = f.isLoaded();
            typed[0] = f.txtTrimTB->text();
            typed[1] = f.txtTrimLR->text();
            if (!stayed)
                return;
            EXPECT_EQ(tree().regionWidth(), 1700) << "nothing written";
            EXPECT_EQ(tree().regionLength(), 2800);
            f.txtTrimTB->setText(QStringLiteral("0"));
            f.txtTrimLR->setText(QStringLiteral("0"));
            f.OKButton->click();
            closedAfterCorrection = !f.isLoaded();
            if (!closedAfterCorrection)
                f.CancelButton->click();
        });
        if (r.shown[0]) {
            EXPECT_EQ(shown[0], QString::fromLatin1(r.shown[0]));
            EXPECT_EQ(shown[1], QString::fromLatin1(r.shown[1]));
        }
        EXPECT_EQ(stayed, r.refused);
        if (r.refused) {
            ASSERT_EQ(boxes().calls().size(), 1);
            EXPECT_EQ(boxes().calls()[0].prompt, QStringLiteral("Invalid Values"));
            EXPECT_EQ(boxes().calls()[0].title, QStringLiteral("Error"));
            EXPECT_EQ(typed[0], QString::fromLatin1(r.tb)) << "as typed";
            EXPECT_EQ(typed[1], QString::fromLatin1(r.lr));
            EXPECT_TRUE(closedAfterCorrection);
        } else {
            EXPECT_TRUE(boxes().calls().isEmpty());
        }
        const QRect region = r.refused ? QRect(0, 0, 1700, 2800) : r.region;
        EXPECT_EQ(QRect(tree().regionLeft(), tree().regionTop(), tree().regionWidth(), tree().regionLength()), region);
    }
}

TEST_F(Trim, ThePageMeasuredIsTheOneInForceAndFollowsTheDialogsPageSize)
{
    g_ScanWidth = 100;  // taken at another resolution or page size
    g_ScanLength = 100;
    tree().setRegionLeft(20);
    runTrim([&](FrmTrim &f) {
        EXPECT_EQ(g_ScanWidth, 1700.0f);
        EXPECT_EQ(g_ScanLength, 2800.0f);
        EXPECT_EQ(tree().regionLeft(), 20);  // measuring leaves the region alone
        f.cboPageSize->choose(QStringLiteral("Letter Portrait - 8.5 x 11 in"));
        EXPECT_EQ(g_ScanLength, 2200.0f);
        f.txtTrimTB->setText(QStringLiteral("5.5"));
        f.txtTrimLR->setText(QStringLiteral("0"));
        f.OKButton->click();
    });
    EXPECT_TRUE(boxes().calls().isEmpty());
    EXPECT_EQ(tree().regionTop(), 1100);
    EXPECT_EQ(tree().regionLength(), 0);
}

} // namespace
