/*
 * Tests the start-up preference reader and writer against the settings store. The fixture's read()
 * wraps readStartupSettings with a callback that collects each unconvertible key as
 * key=error-number, and store() writes one value into the Preferences section. Each test reads,
 * optionally runs applyPreferenceFixups, and checks the globals. ReadOrder records observer
 * traffic to pin the order in which keys are read. The write-back test runs read, fix-ups and
 * writePreferences in that order, then reads the stored texts back. Teardown clears the observer
 * and the loaded flag so no test inherits them.
 */
#include "core/errors.h"
#include "core/prefs.h"
#include "coretest.h"

namespace {

class Prefs : public CoreTest {
protected:
    void TearDown() override
    {
        setSettingsObserver({});
        setPreferencesLoaded(false);
        CoreTest::TearDown();
    }
    // With no list given the callback still runs, but reports are dropped.
    StartupSettings read(QStringList *bad = nullptr)
    {
        return readStartupSettings([bad](const QString &key, const VbError &e) {
            if (bad)
                *bad << key + "=" + QString::number(e.number);
        });
    }
    // Everything is written under APP_TITLE in the Preferences section, where ReadOrder shows the
    // preference globals are read from.
    static void store(const char *key, const char *value) { SaveSetting(APP_TITLE, "Preferences", key, value); }
};

} // namespace

TEST_F(Prefs, FirstStartWithAnEmptyStoreGivesTheDefaults)
{
    QStringList bad;
    // With nothing stored, every key takes its default and none is reported as bad.
    const StartupSettings s = read(&bad);
    EXPECT_TRUE(bad.isEmpty());
    // The filter setting falls back to the literal NOTFOUND, not to an empty text.
    EXPECT_EQ(s.filterState, "NOTFOUND");
    EXPECT_EQ(s.dsn, "");
    EXPECT_EQ(s.storedMode, 0);
    EXPECT_EQ(g_APP_STATE, 0);
    EXPECT_EQ(g_intBaseLineBrightness, 128);
    EXPECT_EQ(g_intDefaultPaperSource, 0);
    EXPECT_EQ(g_IntDefaultRescanAction, 1);
    EXPECT_EQ(g_intBlankSensitivity, 3);
    EXPECT_EQ(g_AutoNextPageInterface, 1);
    // All seven of these flags default to true.
    for (bool b : {g_blnReturnDefault, g_blnPromptOnDelete, g_blnDetectBlank, g_blnDefaultDuplex,
                   g_blnDoByteAlign, g_blnProcessBatch, g_blnImprint})
        EXPECT_TRUE(b);
    EXPECT_EQ(gdtDocType, 0);
    EXPECT_EQ(g_AutoMaticRedaction, 0);
    EXPECT_EQ(g_RedactionDefaultFillColor, 0);
    EXPECT_EQ(g_blnUseDefaultPrinter, 0);
    EXPECT_EQ(g_intDefaultPrintScale, 0);
    // Reading sets the loaded flag. The Window shutdown tests show that preferences are written
    // only when it is set.
    EXPECT_TRUE(preferencesLoaded());
}

// Each row reads its own store; the fix-ups follow unless the row reads without them. A text that
// does not convert takes the default and is reported with its error, and later keys are still read.
TEST_F(Prefs, StoredValuesConvertFixUpsApplyAndBadTextIsReported)
{
    // Declared outside the rows so the last row's check can capture it and see storedMode from
    // that row's own read.
    StartupSettings s;
    struct Case {
        QList<std::pair<const char *, const char *>> stored;
        std::function<bool()> check;
        QStringList bad = {};
        // When false, the row checks the raw values from the read, before applyPreferenceFixups
        // can alter them.
        bool fixups = true;
    };
    // Worked rows: the fix-ups turn a brightness of 0 into 128 and a paper source of -1 into 0,
    // while a sensitivity of 5 is kept. False, 0 and true convert whatever their case, and an
    // upper-case key name still matches. 2.5 is stored as 2. An empty log text becomes a default
    // path or a fresh initialised log line. In the last row, 40000 for brightness falls back to
    // 128. Its bad entries come out in read order (brightness, detect-blank, sensitivity), not
    // store order.
    const Case cases[] = {
        {{{"g_intBaseLineBrightness", "0"}}, [] { return g_intBaseLineBrightness == 128; }},
        {{{"g_intDefaultPaperSource", "-1"}}, [] { return g_intDefaultPaperSource == 0; }},
        {{{"g_intBlankSensitivity", "5"}}, [] { return g_intBlankSensitivity == 5; }},
        {{{"G_BLNPROCESSBATCH", "False"}}, [] { return !g_blnProcessBatch; }},
        {{{"g_blnDetectBlank", "0"}}, [] { return !g_blnDetectBlank; }},
        {{{"g_blnImprint", "true"}}, [] { return g_blnImprint; }},
        {{{"g_RedactionDefaultFillColor", "16777215"}}, [] { return g_RedactionDefaultFillColor == 16777215; }},
        {{{"g_AutoNextPageInterface", "2.5"}}, [] { return g_AutoNextPageInterface == 2; }},
        {{{"g_strByteAlignLog", ""}}, [] { return g_strByteAlignLog == "c:\\bytealignlog.txt"; }},
        {{{"g_strBarcodeLog", ""}}, [] { return g_strBarcodeLog.endsWith(": Barcode Scan Log Initialized\r\n"); }},
        // without the fix-ups, which would hide a brightness left at 0
        {{{"g_intBlankSensitivity", "lots"}, {"g_intBaseLineBrightness", "40000"}, {"g_blnDetectBlank", "maybe"},
          {"g_dbMode", "9"}},
         [&s] { return g_intBlankSensitivity == 3 && g_intBaseLineBrightness == 128 && g_blnDetectBlank && s.storedMode == 9; },
         {"g_intBaseLineBrightness=6", "g_blnDetectBlank=13", "g_intBlankSensitivity=13"}, false},
    };
    // Each row starts from nothing: its keys are stored, read, optionally fixed up, then checked.
    for (const Case &c : cases) {
        QStringList stored;
        for (const auto &[key, value] : c.stored)
            stored << QString::fromLatin1(key) + "=" + value;
        SCOPED_TRACE(stored.join(", ").toStdString());
        // resetState restores the globals and freshSettings empties the store, so no row sees
        // another row's values.
        resetState();
        freshSettings();
        for (const auto &[key, value] : c.stored)
            store(key, value);
        QStringList bad;
        s = read(&bad);
        // Compared as an ordered list, so the order in which bad keys are reported matters.
        EXPECT_EQ(bad, c.bad);
        if (c.fixups)
            applyPreferenceFixups();
        EXPECT_TRUE(c.check());
    }
}

// The write order is checked on the shutdown road (Window tests, kWriteOrder).
TEST_F(Prefs, ReadOrder)
{
    QStringList traffic;
    // Every store operation is recorded as its op letter, section and key; a plain read should
    // yield only R entries.
    setSettingsObserver([&traffic](char op, const QString &section, const QString &key) {
        traffic << QString(QChar(op)) + " " + section + "/" + key;
    });
    // Read without a bad-key list, since only the traffic is checked.
    read();
    // The reader asks for the batch flag as g_blnprocessBatch. The write-back test shows that a
    // key with a different case is the same key in the store.
    const QStringList readOrder = {
        "R Settings/FilterSettings2", "R frmConfig/DSN", "R Preferences/g_APP_STATE",
        "R Preferences/g_dbMode", "R Preferences/g_blnReturnDefault",
        "R Preferences/g_intBaseLineBrightness", "R Preferences/g_intDefaultPaperSource",
        "R Preferences/g_blnPromptOnDelete", "R Preferences/g_IntDefaultRescanAction",
        "R Preferences/g_blnDetectBlank", "R Preferences/g_intBlankSensitivity",
        "R Preferences/g_blnDefaultDuplex", "R Preferences/g_blnDoByteAlign",
        "R Preferences/g_blnprocessBatch", "R Preferences/g_strBarcodeLog",
        "R Preferences/g_strByteAlignLog", "R Preferences/g_blnImprint", "R Preferences/gdtDocType",
        "R Preferences/g_AutoNextPageInterface", "R Preferences/g_AutoMaticRedaction",
        "R Preferences/g_RedactionDefaultFillColor", "R Preferences/g_blnUseDefaultPrinter",
        "R Preferences/g_intDefaultPrintScale"};
    EXPECT_EQ(traffic, readOrder);
}

TEST_F(Prefs, WriteBackTextsAndCaseFoldedBatchKey)
{
    // Stored under the reader's own spelling; written back, it must land on the same key.
    store("g_blnprocessBatch", "True");
    store("g_intBaseLineBrightness", "0");
    store("g_strBarcodeLog", "old log");
    read();
    applyPreferenceFixups();
    // Changed after the read so the write must carry the current globals, not the texts that were
    // stored.
    g_blnProcessBatch = false;
    g_dbMode = 9;
    writePreferences();
    auto stored = [](const char *key) { return GetSetting(APP_TITLE, "Preferences", key, "<missing>"); };
    EXPECT_EQ(stored("g_blnprocessbatch"), "False"); // one key whatever its case
    // The fixed-up value replaces the stored 0.
    EXPECT_EQ(stored("g_intBaseLineBrightness"), "128");
    // Written empty although the global holds a freshly initialised log line, and the stored old
    // log is gone.
    EXPECT_EQ(stored("g_strBarcodeLog"), "");
    EXPECT_EQ(stored("g_strByteAlignLog"), "");
    EXPECT_EQ(stored("g_dbMode"), "9");
    // These two were never stored, so the written texts are their defaults.
    EXPECT_EQ(stored("g_blnImprint"), "True");
    EXPECT_EQ(stored("gdtDocType"), "0");
}
