/*
 * Tests the layout snapshot, centring and proportional resize of forms. A Sheet form puts two menu
 * actions and a toolbar around a run of buttons with predictable geometry. saveControlLayout
 * records the sized controls into a shared table, read back through controlLayouts(),
 * layoutFormWidth() and layoutFormHeight(), all in twips. Each snapshot replaces the previous
 * table, so resizeControls relies on an earlier saveControlLayout of the same form. Tests that set
 * the Screen size override clear it at the end, so later tests see the real screen.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QToolBar>

#include "core/layout.h"
#include "platform/forms/forms.h"
#include "platform/vb/vberror.h"
#include "support/checks.h"

namespace {
// Controls are added in the order menu, toolbar, buttons, menu. Button i sits at (10i, 5i) pixels
// with width 40+i and height 20, so each expected value below is a simple function of i.
class Sheet : public Form {
public:
    explicit Sheet(int controls) : Form(QStringLiteral("frmSheet"))
    {
        // The menu actions come before and after the buttons, so they must be skipped wherever
        // they fall in the control order.
        addControl(new QAction(QStringLiteral("&File"), this), QStringLiteral("mnuFile"));
        addControl(new QToolBar(this), QStringLiteral("tbTools"));
        for (int i = 0; i < controls; ++i) {
            auto *b = addControl(new QPushButton(this), QStringLiteral("btn%1").arg(i));
            b->setGeometry(10 * i, 5 * i, 40 + i, 20);
        }
        addControl(new QAction(QStringLiteral("&Edit"), this), QStringLiteral("mnuEdit"));
        resize(300, 200);
    }
};
}

TEST(FormLayout, SnapshotLeavesOutMenusAndToolbarsReplacesTheTableAndNeverOverflows)
{
    // The snapshot multiplies pixel geometry by these factors; with tx = 15, button 3's left of 30
    // px is recorded as 450 twips.
    const int tx = Screen::TwipsPerPixelX(), ty = Screen::TwipsPerPixelY();
    Sheet twelve(12);
    saveControlLayout(twelve);
    // Only the twelve buttons are recorded; the two actions and the toolbar are left out.
    ASSERT_EQ(controlLayouts().size(), 12);
    for (int i = 0; i < 12; ++i) {
        const ControlLayout &e = controlLayouts()[i];
        EXPECT_EQ(e.Name, QStringLiteral("btn%1").arg(i));
        EXPECT_EQ(e.TabIndex, i + 1);  // the toolbar holds tab position 0
        EXPECT_EQ(e.Left, 10 * i * tx);
        EXPECT_EQ(e.Top, 5 * i * ty);
        EXPECT_EQ(e.Width, (40 + i) * tx);
        EXPECT_EQ(e.Height, 20 * ty);
    }
    EXPECT_EQ(layoutFormWidth(), 300 * tx);
    EXPECT_EQ(layoutFormHeight(), 200 * ty);

    // The second snapshot must replace the table, not append to it: 5 entries, not 17.
    Sheet five(5);
    saveControlLayout(five);
    EXPECT_EQ(controlLayouts().size(), 5);

    // Wide controls keep their size without overflow.
    Sheet sheet(2);
    auto *wide = sheet.findChild<QPushButton *>("btn1");
    // This width in twips exceeds 32767, the largest 16-bit signed value, and the left edge is
    // negative; both must be kept as full ints without wrapping.
    wide->setGeometry(-3000, 0, 32768 / tx + 200, 20);
    // The form's width in twips lands just under 40000, also above 32767.
    sheet.resize(40000 / tx, 200);
    saveControlLayout(sheet);
    ASSERT_EQ(controlLayouts().size(), 2);
    EXPECT_EQ(controlLayouts()[1].Width, (32768 / tx + 200) * tx);
    EXPECT_GT(controlLayouts()[1].Width, 32767);
    EXPECT_EQ(controlLayouts()[1].Left, -3000 * tx);
    EXPECT_GT(layoutFormWidth(), 32767);
}

TEST(FormLayout, ControlWithoutSizeStopsTheSnapshotThere)
{
    Sheet sheet(2);
    sheet.addControl(new QTimer(&sheet), QStringLiteral("tmrTick"));
    sheet.addControl(new QLabel(&sheet), QStringLiteral("lblAfter"));
    // The timer comes after both buttons and before the label, so the snapshot fails partway
    // through the control list.
    EXPECT_EQ(errorOf([&] { saveControlLayout(sheet); }), 438) << "a timer has no size";
    // Entries recorded before the failing control stay in the table, and nothing after it is
    // added.
    ASSERT_GE(controlLayouts().size(), 2);
    EXPECT_EQ(controlLayouts()[0].Name, "btn0");
    EXPECT_EQ(controlLayouts()[1].Name, "btn1");
    for (const ControlLayout &e : controlLayouts())
        EXPECT_NE(e.Name, "lblAfter");
}

TEST(FormLayout, CentringHalvesTheRoomTowardZero)
{
    const int tx = Screen::TwipsPerPixelX(), ty = Screen::TwipsPerPixelY();
    Screen::setSizeOverride(QSize(800, 600));
    Sheet sheet(1);
    // Centring gives (screen - form) / 2 in twips, truncated toward zero. With tx = 15 a 799-pixel
    // form leaves 15 twips of room, so left is 7; an 801-pixel form gives -7, not -8.
    const struct { int w, h; int left, top; } rows[] = {
        {400, 300, 200 * tx, 150 * ty},
        {799, 599, tx / 2, ty / 2},    // one pixel of room: half of it, truncated
        {801, 601, -(tx / 2), -(ty / 2)},  // wider than the screen: overhangs both edges alike
        {800, 600, 0, 0},
    };
    for (const auto &r : rows) {
        sheet.resize(r.w, r.h);
        centerForm(sheet);
        // The form's position is held in whole pixels, so the expected twips are rounded to a
        // pixel and back: 7 twips at tx = 15 rounds to 0 px, so Left is 0.
        EXPECT_EQ(sheet.Left(), qRound(double(r.left) / tx) * tx) << r.w;
        EXPECT_EQ(sheet.Top(), qRound(double(r.top) / ty) * ty) << r.h;
        EXPECT_EQ(sheet.width(), r.w);
        EXPECT_EQ(sheet.height(), r.h);
    }
    Screen::setSizeOverride(QSize());
}

TEST(FormLayout, ResizeScalesRecordedControlsWithTheFormAndCentresIt)
{
    const int tx = Screen::TwipsPerPixelX();
    Screen::setSizeOverride(QSize(1000, 800));
    Sheet sheet(3);
    saveControlLayout(sheet);
    // The form goes from 300x200 to 600x100, a horizontal factor of 2 and a vertical factor of
    // 0.5. btn2 was (20, 10, 42, 20) and so becomes (40, 5, 84, 10).
    sheet.resize(600, 100); // twice as wide, half as high
    resizeControls(sheet);
    auto *b2 = sheet.findChild<QPushButton *>(QStringLiteral("btn2"));
    ASSERT_NE(b2, nullptr);
    EXPECT_EQ(b2->geometry(), QRect(40, 5, 84, 10));
    EXPECT_EQ(sheet.width(), 600);
    // resizeControls also centres the form: (1000 - 600) / 2 = 200 px on the overridden screen.
    EXPECT_EQ(sheet.Left(), qRound(double(200 * tx) / tx) * tx);
    Screen::setSizeOverride(QSize());
}
