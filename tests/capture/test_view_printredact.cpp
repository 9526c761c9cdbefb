// Print and redact entry points: the page view's document goes back into its working file, the
// preview or editor gets a copy, and the working file is shown again afterwards.
#include <QPointer>
#include <QPrinter>

#include "annotate/frmImagePrintPreview.h"
#include "annotate/frmImageRedaction.h"
#include "annotate/security.h"
#include "capture/printredact.h"
#include "capture_env.h"
#include "tiffpages.h"
#include "core/startup.h"
#include "platform/vb/vberror.h"
#include "platform/annot/annotdocument.h"

namespace {

struct FileContent {
    int pages = 0;
    int itemsOnPage1 = 0;
};

FileContent contentOf(const QString &path)
{
    QelEzImage probe;
    probe.setImageFile(path);
    FileContent c;
    c.pages = probe.pageCount();
    if (c.pages > 0) {
        probe.setPage(1);
        c.itemsOnPage1 = probe.annotationCount();
    }
    return c;
}

// The store host's surroundings, printing to a PDF file.
class PrintRedactTest : public StoreHostTest<> {
protected:
    void SetUp() override
    {
        StoreHostTest::SetUp();
        QelPrintSeam::instance().configure = [this](QPrinter &printer) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(dir.filePath(QStringLiteral("out.pdf")));
        };
    }

    void TearDown() override
    {
        QelPrintSeam::instance() = QelPrintSeam{};
        StoreHostTest::TearDown();
    }

    // A document of `pages` pages shown from working file `name`, with one item drawn on page 1
    // since it was loaded (not yet in the file).
    void showDocument(const QString &name, int pages)
    {
        QelEzImage &view = *frmMain().ezPageView;
        QelEzImage &tree = *frmMain().ezTreeView;
        work = g_strTempPath + name;
        writeTiff(work, QList<int>(pages, 1728), 400);
        view.clearImage();
        view.setImageFile(work);
        tree.setImageHandle(view.imageHandle());
        view.setPage(1);
        QelAnnotItem *item = view.createAnnotation(QelAnnotType::Rectangle);
        ASSERT_NE(item, nullptr);
        item->setBounds(QRect(10, 10, 40, 20));
    }

    bool print(int useDefault)
    {
        return do_print_button_click(*frmMain().ezPageView, *frmMain().ezTreeView, useDefault);
    }
    bool redact() { return do_redact_button_click(*frmMain().ezPageView, *frmMain().ezTreeView); }

    QString work;
};

// On the default printer, from a working file of any name (one named like a print work file too).
// With unsaved changes a paper document is refused until it is stored and nothing is printed; an
// e-filed one prints. Printed: no preview, the print copy carries the drawn item burnt in and is
// gone afterwards, the working file keeps the item as an item and is shown again. A failed print
// says why and shows the document again from its working file, whole, with no print copy left; an
// unrecoverable error ends the program, as the store's handler does.
TEST_F(PrintRedactTest, DefaultPrinter)
{
    enum Outcome { Refused, Printed, Failed };
    const QString unsavedText = QStringLiteral("This manually scanned document has unsaved changes that need to be "
                                               "saved before printing.  Please store the document before attempting "
                                               "to print.");
    const struct {
        const char *name;
        const char *work;
        int pages;
        qint32 docType;
        int error; // raised by the printer; 0: none
        Outcome outcome;
        QString said; // the one box; a failure's begins so
        bool ends = false;
    } rows[] = {
        {"paper, unsaved", "temp.tif", 2, 0, 0, Refused, unsavedText},
        {"e-filed, unsaved", "temp3.tif", 3, 1, 0, Printed, {}},
        {"e-filed, unsaved, named like the print's work file", "temp2.tif", 2, 1, 0, Printed, {}},
        {"unrecoverable error", "temp.tif", 1, 0, int(0x80010108u), Failed,
         QStringLiteral("The application encountered an unrecoverable error while processing you request.  Please "
                        "restart the application and try your requestion again."),
         true},
        {"printer error", "temp.tif", 1, 0, 30012, Failed, QStringLiteral("Error in do_print_button_click at line 5")},
        {"printer error, named like a print work file", "resize.tif", 2, 0, 30012, Failed,
         QStringLiteral("Error in do_print_button_click at line 5")},
    };
    const auto savedEnd = coreHooks().endProcess;
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        showDocument(QString::fromLatin1(r.work), r.pages);
        QFile::remove(dir.filePath("out.pdf"));
        msg->clear();
        script->clear();
        gdtCurrentDocType = r.docType;
        g_blnPromptStore = r.outcome != Failed;
        g_intDefaultPrintScale = 2;
        int ended = -1, itemsInPrintCopy = -1;
        coreHooks().endProcess = [&](int code) { ended = code; };
        QelPrintSeam::instance().configure = [&](QPrinter &printer) {
            if (r.error)
                throw VbError(r.error, QStringLiteral("gone"));
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(dir.filePath(QStringLiteral("out.pdf")));
            itemsInPrintCopy = contentOf(g_strTempPath + "tempprintpreview2.tif").itemsOnPage1;
        };

        EXPECT_EQ(print(1), r.outcome != Failed);

        EXPECT_TRUE(script->calls().isEmpty()) << "no preview";
        EXPECT_EQ(ended, r.ends ? 1 : -1);
        QelEzImage &view = *frmMain().ezPageView;
        EXPECT_EQ(view.imageFile(), work);
        EXPECT_EQ(view.pageCount(), r.pages);
        EXPECT_FALSE(QFileInfo::exists(g_strTempPath + "tempprintpreview2.tif"));
        EXPECT_EQ(QFileInfo(dir.filePath("out.pdf")).size() > 0, r.outcome == Printed);
        if (r.outcome == Printed) {
            EXPECT_TRUE(msg->calls().isEmpty()) << joined(promptsOf(*msg));
            EXPECT_EQ(frmMain().ezTreeView->printScale(), 2);
            EXPECT_EQ(itemsInPrintCopy, 0);
            EXPECT_EQ(QFileInfo::exists(g_strTempPath + "temp2.tif"), work.endsWith("temp2.tif"));
            const FileContent saved = contentOf(work);
            EXPECT_EQ(saved.pages, r.pages);
            EXPECT_EQ(saved.itemsOnPage1, 1);
            EXPECT_EQ(view.saveFileName(), "");
            continue;
        }
        ASSERT_EQ(msg->calls().size(), 1);
        const MsgBoxCall &box = msg->calls()[0];
        if (r.outcome == Refused) {
            EXPECT_EQ(box.prompt, r.said);
            EXPECT_EQ(box.buttonSet(), vb::vbOKCancel);
            EXPECT_EQ(box.title, "The Korvane Scan Tool");
            EXPECT_FALSE(QFile::exists(g_strTempPath + "temp2.tif"));
            EXPECT_EQ(itemsInPrintCopy, -1);
        } else {
            EXPECT_TRUE(box.prompt.startsWith(r.said)) << box.prompt.toStdString();
            EXPECT_EQ(box.icon(), vb::vbCritical);
            EXPECT_EQ(contentOf(work).pages, r.pages);
        }
    }
    coreHooks().endProcess = savedEnd;
}

TEST_F(PrintRedactTest, PreviewGetsThePrintCopyUnderTheDatabaseName)
{
    struct Row {
        qint16 mode;
        const char *suffix;
    } rows[] = {{MODE_NYCR, ": New York Court Records"},
                {MODE_MACC, ": Massachusetts Land Court Certificate"},
                {13, ": "}};
    for (const Row &r : rows) {
        showDocument(QStringLiteral("temp.tif"), 2);
        g_dbMode = r.mode;
        QString caption, file, owner;
        QPointer<Form> preview;
        script->clear();
        script->onShow(QStringLiteral("frmImagePrintPreview"), [&](Form &f) {
            caption = f.caption();
            file = static_cast<FrmImagePrintPreview &>(f).ImageFile();
            preview = &f;
        });
        ASSERT_TRUE(print(0));
        EXPECT_TRUE(preview.isNull()) << "the preview is deleted once it closed";
        ASSERT_EQ(script->calls().size(), 1);
        EXPECT_EQ(script->calls()[0].owner, "frmMain");
        EXPECT_TRUE(caption.endsWith(QString::fromLatin1(r.suffix))) << caption.toStdString();
        EXPECT_FALSE(caption.startsWith(": ")) << caption.toStdString();
        EXPECT_EQ(file, g_strTempPath + "tempprintpreview2.tif");
        EXPECT_EQ(frmMain().ezPageView->imageFile(), work);
        EXPECT_EQ(contentOf(work).itemsOnPage1, 1);
    }
    // the preview is gone once it closed
    EXPECT_FALSE(isLoaded(QStringLiteral("frmImagePrintPreview")));
}

// The editor gets a copy of the working file: closed unchanged, the document stays as it was (the
// drawn item written back); cropped and saved, its result is taken over. Either way the working
// file is shown again from its first page and the editor is gone.
TEST_F(PrintRedactTest, TheEditorsResultIsTakenOver)
{
    const struct {
        const char *work;
        bool crops;
        const char *redacted;
        int pages, items;
    } rows[] = {{"temp.tif", false, "N", 3, 1}, {"tempextrastep.tif", true, "Y", 2, 0}};
    for (const auto &r : rows) {
        SCOPED_TRACE(r.work);
        showDocument(QString::fromLatin1(r.work), 3);
        gsRedacted = QStringLiteral("N");
        QString editFile;
        QPointer<Form> editor;
        script->onShow(QStringLiteral("frmImageRedaction"), [&](Form &f) {
            editFile = static_cast<FrmImageRedaction &>(f).ImageFile();
            editor = &f;
            if (r.crops) { // a page cropped away, and saved
                writeTiff(editFile, {1728, 1728}, 400);
                gsRedactCropped = QStringLiteral("Y");
            }
        });
        ASSERT_TRUE(redact());
        EXPECT_TRUE(editor.isNull()) << "the editor is deleted once it closed";
        EXPECT_EQ(editFile, g_strTempPath + "tempredact.tif");
        EXPECT_EQ(gsRedactCropped, r.crops ? "Y" : "N");
        EXPECT_EQ(gsRedacted, r.redacted);
        const FileContent saved = contentOf(work);
        EXPECT_EQ(saved.pages, r.pages);
        EXPECT_EQ(saved.itemsOnPage1, r.items);
        QelEzImage &view = *frmMain().ezPageView;
        EXPECT_EQ(view.imageFile(), work);
        EXPECT_EQ(view.pageCount(), r.pages);
        EXPECT_EQ(view.page(), 1);
        EXPECT_EQ(view.saveFileName(), "");
        EXPECT_FALSE(isLoaded(QStringLiteral("frmImageRedaction")));
    }
}

TEST_F(PrintRedactTest, CoverSheetPageIsRestrictedInTheEditor)
{
    struct Row {
        qint32 docType;
        const char *status, *path;
        bool restricted;
    } rows[] = {
        {1, "Y", "\\\\QHOST\\COVERS\\COVER.TIF", true},
        {1, "N", "\\\\QHOST\\COVERS\\COVER.TIF", false},
        {1, "Y", "", false},
        {0, "Y", "\\\\QHOST\\COVERS\\COVER.TIF", false},
    };
    for (const Row &r : rows) {
        showDocument(QStringLiteral("temp3.tif"), 2);
        gdtCurrentDocType = r.docType;
        gsCoverPageStatus = QString::fromLatin1(r.status);
        gsCoverPagePath = QString::fromLatin1(r.path);
        bool restricted = !r.restricted;
        script->onShow(QStringLiteral("frmImageRedaction"), [&](Form &f) {
            // page 1 answers to the restricted permission set, page 2 to the full one
            QelEzImage &editorView = *static_cast<FrmImageRedaction &>(f).QelEzImage2;
            editorView.setPage(2);
            EXPECT_EQ(AnnotPerms::GetPerm(editorView.annotationSet(), QelAnnotType::Redaction), AnnotPermBit::All);
            editorView.setPage(1);
            restricted = AnnotPerms::GetPerm(editorView.annotationSet(), QelAnnotType::Redaction) != AnnotPermBit::All;
        });
        ASSERT_TRUE(redact());
        EXPECT_EQ(restricted, r.restricted) << r.docType << r.status << r.path;
    }
}

} // namespace
