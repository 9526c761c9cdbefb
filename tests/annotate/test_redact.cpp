// The redaction editor and the print preview, driven the way the operator drives them.
#include <QAction>
#include <QPrinter>
#include <QPushButton>
#include <QTest>
#include <utility>

#include "annotate_env.h"

#include "annotate/frmImagePrintPreview.h"
#include "annotate/frmImageRedaction.h"
#include "annotate/security.h"

namespace {

// One annotation to store in a test document: its page counted from 1, its annotation type and its
// rectangle in page pixels.
struct Item {
    int page;
    int type;
    QRect bounds;
};

// A TIFF of `pages` white pages of 400 x 600 with the items stored as annotations.
void writeDocument(const QString &path, int pages, const QList<Item> &items = {})
{
    QelEzImage c;
    for (int i = 0; i < pages; ++i)
        c.appendPage(whitePage(400, 600, 200));
    // Only text items get a string ("TEXT"); every other type is stored without one.
    for (const Item &it : items)
        addItemTo(c, it.page, it.type, it.bounds, it.type == QelAnnotType::Text ? QStringLiteral("TEXT") : QString());
    c.setSaveFileName(path);
    // Option 1 stores items as annotations that storedTypes can read back; option 0, used in the
    // save test, burns them into the pixels instead.
    c.setAnnotationOption(1);
    c.save();
}

// Items of each page of a stored file, by type.
QList<QList<int>> storedTypes(const QString &path)
{
    // A fresh view reads what is on disk, independent of any open editor.
    QelEzImage c;
    c.setImageFile(path);
    QList<QList<int>> out;
    for (int p = 1; p <= c.pageCount(); ++p) {
        QList<int> types;
        for (QelAnnotItem *item : itemsOn(c, p))
            types << item->type();
        out << types;
    }
    return out;
}

// Leaves the view on the given page as a side effect.
template <class Handler> bool pageHandlerIs(QelEzImage &view, int page)
{
    view.setPage(page);
    // True when the page's handler is a Handler or derives from one.
    return dynamic_cast<Handler *>(view.annotationSet()->security()) != nullptr;
}

class RedactTest : public AnnotTest {
protected:
    void SetUp() override
    {
        AnnotTest::SetUp();
        // Starts every test at "N", so a Yes or a crop shows up as "Y".
        gsRedactCropped = QStringLiteral("N");
        file = dir.filePath(QStringLiteral("tempredact.tif"));
        // A new script for each test, so queued answers and recorded calls do not carry over.
        boxes = std::make_unique<MsgBoxScript>();
    }
    void TearDown() override
    {
        // Forms are closed first, while the test's print seam and message-box script are still
        // installed.
        close(editor);
        close(preview);
        // Drops any configure or setupDialog lambdas, which capture the test's locals by
        // reference.
        QelPrintSeam::instance() = QelPrintSeam{};
        boxes.reset();
        AnnotTest::TearDown();
    }

    // Empties the form's document and deletes it.
    template <class Form> static void close(Form *&form)
    {
        // A null form skips the clear, and deleting the exchanged null does nothing, so closing
        // twice is harmless.
        if (form)
            form->QelEzImage2->clearImage();
        // Nulling the member keeps TearDown from deleting the form a second time.
        delete std::exchange(form, nullptr);
    }

    FrmImageRedaction &openEditor(bool restricted = false)
    {
        editor = new FrmImageRedaction;
        editor->Load();
        editor->setImageFile(file);
        // Load runs first, then the file is set, then SetupRedaction receives the restriction as
        // its second argument.
        editor->SetupRedaction(0, restricted, QVariant());
        return *editor;
    }

    FrmImagePrintPreview &openPreview()
    {
        preview = new FrmImagePrintPreview;
        preview->Load();
        preview->setImageFile(file);
        preview->SetupPrintPreview();
        return *preview;
    }

    // Shows the editor and returns a mapping from page pixels to page-view widget points.
    std::function<QPoint(int, int)> showEditor()
    {
        // A fixed size keeps the scale and the centring margins repeatable.
        editor->resize(900, 900);
        editor->show();
        // Waiting for exposure gives pageArea its real geometry before the mapping is taken.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(editor));
        area = editor->QelEzImage2->findChild<QWidget *>(QStringLiteral("pageArea"));
        EXPECT_NE(area, nullptr);
        const double s = editor->QelEzImage2->scaleRatio();
        // The 400 x 600 page from writeDocument is centred in the area. At scale 1 in an 800 x 850
        // area, the origin is (200, 125) and pixel (100, 100) maps to (300, 225).
        const QPointF origin((area->width() - 400 * s) / 2, (area->height() - 600 * s) / 2);
        return [origin, s](int x, int y) { return (origin + QPointF(x, y) * s).toPoint(); };
    }

    void drag(QPoint a, QPoint b)
    {
        // Press, one move and release; then processEvents lets any queued handling finish before
        // the checks.
        QTest::mousePress(area, Qt::LeftButton, {}, a);
        QTest::mouseMove(area, b);
        QTest::mouseRelease(area, Qt::LeftButton, {}, b);
        QCoreApplication::processEvents();
    }

    // The global qualifier reaches the free prompts function that this member hides.
    QStringList prompts() const { return ::prompts(*boxes); }

    QString file;
    std::unique_ptr<MsgBoxScript> boxes;
    FrmImageRedaction *editor = nullptr;
    FrmImagePrintPreview *preview = nullptr;
    QWidget *area = nullptr;
};

// Exact question texts compared against the recorded prompts.
const QString kSaveQuestion = QStringLiteral(
    "Annotations have been added, changed, or deleted.  Would you like to save these changes?");
const QString kCropQuestion = QStringLiteral(
    "Are you sure you want to Crop this image?  Any annotations outside the cropped area will be lost.");

} // namespace

// Restricted, the first page gets selection rights only and the others full rights; the flag kept
// is the last page's, and a later seeding of unset bytes goes by it, set bytes staying.
TEST_F(RedactTest, SetupRestrictsOnlyTheFirstPageAndInstallsRedactHandlers)
{
    // The one-page pass makes the first page also the last, so the kept flag is true there.
    for (const int pages : {3, 1}) {
        SCOPED_TRACE(pages);
        writeDocument(file, pages);
        FrmImageRedaction &ed = openEditor(true);
        QelEzImage &view = *ed.QelEzImage2;
        ASSERT_EQ(view.pageCount(), pages);
        EXPECT_EQ(view.page(), 1);
        for (int page = 1; page <= pages; ++page) {
            view.setPage(page);
            // All three types get 16 on page 1 and 255 on every other page.
            for (int type : {QelAnnotType::Redaction, QelAnnotType::Text, QelAnnotType::Rectangle})
                EXPECT_EQ(AnnotPerms::GetPerm(view.annotationSet(), type), page == 1 ? 16 : 255)
                    << "page " << page << " type " << type;
            EXPECT_TRUE(pageHandlerIs<ItemSecurityRedact>(view, page)) << page;
            EXPECT_FALSE(view.annotationSet()->isModified()) << "seeding is no edit";
        }
        // The flag kept is the last page's, which is restricted only when there is one page.
        EXPECT_EQ(ed.restrictedFlag(), pages == 1);
        EXPECT_EQ(ed.QelEzImage1->pageCount(), pages) << "the strip shows the same document";
        EXPECT_FALSE(view.cropAllPages());
        ed.InitPermRedact(nullptr, 7); // no document: nothing to seed, nothing reported
        EXPECT_TRUE(boxes->calls().isEmpty()) << prompts().join('|').toStdString();

        // Unset bytes are seeded by the flag, set bytes stay; each page gets a plain ItemSecurity.
        view.setPage(pages);
        // Clearing Text on the last page leaves an unset byte for the next seeding to fill.
        qint32 zero = 0;
        AnnotPerms::SetPerm(view.annotationSet(), QelAnnotType::Text, zero);
        // Reseeds unset bytes by the kept flag and swaps every page's handler for a plain
        // ItemSecurity.
        EXPECT_TRUE(ed.redact_set_annotation_security());
        view.setPage(1);
        // A byte that was already set keeps its 16.
        EXPECT_EQ(AnnotPerms::GetPerm(view.annotationSet(), QelAnnotType::Redaction), 16);
        view.setPage(pages);
        // The reseeded byte follows the flag: 16 when the single page was restricted, 255
        // otherwise.
        EXPECT_EQ(AnnotPerms::GetPerm(view.annotationSet(), QelAnnotType::Text), pages == 1 ? 16 : 255);
        for (int page = 1; page <= pages; ++page) {
            EXPECT_TRUE(pageHandlerIs<ItemSecurity>(view, page));
            EXPECT_FALSE(pageHandlerIs<ItemSecurityRedact>(view, page));
        }
        // The free procedure reaches the editor through a plain widget, and nothing else.
        EXPECT_TRUE(redact_set_annotation_security(&ed));
        QWidget other;
        EXPECT_FALSE(redact_set_annotation_security(&other));
        // Closed inside the loop, so the next pass opens a new editor.
        close(editor);
    }
}

// A drawn redaction and the save question on leaving: Yes saves it with its colour and marks the
// document unstored, No drops it and leaves the mark as it was.
TEST_F(RedactTest, DrawnRedactionIsSavedOnYesAndDroppedOnNo)
{
    // No runs first, then Yes, which leaves the saved redaction in the file for the burn-in check.
    for (const int answer : {vb::vbNo, vb::vbYes}) {
        const bool yes = answer == vb::vbYes;
        SCOPED_TRACE(yes ? "Yes" : "No");
        writeDocument(file, 2);
        // Black fill, checked on the item and again in the burnt pixels.
        g_RedactionDefaultFillColor = 0x000000;
        g_blnPromptStore = !yes; // No must not clear it
        boxes->clear();
        FrmImageRedaction &ed = openEditor();
        auto at = showEditor();
        // Selects the redaction tool, then drags from page pixels (100, 100) to (300, 200).
        ed.btnAnnRedactControl->click();
        drag(at(100, 100), at(300, 200));
        QelEzImage &view = *ed.QelEzImage2;
        ASSERT_EQ(view.annotationCount(), 1);
        EXPECT_EQ(view.item(0)->type(), QelAnnotType::Redaction);
        EXPECT_EQ(view.item(0)->fillColor(), 0x000000u);
        EXPECT_EQ(view.regionCount(), 0) << "drawing an item is no region";
        // Drawing an item makes no region, so crop stays disabled.
        EXPECT_FALSE(ed.btnCrop->isEnabled());

        boxes->answer(answer);
        ed.mnuRedactionExit->trigger();
        ASSERT_EQ(prompts(), QStringList{kSaveQuestion});
        EXPECT_EQ(boxes->calls()[0].buttonSet(), vb::vbYesNo);
        EXPECT_EQ(boxes->calls()[0].title, QStringLiteral("The Korvane Scan Tool - Image Redaction Annotation Save"));
        // Yes sets "Y"; No leaves the "N" from SetUp.
        EXPECT_EQ(gsRedactCropped, yes ? QStringLiteral("Y") : QStringLiteral("N"));
        // Yes sets the flag from false; No keeps the true it started with.
        EXPECT_TRUE(g_blnPromptStore);
        EXPECT_FALSE(ed.isVisible());
        EXPECT_EQ(view.pageCount(), 0) << "the document is closed on leaving";
        // Page 1 holds the redaction only after Yes; page 2 is empty either way.
        EXPECT_EQ(storedTypes(file), (QList<QList<int>>{yes ? QList<int>{QelAnnotType::Redaction} : QList<int>{}, {}}));
        close(editor);
    }

    // Saved with burn-in, as the caller takes it over: the covered pixels are black.
    QelEzImage taken;
    taken.setImageFile(file);
    // Option 0 burns the stored redaction into a new file.
    taken.setAnnotationOption(0);
    const QString burnt = dir.filePath(QStringLiteral("burnt.tif"));
    taken.setSaveFileName(burnt);
    taken.save();
    taken.clearImage();
    QelEzImage check;
    check.setImageFile(burnt);
    const QImage page = check.pageImage();
    // (200, 150) lies inside the dragged rectangle; (50, 50) and (200, 400) lie outside it and
    // stay white.
    EXPECT_EQ(qGray(page.pixel(200, 150)), 0);
    EXPECT_EQ(qGray(page.pixel(50, 50)), 255);
    EXPECT_EQ(qGray(page.pixel(200, 400)), 255);
}

TEST_F(RedactTest, SaveQueryAnswers)
{
    writeDocument(file, 2);
    FrmImageRedaction &ed = openEditor();
    struct Case {
        const char *name;
        int format;
        bool region;
        int answer; // 0: no question expected
        int action, formatAfter;
        QString cropped;
        int promptStore; // -1: as it was before
    };
    // Non-TIFF shows a notice and returns action 0. A Yes returns 2 and sets "Y", a No returns 3
    // and sets "N", and a drawn region skips the question and acts as a Yes.
    const Case cases[] = {
        {"non-TIFF", 1, false, 0, 0, 1, QStringLiteral("keep"), -1},
        {"asked yes", 3, false, vb::vbYes, 2, 3, QStringLiteral("Y"), 1},
        {"asked no", 3, false, vb::vbNo, 3, 3, QStringLiteral("N"), -1},
        {"region drawn", 3, true, 0, 2, 3, QStringLiteral("Y"), 1}, // the flag stays from here on
    };
    for (const Case &c : cases)
    for (const bool before : {false, true}) {
        SCOPED_TRACE(before ? "not stored before" : "stored before");
        boxes->clear();
        gsRedactCropped = QStringLiteral("keep");
        g_blnPromptStore = before;
        ed.QelEzImage2->setPage(2);
        if (c.region)
            ed.QelEzImage2_RegionChange(1);
        if (c.answer)
            boxes->answer(c.answer);
        // Seeding 99 makes a call that leaves action untouched fail every case.
        qint32 action = 99, format = c.format;
        ed.QelEzImage2_AnnotationQuerySave(action, format);
        EXPECT_EQ(action, c.action) << c.name;
        EXPECT_EQ(format, c.formatAfter) << c.name;
        EXPECT_EQ(gsRedactCropped, c.cropped) << c.name;
        EXPECT_EQ(g_blnPromptStore, c.promptStore < 0 ? before : c.promptStore == 1) << c.name;
        // Every case without a region shows exactly one box, the non-TIFF notice included.
        ASSERT_EQ(boxes->calls().size(), c.region ? 0 : 1) << c.name;
        if (c.format == 1) {
            EXPECT_EQ(boxes->calls()[0].prompt,
                      QStringLiteral("We are unable to save Redaction Annotations for Non-TIFF Image files.  Press "
                                     "OK to cancel Redaction processing and contact your system administrator."));
        }
        if (c.action == 2) {
            EXPECT_EQ(ed.QelEzImage2->page(), 1) << c.name;
        }
    }
}

TEST_F(RedactTest, RegionCropNoThenYes)
{
    // With no tool chosen, the drag from (40, 40) to (240, 340) makes a region rather than an
    // item.
    writeDocument(file, 2, {{1, QelAnnotType::Redaction, QRect(20, 20, 40, 40)}});
    FrmImageRedaction &ed = openEditor();
    auto at = showEditor();
    drag(at(40, 40), at(240, 340));
    QelEzImage &view = *ed.QelEzImage2;
    ASSERT_EQ(view.regionCount(), 1);
    EXPECT_TRUE(ed.btnCrop->isEnabled());
    EXPECT_TRUE(ed.regionFlag());
    // Kept so the cropped page size can be compared with it.
    const QRect region = view.currentRegion();

    boxes->answer(vb::vbNo);
    // No leaves the region, the "N" and the page width as they were.
    ed.btnCrop->click();
    ASSERT_EQ(prompts(), QStringList{kCropQuestion});
    EXPECT_EQ(boxes->calls()[0].title, QStringLiteral("The Korvane Scan Tool - Image Crop"));
    EXPECT_EQ(view.regionCount(), 1);
    EXPECT_EQ(gsRedactCropped, QStringLiteral("N"));
    EXPECT_EQ(view.imageWidth(), 400);

    boxes->clear();
    boxes->answer(vb::vbYes);
    ed.QelEzImage2_DblClick(); // the same as the button while a region exists
    EXPECT_EQ(prompts(), QStringList{kCropQuestion});
    EXPECT_EQ(gsRedactCropped, QStringLiteral("Y"));
    EXPECT_EQ(view.regionCount(), 0);
    EXPECT_FALSE(ed.btnCrop->isEnabled());
    EXPECT_FALSE(ed.regionFlag());
    ASSERT_EQ(view.pageCount(), 2);
    view.setPage(1);
    EXPECT_NEAR(view.imageWidth(), region.width(), 8) << "byte-aligned crop of page 1";
    EXPECT_NEAR(view.imageHeight(), region.height(), 8);
    view.setPage(2);
    EXPECT_EQ(view.imageWidth(), 400) << "crop-all was off";

    // The crop cleared the region flag: leaving the editor its own way asks the save question.
    boxes->clear();
    boxes->answer(vb::vbNo);
    // False means the document counts as stored.
    g_blnPromptStore = false;
    ed.mnuRedactionExit->trigger();
    EXPECT_EQ(prompts(), QStringList{kSaveQuestion});
    EXPECT_EQ(gsRedactCropped, QStringLiteral("N")) << "a later No takes the crop back";
    EXPECT_FALSE(g_blnPromptStore) << "a stored document stays stored";
    EXPECT_FALSE(ed.isVisible());
}

// The double-click, the Delete key, crop-all, sticky mode, the tools and deleting a selection.
TEST_F(RedactTest, EditorControls)
{
    writeDocument(file, 1, {{1, QelAnnotType::Redaction, QRect(20, 20, 40, 40)}});
    FrmImageRedaction &ed = openEditor();
    QelEzImage &view = *ed.QelEzImage2;

    // With no region, the double-click asks nothing.
    ed.QelEzImage2_DblClick();
    EXPECT_TRUE(boxes->calls().isEmpty()) << "no region, no question";

    view.addRegion(QRect(10, 10, 50, 50));
    view.addRegion(QRect(100, 100, 50, 50));
    // Two regions and change kind 1 enable crop; the Delete key then removes both regions.
    ed.QelEzImage2_RegionChange(1);
    int key = vb::vbKeyDelete;
    ed.Form_KeyDown(key, 0);
    EXPECT_EQ(view.regionCount(), 0);
    EXPECT_FALSE(ed.btnCrop->isEnabled());
    EXPECT_TRUE(ed.regionFlag()) << "the Delete key leaves the flag";
    // Only kind 1 enables crop; every other kind tried leaves it off.
    for (int kind : {0, 2, 3, 4, 5}) {
        ed.QelEzImage2_RegionChange(kind);
        EXPECT_FALSE(ed.btnCrop->isEnabled()) << kind;
    }

    // Two triggers: the first turns the option on, the second off.
    for (const bool on : {true, false}) { // the menu toggles the flag, its mark and both views
        ed.mnuOptionCropAll->trigger();
        EXPECT_EQ(ed.cropAll(), on);
        EXPECT_EQ(ed.mnuOptionCropAll->isChecked(), on);
        EXPECT_EQ(view.cropAllPages(), on);
        EXPECT_EQ(ed.QelEzImage1->cropAllPages(), on);
    }

    for (const bool on : {true, false}) {
        ed.mnuOptionSticky->trigger();
        EXPECT_EQ(view.annotationToolObject().sticky(), on);
        EXPECT_EQ(ed.mnuOptionSticky->isChecked(), on) << "the mark follows the tool";
    }

    // The redaction button installs a template item and the select button removes it.
    ed.btnAnnRedactControl->click();
    EXPECT_NE(view.annotationToolObject().templateItem(), nullptr);
    ed.btnAnnSelectControl->click();
    EXPECT_EQ(view.annotationToolObject().templateItem(), nullptr);

    // Item 0 is the redaction stored by writeDocument.
    view.selectItem(view.item(0));
    ed.mnuEditDelete->trigger();
    EXPECT_EQ(view.annotationCount(), 0) << "full rights on a redaction item allow removing it";
}

// ---- print preview -------------------------------------------------------------------------------

TEST_F(RedactTest, PreviewMarksFollowThePrintScale)
{
    writeDocument(file, 1);
    const struct {
        int scale;
        bool fit, size, pixels;
    } cases[] = {{0, true, false, false}, {1, false, true, false}, {2, false, false, true}, {7, false, false, false}};
    for (const auto &c : cases) {
        g_intDefaultPrintScale = qint16(c.scale);
        FrmImagePrintPreview &p = openPreview();
        EXPECT_EQ(p.mnuPrintPagesFitPage->isChecked(), c.fit) << c.scale;
        EXPECT_EQ(p.mnuPrintPagesActualSize->isChecked(), c.size) << c.scale;
        EXPECT_EQ(p.mnuPrintPagesActualPixels->isChecked(), c.pixels) << c.scale;
        // Choosing the other two changes nothing.
        p.mnuPrintPagesActualPixels->trigger();
        EXPECT_EQ(p.mnuPrintPagesActualPixels->isChecked(), c.pixels) << c.scale;
        close(preview);
    }
}

TEST_F(RedactTest, PreviewPrintsThroughTheStripAndSetupDecides)
{
    writeDocument(file, 2);
    // Printing from fit page still leaves the strip's print scale at this default of 1.
    g_intDefaultPrintScale = 1;
    int prints = 0;
    // Any nonzero answer from the set-up seam refuses the set-up; the test later sets 0 to
    // confirm.
    int setupAnswer = -4526;
    // Sends each print to a numbered PDF in the test directory and counts the prints.
    QelPrintSeam::instance().configure = [&](QPrinter &printer) {
        ++prints;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(dir.filePath(QStringLiteral("out%1.pdf").arg(prints)));
    };
    QelPrintSeam::instance().setupDialog = [&](QPrinter &) { return setupAnswer; };
    FrmImagePrintPreview &p = openPreview();
    EXPECT_EQ(p.caption(), QStringLiteral("Korvane Scan Tool - Image Print Preview"));
    ASSERT_EQ(p.QelEzImage1->pageCount(), 2);

    // The menu prints at once and leaves the window open.
    p.mnuPrintPagesFitPage->trigger();
    EXPECT_EQ(prints, 1);
    EXPECT_EQ(p.QelEzImage1->printScale(), 1);
    EXPECT_GT(QFileInfo(dir.filePath(QStringLiteral("out1.pdf"))).size(), 0);
    EXPECT_EQ(p.QelEzImage2->pageCount(), 2) << "the window stays open";

    p.mnuPrintPrintSetup->trigger();
    EXPECT_EQ(prints, 1) << "a refused set-up prints nothing";
    EXPECT_EQ(p.QelEzImage2->pageCount(), 2);

    setupAnswer = 0;
    // Toolbar button 1 takes the set-up path, now confirmed.
    p.Toolbar1_ButtonClick(1);
    EXPECT_EQ(prints, 2);
    EXPECT_EQ(p.QelEzImage2->pageCount(), 0) << "a confirmed set-up prints and leaves";
    // Printing and set-up raise no message boxes.
    EXPECT_TRUE(boxes->calls().isEmpty()) << prompts().join('|').toStdString();
}

TEST_F(RedactTest, PreviewSeedsTextForSelectionOnlyAndRedactionFully)
{
    writeDocument(file, 1,
                  {{1, QelAnnotType::Text, QRect(10, 10, 100, 30)},
                   {1, QelAnnotType::Redaction, QRect(10, 100, 100, 30)}});
    FrmImagePrintPreview &p = openPreview();
    QelEzImage &view = *p.QelEzImage2;
    QelAnnotDocument *doc = view.annotationSet();
    // The preview seeds Redaction with full rights and Text with selection only, and leaves
    // Rectangle at 0.
    EXPECT_EQ(AnnotPerms::GetPerm(doc, QelAnnotType::Redaction), 255);
    EXPECT_EQ(AnnotPerms::GetPerm(doc, QelAnnotType::Text), 16);
    EXPECT_EQ(AnnotPerms::GetPerm(doc, QelAnnotType::Rectangle), 0) << "type 11 untouched";
    EXPECT_TRUE(pageHandlerIs<ItemSecurityRedact>(view, 1));

    QelAnnotItem *text = view.item(0);
    QelAnnotItem *redaction = view.item(1);
    // Selection-only rights refuse the move, while the redaction's full rights allow it.
    text->moveTo(50, 50);
    EXPECT_EQ(text->bounds().topLeft(), QPoint(10, 10)) << "a text item cannot be moved";
    redaction->moveTo(50, 200);
    EXPECT_EQ(redaction->bounds().topLeft(), QPoint(50, 200));

    // Double-click: nothing without the left button; with it every item is selected.
    p.QelEzImage2_MouseDown(2, 0, 0, 0);
    EXPECT_FALSE(g_MouseButtons[0]);
    EXPECT_TRUE(g_MouseButtons[2]);
    p.QelEzImage2_DblClick();
    EXPECT_TRUE(view.selectedItems().isEmpty());
    // This press sets entry 0, and with it set the double-click selects both items.
    p.QelEzImage2_MouseDown(1, 1 | 2 | 4, 0, 0);
    EXPECT_EQ(g_MouseButtons, (std::array<bool, 6>{true, false, false, true, true, true}));
    p.QelEzImage2_DblClick();
    EXPECT_EQ(view.selectedItems().size(), 2);
}
