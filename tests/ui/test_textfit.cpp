// Every caption, label and button text of every form fits its control at the shipped font.
#include <gtest/gtest.h>

#include <functional>
#include <QLineEdit>
#include <QLabel>
#include <QFontMetrics>

#include "annotate/frmImagePrintPreview.h"
#include "annotate/frmImageRedaction.h"
#include "batch/filterpass.h"
#include "batch/frm1stBarcode.h"
#include "batch/frmBarcodeLog.h"
#include "batch/frmBarcodeScan.h"
#include "batch/frmBatch.h"
#include "batch/frmBatchByteAlign.h"
#include "batch/frmBatchProgress.h"
#include "batch/frmBatchRotate.h"
#include "batch/frmBatchRotateProgress.h"
#include "batch/frmbcPageMismatch.h"
#include "capture/frmHandFeed.h"
#include "capture/frmOverhead.h"
#include "capture/frmRescan.h"
#include "capture/frmScannerSettings.h"
#include "capture/frmScanningArea.h"
#include "capture/frmStore.h"
#include "capture/frmTrim.h"
#include "core/mode.h"
#include "core/state.h"
#include "platform/forms/forms.h"
#include "platform/forms/msgbox.h"
#include "support/textfit.h"
#include "ui/frmAbout.h"
#include "ui/frmConfig.h"
#include "ui/frmLogin.h"
#include "ui/frmMain.h"
#include "ui/frmPreferences.h"
#include "ui/frmShutdown.h"

namespace {

// Joins the failure lines into one string, so an expectation against the empty string prints every
// failure at once; an empty list gives an empty string.
std::string joined(const QStringList &lines) { return lines.join(QLatin1Char('\n')).toStdString(); }

// Each date box of a window stands under its word of the "month   day      year" hint and is wide
// enough for its digits.
std::string misplacedDateBoxes(QWidget *window, QLineEdit *month, QLineEdit *day, QLineEdit *year)
{
    // A missing box ends the check with a message instead of being dereferenced below.
    if (!month || !day || !year)
        return "no date boxes";
    // Its result is dropped here: positions and widths are read below and only make sense once the
    // layout has run.
    textsThatDoNotFit(window); // lays the window out
    const QString hintText = QStringLiteral("month   day      year");
    QLabel *hint = nullptr;
    // Keeps the last visible label whose text matches the hint exactly; a hidden copy of the hint
    // is skipped.
    for (QLabel *l : window->findChildren<QLabel *>())
        if (l->text() == hintText && l->isVisibleTo(window))
            hint = l;
    if (!hint)
        return "no date hint";
    const QFontMetrics fm(hint->font());
    // Left edge of the hint's text in window coordinates, the origin from which each word's x is
    // measured.
    const int left = hint->mapTo(window, hint->contentsRect().topLeft()).x();
    const struct { const char *word; QLineEdit *box; int digits; } boxes[] = {
        {"month", month, 2}, {"day", day, 2}, {"year", year, 4}};
    QStringList out;
    for (const auto &b : boxes) {
        // A word's x is the hint's left plus the advance of all text before it: for "day" that is
        // "month   " (eight characters), and for "year" it is "month   day      ".
        const int wordX = left + fm.horizontalAdvance(hintText.left(hintText.indexOf(QLatin1String(b.word))));
        const int boxX = b.box->mapTo(window, QPoint(0, 0)).x();
        // The word may start up to 6 pixels left of its box and no further right than the box's
        // middle. For a box at 100 that is 60 wide, a word at 94..130 passes.
        if (wordX < boxX - 6 || wordX > boxX + b.box->width() / 2)
            out << QStringLiteral("%1: the word at %2, its box at %3..%4")
                       .arg(QLatin1String(b.word)).arg(wordX).arg(boxX).arg(boxX + b.box->width());
        // The box must hold its digits plus 8 pixels, measured in the hint's font: "00" for month
        // and day, "0000" for year.
        if (b.box->width() < fm.horizontalAdvance(QString(b.digits, u'0')) + 8)
            out << QStringLiteral("%1: box %2 wide").arg(QLatin1String(b.word)).arg(b.box->width());
    }
    return joined(out);
}

} // namespace

TEST(TextFit, EveryDialogShowsItsTextsWhole)
{
    MsgBoxScript boxes;
    // Each entry is a factory, so a form is made only on its turn and is unloaded before the next
    // one opens.
    const QList<std::function<Form &()>> forms = {
        [] () -> Form & { return frmLogin(); },        [] () -> Form & { return frmConfig(); },
        [] () -> Form & { return frmPreferences(); },  [] () -> Form & { return frmAbout(); },
        [] () -> Form & { return frmShutdown(); },     [] () -> Form & { return frmHandFeed(); },
        [] () -> Form & { return frmOverhead(); },     [] () -> Form & { return frmRescan(); },
        [] () -> Form & { return frmScanningArea(); }, [] () -> Form & { return frmStore(); },
        [] () -> Form & { return frmTrim(); },         [] () -> Form & { return frm1stBarcode(); },
        [] () -> Form & { return frmBarcodeLog(); },   [] () -> Form & { return frmBarcodeScan(); },
        [] () -> Form & { return frmBatch(); },        [] () -> Form & { return frmBatchByteAlign(); },
        [] () -> Form & { return frmBatchProgress(); }, [] () -> Form & { return frmBatchRotate(); },
        [] () -> Form & { return frmBatchRotateProgress(); }, [] () -> Form & { return frmbcPageMismatch(); },
        [] () -> Form & { return frmProcessFilters(); }, [] () -> Form & { return frmImageRedaction(); },
        [] () -> Form & { return frmImagePrintPreview(); },
    };
    for (const auto &open : forms) {
        Form &form = open();
        SCOPED_TRACE(form.objectName().toStdString());
        EXPECT_EQ(joined(textsThatDoNotFit(&form)), std::string());
        form.Unload();
    }
    // The batch progress with the longest status a run gives.
    FrmBatchProgress &progress = frmBatchProgress();
    // A long status line, checked in the same way as the captions, after the form's own texts
    // above.
    progress.lblStatus->setText(QStringLiteral("Document 001010-0028: Page number could not be retrieved from "
                                               "Database.  Batch scan failed at 001010-0028"));
    EXPECT_EQ(joined(textsThatDoNotFit(&progress)), std::string());
    progress.Unload();
    // Built on the stack, so it is destroyed when the test ends and needs no Unload.
    FrmScannerSettings settings;
    EXPECT_EQ(joined(textsThatDoNotFit(&settings)), std::string());
}

TEST(TextFit, TheMainWindowShowsItsTextsWholeInEveryMode)
{
    MsgBoxScript boxes;
    FrmMain &f = frmMain();
    // Modes 0 through 12, each with document types 0 and 1, give 26 layouts. The trace value
    // mode*10+type names the pair, e.g. 71 for mode 7, type 1.
    for (qint16 mode = 0; mode <= 12; ++mode) {
        for (qint32 type : {0, 1}) {
            SCOPED_TRACE(mode * 10 + type);
            gdtCurrentDocType = type;
            set_g_dbMode(mode);
            EXPECT_EQ(joined(textsThatDoNotFit(&f)), std::string());
        }
    }
    // Resets the document type, since the loop left it at 1.
    gdtCurrentDocType = 0;
    // The thumbnails button in both its captions.
    for (const char *caption : {"Sh&ow Thumbnails", "Hide Thumbna&ils"}) {
        // Each caption is checked with the button shown, so the longer of the two decides whether
        // its width suffices.
        f.btnShowTree->setText(QString::fromLatin1(caption));
        f.btnShowTree->setVisible(true);
        EXPECT_EQ(joined(textsThatDoNotFit(&f)), std::string());
    }
    // Leaves the mode at MODE_MARG rather than 12, the last one the loop set.
    set_g_dbMode(MODE_MARG);
}

TEST(TextFit, DateBoxesStandUnderTheirHintWords)
{
    MsgBoxScript boxes;
    gdtCurrentDocType = 0;
    // The boxes and hint checked below carry the NYRG suffix, so that mode is set before any
    // window is opened and measured.
    set_g_dbMode(MODE_NYRG);
    const std::function<Form &()> windows[] = {
        []() -> Form & { return frmMain(); }, []() -> Form & { return frm1stBarcode(); },
        []() -> Form & { return frmbcPageMismatch(); }};
    for (const auto &open : windows) {
        Form &window = open();
        SCOPED_TRACE(window.objectName().toStdString());
        auto box = [&](const char *name) { return window.findChild<QLineEdit *>(QString::fromLatin1(name)); };
        EXPECT_EQ(misplacedDateBoxes(&window, box("txtMonth_NYRG"), box("txtDay_NYRG"), box("txtYear_NYRG")),
                  std::string());
        // Only the other windows are unloaded; the main window stays loaded.
        if (&window != &frmMain())
            window.Unload();
    }
    set_g_dbMode(MODE_MARG);
}
