#include <QAbstractScrollArea>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPrinter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <tiffio.h>

#include "../annot/annottest.h"
#include "imagingtestutil.h"
#include "platform/annot/annotdocument.h"
#include "platform/imaging/imagingerror.h"
#include "platform/imaging/memfiles.h"
#include "platform/imaging/pagedocument.h"
#include "platform/imaging/qelezimage.h"
#include "support/checks.h"

using namespace imgtest;

namespace {

QList<int> widths(QelEzImage &c)
{
    QList<int> out;
    const int keep = c.page();
    for (int p = 1; p <= c.pageCount(); ++p) {
        c.setPage(p);
        out << c.imageWidth();
    }
    if (keep)
        c.setPage(keep);
    return out;
}

class ControlTest : public ::testing::Test {
protected:
    void TearDown() override { memfiles::clearMemFiles(); }
    // A memory file of n pages, page i 10 * i pixels wide and 40 high.
    static QString pagesFile(int n)
    {
        const QString file = QStringLiteral("mem:%1pages.tif").arg(n);
        writePages(file, n);
        return file;
    }
};

// A call the control cannot take raises its error and leaves it as it was: empty, or showing three
// pages, the third current.
TEST_F(ControlTest, ARefusedCallRaisesItsErrorAndChangesNothing)
{
    const QString three = pagesFile(3);
    memfiles::writeAll(QStringLiteral("mem:bad.ann"), QByteArray("{\"items\": 5"));
    using C = QelEzImage;
    struct Case {
        std::string name;
        bool loaded;
        std::function<void(C &)> call;
        int error;
    };
    std::vector<Case> cases = {
        {"width of nothing", false, [](C &c) { c.imageWidth(); }, ezErr::NoImage},
        {"turning nothing", false, [](C &c) { c.setRotation(1); }, ezErr::NoImage},
        {"saving without a name", false, [](C &c) { c.save(); }, ezErr::NoSaveFileName},
        {"saving nothing", false, [](C &c) { c.setSaveFileName(QStringLiteral("mem:out.tif")); c.save(); },
         ezErr::EmptyDocument},
        {"page 4 of 3", true, [](C &c) { c.setPage(4); }, ezErr::InvalidPage},
        {"rotation 0", true, [](C &c) { c.setRotation(0); }, ezErr::BadValue},
        {"a handle of nothing", true, [](C &c) { c.setImageHandle(-5); }, ezErr::BadHandle},
        {"annotations from nowhere", true, [](C &c) { c.loadAnnotations(QStringLiteral("mem:nothing")); }, ezErr::FileNotFound},
        {"annotations cut short", true, [](C &c) { c.loadAnnotations(QStringLiteral("mem:bad.ann")); },
         ezErr::BadAnnotationData},
        {"an annotation file without a name", true, [](C &c) { c.annotationFile(2, QString()); }, ezErr::BadValue},
        {"annotation option 2", true, [](C &c) { c.setAnnotationOption(2); }, ezErr::BadValue},
        {"zoom 1/0", true, [](C &c) { c.zoom().set(1, 0); }, ezErr::BadValue},
        {"print scale 3", true, [](C &c) { c.setPrintScale(3); }, ezErr::BadValue},
    };
    for (const char *list : {"0", "4", "3-2", "a", "1,,2", "1-2-3", ","})
        cases.push_back({std::string("deleting pages ") + list, true,
                         [list](C &c) { c.deletePages(QString::fromLatin1(list)); }, ezErr::BadPageList});
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        C c;
        if (k.loaded) {
            c.setImageFile(three);
            c.setPage(3);
        }
        const auto state = [&] { return std::tuple(c.pageCount(), c.page(), c.annotationCount(), c.scaleRatio()); };
        const auto before = state();
        EXPECT_EQ(errorOf([&] { k.call(c); }), k.error);
        EXPECT_EQ(state(), before);
        EXPECT_EQ(c.hasImage(), k.loaded);
        if (k.loaded) {
            EXPECT_EQ(c.rotation(), 1);
        }
        EXPECT_FALSE(memfiles::exists(QStringLiteral("mem:out.tif")));
    }
}

// Pages deleted by a page list through the control, or deleted or moved on its document: the
// pages left in order and the notice sent. An empty list deletes nothing and sends nothing; the
// document takes indexes in any order, repeated, and refuses one it does not hold with nothing
// deleted. (Lists the control refuses: the refusals above.)
TEST_F(ControlTest, DeletedAndMovedPagesLeaveTheRestInOrder)
{
    const QString seven = pagesFile(7);
    using C = QelEzImage;
    const auto doc = [](C &c) { return QelPageDocument::fromHandle(c.imageHandle()); };
    const QList<int> all{10, 20, 30, 40, 50, 60, 70};
    constexpr int none = -1; // no notice at all
    const struct {
        const char *name;
        std::function<void(C &)> edit;
        QList<int> left;
        int notice;    // one of the notices sent (none, or 0: not looked at)
        int error = 0; // raised, nothing changed
    } rows[] = {
        {"deleting an empty list", [](C &c) { EXPECT_EQ(c.deletePages(QString()), 0); }, all, none},
        {"deleting a blank list", [](C &c) { EXPECT_EQ(c.deletePages(QStringLiteral(" ")), 0); }, all, none},
        {"deleting 2,4-6", [](C &c) { EXPECT_EQ(c.deletePages(QStringLiteral("2,4-6")), 0); }, {10, 30, 70},
         ezNotify::PagesDeleted},
        {"document: deleting indexes 1,3,4,5,3", [&](C &c) { doc(c)->deletePages({1, 3, 4, 5, 3}); }, {10, 30, 70},
         ezNotify::PageNumber},
        {"document: deleting indexes 1,7 of 7", [&](C &c) { doc(c)->deletePages({1, 7}); }, all, none,
         ezErr::InvalidPage},
        {"document: moving index 6 to 0", [&](C &c) { doc(c)->movePage(6, 0); }, {70, 10, 20, 30, 40, 50, 60}, 0},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        C c;
        c.setImageFile(seven);
        ASSERT_EQ(c.pageCount(), 7);
        QSignalSpy notified(&c, &QelEzImage::notify);
        EXPECT_EQ(errorOf([&] { r.edit(c); }), r.error);
        QList<int> notices;
        for (const auto &args : notified)
            notices << args.at(0).toInt();
        if (r.notice == none) {
            EXPECT_TRUE(notices.isEmpty()) << notices.size();
        } else if (r.notice) {
            EXPECT_TRUE(notices.contains(r.notice)) << notices.size();
        }
        EXPECT_EQ(widths(c), r.left);
    }
}

// An empty control has no page to move to; a loaded one shows page 1, takes a page's pixels and
// an inserted page after the current one, and is empty again once cleared.
TEST_F(ControlTest, PagesAreShownReplacedInsertedAndCleared)
{
    QelEzImage c;
    EXPECT_FALSE(c.hasImage());
    EXPECT_EQ(c.page(), 0);
    c.setPage(1); // nothing to move on: ignored
    EXPECT_EQ(c.page(), 0);

    const QString three = pagesFile(3);
    QSignalSpy loaded(&c, &QelEzImage::pagesLoaded);
    c.setImageFile(three);
    EXPECT_EQ(loaded.count(), 1);
    EXPECT_EQ(c.imageFile(), three);
    EXPECT_EQ(c.page(), 1);
    EXPECT_EQ(c.thumbnailCount(), 3);
    EXPECT_EQ(c.xResolution(), 200);
    EXPECT_EQ(c.pageImage().width(), 10);
    c.setPageImage(colour(77, 55, 300));
    EXPECT_EQ(c.imageWidth(), 77);
    EXPECT_EQ(c.xResolution(), 300);
    c.insertPage(grey(12, 12, 100));
    EXPECT_EQ(c.page(), 2);
    EXPECT_EQ(c.pageCount(), 4);
    EXPECT_EQ(loaded.count(), 2);
    EXPECT_EQ(widths(c), QList<int>({77, 12, 20, 30}));
    QSignalSpy paged(&c, &QelEzImage::pageChange);
    c.setCurrentPage(4);
    EXPECT_EQ(paged.count(), 1);
    EXPECT_EQ(c.imageWidth(), 30);
    c.clearImage();
    EXPECT_EQ(c.pageCount(), 0);
    EXPECT_TRUE(c.imageFile().isEmpty());
}

// Keys move the current page within the document, in the page view (Page Up, Page Down, Home,
// End) and in the thumbnails (Up, Down, Home, End, the page then selected alone); a page change is
// sent when the page changes and only then.
TEST_F(ControlTest, KeysMoveTheCurrentPageWithinTheDocument)
{
    const QString four = pagesFile(4);
    using K = QelEzImage::Kind;
    const struct {
        K kind;
        int from;
        Qt::Key key;
        const char *keyName;
        int to;
    } rows[] = {
        {K::PageView, 3, Qt::Key_PageUp, "Page Up", 2},      {K::PageView, 1, Qt::Key_PageUp, "Page Up", 1},
        {K::PageView, 2, Qt::Key_PageDown, "Page Down", 3},  {K::PageView, 4, Qt::Key_PageDown, "Page Down", 4},
        {K::PageView, 3, Qt::Key_Home, "Home", 1},           {K::PageView, 2, Qt::Key_End, "End", 4},
        {K::Thumbnails, 1, Qt::Key_End, "End", 4},       {K::Thumbnails, 4, Qt::Key_Up, "Up", 3},
        {K::Thumbnails, 1, Qt::Key_Up, "Up", 1},         {K::Thumbnails, 2, Qt::Key_Down, "Down", 3},
        {K::Thumbnails, 4, Qt::Key_Down, "Down", 4},     {K::Thumbnails, 3, Qt::Key_Home, "Home", 1},
    };
    for (const auto &r : rows) {
        const bool thumbs = r.kind == K::Thumbnails;
        SCOPED_TRACE(::testing::Message() << (thumbs ? "thumbnails" : "page view") << ", " << r.keyName << " on page "
                                          << r.from);
        QelEzImage c(r.kind);
        c.setImageFile(four);
        c.setPage(r.from);
        QWidget *area = c.findChild<QWidget *>(QLatin1String(thumbs ? "thumbnailArea" : "pageArea"));
        ASSERT_NE(area, nullptr);
        QSignalSpy paged(&c, &QelEzImage::pageChange);
        QTest::keyClick(area, r.key);
        EXPECT_EQ(c.page(), r.to);
        EXPECT_EQ(paged.count(), r.to != r.from ? 1 : 0);
        if (thumbs) {
            EXPECT_EQ(c.selectedPages(), QString::number(r.to));
        }
    }
}

// A turn is a pending quarter turn of the page shown: -1 adds one, 1 to 4 set one; the page
// shows turned. (Stored turned: the saves below.)
TEST_F(ControlTest, RotationTurnsThePageShownAQuarterAtATime)
{
    QelEzImage c;
    c.setImageFile(pagesFile(2)); // 10 x 40 shown
    EXPECT_EQ(c.rotation(), 1);
    for (const auto &[set, now] : {std::pair(-1, 2), {-1, 3}, {-1, 4}, {-1, 1}, {3, 3}, {2, 2}, {1, 1}}) {
        c.setRotation(set);
        EXPECT_EQ(c.rotation(), now) << set;
        EXPECT_EQ(QSize(c.imageWidth(), c.imageHeight()), now % 2 ? QSize(10, 40) : QSize(40, 10)) << set;
    }
}

TEST_F(ControlTest, LinkedControlsShareOneDocument)
{
    QelEzImage view;
    QelEzImage tree(QelEzImage::Kind::Thumbnails);
    view.setImageFile(pagesFile(3));
    QSignalSpy treeLoaded(&tree, &QelEzImage::pagesLoaded);
    tree.setImageHandle(view.imageHandle());
    EXPECT_EQ(treeLoaded.count(), 1);
    EXPECT_EQ(tree.pageCount(), 3);
    EXPECT_EQ(tree.imageHandle(), view.imageHandle());

    QSignalSpy viewChanged(&view, &QelEzImage::changed);
    tree.setPage(2);
    tree.setRotation(-1);
    EXPECT_GE(viewChanged.count(), 1);
    view.setPage(2);
    EXPECT_EQ(view.rotation(), 2);
    EXPECT_EQ(view.page(), 2);

    // The link survives clears and loads through either control.
    view.clearImage();
    EXPECT_EQ(tree.pageCount(), 0);
    tree.setImageFile(pagesFile(5));
    EXPECT_EQ(view.pageCount(), 5);
    view.deletePages(QStringLiteral("1"));
    EXPECT_EQ(tree.pageCount(), 4);
    view.setSaveFileName(QStringLiteral("mem:c.tif"));
    view.save();
    view.setImageFile(QStringLiteral("mem:c.tif"));
    EXPECT_EQ(tree.pageCount(), 4);
}

// A page's set written to a file is added to another page's items. (Files refused: the refusals.)
TEST_F(ControlTest, AnAnnotationFileOfOnePageAppendsToAnother)
{
    QelEzImage c;
    c.setImageFile(pagesFile(2));
    QelAnnotItem *a = c.createAnnotation(QelAnnotType::Text);
    ASSERT_NE(a, nullptr);
    a->setText(QStringLiteral("one"));
    c.annotationFile(1, QStringLiteral("mem:Quorla.ann1"));
    c.setPage(2);
    c.createAnnotation(QelAnnotType::Rectangle)->setBounds(QRect(1, 2, 3, 4));
    c.loadAnnotations(QStringLiteral("mem:Quorla.ann1"));
    EXPECT_EQ(c.annotationCount(), 2);
    EXPECT_EQ(c.item(1)->text(), QStringLiteral("one"));
}

// Closing a document asks what to do with annotation changes not yet committed, and only then:
// unanswered they are dropped, answered "save" they are kept; committed sets survive the close;
// a store into the loaded file, an edit the handler refused and a seeded permission leave
// nothing to ask.
TEST_F(ControlTest, ClosingAsksOnlyAboutUncommittedChanges)
{
    const auto add = [](QelEzImage &c) { c.createAnnotation(QelAnnotType::Rectangle)->setBounds(QRect(1, 1, 4, 4)); };
    const struct {
        const char *name;
        std::function<void(QelEzImage &)> edit;
        bool answerSave;
        int queries;
        QList<int> kept; // items on each page opened again
        int format = 0;  // the format the query names (0: any)
    } rows[] = {
        {"nothing changed", [](QelEzImage &) {}, false, 0, {0, 0}},
        {"an item added, unanswered", add, false, 1, {0, 0}},
        {"an item added, answered save", add, true, 1, {1, 0}},
        {"page 2 committed, page 1 not, unanswered",
         [&](QelEzImage &c) {
             add(c);
             c.setPage(2);
             add(c);
             add(c);
             c.annotationFile(3, QString());
         },
         false, 1, {0, 2}, 3},
        {"stored elsewhere, then into the loaded file",
         [&](QelEzImage &c) {
             QelEzImage linked;
             linked.setImageHandle(c.imageHandle());
             QSignalSpy linkedChanged(&linked, &QelEzImage::changed);
             add(c);
             EXPECT_GE(linkedChanged.count(), 1);
             c.setSaveFileName(QStringLiteral("mem:elsewhere.tif"));
             c.save();
             c.setSaveFileName(QStringLiteral("mem:q.tif"));
             c.save();
         },
         false, 0, {1, 0}},
        {"edits refused and a permission seeded after a commit",
         [&](QelEzImage &c) {
             add(c);
             c.annotationFile(3, QString());
             c.annotationSet()->setProperty(QString::fromLatin1(QelAnnotPermPrefix) + QStringLiteral("7"), 255);
             ScriptedSecurity refuse;
             refuse.refuseAll();
             c.annotationSet()->setSecurity(&refuse);
             EXPECT_EQ(c.createAnnotation(QelAnnotType::Text), nullptr);
             EXPECT_FALSE(c.item(0)->setBounds(QRect(9, 9, 9, 9)));
             c.annotationSet()->setSecurity(nullptr);
         },
         false, 0, {1, 0}},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        writePages(QStringLiteral("mem:q.tif"), 2);
        QelEzImage c;
        c.setImageFile(QStringLiteral("mem:q.tif"));
        int queries = 0;
        QObject::connect(&c, &QelEzImage::annotationQuerySave, [&](int &action, int &format) {
            ++queries;
            if (r.format) {
                EXPECT_EQ(format, r.format);
            }
            if (r.answerSave) {
                format = 3;
                action = 2;
            }
        });
        r.edit(c);
        c.clearImage();
        EXPECT_EQ(queries, r.queries);
        c.setImageFile(QStringLiteral("mem:q.tif"));
        for (int p = 1; p <= 2; ++p) {
            c.setPage(p);
            EXPECT_EQ(c.annotationCount(), r.kept[p - 1]) << "page " << p;
        }
        c.clearImage();
        EXPECT_EQ(queries, r.queries) << "asked again with nothing changed";
    }
}

// What the control stores: its pages after those of a file already there (on disk or in memory)
// when appending, else alone; a redaction burned into the pixels or kept as an item; a turned
// page turned, the control then showing it upright as stored.
TEST_F(ControlTest, SavedPagesAreWhatTheSaveOptionsSay)
{
    QTemporaryDir dir;
    const QString onDisk = dir.filePath(QStringLiteral("cover.tif"));
    const QSize p1(10, 40), p2(20, 40), p3(30, 40);
    const auto redact = [](QelEzImage &c) {
        c.createAnnotation(QelAnnotType::Redaction)->setBounds(QRect(0, 0, 10, 40));
    };
    const struct {
        const char *name;
        QString target;
        int targetPages; // there before (as the body's first pages)
        int append, annotationOption;
        std::function<void(QelEzImage &)> edit; // before the save
        QList<QSize> stored;
        int items = 0;       // on the first page stored
        bool inked = false;  // the first page stored black at its corners, else white
        std::function<void(QelEzImage &)> after = {}; // on the control saved
    } rows[] = {
        {"appended onto a file", onDisk, 1, 1, 1, {}, {p1, p1, p2, p3}},
        {"appended onto a memory file", QStringLiteral("mem:cover.tif"), 1, 1, 1, {}, {p1, p1, p2, p3}},
        {"appended where there is no file", dir.filePath(QStringLiteral("new.tif")), 0, 1, 1, {}, {p1, p2, p3}},
        {"appended where there is no memory file", QStringLiteral("mem:new.tif"), 0, 1, 1, {}, {p1, p2, p3}},
        {"written over a file", onDisk, 2, 0, 1, {}, {p1, p2, p3}},
        {"a redaction burned in", QStringLiteral("mem:burned.tif"), 0, 0, 0, redact, {p1, p2, p3}, 0, true},
        {"a redaction kept", QStringLiteral("mem:kept.tif"), 0, 0, 1, redact, {p1, p2, p3}, 1},
        {"the first page turned", QStringLiteral("mem:turned.tif"), 0, 0, 1, [](QelEzImage &c) { c.setRotation(2); },
         {p1.transposed(), p2, p3}, 0, false,
         [](QelEzImage &c) {
             EXPECT_EQ(c.rotation(), 1);
             EXPECT_EQ(c.imageWidth(), 40);
         }},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        for (const QString &f : QDir(dir.path()).entryList(QDir::Files))
            QFile::remove(dir.filePath(f));
        memfiles::clearMemFiles();
        if (r.targetPages)
            writePages(r.target, r.targetPages);
        QelEzImage c;
        c.setImageFile(pagesFile(3)); // 10, 20 and 30 wide, 40 high
        if (r.edit)
            r.edit(c);
        c.setSaveFileName(r.target);
        c.setSaveAppend(r.append);
        c.setAnnotationOption(r.annotationOption);
        c.save();
        if (r.after)
            r.after(c);
        QelEzImage d;
        d.setImageFile(r.target);
        QList<QSize> stored;
        for (int p = 1; p <= d.pageCount(); ++p) {
            d.setPage(p);
            stored << QSize(d.imageWidth(), d.imageHeight());
        }
        EXPECT_EQ(stored, r.stored);
        d.setPage(1);
        EXPECT_EQ(d.annotationCount(), r.items);
        const QImage img = d.pageImage();
        for (const QPoint at : {QPoint(0, 0), QPoint(img.width() - 1, img.height() - 1)})
            EXPECT_EQ(qGray(img.pixel(at)), r.inked ? 0 : 255) << at.x() << "," << at.y();
    }
}

TEST_F(ControlTest, ThumbnailsSelectRaiseDeleteAndMovePages)
{
    QelEzImage tree(QelEzImage::Kind::Thumbnails);
    tree.resize(120, 900);
    tree.setImageFile(pagesFile(4));
    tree.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tree));
    auto *area = tree.findChild<QAbstractScrollArea *>(QStringLiteral("thumbnailArea"));
    ASSERT_NE(area, nullptr);
    QWidget *vp = area->viewport();
    const int cell = int((vp->width() - 16) * 1.3) + 24;
    auto centre = [&](int i) { return QPoint(vp->width() / 2, i * cell + cell / 2); };

    QSignalSpy paged(&tree, &QelEzImage::pageChange);
    QTest::mouseClick(vp, Qt::LeftButton, {}, centre(1));
    EXPECT_EQ(tree.page(), 2);
    EXPECT_EQ(paged.count(), 1);
    QTest::mouseClick(vp, Qt::LeftButton, Qt::ShiftModifier, centre(3));
    EXPECT_EQ(tree.selectedPages(), QStringLiteral("2-4"));
    QTest::mouseClick(vp, Qt::LeftButton, Qt::ControlModifier, centre(2));
    EXPECT_EQ(tree.selectedPages(), QStringLiteral("2,4"));

    // The delete command goes to the program first; a handled command deletes nothing.
    QList<int> seen;
    auto conn = QObject::connect(&tree, &QelEzImage::command, [&](QelEzCommand &cmd) {
        seen << cmd.command << cmd.value.toInt();
        cmd.outNumber = 0;
        cmd.outFlag = 1;
    });
    QTest::keyClick(area, Qt::Key_Delete);
    EXPECT_EQ(seen, QList<int>({1001, 2}));
    EXPECT_EQ(tree.pageCount(), 4);
    QObject::disconnect(conn);
    QTest::keyClick(area, Qt::Key_Delete);
    EXPECT_EQ(widths(tree), QList<int>({10, 30}));

    // Dragging the first page below the second moves it.
    QTest::mousePress(vp, Qt::LeftButton, {}, centre(0));
    QMouseEvent move(QEvent::MouseMove, QPointF(centre(1)), vp->mapToGlobal(QPointF(centre(1))),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(vp, &move);
    QTest::mouseRelease(vp, Qt::LeftButton, {}, centre(1));
    EXPECT_EQ(widths(tree), QList<int>({30, 10}));
    EXPECT_EQ(tree.page(), 2);
}

TEST_F(ControlTest, PageViewZoomsRegionsAndZoomsOut)
{
    QelEzImage view;
    view.resize(400, 400);
    view.setImageFile(pagesFile(1)); // 10 x 40 page
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QWidget *area = view.findChild<QWidget *>(QStringLiteral("pageArea"));
    ASSERT_NE(area, nullptr);
    const double fit = view.scaleRatio();
    EXPECT_NEAR(fit, area->height() / 40.0, 1e-6);

    // Left drag draws a region in image pixels.
    const QPoint c(area->width() / 2, area->height() / 2);
    QTest::mousePress(area, Qt::LeftButton, {}, c - QPoint(20, 100));
    QTest::mouseMove(area, c);
    QTest::mouseRelease(area, Qt::LeftButton, {}, c);
    ASSERT_EQ(view.regionCount(), 1);
    const QRect r = view.currentRegion();
    EXPECT_NEAR(r.top(), 20 - 100 / fit, 1.5);
    EXPECT_NEAR(r.bottom() + 1, 20, 1.5);
    view.removeRegion(r);
    EXPECT_EQ(view.regionCount(), 0);

    // Right drag zooms into the rectangle; double-click goes back to the fitted page.
    QTest::mousePress(area, Qt::RightButton, {}, c - QPoint(10, 10));
    QTest::mouseMove(area, c + QPoint(10, 10));
    QTest::mouseRelease(area, Qt::RightButton, {}, c + QPoint(10, 10));
    EXPECT_NEAR(view.scaleRatio(), fit * area->height() / 20.0, 1e-6);
    QSignalSpy dbl(&view, &QelEzImage::dblClick);
    QTest::mouseDClick(area, Qt::LeftButton, {}, c);
    EXPECT_EQ(dbl.count(), 1);
    EXPECT_NEAR(view.scaleRatio(), fit, 1e-6);
    view.zoom().set(10, 149);
    EXPECT_NEAR(view.scaleRatio(), 10.0 / 149, 1e-9);
    view.resetView();
    EXPECT_NEAR(view.scaleRatio(), fit, 1e-6);
}

TEST_F(ControlTest, PageViewDrawsSelectsAndMovesItemsThroughTheHandler)
{
    auto doc = QelPageDocument::create();
    doc->insertImage(0, bilevel(400, 400, 200));
    doc->save(QStringLiteral("mem:e.tif"));
    QelEzImage view;
    view.resize(400, 400);
    view.setImageFile(QStringLiteral("mem:e.tif"));
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QWidget *area = view.findChild<QWidget *>(QStringLiteral("pageArea"));
    const double s = view.scaleRatio();
    const QPointF origin((area->width() - 400 * s) / 2, (area->height() - 400 * s) / 2);
    auto at = [&](int x, int y) { return (origin + QPointF(x, y) * s).toPoint(); };
    auto drag = [&](QPoint a, QPoint b) {
        QTest::mousePress(area, Qt::LeftButton, {}, a);
        QTest::mouseMove(area, b);
        QTest::mouseRelease(area, Qt::LeftButton, {}, b);
    };

    // A drag with the redaction template draws one item; without sticky the tool then selects.
    view.annotationToolObject().setTemplate(QelEzImage::itemTemplate(QelAnnotType::Redaction));
    drag(at(100, 100), at(200, 150));
    ASSERT_EQ(view.annotationCount(), 1);
    const QRect drawn = view.item(0)->bounds();
    EXPECT_EQ(view.item(0)->type(), QelAnnotType::Redaction);
    EXPECT_NEAR(drawn.left(), 100, 2);
    EXPECT_NEAR(drawn.width(), 100, 3);
    EXPECT_EQ(view.annotationToolObject().templateItem(), nullptr);

    // Select tool: a click selects, a drag moves.
    view.setAnnotationTool(1);
    drag(at(150, 120), at(170, 140));
    EXPECT_EQ(view.selectedItems().size(), 1);
    EXPECT_NEAR(view.item(0)->bounds().left(), drawn.left() + 20, 2);

    // A refusing handler blocks drawing, moving and deleting.
    ScriptedSecurity refuse;
    refuse.refuseAll();
    view.annotationSet()->setSecurity(&refuse);
    const QRect before = view.item(0)->bounds();
    drag(at(150, 120), at(250, 220));
    EXPECT_EQ(view.item(0)->bounds(), before);
    view.annotationToolObject().deleteSelected();
    view.annotationToolObject().setTemplate(QelEzImage::itemTemplate(QelAnnotType::Rectangle));
    drag(at(10, 10), at(60, 60));
    EXPECT_EQ(view.annotationCount(), 1);
    view.annotationSet()->setSecurity(nullptr);
    view.annotationToolObject().setTemplate(nullptr);
    view.annotationToolObject().deleteSelected();
    EXPECT_EQ(view.annotationCount(), 0);
}

TEST_F(ControlTest, PrintsEveryPageThroughTheSeam)
{
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("out.pdf"));
    QelPrintSeam &seam = QelPrintSeam::instance();
    seam.configure = [&](QPrinter &p) {
        p.setOutputFormat(QPrinter::PdfFormat);
        p.setOutputFileName(pdf);
    };
    seam.setupDialog = [](QPrinter &) { return 0; };
    QelEzImage tree(QelEzImage::Kind::Thumbnails);
    tree.setImageFile(pagesFile(3));
    tree.createAnnotation(QelAnnotType::Redaction)->setBounds(QRect(0, 0, 5, 5));
    EXPECT_EQ(tree.printerSetup(), 0);
    for (int scale : {0, 1, 2}) {
        tree.setPrintScale(scale);
        tree.print();
        QFile f(pdf);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << scale;
        const QByteArray bytes = f.readAll();
        EXPECT_EQ(bytes.count("/Type /Page\n") + bytes.count("/Type /Page\r") + bytes.count("/Type /Page "),
                  3)
            << scale;
    }
    seam = QelPrintSeam();
}

} // namespace

TEST(PageView, ABilevelPageShownSmallIsGreyByItsInk)
{
    // A 1600 x 1600 page in a 400 x 400 view: four by four page pixels make one on the screen.
    QImage page(1600, 1600, QImage::Format_Mono);
    page.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    page.fill(0);
    for (int y = 0; y < 1600; ++y) {
        for (int x = 0; x < 400; ++x)
            page.setPixel(x, y, 1); // solid ink
        for (int x = 804; x < 1204; x += 2)
            page.setPixel(x, y, 1); // every other pixel, behind a long blank run
    }
    QTemporaryDir dir;
    for (bool blackIsZero : {false, true}) {
        const QString path = dir.filePath(blackIsZero ? "black0.tif" : "white0.tif");
        writeG4(path, page, blackIsZero);
        QelEzImage view;
        view.setImageFile(path);
        view.resize(400, 400);
        QWidget *area = view.findChild<QWidget *>(QStringLiteral("pageArea"));
        ASSERT_NE(area, nullptr);
        area->resize(400, 400);
        const QImage shot = area->grab().toImage();
        ASSERT_EQ(shot.size(), QSize(400, 400));
        EXPECT_LT(qGray(shot.pixel(50, 200)), 30) << blackIsZero;
        EXPECT_GT(qGray(shot.pixel(150, 200)), 225) << blackIsZero;
        EXPECT_NEAR(qGray(shot.pixel(250, 200)), 128, 20) << blackIsZero;
        EXPECT_GT(qGray(shot.pixel(350, 200)), 225) << blackIsZero;
    }
}
