// Imprint search, region clean-up, text repair and the parked annotation-set files.
#include "annotate_env.h"

#include <QFile>
#include <QTimer>

#include "annotate/annotfiles.h"
#include "annotate/security.h"

namespace {

// The items' bounds of a parked file.
QList<QRect> parkedBounds(const QString &path)
{
    // Parses the parked file's bytes back into a document; a missing file fails the test through
    // fileBytes, and the resulting empty bytes are still handed to fromBytes.
    const auto doc = QelAnnotDocument::fromBytes(fileBytes(path));
    QList<QRect> out;
    for (int i = 0; i < doc->count(); ++i)
        out << doc->item(i)->bounds();
    return out;
}

// Reads through the main window's page view, so the page asked for becomes the current one as a
// side effect.
QList<QRect> pageBounds(int page)
{
    QList<QRect> out;
    for (QelAnnotItem *item : itemsOn(*frmMain().ezPageView, page))
        out << item->bounds();
    return out;
}

} // namespace

using FindImprints = AnnotTest;

TEST_F(FindImprints, MarksPagesCarryingATaggedItem)
{
    // Asks once before any page exists, so the empty case is checked against the same view the
    // later pages go into.
    EXPECT_TRUE(do_find_bookpage_annotations(view()).isEmpty()) << "an empty control gives an empty collection";
    addPages(4);
    // page 1: none; page 2: tagged item under an untagged one; page 3: other value; page 4: int 1
    addItem(2, QelAnnotType::Text, QRect(10, 10, 50, 20))->setUserStorage(IMPRINT_TAG_KEY, "1");
    addItem(2, QelAnnotType::Rectangle, QRect(10, 10, 50, 20));
    addItem(3, QelAnnotType::Text, QRect(10, 10, 50, 20))->setUserStorage(IMPRINT_TAG_KEY, 2);
    addItem(3, QelAnnotType::Text, QRect(10, 10, 50, 20))->setUserStorage("Other", 1);
    addItem(4, QelAnnotType::Text, QRect(10, 10, 50, 20))->setUserStorage(IMPRINT_TAG_KEY, qint16(1));

    // Each state pairs the page number as text with a variant holding 0 or 1, one entry per page
    // from page 1 on.
    const ImprintStates states = do_find_bookpage_annotations(view());
    ASSERT_EQ(states.size(), 4);
    const int expected[] = {0, 1, 0, 1};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(states[i].first, QString::number(i + 1));
        EXPECT_EQ(states[i].second.toInt(), expected[i]) << "page " << i + 1;
    }
}

using RegionCleanUp = AnnotTest;

// Items outside the region (with its 20-pixel allowance) go from the page given or from every
// page, the region selected on entry standing for each; a redaction is cut to what the region
// keeps. Parking writes each page's set first and each page walked again after its clean-up.
TEST_F(RegionCleanUp, KeepsWhatLiesInsideTheRegion)
{
    // Worked edges against the region's top of 100 and its 20-pixel allowance: a top at 120 is
    // removed while a top at 121 is kept; the redaction spanning x 50 to 150 is cut at the
    // region's left edge of 100, keeping width 50.
    const int text = QelAnnotType::Text, rect = QelAnnotType::Rectangle;
    const QRect outside(0, 0, 10, 10), inside(200, 200, 10, 10);
    struct Item {
        int page, type;
        QRect bounds, after; // after: null when removed
    };
    const struct {
        const char *what;
        int pages, regionPage;
        // regionPage is where the region is drawn, and page is the page number passed to the
        // clean-up.
        qint16 page;
        bool allPages, parking;
        QList<Item> items;
    } rows[] = {
        // Region: top 100, left 100, width 400, height 300 (bottom 400, right 500).
        {"the allowance's edges", 1, 1, 1, false, false,
         {{1, text, QRect(200, 120, 50, 50), {}},                        // top on the allowance
          {1, text, QRect(200, 121, 50, 50), QRect(200, 121, 50, 50)},
          {1, text, QRect(200, 350, 50, 69), QRect(200, 350, 50, 69)},   // bottom 419 < 420
          {1, text, QRect(200, 350, 50, 70), {}},                        // bottom 420
          {1, text, QRect(120, 200, 50, 50), {}},                        // left on the allowance
          {1, text, QRect(300, 200, 219, 50), QRect(300, 200, 219, 50)}}}, // right 519 < 520
        {"the given page only, every page parked", 2, 2, 2, false, true,
         {{1, text, outside, outside}, {2, text, outside, {}}, {2, rect, inside, inside}}},
        {"the region of page 1 for every page", 3, 1, 1, true, false,
         {{1, text, inside, inside}, {1, text, QRect(600, 600, 10, 10), {}},
          {2, text, inside, inside}, {2, text, QRect(600, 600, 10, 10), {}},
          {3, text, inside, inside}, {3, text, QRect(600, 600, 10, 10), {}}}},
        {"a redaction across the edge", 1, 1, 1, false, false,
         {{1, QelAnnotType::Redaction, QRect(50, 150, 100, 50), QRect(100, 150, 50, 50)}}},
    };
    // Each row clears the view and builds its own pages, so no row sees another row's items or
    // region.
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        view().clearImage();
        addPages(r.pages);
        for (const Item &item : r.items)
            addItem(item.page, item.type, item.bounds);
        // The region belongs to the current page, so regionPage must be selected before the region
        // is added.
        view().setPage(r.regionPage);
        view().addRegion(QRect(100, 100, 400, 300));
        QWidget form;

        // A form is passed only when parking, and a null one otherwise.
        ASSERT_TRUE(do_delete_annotations_outside_regions(r.parking ? &form : nullptr, view(), 0, 0, 0, 0, r.page,
                                                          r.allPages, r.parking));
        for (int page = 1; page <= r.pages; ++page) {
            // Expected bounds follow the row's insertion order, which is also the order itemsOn
            // reports.
            QList<QRect> expected;
            for (const Item &item : r.items)
                if (item.page == page && !item.after.isNull())
                    expected << item.after;
            EXPECT_EQ(pageBounds(page), expected) << "page " << page;
            if (r.parking) {
                // Parked files are named QuorlaCrop.ann followed by the page number, one for each
                // page walked.
                EXPECT_EQ(parkedBounds(g_strTempPath + "QuorlaCrop.ann" + QString::number(page)), expected)
                    << "page " << page;
            }
        }
    }
}

using TextRepair = AnnotTest;

TEST_F(TextRepair, DropsClosingCharacterSixFromTextItemsOnly)
{
    addPages(2);
    // Character 6 closes the text here, and only a closing character 6 is dropped.
    const QString bogus = QStringLiteral("abc") + QChar(6);
    // A 1-by-1 size makes any resizing after the repair visible, while the top-left corner must
    // stay fixed.
    QelAnnotItem *repaired = addItem(1, QelAnnotType::Text, QRect(40, 40, 1, 1), bogus);
    QelAnnotItem *otherEnd = addItem(1, QelAnnotType::Text, QRect(40, 90, 1, 1), "abc");
    QelAnnotItem *sixInside = addItem(1, QelAnnotType::Text, QRect(40, 140, 1, 1),
                                      QStringLiteral("a") + QChar(6) + "b");
    QelAnnotItem *notText = addItem(1, QelAnnotType::Rectangle, QRect(40, 190, 1, 1), bogus);
    QelAnnotItem *otherPage = addItem(2, QelAnnotType::Text, QRect(40, 40, 1, 1), bogus);

    ASSERT_TRUE(do_adjust_text_annotations_with_bogus_data(&frmMain(), view(), 1, false, false));

    EXPECT_EQ(view().page(), 1);
    EXPECT_EQ(repaired->text(), QStringLiteral("abc"));
    EXPECT_GT(repaired->bounds().width(), 1);
    EXPECT_EQ(repaired->bounds().topLeft(), QPoint(40, 40));
    EXPECT_EQ(otherEnd->text(), QStringLiteral("abc"));
    EXPECT_EQ(otherEnd->bounds().size(), QSize(1, 1));
    EXPECT_EQ(sixInside->text(), QStringLiteral("a") + QChar(6) + "b");
    EXPECT_EQ(notText->text(), bogus);
    EXPECT_EQ(otherPage->text(), bogus) << "only the given page is repaired";
    // addItem cleared the set's security to null, so an ItemSecurity found here was installed by
    // the repair.
    EXPECT_NE(dynamic_cast<ItemSecurity *>(view().annotationSet()->security()), nullptr);
}

TEST_F(TextRepair, ParksEveryPageWithPageNumbersAboveNine)
{
    addPages(11);
    const QString bogus = QStringLiteral("x") + QChar(6);
    // Pages 10 and 11 give two-digit suffixes, so ann1 cannot be mistaken for ann11.
    addItem(10, QelAnnotType::Text, QRect(40, 40, 1, 1), bogus);
    addItem(11, QelAnnotType::Text, QRect(40, 40, 1, 1), bogus);

    ASSERT_TRUE(do_adjust_text_annotations_with_bogus_data(&frmMain(), view(), 0, true, true));

    for (int page = 1; page <= 11; ++page)
        EXPECT_TRUE(QFile::exists(g_strTempPath + "QuorlaAdj.ann" + QString::number(page)))
            << "page " << page;
    const auto parked = QelAnnotDocument::fromBytes(fileBytes(g_strTempPath + "QuorlaAdj.ann11"));
    ASSERT_EQ(parked->count(), 1);
    // The parked copy already holds the repaired text, so each page is parked after its repair.
    EXPECT_EQ(parked->item(0)->text(), QStringLiteral("x"));
}

TEST_F(TextRepair, FailureIsReportedUnderItsName)
{
    addPages(1);
    // The folder does not exist, so writing a parked file fails and a single box names the
    // function.
    g_strTempPath = dir.path() + QStringLiteral("/missing/folder/");
    MsgBoxScript boxes;
    EXPECT_FALSE(do_adjust_text_annotations_with_bogus_data(&frmMain(), view(), 1, true, true));
    expectBox(boxes, "Error in do_adjust_text_annotations_with_bogus_data at line 1");
}

TEST_F(TextRepair, PageDeletedWhileTheRepairYieldsIsNotReadThroughAStalePointer)
{
    addPages(2);
    const QString bogus = QStringLiteral("t") + QChar(6);
    // Two items per page, at y 40 and 90, so the repair has a further item to reach after it
    // yields.
    for (int page : {1, 2})
        for (int y : {40, 90})
            addItem(page, QelAnnotType::Text, QRect(40, y, 1, 1), bogus);
    view().setPage(1);
    // The operator deletes the first page while the repair yields after its first item.
    QelAnnotDocument *first = view().annotationSet();
    bool armed = true;
    first->addChangeListener([first, &armed] {
        // The listener fires once, through armed, and only after the item at index 1 no longer
        // ends with character 6.
        if (!armed || first->item(1)->text().endsWith(QChar(6)))
            return;
        armed = false;
        // The deletion runs from a zero-delay timer, so it happens when the repair yields to the
        // event loop rather than inside the change notification.
        QTimer::singleShot(0, [] { view().deletePages(QStringLiteral("1")); });
    });
    MsgBoxScript boxes;

    EXPECT_TRUE(do_adjust_text_annotations_with_bogus_data(&frmMain(), view(), 0, true, false));

    EXPECT_TRUE(boxes.calls().isEmpty());
    ASSERT_EQ(view().pageCount(), 1);
    view().setPage(1);
    // The former page 2 is now page 1, with both of its items and the first one repaired.
    ASSERT_EQ(view().annotationCount(), 2);
    EXPECT_EQ(view().annotationObject(0)->text(), QStringLiteral("t"));
}
