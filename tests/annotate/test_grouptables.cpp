// Group position codes, font sizes, filing into the twelve position lists, group-text spacing,
// margin adjustments and rectangle look-up.
#include <gtest/gtest.h>

#include "annotate/grouppos.h"
#include "core/state.h"

// Each expected value is a per-font base times a width-band factor, rounded half to even as the
// notes show. For example, 12 pt at width 376 and 200 dpi gives 150 x 2.25 = 337.5, which becomes
// 338.
TEST(GroupTables, RightMarginAdjustment)
{
    // One call's inputs and the value it must return.
    struct Case {
        qint16 font;
        qint32 width;
        qint16 dpi;
        qint16 expected;
    } cases[] = {
        {8, 300, 200, 175},   // 50 x 3.5
        {12, 375, 200, 300},  // 150 x 2.0
        {12, 376, 200, 338},  // 337.5 to even
        {10, 401, 200, 280},  // 10 pt falls back to 2.0 above 400
        {10, 400, 200, 350},  // 140 x 2.5
        {12, -1, 300, 150},   // below 0: factor 1
        {9, 300, 300, 100},   // other size: base 100
        {9, 300, 200, 100},
        {12, 300, 240, 0},    // other resolution
        {8, 300, 0, 0},
        {8, 0, 200, 38},      // 37.5 to even
        {8, 125, 200, 38},
        {8, 126, 200, 56},    // 50 x 1.125 = 56.25
        {10, 126, 200, 70},   // 140 x 0.5
        {12, 151, 200, 101},  // 150 x 0.675 = 101.25
        {14, 200, 200, 152},  // 160 x 0.95
        {14, 201, 200, 180},  // 160 x 1.125
        {8, 351, 200, 250},   // 8 pt stays at 5.0 from here
        {8, 100000, 200, 250},
        {14, 550, 200, 540},  // 160 x 3.375
        {14, 551, 200, 600},  // 160 x 3.75
        {8, 125, 300, 125},   // 100 x 1.25
        {8, 276, 300, 450},   // 100 x 4.5
        {10, 226, 300, 420},  // 140 x 3.0
        {10, 500, 300, 805},  // 140 x 5.75
        {12, 326, 300, 585},  // 150 x 3.9
        {12, 501, 300, 975},  // 150 x 6.5
        {14, 526, 300, 1140}, // 160 x 7.125
        {14, 551, 300, 1160}, // 160 x 7.25
        {14, 140, 200, 96},   // 160 x 0.6
        {10, 140, 300, 210},  // 140 x 1.5
    };
    // The message names the inputs, so a failing row can be found in the table.
    for (const Case &c : cases)
        EXPECT_EQ(do_get_right_margin_adjustments(c.font, c.width, c.dpi), c.expected)
            << c.font << " pt, width " << c.width << ", " << c.dpi << " dpi";
}

// The bottom adjustment depends only on font and resolution. An unlisted size (11) gives 25 at
// either supported resolution, and any other resolution (150, 301) gives 0.
TEST(GroupTables, BottomMarginAdjustmentAndSpacing)
{
    struct Bottom {
        qint16 font, dpi, expected;
    } bottoms[] = {
        {8, 200, 25},  {10, 200, 35}, {12, 200, 45}, {14, 200, 55},  {8, 300, 50},
        {10, 300, 75}, {12, 300, 90}, {14, 300, 105}, {11, 300, 25}, {11, 200, 25},
        {14, 150, 0},  {8, 301, 0},
    };
    for (const Bottom &b : bottoms)
        EXPECT_EQ(do_get_bottom_margin_adjustments(b.font, b.dpi), b.expected) << b.font << "/" << b.dpi;

    // The spacing depends on font and edge letter. For 12 pt, "t" and an empty edge give the "B"
    // figure, so only an exact "T" selects the top value.
    struct Spacing {
        qint16 font;
        const char *edge;
        qint16 expected;
    } spacings[] = {
        {8, "T", 70},  {8, "B", 70},  {10, "T", 85}, {10, "B", 80}, {12, "T", 95},
        {12, "B", 90}, {14, "T", 105}, {14, "B", 100}, {9, "T", 30}, {9, "B", 0},
        {12, "t", 90}, {12, "", 90},
    };
    for (const Spacing &s : spacings)
        EXPECT_EQ(do_calculate_spacing_buffer(s.font, s.edge), s.expected) << s.font << s.edge;
}

TEST(GroupTables, RectangleOfTheFirstMatchInSearchOrder)
{
    // Starts with group 2 filed nowhere, so the look-up yields an empty GroupRect.
    resetState();
    EXPECT_EQ(do_get_group_rect(2), GroupRect{});

    // filed but not laid out: the record's zero rectangle
    do_load_groupannotations_positions(2, "B", "R", "L", 10);
    // Filing placed group 2 in list 11 (other pages, bottom, right), whose record still holds
    // zeros.
    EXPECT_EQ(do_get_group_rect(2), GroupRect{});

    // List 11 is the last list searched.
    g_GroupPos[11][0] = {2, 10, 1, 2, 3, 4};
    g_GroupPos[4][3] = {2, 10, 5, 6, 7, 8}; // bottom-centre first page comes earlier
    g_GroupPos[4][1] = {3, 8, 9, 10, 11, 12};
    // List 4 is searched before list 11, so its rectangle wins even though it sits in the list's
    // fourth record.
    EXPECT_EQ(do_get_group_rect(2), (GroupRect{5, 6, 7, 8}));
    EXPECT_EQ(do_get_group_rect(3), (GroupRect{9, 10, 11, 12}));
    // An id found in no list gives the zero rectangle.
    EXPECT_EQ(do_get_group_rect(4), GroupRect{});
    // Resets so later tests do not see these records.
    resetState();
}

// "T" maps L, R, C to 0, 1, 2 and "B" maps them to 3, 4, 5. An unknown or empty location falls to
// the R code of its edge, and an edge other than exact "T" or "B" gives 0.
TEST(GroupPos, PositionCodeTable)
{
    struct Case {
        const char *edge, *location;
        int code;
    } cases[] = {
        {"T", "L", 0}, {"T", "R", 1}, {"T", "C", 2}, {"B", "L", 3}, {"B", "R", 4}, {"B", "C", 5},
        {"T", "X", 1}, {"B", "", 4},  {"t", "L", 0}, {"", "C", 0},  {"X", "R", 0}, {"B", "c", 4},
    };
    for (const Case &c : cases)
        EXPECT_EQ(getTextAnnotationPostion(c.edge, c.location), c.code) << c.edge << "/" << c.location;
}

// Codes "1" to "4" give 8, 10, 12 and 14; any other code, including "" and "12", gives 10.
TEST(GroupPos, FontSizeTable)
{
    const std::pair<const char *, int> cases[] = {{"1", 8}, {"2", 10}, {"3", 12}, {"4", 14},
                                                  {"5", 10}, {"", 10},  {"12", 10}};
    for (const auto &[code, size] : cases)
        EXPECT_EQ(do_setGroupFontSize(code), size) << code;
}

// The index counts scope F then L, edge T then B, and location L, C, R in that order, so L, B, R
// is 6 + 3 + 2 = 11.
TEST(GroupPos, ListsFollowTheFixedSearchOrder)
{
    const char *edges[] = {"T", "B"};
    const char *locations[] = {"L", "C", "R"};
    int expected = 0;
    for (const char *scope : {"F", "L"})
        for (const char *e : edges)
            for (const char *l : locations)
                EXPECT_EQ(groupPosListIndex(e, l, scope), expected++) << e << l << scope;
    // Letters must match exactly, in upper case; -1 means no list.
    EXPECT_EQ(groupPosListIndex("t", "L", "F"), -1);
    EXPECT_EQ(groupPosListIndex("T", "X", "F"), -1);
}

TEST(GroupPos, FilingTakesTheFirstFreeRecordAndStopsAtFour)
{
    // Zeroes every record, as the final loop checks.
    clearGroupPositions();
    g_GroupPos[0][0].Top = 7; // a laid-out rectangle is left alone by filing
    EXPECT_TRUE(do_load_groupannotations_positions(1, "T", "L", "F", 12));
    EXPECT_EQ(g_GroupPos[0][0].GroupId, 1);
    EXPECT_EQ(g_GroupPos[0][0].FontSize, 12);
    EXPECT_EQ(g_GroupPos[0][0].Top, 7);
    // Ids 2 to 4 take records 1 to 3 of list 0, filling it.
    for (qint16 id = 2; id <= 4; ++id)
        EXPECT_TRUE(do_load_groupannotations_positions(id, "T", "L", "F", 8));
    // A copy to show that the overflowing filing changes nothing.
    const auto before = g_GroupPos;
    EXPECT_TRUE(do_load_groupannotations_positions(3, "T", "L", "F", 14)); // a fifth: nothing filed
    for (size_t k = 0; k < 4; ++k)
        EXPECT_EQ(g_GroupPos[0][k].GroupId, before[0][k].GroupId);
    EXPECT_EQ(g_GroupPos[0][3].GroupId, 4);

    // other page scopes land in the other-pages list; bad letters file nothing
    EXPECT_TRUE(do_load_groupannotations_positions(2, "B", "R", "L", 10));
    // List 5 is the first-page bottom-right list, which scope "L" leaves empty.
    EXPECT_EQ(g_GroupPos[11][0].GroupId, 2);
    EXPECT_EQ(g_GroupPos[5][0].GroupId, 0);
    // Lower-case letters still return true but file nothing.
    EXPECT_TRUE(do_load_groupannotations_positions(1, "b", "R", "F", 10));
    EXPECT_TRUE(do_load_groupannotations_positions(1, "B", "r", "F", 10));
    for (size_t l = 1; l < 11; ++l)
        EXPECT_EQ(g_GroupPos[l][0].GroupId, 0) << l;

    // Clearing resets the id, the font and the rectangle fields alike.
    clearGroupPositions();
    for (const auto &list : g_GroupPos)
        for (const GroupPosition &rec : list)
            EXPECT_TRUE(rec.GroupId == 0 && rec.FontSize == 0 && rec.Top == 0 && rec.Right == 0);
}
