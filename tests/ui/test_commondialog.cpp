/*
 * Tests the common-dialog wrapper against a scripted backend. Each test makes a
 * CommonDialogScript, which records every request the wrapper sends and plays back queued answers;
 * a dialog with none queued is cancelled. The test then calls a Show method and checks the
 * recorded request and the properties read back from the wrapper. Raised errors are caught with
 * raisedBy, whose VbError has number 0 when nothing was raised. The custom-colour table outlives
 * any one instance, so a value written there carries into later tests in the same process.
 */
#include <gtest/gtest.h>

#include <QWidget>

#include "support/checks.h"
#include "ui/commondialog/ccommondialog.h"

namespace {
const QChar NUL(u'\0');
// Test strings write each NUL as '|': nul("A|*.a") gives A, NUL, *.a, the form that filter and
// multi-file values take.
QString nul(const char *text) { return QString::fromLatin1(text).replace(u'|', NUL); }

// An OK answer choosing `paths`; filterIndex is the pair the user picked, counted from 1, as the
// second pair in the next test shows.
CommonDialogAnswer files(QStringList paths, int filterIndex = 1)
{
    CommonDialogAnswer a;
    a.ok = true;
    a.files = std::move(paths);
    a.filterIndex = filterIndex;
    return a;
}
}

TEST(CommonDialog, FilterPartsAndTheChosenPair)
{
    // splitFilter breaks at ':' as well as at '|' and keeps the space after the colon, so a
    // description holding a colon comes back in two parts.
    EXPECT_EQ(splitFilter("Images|*.tif|All files|*.*"), (QStringList{"Images", "*.tif", "All files", "*.*"}));
    EXPECT_EQ(splitFilter("TIFF: scans|*.tif"), (QStringList{"TIFF", " scans", "*.tif"}));

    // FilterLookup returns the n-th description and pattern pair, counting from 1, joined by NUL.
    // An n of 0 or past the end, an empty list and a description with no pattern all give an empty
    // string.
    const struct { const char *list; int n; const char *pair; } lookups[] = {
        {"", 1, ""}, {"A|*.a|B|*.b", 1, "A|*.a"}, {"A|*.a|B|*.b", 2, "B|*.b"}, {"A|*.a|B|*.b", 3, ""},
        {"A|*.a", 1, "A|*.a"}, {"A", 1, ""}, {"A|*.a|B|*.b", 0, ""},
    };
    for (const auto &l : lookups)
        EXPECT_EQ(FilterLookup(nul(l.list), l.n), nul(l.pair)) << l.list << " " << l.n;
}

// The flags each dialog passes on for the flags set on it, hooked or not (`mask`: the bits looked at).
TEST(CommonDialog, EachDialogPassesItsOwnFlags)
{
    using D = cCommonDialog;
    using K = CommonDialogRequest;
    // Each row shows one dialog with flags `set`, and the request must carry `passed` in the bits
    // of `mask`, so a row can check that one bit is added or dropped without pinning the others.
    // For example open with 4096|64|2|4 passes only 4096|4, save with 2 passes 2|4, and colour
    // gains 1.
    const struct {
        const char *what;
        void (D::*show)();
        K::Kind kind;
        qint32 set;
        bool hook;
        qint32 passed;
        qint32 mask = ~0;
        // `more` sets further properties before the dialog is shown; a font colour and a size
        // limit add 256 and 8192 to the font's flags.
        std::function<void(D &)> more = {};
    } rows[] = {
        {"open: no overwrite prompt, no template", &D::ShowOpen, K::Open, 4096 | 64 | 2 | 4, false, 4096 | 4},
        {"open, several files", &D::ShowOpen, K::Open, 512, false, 512 | 524288},
        {"open, not hooked", &D::ShowOpen, K::Open, 0, false, 0, 524288 | 32},
        {"open, hooked", &D::ShowOpen, K::Open, 0, true, 524288 | 32, 524288 | 32},
        {"save", &D::ShowSave, K::Save, 2, false, 2 | 4},
        {"colour", &D::ShowColor, K::Color, 256 | 4, false, 1 | 256 | 4},
        {"colour, hooked", &D::ShowColor, K::Color, 0, true, 16, 16},
        {"font: screen fonts, no effects, no size limit", &D::ShowFont, K::Font, 0, false, 1 | 64},
        {"font with a colour and a size limit", &D::ShowFont, K::Font, 0, false, 1 | 64 | 256 | 8192, ~0,
         [](D &d) { d.setFontColor(0x00FF00); d.setMax(72); }},
        {"font, hooked", &D::ShowFont, K::Font, 0, true, 8, 8},
        {"printer, page numbers allowed", &D::ShowPrinter, K::Printer, 2, false, 0, 8},
        {"printer, hooked", &D::ShowPrinter, K::Printer, 0, true, 4096, 4096 | 8192},
        {"printer, hooked, set-up form", &D::ShowPrinter, K::Printer, 64, true, 8192, 4096 | 8192},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        CommonDialogScript script; // nothing answered: each is cancelled
        D d;
        d.setFlags(r.set);
        d.setHookDialog(r.hook);
        if (r.more)
            r.more(d);
        (d.*r.show)();
        // Every Show call sends exactly one request, whatever the flags, and its flags are then
        // compared only within the masked bits.
        ASSERT_EQ(script.requests.size(), 1);
        EXPECT_EQ(script.requests[0].kind, r.kind);
        EXPECT_EQ(script.requests[0].flags & r.mask, r.passed);
    }
}

// Each dialog's answer is read back from the control.
TEST(CommonDialog, EachDialogReturnsTheChoice)
{
    CommonDialogScript script;
    cCommonDialog d;
    // Before any dialog the filter index reads 1, and setFilterIndex(0) below still reaches the
    // request as 1.
    EXPECT_EQ(d.FilterIndex(), 1);
    d.setFilter("Images|*.tif|All files|*.*");
    d.setFilterIndex(0);
    d.setFlags(4096 | 64 | 2 | 4);
    d.setDialogTitle("Pick");
    // The answer picks the second pair, so FilterIndex becomes 2 and Filter that pair. The file
    // title is the name after the folder, and bit 64, set before the call, is cleared in the flags
    // read back.
    script.answer(files({"/data/in/page.tif"}, 2));
    d.ShowOpen();
    ASSERT_EQ(script.requests.size(), 1);
    EXPECT_EQ(script.requests[0].filterIndex, 1);
    EXPECT_EQ(script.requests[0].title, "Pick");
    EXPECT_EQ(script.requests[0].filterParts.size(), 4);
    EXPECT_EQ(d.Filename(), "/data/in/page.tif");
    EXPECT_EQ(d.FileTitle(), "page.tif");
    EXPECT_EQ(d.FilterIndex(), 2);
    EXPECT_EQ(d.Filter(), nul("All files|*.*"));
    EXPECT_EQ(d.flags() & 64, 0);
    // Several files: the folder, then each name, NUL-separated.
    d.setFlags(512);
    script.answer(files({"/scans/a.tif", "/scans/b.tif"}));
    d.ShowOpen();
    // The list ends with two NULs after the last name.
    EXPECT_EQ(d.Filename(), nul("/scans|a.tif|b.tif||"));

    CommonDialogAnswer printer;
    printer.ok = true;
    printer.copies = 3;
    printer.fromPage = 1;
    printer.toPage = 4;
    printer.printerName = "Office";
    script.answer(printer);
    d.setFlags(2); // page numbers allowed
    d.ShowPrinter();
    EXPECT_EQ(d.Copies(), 3);
    EXPECT_EQ(d.ToPage(), 4);
    EXPECT_EQ(d.PrinterName(), "Office");
    // A from-page of 40000 makes ShowPrinter raise error number 6.
    d.setFromPage(40000);
    EXPECT_EQ(raisedBy([&] { d.ShowPrinter(); }).number, 6);

    CommonDialogAnswer colour;
    colour.ok = true;
    colour.color = 0x0000FF;
    script.answer(colour);
    d.ShowColor();
    EXPECT_EQ(d.Color(), 0x0000FF);
    // A colour long keeps red in its low byte, so 0x0000FF converts to QColor(255, 0, 0).
    EXPECT_EQ(longToColor(d.Color()), QColor(255, 0, 0));

    QFont f("Liberation Sans");
    f.setPointSizeF(10.5);
    d.setFont(f);
    // A size of 10.5 points reads back as 10.
    EXPECT_EQ(d.FontSize(), 10);
}

TEST(CommonDialog, CancelRaisesOnlyWhenAskedTo)
{
    CommonDialogScript script; // no answers queued: every dialog is cancelled
    cCommonDialog d;
    d.setFilename("old.tif");
    d.setFilter("A|*.a");
    d.setFlags(4096);
    // Without setCancelError a cancel raises nothing, but it clears the file name, its title, the
    // filter and the flags, and leaves FilterIndex at -1. A cancelled save leaves 0 instead.
    EXPECT_EQ(raisedBy([&] { d.ShowOpen(); }).number, 0);
    EXPECT_TRUE(d.Filename().isEmpty());
    EXPECT_TRUE(d.FileTitle().isEmpty());
    EXPECT_TRUE(d.Filter().isEmpty());
    EXPECT_EQ(d.flags(), 0);
    EXPECT_EQ(d.FilterIndex(), -1);
    d.ShowSave();
    EXPECT_EQ(d.FilterIndex(), 0);

    // A cancelled colour dialog keeps the colour set before it.
    d.setColor(0x123456);
    d.ShowColor();
    EXPECT_EQ(d.Color(), 0x123456);

    // From here every cancel of open, save, colour and font raises 20001 with that text and a
    // source ending in the class name.
    d.setCancelError(true);
    for (const auto &show : std::initializer_list<std::function<void()>>{
             [&] { d.ShowOpen(); }, [&] { d.ShowSave(); }, [&] { d.ShowColor(); }, [&] { d.ShowFont(); }}) {
        const VbError e = raisedBy(show);
        EXPECT_EQ(e.number, 20001);
        EXPECT_EQ(e.description, "User selected cancel.");
        EXPECT_TRUE(e.source.endsWith(".cCommonDialog")) << e.source.toStdString();
    }
    // The print dialog never raises, and a cancel leaves its properties.
    d.setFromPage(2);
    d.setToPage(5);
    EXPECT_EQ(raisedBy([&] { d.ShowPrinter(); }).number, 0);
    EXPECT_EQ(d.FromPage(), 2);
    EXPECT_EQ(d.Copies(), 0);
    EXPECT_TRUE(d.PrinterName().isEmpty());
}

TEST(CommonDialog, CustomColoursHoldSixteenEntries)
{
    cCommonDialog d;
    // Indexes outside 0 to 15 read -1, and writes to them are ignored, so entry 15 keeps its
    // value.
    EXPECT_EQ(d.CustomColor(16), -1);
    EXPECT_EQ(d.CustomColor(-1), -1);
    const qint32 before = d.CustomColor(15);
    d.setCustomColor(-1, 0x111111);
    d.setCustomColor(16, 0x111111);
    EXPECT_EQ(d.CustomColor(15), before);
    d.setCustomColor(3, 0x222222);
    // The table is shared by every instance, so this write stays visible to later tests in the
    // same process.
    EXPECT_EQ(cCommonDialog().CustomColor(3), 0x222222); // one table for the program
}

TEST(CommonDialog, MultipleSelectionParsing)
{
    cCommonDialog d;
    struct Case { QString fileName; QString dir; QStringList names; int count; };
    // A value with NULs is a folder followed by names. A single path is split at its last
    // backslash or slash, and one with no separator has an empty folder. A separator at the very
    // start does not split, so "\one.tif" stays whole.
    const Case cases[] = {
        {nul("C:\\scans|a.tif|b.tif||"), "C:\\scans", {"a.tif", "b.tif"}, 2},
        {"C:\\scans\\one.tif", "C:\\scans", {"one.tif"}, 1},
        {"/scans/one.tif", "/scans", {"one.tif"}, 1},
        {"one.tif", "", {"one.tif"}, 1},
        {"\\one.tif", "", {"\\one.tif"}, 1},
    };
    for (const Case &c : cases) {
        d.setFilename(c.fileName);
        QString dir;
        QStringList names;
        qint32 count = 0;
        d.ParseMultiFileName(dir, names, count);
        EXPECT_EQ(dir, c.dir) << c.fileName.toStdString();
        EXPECT_EQ(names, c.names) << c.fileName.toStdString();
        EXPECT_EQ(count, c.count) << c.fileName.toStdString();
    }
}

TEST(CommonDialog, HelpCommandsAndFailures)
{
    CommonDialogScript script;
    cCommonDialog d;
    d.setHelpFile("/opt/quorla/quorla.hlp");
    // Help commands 513 and 515 are refused with 13705 before the help viewer is called, so no
    // help call is recorded.
    for (int command : {513, 515}) {
        d.setHelpCommand(command);
        const VbError e = raisedBy([&] { d.ShowHelp(); });
        EXPECT_EQ(e.number, 13705);
        EXPECT_EQ(e.description, "Invalid WinHelp Command Passed to ShowHelp function.");
        EXPECT_TRUE(e.source.endsWith(".cCommonDialog"));
    }
    EXPECT_TRUE(script.helpCalls.isEmpty());
    d.setHelpCommand(3);
    // Command 3 does reach the viewer, and a viewer reporting failure makes ShowHelp raise a
    // nonzero error after its one call.
    script.help = [](const QString &, int) { return false; };
    const VbError e = raisedBy([&] { d.ShowHelp(); });
    EXPECT_NE(e.number, 0);
    EXPECT_TRUE(e.source.endsWith(".cCommonDialog"));
    EXPECT_EQ(script.helpCalls.size(), 1);
}

TEST(CommonDialog, PageSetupConvertsMarginsByUnit)
{
    CommonDialogScript script;
    // Units left at their default are inches: margins go out in thousandths (0.5 as 500) and come
    // back divided by 1000 (750 as 0.75).
    PageSetupArgs inches;
    inches.margins[0] = 0.5f;  // left
    inches.margins[1] = 0.25f; // smallest left
    inches.orientationDisabled = true;
    CommonDialogAnswer a;
    a.ok = true;
    a.margins[0] = 750;
    a.margins[6] = 1250;
    a.orientation = 2;
    script.answer(a);
    ASSERT_TRUE(VBPageSetupDlg2(inches));
    const CommonDialogRequest &r = script.requests[0];
    EXPECT_EQ(r.kind, CommonDialogRequest::PageSetup);
    // These arguments send flags 256|4; the millimetre ones below send 8.
    EXPECT_EQ(r.flags, 256 | 4);
    EXPECT_EQ(r.margins[0], 500);
    EXPECT_EQ(r.margins[1], 250);
    EXPECT_FLOAT_EQ(inches.margins[0], 0.75f);
    EXPECT_FLOAT_EQ(inches.margins[6], 1.25f);
    EXPECT_EQ(inches.orientation, 2);

    PageSetupArgs mm;
    // Units 1 are millimetres, sent in hundredths: 12.5 becomes 1250.
    mm.units = 1;
    mm.margins[4] = 12.5f;
    mm.paperSize = 7;
    EXPECT_FALSE(VBPageSetupDlg2(mm)); // cancelled: nothing written
    EXPECT_EQ(script.requests[1].flags, 8);
    EXPECT_EQ(script.requests[1].margins[4], 1250);
    EXPECT_FLOAT_EQ(mm.margins[4], 12.5f);
    EXPECT_EQ(mm.paperSize, 7);
}

TEST(CommonDialog, HookedDialogsRaiseTheirEvents)
{
    CommonDialogScript script;
    cCommonDialog d;
    QStringList raisedEvents;
    bool refuseOk = true;
    // Each handler records its event. DialogOK's `cancel` is taken from refuseOk, so the first
    // confirmation is refused and the second accepted.
    d.events.FileChange = [&](QWidget *) { raisedEvents << "FileChange"; };
    d.events.DialogOK = [&](bool &cancel) {
        raisedEvents << "DialogOK";
        cancel = refuseOk;
    };
    d.events.DialogClose = [&] { raisedEvents << "DialogClose"; };
    QList<bool> confirmed;
    // While the dialog is open, the script drives its notifications. A hooked dialog's request
    // carries the dialog itself as `notify`, and an unhooked one carries none. FileChange answers
    // 0, and ConfirmOK returns the opposite of the handler's cancel.
    script.whileOpen = [&](const CommonDialogRequest &r) {
        if (!r.notify)
            return;
        EXPECT_EQ(r.notify->FileChange(nullptr), 0);
        confirmed << r.notify->ConfirmOK();
        refuseOk = false;
        confirmed << r.notify->ConfirmOK();
        r.notify->DialogClose();
    };
    d.ShowOpen(); // not hooked: no notifications
    EXPECT_TRUE(raisedEvents.isEmpty());
    d.setHookDialog(true);
    d.ShowOpen();
    EXPECT_EQ(script.requests[1].notify, &d);
    // Each notification raised exactly one event, in the order the notifications were sent.
    EXPECT_EQ(raisedEvents, (QStringList{"FileChange", "DialogOK", "DialogOK", "DialogClose"}));
    EXPECT_EQ(confirmed, (QList<bool>{false, true}));
}

TEST(CommonDialog, CentreDialogOnItsOwner)
{
    // Neither widget is shown, and the check uses frame geometry on both sides, so any window
    // frame cancels out. If each frame were its bare geometry, the dialog's left would be 100 +
    // (400 - 200) / 2 = 200 and its top 100 + (300 - 100) / 2 = 200.
    QWidget owner, dialog;
    owner.setGeometry(100, 100, 400, 300);
    dialog.resize(200, 100);
    cCommonDialog d;
    d.CentreDialog(&dialog, &owner);
    qint32 left = 0, top = 0, width = 0, height = 0;
    d.GetDialogSize(&dialog, left, top, width, height);
    const QRect o = owner.frameGeometry();
    EXPECT_EQ(left, o.left() + (o.width() - width) / 2);
    EXPECT_EQ(top, o.top() + (o.height() - height) / 2);
    EXPECT_EQ(width, dialog.frameGeometry().width());
}
