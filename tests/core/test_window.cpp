// Start-up, shutdown, mode switching and the workspace reset on the real main window, with the
// in-memory scanner and a scripted message box and modal-form seam.
#include <array>
#include <functional>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include "core/errors.h"
#include "core/files.h"
#include "core/mode.h"
#include "core/prefs.h"
#include "core/reset.h"
#include "core/shutdown.h"
#include "core/startup.h"
#include "coretest.h"
#include "platform/forms/msgbox.h"
#include "platform/scan/fakescanner.h"
#include "platform/analysis/ip2.h"
#include "ui/frmMain.h"

namespace {

// Walks the open forms by object name, so closeMainWindow can skip the unload when no window
// exists; frmMain() itself loads a window, as start() relies on.
bool mainWindowLoaded()
{
    for (Form *f : Forms())
        if (f->objectName() == QLatin1String("frmMain"))
            return true;
    return false;
}

class Window : public CoreTest {
protected:
    // Routes every external effect into fixture fields. The command line comes from commandLine.
    // Process end codes and partner lookups are recorded, and book-size calls are counted.
    // Sign-off is appended to traffic and can be made to throw. Settings writes also go to
    // traffic, so one list shows whether the sign-off came before the preference writes.
    void SetUp() override
    {
        CoreTest::SetUp();
        resetCoreHooks();
        CoreHooks &h = coreHooks();
        h.commandLine = [this] { return commandLine; };
        h.endProcess = [this](int code) { ended << code; };
        h.getEfilePartners = [this](qint16 state) { partnerCalls << state; };
        h.setBookSizeNormal = [this] { ++bookSizeNormal; };
        h.signOff = [this](const QString &c, const QString &u, const QString &p) {
            traffic << "signoff " + c + " " + u + " " + p;
            // The error endProgram must report and then carry on past (see the shutdown rows).
            if (failSignOff)
                throw VbError(-2147467259, "Communication link failure");
        };
        // Only writes are logged, so start-up reads do not crowd the shutdown order being
        // compared.
        setSettingsObserver([this](char op, const QString &section, const QString &key) {
            if (op == 'W')
                traffic << section + "/" + key;
        });
        useFakeScanner();
        // clear.tif is copied from the source tree to where start-up looks for it, so
        // g_sClearTifPath points at a real file under the test directory.
        QDir().mkpath(dir.filePath("prog/bin/data"));
        QFile::copy(qEnvironmentVariable("QUORLA_SOURCE_DIR") + "/data/clear.tif",
                    dir.filePath("prog/bin/data/clear.tif"));
    }

    void TearDown() override
    {
        // Closed first, while the hooks and the observer are still installed, so the window's own
        // shutdown runs against the test seams rather than the real ones.
        closeMainWindow();
        setSettingsObserver({});
        resetCoreHooks();
        setScannerSession(nullptr);
        CoreTest::TearDown();
    }

    // A fresh in-memory scanner as the session, with the given model's name when not null.
    void useFakeScanner(bool present = true, const char *model = nullptr)
    {
        // The session takes ownership of the scanner; the fixture's scanner field is a non-owning
        // pointer, valid only until the session is replaced.
        auto fake = std::make_unique<FakeScanner>();
        fake->setPresent(present);
        if (model)
            fake->device().model = model;
        scanner = fake.get();
        setScannerSession(std::move(fake));
    }

    // Unloads the main window through its ordinary close road (shutdown included).
    void closeMainWindow()
    {
        if (!mainWindowLoaded())
            return;
        // The store-prompt flag is cleared before the unload, so each close starts from the same
        // flag whatever the test left set.
        g_blnPromptStore = false;
        // Unloading with the control-menu mode runs the same shutdown as a user close; the first
        // test sees its sign-off and writes in traffic.
        frmMain().Unload(vb::vbFormControlMenu);
        // Flushing pending DeferredDelete events finishes the deletion the unload queued, so the
        // next mainWindowLoaded or frmMain() finds no window.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // A fresh main window: its Load runs the whole start-up, then the first reset.
    FrmMain &start()
    {
        // Order matters. The old window is closed, writing its preferences, before state and the
        // loaded flag are reset, so the new window's Load reads everything afresh. Boxes and
        // traffic are cleared last, so the test sees only this start-up.
        closeMainWindow();
        resetState();
        setPreferencesLoaded(false);
        boxes.clear();
        traffic.clear();
        return frmMain();
    }

    static void store(const QString &section, const QString &key, const QString &value)
    {
        SaveSetting(APP_TITLE, section, key, value);
    }
    // The stored host connection.
    static void storeHost(const char *dsn, const char *uid, const char *password)
    {
        // These three keys are what shutdown's sign-off uses. The DSN goes into the connection
        // text, and user and password are passed separately (see the expected sign-off record).
        store("frmConfig", "DSN", dsn);
        store("frmConfig", "UID", uid);
        store("frmConfig", "PWD", password);
    }

    QStringList boxTexts() const
    {
        QStringList t;
        for (const MsgBoxCall &c : boxes.calls())
            t << c.prompt;
        return t;
    }

    // The scripts record every message box and every modal form shown while the fixture lives.
    MsgBoxScript boxes;
    FormScript forms;
    // Set by useFakeScanner and nulled for the SANE row.
    FakeScanner *scanner = nullptr;
    QString commandLine;
    QList<int> ended;
    QList<qint16> partnerCalls;
    int bookSizeNormal = 0;
    bool failSignOff = false;
    QStringList traffic;
};

// The order in which shutdown writes the preferences. It differs from the read order pinned in
// test_prefs: g_blnImprint follows the rescan action and g_strBarcodeLog follows the sensitivity,
// and the batch flag is written as g_blnProcessBatch.
const QStringList kWriteOrder = {
    "Preferences/g_APP_STATE", "Preferences/g_dbMode", "Preferences/g_blnReturnDefault",
    "Preferences/g_intBaseLineBrightness", "Preferences/g_intDefaultPaperSource",
    "Preferences/g_blnPromptOnDelete", "Preferences/g_IntDefaultRescanAction",
    "Preferences/g_blnImprint", "Preferences/g_blnDetectBlank", "Preferences/g_intBlankSensitivity",
    "Preferences/g_strBarcodeLog", "Preferences/g_blnDefaultDuplex", "Preferences/g_blnDoByteAlign",
    "Preferences/g_strByteAlignLog", "Preferences/g_blnProcessBatch", "Preferences/gdtDocType",
    "Preferences/g_AutoNextPageInterface", "Preferences/g_AutoMaticRedaction",
    "Preferences/g_RedactionDefaultFillColor", "Preferences/g_blnUseDefaultPrinter",
    "Preferences/g_intDefaultPrintScale"};

// The full prompt of the no-scanner box, matched whole against each recorded prompt.
const char *const kNoScanner =
    "No Scanner Found.  Scanning functions of the program have been disabled.  To re-enable "
    "scanning, make sure your scanner is properly connected and turned on, then select a scanner "
    "under Scanner->Select Scanner. note: Some scanners need to be connected at system startup, and "
    "may require a system reset.";


// A control's text, or "name:enabled", "name:hidden", "name:checked", "name:tab" (its tab index)
// or "name:default" (whether it is the default button).
QString shown(FrmMain &f, const QString &key)
{
    // The key splits at its first colon, so txtBook_MARG:tab gives the name txtBook_MARG and the
    // part tab; a bare name leaves the part empty, which is read as the text property.
    const QString name = key.section(':', 0, 0), what = key.section(':', 1);
    // Registered controls are looked up first; anything else falls back to findChild by object
    // name.
    QObject *o = f.control(name);
    if (!o)
        o = f.findChild<QObject *>(name);
    // A missing control yields a marker text, so the failing expectation names it instead of
    // crashing.
    if (!o)
        return "<no " + name + ">";
    // w is null for objects that are not widgets, so hidden reports false for them.
    auto *w = qobject_cast<QWidget *>(o);
    if (what == "tab")
        return QString::number(f.tabIndex(w));
    if (what == "default")
        return f.defaultButton() == o ? "true" : "false";
    if (what == "hidden")
        return w && w->isHidden() ? "true" : "false";
    // Any other part is read as a Qt property by name, so enabled, checked, visible and active
    // work for widgets, actions and timers alike.
    return o->property(what.isEmpty() ? "text" : what.toLatin1().constData()).toString();
}

using Shown = QList<std::pair<const char *, QString>>;

// The key is streamed on failure so the failing control of a table row is named.
void expectShown(FrmMain &f, const Shown &want)
{
    for (const auto &[key, value] : want)
        EXPECT_EQ(shown(f, key), value) << key;
}

} // namespace

// --- start-up and shutdown ---------------------------------------------------------------------

TEST_F(Window, StartUpAppliesThePreferencesThenShutdownSignsOffFirstAndWritesEverything)
{
    // Stored before start so Load reads them: mode 9 with imprint on, a brightness of 0 for the
    // fix-up to replace, and automatic redaction on.
    store("Preferences", "g_dbMode", "9");
    store("Preferences", "g_blnImprint", "True");
    store("Preferences", "g_intBaseLineBrightness", "0");
    store("Preferences", "g_AutoMaticRedaction", "1");
    FrmMain &f = start();

    EXPECT_TRUE(f.isVisible());
    EXPECT_TRUE(f.keyPreview());
    EXPECT_TRUE(ended.isEmpty());
    // Start-up asks for e-file partners exactly once, passing 0.
    EXPECT_EQ(partnerCalls, QList<qint16>{0});
    EXPECT_TRUE(g_strTempPath.endsWith('/'));
    EXPECT_EQ(g_sClearTifPath, dir.filePath("prog/bin/data/clear.tif"));
    EXPECT_TRUE(g_blnFirstHandFeed);
    // preferences with their fix-ups and the imprint rule of mode 9
    EXPECT_EQ(g_dbMode, MODE_MARGBS);
    // The stored True is overridden at start-up, and shutdown later writes it back as False.
    EXPECT_FALSE(g_blnImprint);
    EXPECT_EQ(g_intBaseLineBrightness, 128);
    // The scanner receives the fixed-up brightness, not the stored 0.
    EXPECT_EQ(scanner->brightness(), 128);
    EXPECT_TRUE(g_strBarcodeLog.endsWith(": Barcode Scan Log Initialized\r\n"));
    // start values
    EXPECT_EQ(g_Book + " " + g_DocNum + " " + gsRedacted, "000000 0000000 N");
    EXPECT_EQ(g_GroupTextInfo[3].FontSize, 10);
    EXPECT_EQ(g_intCoverTextFontSize, 10);
    // ASSERT so the two list() reads below stay in range.
    ASSERT_EQ(f.cboCurrentDocType->listCount(), 2);
    EXPECT_EQ(f.cboCurrentDocType->list(0), "Scanner");
    EXPECT_EQ(f.cboCurrentDocType->list(1), "e-File");
    expectShown(f, {{"chkRedaction:checked", "true"}, {"btnRedact:enabled", "false"},
                    {"chkAutoNextPage:enabled", "false"}, {"tmrAutoNextPage:active", "false"},
                    {"timOverheadScan:active", "false"}, {"fraMEBS:hidden", "false"}, {"mnuMARGBS:checked", "true"}});
    // The scanner is left at 200 after start-up.
    EXPECT_EQ(scanner->resolution(), 200);
    EXPECT_EQ(f.ezPageView->workingFileName(), g_strTempPath + "temp.tif");

    storeHost("LANDREC", "SCAN01", "s3cret");
    // A script beside the program that creates a marker file; the marker appearing after the close
    // shows that shutdown ran the script.
    touch(dir.filePath("prog/bin/force.sh"), ("touch '" + dir.filePath("forced") + "'\n").toUtf8());
    // Cleared so only shutdown's traffic is compared.
    traffic.clear();
    closeMainWindow();

    // The sign-off comes before any preference write, and all write keys follow in kWriteOrder.
    EXPECT_EQ(traffic, QStringList{"signoff provider=IBMDA400;data source=LANDREC; SCAN01 s3cret"} + kWriteOrder);
    EXPECT_EQ(GetSetting(APP_TITLE, "Preferences", "g_blnImprint"), "False");
    EXPECT_EQ(GetSetting(APP_TITLE, "Preferences", "g_dbMode"), "9");
    // The default x tells a stored empty text apart from a missing key.
    EXPECT_EQ(GetSetting(APP_TITLE, "Preferences", "g_strBarcodeLog", "x"), "");
    // The last modal form shown is frmShutdown; the size check keeps last() off an empty list.
    EXPECT_EQ(forms.calls().size() >= 1 ? forms.calls().last().form : QString(), "frmShutdown");
    // The script may finish after the close returns, so the marker is polled for up to 5000 ms in
    // 20 ms steps.
    QElapsedTimer t;
    t.start();
    while (!QFile::exists(dir.filePath("forced")) && t.elapsed() < 5000)
        QThread::msleep(20);
    EXPECT_TRUE(QFile::exists(dir.filePath("forced")));
}

// By the scanner found and the stored paper source: the no-scanner box, the Settings button, the
// overhead menu of its one model, the source's controls; at shutdown a connected scanner's file.
TEST_F(Window, StartUpAndShutdownByScannerAndPaperSource)
{
    // Each row chooses the session (SANE or the in-memory scanner), whether a scanner is present
    // and its model, and the stored paper source. It then lists the controls expected after
    // start-up.
    const struct {
        const char *what;
        bool sane, present;
        const char *model; // nullptr: the in-memory scanner's own
        const char *paperSource;
        Shown controls;
        // Expected count of setBookSizeNormal calls; only the overhead model row expects 1.
        int bookSizeNormal = 0;
    } rows[] = {
        {"the in-memory scanner, a paper source fixed up from -1", false, true, nullptr, "-1",
         {{"cmdSettings:enabled", "true"}, {"mnuOverhead:visible", "false"}, {"lblScannerPaperSource", "Scanner Source: ADF"},
          {"lblPageSize:hidden", "true"}, {"cboPageSize:hidden", "true"}, {"chkDuplex:enabled", "true"},
          {"chkDuplex:checked", "true"}}},
        {"no scanner, the flatbed", false, false, nullptr, "2",
         {{"cmdSettings:enabled", "false"}, {"mnuOverhead:visible", "false"}, {"lblScannerPaperSource", "Scanner Source: FB"},
          {"lblPageSize:hidden", "false"}, {"cboPageSize:hidden", "false"}, {"chkDuplex:enabled", "false"},
          {"chkDuplex:checked", "false"}, {"fraMARG:hidden", "false"}, {"lblDatabase", "Recorded Land"}}},
        {"the overhead model", false, true, "MIN7PS", "0", {{"cmdSettings:enabled", "true"}, {"mnuOverhead:visible", "true"}}, 1},
        {"SANE's virtual test scanner", true, true, nullptr, "0", {{"cmdSettings:enabled", "true"}, {"mnuOverhead:visible", "false"}}},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        closeMainWindow();
        // Removed so the file's presence after this row's close reflects this row alone.
        QFile::remove(scannerConfigPath());
        if (r.sane) {
            setScannerSession(nullptr); // the SANE session: only the virtual test scanner
            // Nulled because the old session, and the scanner it owned, is gone.
            scanner = nullptr;
        } else {
            useFakeScanner(r.present, r.model);
        }
        // The counter is per row, since the hook keeps adding to it.
        bookSizeNormal = 0;
        store("Preferences", "g_intDefaultPaperSource", r.paperSource);
        FrmMain &f = start();

        // The SANE row is marked present, so its virtual test scanner must count as connected.
        EXPECT_EQ(g_blnScannerConnected, r.present);
        QStringList noScanner; // icon and title of each no-scanner box
        for (const MsgBoxCall &c : boxes.calls())
            if (c.prompt == kNoScanner)
                noScanner << QString::number(c.icon()) + " " + c.title;
        // Exactly one no-scanner box when no scanner is present, and none otherwise.
        EXPECT_EQ(noScanner, r.present ? QStringList{} : QStringList{"0 The Korvane Scan Tool"});
        EXPECT_TRUE(f.isVisible());
        expectShown(f, r.controls);
        EXPECT_EQ(bookSizeNormal, r.bookSizeNormal);
        // Taken before the close, which ends the session, so the config section can be checked
        // afterwards.
        const QString source = scannerSession().sourceName();
        if (r.present) {
            EXPECT_FALSE(source.isEmpty());
            EXPECT_GT(g_ScanWidth, 0);
            // The global width must match the session's exactly once converted to float.
            EXPECT_EQ(g_ScanWidth, float(scannerSession().scanWidth()));
        }
        closeMainWindow();
        // Shutdown writes the scanner config only when a scanner was connected, with a section
        // header named after the source.
        QFile cfg(scannerConfigPath());
        EXPECT_EQ(cfg.exists(), r.present);
        if (r.present) {
            ASSERT_TRUE(cfg.open(QIODevice::ReadOnly));
            EXPECT_TRUE(cfg.readAll().contains(("[" + source + "]\n").toUtf8()));
        }
    }
}

// A stored setting start-up cannot use is reported in one box at its line, and start-up completes
// without it.
TEST_F(Window, StoredSettingsAtStartUp)
{
    const struct {
        const char *what;
        QList<std::array<const char *, 3>> stored; // section, key, text
        const char *box;                           // nullptr: none
        std::function<void(FrmMain &)> check;
    } rows[] = {
        {"a filter chain", {{"Settings", "FilterSettings2", "IP2PrefilterA|IP2BlankDetector(4)"}}, nullptr,
         [](FrmMain &) {
             // ASSERT_TRUE returns only from this lambda, so the loop still goes on to the next
             // row.
             ASSERT_TRUE(g_FilterSettings);
             EXPECT_EQ(g_FilterSettings->count(), 2);
             EXPECT_EQ(g_FilterSettings->settingsText(), "IP2PrefilterA|IP2BlankDetector(4)");
         }},
        {"an unreadable filter chain", {{"Settings", "FilterSettings2", "no such filter(("}},
         "Error in app_init at line 10\r\n30201: Invalid filter settings", [](FrmMain &) { EXPECT_FALSE(g_FilterSettings); }},
        {"an unconvertible preference",
         {{"Preferences", "g_intBlankSensitivity", "lots"}, {"Preferences", "g_dbMode", "5"}, {"Preferences", "g_APP_STATE", "1"}},
         "Error in app_init at line 5\r\n13: Type mismatch",
         [this](FrmMain &f) {
             EXPECT_EQ(g_intBlankSensitivity, 3);
             EXPECT_EQ(g_dbMode, MODE_NYRG);
             EXPECT_FALSE(f.fraNYRG->isHidden());
             // Closing inside the check runs shutdown, which writes the default 3 over the stored
             // lots.
             closeMainWindow();
             EXPECT_EQ(GetSetting(APP_TITLE, "Preferences", "g_intBlankSensitivity"), "3");
         }},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        closeMainWindow();
        // Each row sees only its own stored texts.
        freshSettings();
        // Cleared so a chain left by the previous row cannot satisfy this one.
        g_FilterSettings.reset();
        for (const auto &[section, key, text] : r.stored)
            store(section, key, text);
        FrmMain &f = start();
        EXPECT_EQ(boxTexts(), r.box ? QStringList{r.box} : QStringList{});
        EXPECT_TRUE(f.isVisible());
        r.check(f);
    }
}

TEST_F(Window, DebugSwitchIsCaseSensitiveAndThePasswordNeverReachesTheLog)
{
    // Upper-case /DEBUG is not recognised, and no debug log directory is created.
    commandLine = "/DEBUG";
    start();
    EXPECT_FALSE(g_blnDebug);
    EXPECT_FALSE(QDir(dir.filePath("prog/Logs")).exists());

    // The lower-case switch still turns debug on when it is the start of a longer word after
    // another argument.
    commandLine = "-x /debugging";
    start();
    EXPECT_TRUE(g_blnDebug);
    // Stored before the close so the sign-off, and its logging, has a user and password to work
    // with.
    storeHost("LANDREC", "SCAN01", "s3cret");
    closeMainWindow();
    const QString text = onlyLogText();
    EXPECT_TRUE(text.contains("Korvane Scan Tool::app_init::About to load all preferences from the registry."));
    EXPECT_TRUE(text.contains("\tg_blnImprint = True\r\n\t"));
    EXPECT_TRUE(text.contains("Korvane Scan Tool::app_init::The CheckUnique function completed successfully."));
    EXPECT_TRUE(text.contains("myUID = SCAN01"));
    // The user id reaches the log while the password stored with it does not.
    EXPECT_FALSE(text.contains("s3cret"));
}

// Shutdown alone: the sign-off first and only with DSN, UID and password all stored; a failing one
// reported and the rest still written; no preferences this run never read; the scanner file always.
TEST_F(Window, ShutdownSignsOffWritesThePreferencesAndTheScannerFile)
{
    // The hook record expected whenever all three host values are present.
    const QString signOff = "signoff provider=IBMDA400;data source=LANDREC; SCAN01 pw";
    // Each row stores the host values, chooses whether the sign-off throws and whether preferences
    // were read, then lists the traffic and any box expected.
    const struct {
        const char *what;
        const char *dsn, *uid, *pwd;
        bool fails, loaded;
        QStringList traffic;
        const char *box = nullptr;
    } rows[] = {
        {"all three stored", "LANDREC", "SCAN01", "pw", false, true, QStringList{signOff} + kWriteOrder},
        {"no DSN", "", "SCAN01", "pw", false, true, kWriteOrder},
        {"no UID", "LANDREC", "", "pw", false, true, kWriteOrder},
        {"no password", "LANDREC", "SCAN01", "", false, true, kWriteOrder},
        {"the sign-off fails", "LANDREC", "SCAN01", "pw", true, true, QStringList{signOff} + kWriteOrder,
         "Error in endProgram at line 3\r\n-2147467259: Communication link failure"},
        {"preferences never read", "LANDREC", "SCAN01", "pw", false, false, {signOff}},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        freshSettings();
        storeHost(r.dsn, r.uid, r.pwd);
        failSignOff = r.fails;
        // False stands for a run that never read preferences; that row's traffic holds only the
        // sign-off.
        setPreferencesLoaded(r.loaded);
        // Set in every row so the scanner file is always written.
        g_blnScannerConnected = true;
        traffic.clear();
        boxes.clear();
        // Called directly with no window loaded, so only endProgram's own steps are seen.
        endProgram();
        EXPECT_EQ(traffic, r.traffic);
        EXPECT_EQ(boxTexts(), r.box ? QStringList{r.box} : QStringList{});
        EXPECT_TRUE(QFile::exists(scannerConfigPath()));
    }
}

// --- mode switching ----------------------------------------------------------------------------

namespace {

// One expected outcome of set_g_dbMode for a document type: the one frame left visible, the one
// ticked Database entry, the index the type selector ends at, and whether the selector is enabled.
struct ModeRow {
    qint16 mode;
    bool efile;
    const char *frame;
    const char *entry; // the ticked Database entry ("" for none)
    int docIndex;
    bool selectorEnabled;
};

// Modes with an e-File form appear twice. The others end at index 0 with the selector disabled,
// and MODE_MEBS and MODE_NYCR do so even when e-File was current. Mode 13 is outside the list: it
// shows no frame and ticks no entry.
const ModeRow kModes[] = {
    {MODE_MARG, false, "fraMARG", "mnuMARG", 0, true},
    {MODE_MARG, true, "fraMARGElectronic", "mnuMARG", 1, true},
    {MODE_MALC, false, "fraMALC", "mnuMALC", 0, true},
    {MODE_MALC, true, "fraMARGElectronic", "mnuMALC", 1, true},
    {MODE_MALCP, false, "fraMALCP", "mnuMALCP", 0, false},
    {MODE_MEBS, true, "fraMEBS", "mnuMEBS", 0, false},
    {MODE_MERG_UPD, false, "fraMARG", "mnuMERG", 0, true},
    {MODE_MERG_UPD, true, "fraMARGElectronic", "mnuMERG", 1, true},
    {MODE_NYRG, false, "fraNYRG", "mnuNYRG", 0, true},
    {MODE_NYRG, true, "fraNYRGElectronic", "mnuNYRG", 1, true},
    {MODE_NYMD, false, "fraNYRG", "mnuNYMD", 0, false},
    {MODE_NYCR, true, "fraNYRG", "mnuNYCR", 0, false},
    {MODE_FHS, false, "fraFHS", "mnuFHS", 0, false},
    {MODE_MARGBS, false, "fraMEBS", "mnuMARGBS", 0, false},
    {MODE_NYBS, false, "fraMEBS", "mnuNYBS", 0, false},
    {MODE_NYBR, false, "fraNYBR", "mnuNYBR", 0, false},
    {MODE_MACC, false, "fraMACC", "mnuMACC", 0, false},
    {13, false, "", "", 0, false},
};

// Every frame checked for visibility. fraMERG is never expected to show, because the MERG mode
// uses fraMARG.
const char *const kFrames[] = {"fraNYRG", "fraMARG", "fraMALC", "fraMERG", "fraMALCP", "fraMEBS",
                               "fraFHS", "fraNYBR", "fraMACC", "fraMARGElectronic", "fraNYRGElectronic"};

} // namespace

TEST_F(Window, EveryModeShowsOneFrameTicksOneEntryAndResetsOnce)
{
    FrmMain &f = start();
    for (const ModeRow &row : kModes) {
        // Both starting indices are tried so the selector is seen both moving and staying put.
        for (int startIndex : {0, 1}) {
            f.cboCurrentDocType->setListIndex(startIndex); // its handler sets the document type
            // Set after the selector so the row's type overrides whatever the selector's handler
            // stored.
            gdtCurrentDocType = row.efile ? 1 : 0;
            const int before = resetCount();
            // Each switch must reset the workspace exactly once, even when the selector's handler
            // also fires during it.
            set_g_dbMode(row.mode);
            const std::string ctx = std::to_string(row.mode) + (row.efile ? " e-File" : " Scanner")
                                    + " from index " + std::to_string(startIndex);
            EXPECT_EQ(resetCount() - before, 1) << ctx;
            EXPECT_EQ(g_dbMode, row.mode) << ctx;
            QStringList shown;
            for (const char *name : kFrames)
                if (!qobject_cast<QWidget *>(f.control(name))->isHidden())
                    shown << name;
            EXPECT_EQ(shown, *row.frame ? QStringList{row.frame} : QStringList{}) << ctx;
            QStringList ticked;
            for (QAction *a : f.databaseEntries())
                if (a->isChecked())
                    ticked << a->objectName();
            EXPECT_EQ(ticked, *row.entry ? QStringList{row.entry} : QStringList{}) << ctx;
            // Mode 13 leaves the selector where it was, so its index is not checked.
            if (row.mode != 13) {
                EXPECT_EQ(f.cboCurrentDocType->listIndex(), row.docIndex) << ctx;
            }
            if (row.mode != 13 && startIndex != row.docIndex) { // the selector's handler ran
                EXPECT_EQ(gdtCurrentDocType, row.docIndex) << ctx;
            }
            EXPECT_EQ(f.cboCurrentDocType->isEnabled(), row.selectorEnabled) << ctx;
            EXPECT_EQ(f.fraDefaultDocType->isEnabled(), row.selectorEnabled) << ctx;
            // Batch rotate is disabled only in MODE_MALCP.
            EXPECT_EQ(f.mnuBatchRotate->isEnabled(), row.mode != MODE_MALCP) << ctx;
        }
    }
}

// One after another on one window: the state's entries are offered; a state switched with its
// mode takes its first database, without it the mode stays; a state outside the list offers the first.
TEST_F(Window, CustomerStatesOfferTheirEntries)
{
    FrmMain &f = start();
    const struct {
        qint16 state;
        bool setMode;
        qint16 mode;
        QStringList entries; // empty: not looked at
        const char *ticked = nullptr;
    } rows[] = {
        {STATE_NY, false, MODE_MALC, {"mnuNYRG", "mnuNYCR", "mnuNYMD", "mnuNYBS", "mnuNYBR"}},
        {STATE_NY, true, MODE_NYRG, {}},
        {STATE_ME_UPD, true, MODE_MERG_UPD, {"mnuMERG", "mnuMEBS"}, "mnuMERG"},
        {STATE_MA, true, MODE_MARG, {"mnuMARG", "mnuMALC", "mnuMALCP", "mnuMACC", "mnuMARGBS"}},
        {STATE_FHS, false, MODE_FHS, {"mnuFHS"}, "mnuFHS"},
        {7, true, MODE_FHS, {"mnuMARG"}},
    };
    // The rows run in order on one window starting from MODE_MALC. The first row shows that a
    // state switch without its mode keeps MODE_MALC, and the last row shows that an unlisted state
    // keeps MODE_FHS from the row before even with setMode.
    set_g_dbMode(MODE_MALC);
    for (const auto &r : rows) {
        SCOPED_TRACE(testing::Message() << "state " << r.state << (r.setMode ? " with its mode" : ""));
        // With setMode, a listed state takes its first database as the mode, for example MODE_NYRG
        // for STATE_NY.
        setState(r.state, r.setMode);
        EXPECT_EQ(g_dbMode, r.mode);
        QStringList visible;
        for (QAction *a : f.databaseEntries())
            if (a->isVisible())
                visible << a->objectName();
        // An empty list means the visible entries are not compared for that row.
        if (!r.entries.isEmpty()) {
            EXPECT_EQ(visible, r.entries);
        }
        if (r.ticked) {
            EXPECT_EQ(shown(f, QString::fromLatin1(r.ticked) + ":checked"), "true");
        }
    }
}

// The fields each mode and document type orders from position 1; an order without the type
// selector moves it off the first place.
TEST_F(Window, TabOrderFollowsTheModeAndDocumentType)
{
    FrmMain &f = start();
    const struct {
        qint16 docType, mode;
        QStringList order;
    } rows[] = {
        {0, MODE_NYRG, {"cboCurrentDocType", "txtBookCode_NYRG", "txtBook_NYRG", "txtPage_NYRG", "txtCTLNum_NYRG",
                        "txtMonth_NYRG", "txtDay_NYRG", "txtYear_NYRG"}},
        {1, MODE_MALC, {"cboCurrentDocType", "cboEFilePartnerMARG", "txtSubmitCdMARGElec", "txtLocationCdMARGElec",
                        "txtTrandIDMARG", "txtDocIdMARGElec"}},
        {0, MODE_MALC, {"txtDocNum_MALC", "chkScanUnIndexedDocsMALC"}},
        {0, MODE_FHS, {"txtRefCode_FHS", "txtRefNum_FHS"}},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(testing::Message() << "mode " << r.mode << " document type " << r.docType);
        // The document type is set first because set_taborder uses it to choose between the
        // Scanner and e-File orders; it also sets g_dbMode, as checked next.
        gdtCurrentDocType = r.docType;
        set_taborder(r.mode);
        EXPECT_EQ(g_dbMode, r.mode);
        // Positions start at 1, each read through shown's tab suffix.
        for (int i = 0; i < r.order.size(); ++i)
            EXPECT_EQ(shown(f, r.order[i] + ":tab"), QString::number(i + 1)) << r.order[i].toStdString();
        if (!r.order.contains("cboCurrentDocType")) {
            // Without the selector in the order, it must not keep position 1 from an earlier row.
            EXPECT_NE(shown(f, "cboCurrentDocType:tab"), "1");
        }
    }
}

// --- workspace reset ---------------------------------------------------------------------------

TEST_F(Window, KeyHelpText)
{
    const QString help = keyHelpText();
    // The help is appended to status texts in the reset test, so its exact start and end and its
    // count of 28 CRLF pairs are pinned.
    EXPECT_TRUE(help.startsWith("\r\n\r\nF6: Help \r\n\r\nShortcuts: \r\n\r\nScanning Actions:\r\n"));
    EXPECT_TRUE(help.endsWith("F12: Rotate Mode - All Pages\r\nCtrl-Z: Undo Changes"));
    EXPECT_EQ(help.count("\r\n"), 28);
}

// The workspace reset of each mode and document type, one after another on one window: what it
// takes from the stored index into the boxes, and the captions, buttons and tab order it leaves.
// A reset never raises a message box, a non-numeric index included.
TEST_F(Window, ResetFillsEachModesForm)
{
    FrmMain &f = start();
    const QString help = keyHelpText();
    // before prepares globals or controls, reset triggers the reset by a mode switch or a direct
    // new_bkPg, controls lists the shown values expected, and also checks globals afterwards.
    struct Row {
        const char *what;
        std::function<void()> before, reset;
        QList<std::pair<const char *, QString>> controls;
        std::function<void()> also = [] {};
    };
    // These return thunks so the table can name its trigger without running it.
    auto mode = [](qint16 m) { return [m] { set_g_dbMode(m); }; };
    // Wraps new_bkPg with its two flags, named prompt and clear here.
    auto bkPg = [](bool prompt, bool clear) { return [=] { new_bkPg(prompt, clear); }; };
    // Worked values. A book of 000123 and a page of 0045 show as 123 and 45, while an all-zero
    // book leaves the box alone. 12345-B gives 12345 to the box and to g_DocNum. A page of 0003
    // fills the empty ending page with 0003 and shows 3. A certificate of C-77 padded with spaces
    // shows trimmed. The ten-digit reference number shows whole.
    const Row rows[] = {
        {"an index of zeros leaves the boxes",
         [&] { gdtCurrentDocType = 0; set_g_dbMode(MODE_MARG); f.txtBook_MARG->setText("keep"); g_Book = "000000"; },
         bkPg(false, false), {{"txtBook_MARG", "keep"}}},
        {"a stored index in Recorded Land",
         [&] {
             // The reset also zeroes g_NumPages to 0000 and clears g_blnPromptStore, which the
             // row's also check confirms.
             g_Book = "000123"; g_Page = "0045"; g_NumPages = "0007"; g_blnPromptStore = true;
             // Ticked here so the row can show the reset unticks it.
             f.chkScanUnIndexedDocsMEMARG->setChecked(true);
         },
         bkPg(true, false),
         {{"txtBook_MARG", "123"}, {"txtPage_MARG", "45"}, {"lblDatabase", "Recorded Land"},
          {"lblStatus", "Enter your starting book and page and click Start to begin." + help},
          {"btnGoNew", "St&art"}, {"btnGoNew:default", "true"}, {"btnScan", "&Scan"}, {"btnScan:enabled", "false"},
          {"btnStore:enabled", "false"}, {"mnuStore:enabled", "false"}, {"btnRotate:hidden", "true"},
          {"ezPageView:hidden", "true"}, {"chkScanUnIndexedDocsMEMARG:hidden", "false"},
          {"chkScanUnIndexedDocsMEMARG:checked", "false"}, {"chkScanUnIndexedDocsMALC:hidden", "true"},
          {"chkScanUnIndexedDocsMABS:hidden", "true"}, {"txtBook_MARG:tab", "2"}},
         [] { EXPECT_EQ(g_NumPages, "0000"); EXPECT_FALSE(g_blnPromptStore); }},
        {"Land Court takes the document id's number",
         [] { g_DocId = "12345-B"; g_DocNum = "0000001"; }, mode(MODE_MALC),
         {{"txtDocNum_MALC", "12345"}, {"txtYear_MALC", "0000"}, {"txtYear_MALC:enabled", "false"},
          {"chkScanUnIndexedDocsMALC:tab", "2"}},
         [] { EXPECT_EQ(g_DocNum, "12345"); }},
        // the control number filled in fires its field rule, which empties the book key
        {"New York takes the date and control number",
         [&] {
             // Month 03 and control 00042 show as 3 and 42. The book box set to keep ends empty,
             // and g_Book returns to 000000.
             g_Book = "12AB"; g_CTLNum = "00042"; g_Day = "07"; g_Month = "03"; g_Year = "2019";
             f.txtBook_NYRG->setText("keep");
         },
         mode(MODE_NYRG),
         {{"txtBook_NYRG", ""}, {"txtCTLNum_NYRG", "42"}, {"txtMonth_NYRG", "3"}, {"txtYear_NYRG", "2019"},
          {"lblControlNumLabel_NYRG", "OR Control #:"},
          {"lblStatus", "Enter your starting book code, book, and page or Date and Control Number.  Click Start to "
                        "begin." + help}},
         [] { EXPECT_EQ(g_Book, "000000"); }},
        // the book-code box and its caption belong to the New York book scan only
        {"Maine book scan ends at its first page",
         [] { g_Book = "000010"; g_Page = "0003"; g_EndingPage = ""; }, mode(MODE_MEBS),
         {{"txtEndingPage_MEBS", "3"}, {"lblDatabase", ""}, {"mnuBatchScan:enabled", "false"},
          {"txtBookCode_NYBS:enabled", "false"}, {"txtBookCode_NYBS:hidden", "true"}, {"lblBookCodeLabel:hidden", "true"}},
         [] { EXPECT_EQ(g_EndingPage, "0003"); }},
        {"New York book scan", [] {}, mode(MODE_NYBS),
         {{"txtBookCode_NYBS:enabled", "true"}, {"txtBookCode_NYBS:hidden", "false"}, {"lblBookCodeLabel:hidden", "false"}}},
        {"Recorded Land book scan", [] {}, mode(MODE_MARGBS),
         {{"txtBookCode_NYBS:enabled", "false"}, {"txtBookCode_NYBS:hidden", "true"}, {"lblBookCodeLabel:hidden", "true"}}},
        {"New York book scan again", [] {}, mode(MODE_NYBS),
         {{"txtBookCode_NYBS:enabled", "true"}, {"txtBookCode_NYBS:hidden", "false"}, {"lblBookCodeLabel:hidden", "false"}}},
        // a ten-digit reference number does not fit 32 bits
        {"a reference number", [] { g_RefNum = "9876543210"; g_RefCode = "RC"; }, mode(MODE_FHS),
         {{"txtRefNum_FHS", "9876543210"}, {"txtRefCode_FHS", "RC"}, {"txtRefNum_FHS:tab", "2"}}},
        {"a certificate", [] { g_CertNum = "  C-77  "; g_DocNum = "0000099"; }, mode(MODE_MACC),
         {{"txtDocNum_MACC", "99"}, {"txtCertNum_MACC", "C-77"}}},
        {"barcode scan starts at Scan", [] {}, mode(MODE_NYBR),
         {{"btnScan:default", "true"}, {"btnScan:enabled", "true"},
          {"lblStatus", "Scan to scan the document\r\nStore to save document\r\nHover over image windows for more "
                        "options." + help}}},
        {"a non-numeric index does not stop the reset",
         [&] {
             // The bad texts ABC and x stay in the globals. The reset under MODE_MALCP must still
             // reach its tab order, and the next row's switch back to MODE_MARG must leave kept in
             // the box.
             set_g_dbMode(MODE_MARG); g_Book = "ABC"; g_Page = "x"; f.txtBook_MARG->setText("kept");
             set_g_dbMode(MODE_MALCP); g_Plan1 = "P-1";
         },
         bkPg(false, false), {{"txtPlan3_MALCP:tab", "3"}}},  // the reset ran to its end
        {"nor does it change the boxes", [] {}, mode(MODE_MARG), {{"txtBook_MARG", "kept"}}},
        {"e-File takes the batch",
         [&] { f.cboCurrentDocType->setListIndex(1); gsBatchId = "B000042"; g_WrkStationIP.clear(); },
         mode(MODE_MARG),
         {{"btnScan", "Get &Batch"}, {"btnScan:enabled", "false"}, {"txtTrandIDMARG", "B000042"},
          {"lblDatabase", "Recorded Land - eFile"}}},
        {"e-File cleared", [&] { f.txtSubmitCdMARGElec->setText("S1"); }, bkPg(false, true),
         {{"txtTrandIDMARG", ""}, {"txtSubmitCdMARGElec", ""}}},
        {"e-File with the workstation's address", [] { g_WrkStationIP = "10.0.0.5"; }, bkPg(false, false),
         {{"btnScan:enabled", "true"}, {"lblBookMAMERGElec:hidden", "true"}, {"txtDocIdMARGElec:tab", "6"}}},
    };
    // The rows share one window and carry state forward, so their order matters; the last two rely
    // on the e-File index set by the row before them.
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        r.before();
        // Cleared after before so that only boxes raised by the reset itself count.
        boxes.clear();
        r.reset();
        // Any unexpected prompts are joined into the failure message.
        EXPECT_TRUE(boxes.calls().isEmpty()) << boxTexts().join("|").toStdString();
        for (const auto &[key, want] : r.controls)
            EXPECT_EQ(shown(f, key), want) << key;
        r.also();
    }
}

TEST_F(Window, ResetDeletesTheWorkingFilesAndEmptiesTheViews)
{
    FrmMain &f = start();
    // The working files a reset deletes. keep.tif in the same folder must survive, so deletion
    // goes by these names, not by folder.
    const QStringList names = {"temp.tif", "temp2.tif", "tempburn.tif", "tempoverlayANN.tif",
                               "tempprintpreview.tif", "resize2.tif", "temp5.tif", "byteAlign.tif"};
    for (const QString &n : names + QStringList{"keep.tif"})
        touch(g_strTempPath + n);
    // Nonzero so the reset's return to 0 can be observed.
    g_intOldDocLength = 4;
    new_bkPg(false, false);
    for (const QString &n : names)
        EXPECT_FALSE(QFile::exists(g_strTempPath + n)) << n.toStdString();
    EXPECT_TRUE(QFile::exists(g_strTempPath + "keep.tif"));
    EXPECT_EQ(g_intOldDocLength, 0);
    // The tree view is left empty and hidden.
    EXPECT_EQ(f.ezTreeView->pageCount(), 0);
    EXPECT_TRUE(f.ezTreeView->isHidden());
}

TEST_F(Window, BlankPageIsOneWhiteBilevelPage)
{
    QelEzImage view;
    view.setImageFile(qEnvironmentVariable("QUORLA_SOURCE_DIR") + "/data/clear.tif");
    ASSERT_EQ(view.pageCount(), 1);
    const QImage page = view.pageImage();
    // 1700 by 2200 pixels at 200 per inch is 8.5 by 11 inches.
    EXPECT_EQ(page.size(), QSize(1700, 2200));
    EXPECT_EQ(view.xResolution(), 200);
    // Converted to grey so any pixel format compares against 255 for white.
    const QImage grey = page.convertToFormat(QImage::Format_Grayscale8);
    bool allWhite = true;
    // Every 97th row is sampled across its full width; allWhite stops the outer loop at the first
    // non-white pixel.
    for (int y = 0; y < grey.height() && allWhite; y += 97)
        for (int x = 0; x < grey.width(); ++x)
            if (qGray(grey.pixel(x, y)) != 255) {
                allWhite = false;
                break;
            }
    EXPECT_TRUE(allWhite);
}
