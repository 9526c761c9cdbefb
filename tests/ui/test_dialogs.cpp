/*
 * Drives the program's forms through their controls and checks the globals and calls that result.
 * Covered are the preferences dialog (what it shows, which controls write at once and which only
 * on OK, the interval's range, the fill colour), the about box (version text, system information,
 * reading machine keys) and the Escape key on each dialog. Message boxes, common dialogs and forms
 * opened by other forms are answered by MsgBoxScript, CommonDialogScript and FormScript objects.
 * Preferences live in globals, so tests reset them through Prefs::apply before opening a form.
 * Machine keys come from an INI file set with setMachineKeysFile and cleared afterwards.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include "core/state.h"
#include "platform/forms/msgbox.h"
#include "platform/settings/settings.h"
#include "batch/frm1stBarcode.h"
#include "batch/frmBarcodeLog.h"
#include "batch/frmBatch.h"
#include "batch/frmBatchProgress.h"
#include "batch/frmBatchRotate.h"
#include "capture/frmOverhead.h"
#include "capture/frmTrim.h"
#include "ui/commondialog/ccommondialog.h"
#include "ui/frmConfig.h"
#include "ui/frmAbout.h"
#include "ui/frmMain.h"
#include "ui/frmPreferences.h"
#include "ui_env.h"

namespace {
// The preference globals each test starts from; the defaults are what the checks below expect,
// such as interval 5, brightness 128 and fill 0x00FF00.
struct Prefs {
    bool returnDefault = true, promptOnDelete = false, duplex = true, imprint = true, byteAlign = false;
    qint32 docType = 1;
    qint16 interval = 5, redaction = 1, printer = 0, printScale = 2, rescan = 1, brightness = 128, sensitivity = 3;
    qint32 fill = 0x00FF00;
    bool blank = true;
    // Loads the main form first, because its loading would overwrite the globals from stored
    // preferences; the test values written afterwards therefore win.
    void apply() const
    {
        frmMain(); // its loading reads the stored preferences
        g_blnReturnDefault = returnDefault;
        g_blnPromptOnDelete = promptOnDelete;
        g_blnDefaultDuplex = duplex;
        g_blnImprint = imprint;
        g_blnDoByteAlign = byteAlign;
        gdtDocType = docType;
        g_AutoNextPageInterface = interval;
        g_AutoMaticRedaction = redaction;
        g_blnUseDefaultPrinter = printer;
        g_intDefaultPrintScale = printScale;
        g_IntDefaultRescanAction = rescan;
        g_intBaseLineBrightness = brightness;
        g_intBlankSensitivity = sensitivity;
        g_RedactionDefaultFillColor = fill;
        g_blnDetectBlank = blank;
    }
};

// The dialog opened in that mode over those preferences.
FrmPreferences &openPreferences(qint16 mode = MODE_MARG, const Prefs &prefs = {})
{
    // Prefs first, then the mode, then the form: the form reads both when it loads, so writing
    // either one later would not show.
    prefs.apply();
    g_dbMode = mode;
    return frmPreferences();
}
}

// The dialog shows the globals; outside the recorded-land modes imprint and the document source
// are off and OK writes them off. A stored print scale outside the list shows and keeps the first.
TEST(Preferences, LoadShowsTheGlobalsAndOkKeepsThem)
{
    // Each row opens the dialog in `mode` over a stored print scale. `shownScale` is the list
    // index the dialog shows and OK writes back; scales -1, 3 and 99 lie outside the list and
    // become 0.
    const struct {
        qint16 mode;
        bool recordedLand;
        qint16 printScale = 2;
        qint16 shownScale = 2;
    } rows[] = {{MODE_MARG, true}, {MODE_MALCP, false}, {MODE_MARG, true, -1, 0}, {MODE_MARG, true, 3, 0},
                {MODE_MARG, true, 99, 0}};
    for (const auto &r : rows) {
        SCOPED_TRACE(std::to_string(r.mode) + " print scale " + std::to_string(r.printScale));
        Prefs prefs;
        prefs.printScale = r.printScale;
        FrmPreferences &p = openPreferences(r.mode, prefs);
        EXPECT_TRUE(p.chkResetDefault->isChecked());
        EXPECT_FALSE(p.chkPromptOnDelete->isChecked());
        EXPECT_TRUE(p.chkDuplex->isChecked());
        EXPECT_EQ(p.chkImprint->isChecked(), r.recordedLand);
        EXPECT_EQ(p.chkImprint->isEnabled(), r.recordedLand);
        EXPECT_EQ(p.cboDefaultDocType->isEnabled(), r.recordedLand);
        // Only the recorded-land mode shows the stored type 1 as "e-File". Elsewhere the box reads
        // "Scanner" and is disabled, and OK writes type 0.
        EXPECT_EQ(p.cboDefaultDocType->currentText(), r.recordedLand ? "e-File" : "Scanner");
        EXPECT_EQ(p.cboImagePrintScale->listIndex(), r.shownScale);
        EXPECT_EQ(p.cboImagePrintScale->itemText(2), "Actual Pixels");
        EXPECT_EQ(p.txtAutoInterval->text(), "5");
        EXPECT_EQ(p.scrBaseLineBrightness->value(), 128);
        EXPECT_EQ(p.lblBaselineBrightness->text(), "128");
        EXPECT_TRUE(p.optDefaultRescanAction[1]->isChecked());
        // The slider sits one above the stored sensitivity: 3 shows as 4, and setting it to 2 in
        // the next test writes 1.
        EXPECT_EQ(p.SliBlankPage->value(), 4);
        EXPECT_EQ(p.picRedactionFillColor->palette().color(QPalette::Window), QColor(0, 255, 0));
        // Answers any message box that the OK click raises.
        MsgBoxScript boxes;
        p.OKButton->click();
        EXPECT_EQ(g_blnImprint, r.recordedLand);
        EXPECT_EQ(gdtDocType, r.recordedLand ? 1 : 0);
        EXPECT_EQ(g_intDefaultPrintScale, r.shownScale);
    }
}

// Each preference the dialog changes: the immediate ones are written at once and stay after
// Cancel, the others are written on OK only.
TEST(Preferences, ImmediateControlsWriteAtOnceTheOthersOnOkOnly)
{
    using P = FrmPreferences;
    // `immediate` rows must change their global as soon as the control changes; the rest change
    // only on OK. Rows run in order, so the slider is set before chkBlankPage disables it.
    const struct {
        const char *control;
        std::function<void(P &)> change;
        std::function<bool()> written;
        bool immediate;
    } rows[] = {
        {"SliBlankPage", [](P &p) { p.SliBlankPage->setValue(2); }, [] { return g_intBlankSensitivity == 1; }, true},
        {"chkRedactImages", [](P &p) { p.chkRedactImages->setChecked(false); }, [] { return g_AutoMaticRedaction == 0; }, true},
        {"chkUseDefaultPrinter", [](P &p) { p.chkUseDefaultPrinter->setChecked(true); },
         [] { return g_blnUseDefaultPrinter == 1; }, true},
        {"chkDuplex", [](P &p) { p.chkDuplex->setChecked(false); }, [] { return !g_blnDefaultDuplex; }, true},
        {"chkBlankPage", [](P &p) { p.chkBlankPage->setChecked(false); }, [] { return !g_blnDetectBlank; }, true},
        {"chkResetDefault", [](P &p) { p.chkResetDefault->setChecked(false); }, [] { return !g_blnReturnDefault; }, false},
        {"chkPromptOnDelete", [](P &p) { p.chkPromptOnDelete->setChecked(true); }, [] { return g_blnPromptOnDelete; }, false},
        {"chkImprint", [](P &p) { p.chkImprint->setChecked(false); }, [] { return !g_blnImprint; }, false},
        {"chkDoByteAlign", [](P &p) { p.chkDoByteAlign->setChecked(true); }, [] { return g_blnDoByteAlign; }, false},
        {"cboDefaultDocType", [](P &p) { p.cboDefaultDocType->setListIndex(0); }, [] { return gdtDocType == 0; }, false},
        {"txtAutoInterval", [](P &p) { p.txtAutoInterval->setText("12"); }, [] { return g_AutoNextPageInterface == 12; }, false},
        {"cboImagePrintScale", [](P &p) { p.cboImagePrintScale->setListIndex(1); },
         [] { return g_intDefaultPrintScale == 1; }, false},
        {"scrBaseLineBrightness", [](P &p) { p.scrBaseLineBrightness->setValue(40); },
         [] { return g_intBaseLineBrightness == 40; }, false},
        {"optDefaultRescanAction", [](P &p) { p.optDefaultRescanAction[0]->setChecked(true); },
         [] { return g_IntDefaultRescanAction == 0; }, false},
    };
    // Cancel runs first, then OK. Each pass reopens the dialog over the default Prefs, so the
    // Cancel pass's immediate writes are undone before the OK pass.
    for (const bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        FrmPreferences &p = openPreferences();
        MsgBoxScript boxes; // the scanner may refuse the brightness here
        for (const auto &r : rows) {
            r.change(p);
            EXPECT_EQ(r.written(), r.immediate) << r.control;
        }
        // The label follows the brightness scroll, which its row set to 40.
        EXPECT_EQ(p.lblBaselineBrightness->text(), "40");
        // Unchecking blank-page detection disables its slider and the slider's labels.
        for (QWidget *w : std::initializer_list<QWidget *>{p.SliBlankPage, p.lblBlankSensitivity, p.lblBlankLess, p.lblBlankMore})
            EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
        (ok ? p.OKButton : p.CancelButton)->click();
        // Both buttons close the dialog. After that every row must be written if it is immediate
        // or if the pass clicked OK.
        EXPECT_FALSE(p.isVisible());
        for (const auto &r : rows)
            EXPECT_EQ(r.written(), r.immediate || ok) << r.control;
    }
}

// The interval takes 0 to 32767; anything else is refused with a word and changes nothing, and
// the same dialog then takes a corrected one.
TEST(Preferences, TheIntervalTakesTheWholeIntegerRangeAndNothingElse)
{
    // `value` is what OK must write. Refused text leaves the stored 5 and shows one message box,
    // and chkResetDefault's change is not written either, so a refusal writes nothing.
    const struct {
        const char *text;
        int value; // -1: refused
    } rows[] = {{"abc", -1}, {"70000", -1}, {"2.5", -1}, {"", -1}, {"-5", -1}, {"32768", -1}, {"0", 0}, {"32767", 32767}};
    for (const auto &r : rows) {
        SCOPED_TRACE(r.text);
        FrmPreferences &p = openPreferences();
        MsgBoxScript boxes;
        p.chkResetDefault->setChecked(false);
        p.txtAutoInterval->setText(r.text);
        p.OKButton->click();
        EXPECT_EQ(g_AutoNextPageInterface, r.value < 0 ? 5 : r.value);
        EXPECT_EQ(g_blnReturnDefault, r.value < 0);
        ASSERT_EQ(boxes.calls().size(), r.value < 0 ? 1 : 0);
        if (r.value >= 0)
            continue;
        EXPECT_TRUE(boxes.calls()[0].prompt.contains("Auto Next Page Interval in Seconds"));
        // The dialog stays open after a refusal, so correcting the text and clicking OK again
        // writes the interval and the unchecked default.
        p.txtAutoInterval->setText("0");
        p.OKButton->click();
        EXPECT_EQ(g_AutoNextPageInterface, 0);
        EXPECT_FALSE(g_blnReturnDefault);
    }
}

TEST(Preferences, TheIntervalArrowsStepFromTheText)
{
    FrmPreferences &p = openPreferences();
    MsgBoxScript boxes;
    // The arrows step from the typed text: 10 goes up to 11, and the top of the range, 32767, goes
    // down to 32766.
    const struct { const char *typed; Qt::Key arrow; const char *shown; } rows[] = {
        {"10", Qt::Key_Up, "11"}, {"32767", Qt::Key_Down, "32766"}};
    for (const auto &r : rows) {
        // Selecting all first makes the typed digits replace the previous row's text.
        p.txtAutoInterval->selectAll();
        QTest::keyClicks(p.txtAutoInterval, r.typed);
        QTest::keyClick(p.UpDown1, r.arrow);
        EXPECT_EQ(p.txtAutoInterval->text(), r.shown) << r.typed;
    }
    p.CancelButton->click();
}

TEST(Preferences, FillColourComesFromTheColourDialog)
{
    FrmPreferences &p = openPreferences();
    CommonDialogScript dialogs;
    CommonDialogAnswer chosen;
    chosen.ok = true;
    chosen.color = 0x0000FF; // red
    dialogs.answer(chosen);
    p.btnRedactColor->click();
    ASSERT_EQ(dialogs.requests.size(), 1);
    EXPECT_EQ(dialogs.requests[0].kind, CommonDialogRequest::Color);
    EXPECT_EQ(dialogs.requests[0].flags, 1 | 128 | 2); // initial colour, solid, fully open
    // The dialog opens on the current fill colour. The chosen 0x0000FF becomes the global and the
    // swatch, and the swatch shows red because the low byte holds red.
    EXPECT_EQ(dialogs.requests[0].color, 0x00FF00);
    EXPECT_EQ(g_RedactionDefaultFillColor, 0x0000FF);
    EXPECT_EQ(p.picRedactionFillColor->palette().color(QPalette::Window), QColor(255, 0, 0));
    // Cancelled: the colour the dialog holds (the one chosen before) stays.
    p.btnRedactColor->click();
    // No answer is queued this time, so the dialog is cancelled. It reopens on the colour chosen
    // before, and the global is left alone.
    EXPECT_EQ(dialogs.requests[1].color, 0x0000FF);
    EXPECT_EQ(g_RedactionDefaultFillColor, 0x0000FF);
    p.CancelButton->click();
}

TEST(About, TitleVersionAndClosingKeys)
{
    // The program's own title and version: the client version it reports to the host.
    FrmAbout &a = frmAbout();
    EXPECT_EQ(a.lblVersion->text(), "Version: 3.70.3000");
    a.Unload();

    // versionText reads each part as a number, so leading zeros go. Four parts keep the first,
    // second and fourth; three pass as they are; one part gets ".0.0" added.
    const struct { const char *in, *out; } versions[] = {
        {"3.70.0.3", "3.70.3"}, {"1.02.0.07", "1.2.7"}, {"2.5.9", "2.5.9"}, {"4", "4.0.0"}};
    for (const auto &v : versions)
        EXPECT_EQ(versionText(v.in), v.out) << v.in;

    // Escape and Return each close the box, unloading it exactly once.
    for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return}) {
        FrmAbout &box = frmAbout();
        ASSERT_TRUE(showActive(box));
        QSignalSpy unloaded(&box, &Form::unloaded);
        QTest::keyClick(&box, key);
        EXPECT_EQ(unloaded.count(), 1) << key;
    }
}

// Whatever the machine keys say, a program that cannot be started is said to be unavailable.
TEST(About, SystemInformationUnavailable)
{
    // Machine keys are read from this INI file, whose [SOFTWARE] section holds values by key path.
    // The folder holds a file with the system information program's name that cannot be run.
    const QString keys = testRoot() + "/machine.ini";
    const QString folder = testRoot() + "/sysinfo";
    QDir().mkpath(folder);
    ASSERT_TRUE(writeFile(folder + "/MSINFO32.EXE", {})); // not a program
    setMachineKeysFile(keys);
    FrmAbout &a = frmAbout();
    const QString rows[] = {
        "",                                                                       // neither key
        "Microsoft\\Shared Tools Location\\MSINFO=" + testRoot(),             // a folder without it
        "Microsoft\\Shared Tools Location\\MSINFO=" + folder,                 // a file that is no program
        "Microsoft\\Shared Tools\\MSINFO\\PATH=" + testRoot() + "/missing/msinfo",
        "Microsoft\\Shared Tools\\MSINFO\\PATH=",                            // an empty path is read
    };
    // Each row rewrites the keys file, and each must end in exactly one OK-only box with the same
    // prompt, with the about box still loaded.
    for (const QString &row : rows) {
        SCOPED_TRACE(row.toStdString());
        ASSERT_TRUE(writeFile(keys, ("[SOFTWARE]\n" + row + "\n").toUtf8()));
        MsgBoxScript boxes;
        a.cmdSysInfo->click();
        EXPECT_EQ(boxes.calls().size(), 1);
        EXPECT_EQ(boxes.calls().value(0).prompt, "System Information Is Unavailable At This Time");
        EXPECT_EQ(boxes.calls().value(0).buttons, vb::vbOKOnly);
        EXPECT_TRUE(a.isLoaded());
    }
    setMachineKeysFile(QString());
    a.Unload();
}

TEST(About, GetKeyValueReadsStringsNumbersAndEmptyValuesAsTheRegistryHoldsThem)
{
    const QString keys = testRoot() + "/machine-values.ini";
    ASSERT_TRUE(writeFile(keys, "[SOFTWARE]\n"
                "Korvane\\Test\\Path=/opt/sysinfo/msinfo\n"
                "Korvane\\Test\\Empty=\n"
                "Korvane\\Test\\Sixteen=dword:00000010\n"
                "Korvane\\Test\\Wide=dword:12345678\n"
                "Korvane\\Test\\Small=dword:01020304\n"
                "Korvane\\Test\\Whole=hex(1):61,62,63\n"
                "Korvane\\Test\\EndsInNul=hex(1):61,62,00\n"
                "Korvane\\Test\\Binary=hex:01,02\n"
                "Korvane\\Test\\Fits=" + QByteArray(1023, 'f') + "\n"
                "Korvane\\Test\\TooLong=" + QByteArray(1024, 'x') + "\n"));
    setMachineKeysFile(keys);
    FrmAbout &a = frmAbout();
    const QString key = "SOFTWARE\\Korvane\\Test";
    const struct { const char *name; bool read; QString value; } cases[] = {
        {"Path", true, "/opt/sysinfo/msinfo"},
        {"Empty", true, ""},
        // A number's bytes from the last to the first, each without a leading zero, after a
        // final zero byte has gone the way of a string's NUL.
        {"Sixteen", true, "&h0010"},
        {"Wide", true, "&h12345678"},
        {"Small", true, "&h1234"},
        {"Whole", true, "abc"},
        {"EndsInNul", true, "ab"},
        {"Binary", true, "as passed"},
        {"Fits", true, QString(1023, u'f')},
        {"TooLong", false, ""},
        {"Missing", false, ""},
    };
    // A worked case of the number rule: Sixteen, dword 00000010, is held as bytes 10 00 00 00. The
    // final 00 goes, the rest read from the last are 00 00 10, and without leading zeros they give
    // &h0010. Small, 01020304, reads 1, 2, 3, 4, giving &h1234.
    for (const auto &c : cases) {
        QString value = "as passed";
        // A failed read empties `value`, while a binary value reads as true yet leaves it as
        // passed. A value of 1023 characters is read, and one of 1024 is not.
        EXPECT_EQ(a.GetKeyValue(HKEY_LOCAL_MACHINE, key, c.name, value), c.read) << c.name;
        EXPECT_EQ(value, c.value) << c.name;
    }
    // The machine keys are under the local machine's root only.
    QString value = "as passed";
    // Asking under the current user fails and empties the value as well.
    EXPECT_FALSE(a.GetKeyValue(HKEY_CURRENT_USER, key, "Path", value));
    EXPECT_EQ(value, "");
    setMachineKeysFile(QString());
    a.Unload();
}

TEST(Preferences, AChangedDefaultDuplexReachesTheScannerAtOnce)
{
    // Starts from the default globals, with duplex on, and sets the tree view's duplex to 1, so
    // the change made through the dialog can be seen at both.
    Prefs{}.apply();
    FrmMain &f = frmMain();
    FormScript forms;
    MsgBoxScript boxes;
    f.ezTreeView->setDuplex(1);
    // When the menu shows the preferences, the script unchecks duplex and clicks OK within that
    // show, before trigger returns.
    forms.onShow("frmPreferences", [](Form &form) {
        auto &p = static_cast<FrmPreferences &>(form);
        p.chkDuplex->setChecked(false);
        p.OKButton->click();
    });
    f.mnuPreferences->trigger();
    EXPECT_FALSE(g_blnDefaultDuplex);
    // The main form hands the changed default on to its tree view as 0.
    EXPECT_EQ(f.ezTreeView->duplex(), 0);
}

TEST(Dialogs, EscapeAnswersAsTheCancelOrCloseButton)
{
    frmMain();
    MsgBoxScript boxes;
    FormScript forms;
    // Each row opens a form and names the button that Escape must click exactly once.
    const struct {
        std::function<Form &()> open;
        const char *button;
    } rows[] = {
        {[]() -> Form & { return frmBatch(); }, "btnCancel"},
        {[]() -> Form & { return frmBatchRotate(); }, "btnCancel"},
        {[]() -> Form & { return frmTrim(); }, "CancelButton"},
        {[]() -> Form & { return frmOverhead(); }, "CancelButton"},
        {[]() -> Form & { return frm1stBarcode(); }, "CancelButton"},
        {[]() -> Form & { return frmBarcodeLog(); }, "btnClose"},
        {[]() -> Form & { return frmPreferences(); }, "CancelButton"},
        {[]() -> Form & { return frmConfig(); }, "btnCancel"},
    };
    for (const auto &r : rows) {
        // A QPointer, because the click may unload and delete the form; Unload is called only if
        // the form still exists.
        QPointer<Form> form(&r.open());
        SCOPED_TRACE(form->objectName().toStdString());
        auto *button = form->findChild<QAbstractButton *>(r.button);
        ASSERT_NE(button, nullptr);
        QSignalSpy clicked(button, &QAbstractButton::clicked);
        // The key goes to the focused widget when there is one, else to the form itself.
        QWidget *target = form->focusWidget() ? form->focusWidget() : form.data();
        QTest::keyClick(target, Qt::Key_Escape);
        EXPECT_EQ(clicked.count(), 1);
        if (form)
            form->Unload();
    }

    // A progress window keeps its Abort to itself: Escape clicks Close once the run enabled it.
    FrmBatchProgress &progress = frmBatchProgress();
    // With the batch not aborted, Escape clicks neither Abort nor the still-disabled Close, and
    // leaves the abort flag clear.
    g_BlnAbortBatch = false;
    QSignalSpy aborted(progress.btnAbort, &QAbstractButton::clicked);
    QTest::keyClick(&progress, Qt::Key_Escape);
    EXPECT_EQ(aborted.count(), 0);
    EXPECT_FALSE(g_BlnAbortBatch);
    // Once Close is enabled, Escape clicks it and still leaves Abort alone.
    progress.btnClose->setEnabled(true);
    QSignalSpy closed(progress.btnClose, &QAbstractButton::clicked);
    QTest::keyClick(&progress, Qt::Key_Escape);
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(aborted.count(), 0);

    // While a road runs in a window, Escape does not stop it.
    FrmOverhead &overhead = frmOverhead();
    {
        // The road and its run last until the block ends; the form is unloaded only after that.
        Road road(overhead);
        Road::Run run(road);
        QSignalSpy cancelled(overhead.CancelButton, &QAbstractButton::clicked);
        QTest::keyClick(&overhead, Qt::Key_Escape);
        EXPECT_EQ(cancelled.count(), 0);
    }
    overhead.Unload();
}
