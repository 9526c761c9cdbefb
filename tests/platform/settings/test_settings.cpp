/*
 * Exercises the settings store, which keeps each application's sections and keys in an INI file
 * under the folder given to setSettingsFolder, plus a read-only file of machine keys. Each test
 * points the store at a fresh temporary folder. It then saves and reads values without regard to
 * case and checks the file's layout and its owner-only mode. It checks that bad names and missing
 * entries raise error 5, and that an unreadable file or a folder that cannot be made is reported
 * once to the problem handler while values stay usable.
 */
#include "platform/settings/settings.h"
#include "support/checks.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

// The application name picks both the INI file's base name and the store every call reads or
// writes.
const QString App = QStringLiteral("Korvane Scanning Utility");

class SettingsStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The config subfolder is not made here, so the first save has to create it.
        ASSERT_TRUE(dir.isValid());
        setSettingsFolder(dir.filePath("config"));
    }
    void TearDown() override
    {
        // Empty strings take both overrides off again, so later tests do not reach into this
        // test's temporary folder once it is deleted.
        setSettingsFolder(QString());
        setMachineKeysFile(QString());
    }
    // The file the store is expected to write: the application name plus ".ini" inside the config
    // subfolder.
    QString iniPath() const { return dir.filePath("config/" + App + ".ini"); }
    QTemporaryDir dir;
};

// Values come back as saved, sections and keys without regard to case, the default where nothing
// was saved; the file holds one section and one key in its first spelling.
TEST_F(SettingsStore, ReadsGiveWhatWasSavedIgnoringCaseElseTheDefault)
{
    // Empty text, outer spaces, commas, '=' and ';', a leading '@', non-ASCII text and CR LF are
    // all things an INI writer might quote, trim or split; each must come back unchanged.
    const QStringList values = {"",       "True",          "-32768",          "c:\\bytealignlog.txt",
                                "a, b, c", "  padded  ",   "x=y;z",           "@at",
                                "Zoë",    "12/8/2026 10:36:09 PM: Barcode Scan Log Initialized\r\n"};
    for (int i = 0; i < values.size(); ++i)
        SaveSetting(App, "Strings", QString("k%1").arg(i), values[i]);
    for (int i = 0; i < values.size(); ++i)
        EXPECT_EQ(GetSetting(App, "Strings", QString("k%1").arg(i), "default"), values[i]) << i;

    SaveSetting(App, "Preferences", "g_APP_STATE", "3");
    SaveSetting(App, "Preferences", "g_blnProcessBatch", "True");
    // The same section and key in other spellings overwrite the existing entry rather than adding
    // one, so the reads below get "False" and the file keeps "Preferences" and
    // "g_blnProcessBatch".
    SaveSetting(App, "preferences", "g_blnprocessBatch", "False");
    // Without a default, a missing key reads as empty text.
    EXPECT_EQ(GetSetting(App, "frmConfig", "DSN"), "");
    // Another application name means another file, so the key saved above is not seen there.
    EXPECT_EQ(GetSetting("Another App", "Preferences", "g_APP_STATE", "x"), "x");
    const char *reads[][4] = { // section, key, default, expected
        {"Settings", "FilterSettings2", "NOTFOUND", "NOTFOUND"}, {"Preferences", "g_dbMode", "0", "0"},
        {"Other", "g_APP_STATE", "7", "7"},                     {"PREFERENCES", "G_APP_STATE", "x", "3"},
        {"Preferences", "g_blnProcessBatch", "x", "False"},     {"PREFERENCES", "G_BLNPROCESSBATCH", "x", "False"},
    };
    for (const auto &r : reads)
        EXPECT_EQ(GetSetting(App, r[0], r[1], r[2]), r[3]) << r[0] << "/" << r[1];
    // Reading the file directly shows that only the first spelling of each section and key was
    // stored.
    QSettings s(iniPath(), QSettings::IniFormat);
    EXPECT_EQ(s.childGroups(), QStringList({"Preferences", "Strings"}));
    s.beginGroup("Preferences");
    EXPECT_EQ(s.childKeys(), QStringList({"g_APP_STATE", "g_blnProcessBatch"}));
}

TEST_F(SettingsStore, FileIsPrivate)
{
    SaveSetting(App, "frmConfig", "PWD", "secret");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(iniPath()).constData(), &st), 0);
    // After masking with 0777, only owner read and write may remain.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A file left readable by others is tightened on the next write.
    ::chmod(QFile::encodeName(iniPath()).constData(), 0644);
    // The file is widened to 0644 by hand, so this save must bring it back to 0600 and keep the
    // earlier value.
    SaveSetting(App, "frmConfig", "UID", "op");
    ASSERT_EQ(::stat(QFile::encodeName(iniPath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(GetSetting(App, "frmConfig", "PWD"), "secret");
}

TEST_F(SettingsStore, DeleteKeyOrSectionAndBadNamesRaise5)
{
    SaveSetting(App, "Strings", "strOutputText", "log");
    SaveSetting(App, "Strings", "other", "1");
    // Deleting also matches the section and key in any case.
    DeleteSetting(App, "strings", "STROUTPUTTEXT");
    EXPECT_EQ(GetSetting(App, "Strings", "strOutputText", "gone"), "gone");
    EXPECT_EQ(GetSetting(App, "Strings", "other"), "1");
    // Given no key, the whole section goes.
    DeleteSetting(App, "STRINGS");
    EXPECT_EQ(GetSetting(App, "Strings", "other", "gone"), "gone");

    const std::pair<const char *, std::function<void()>> refused[] = {
        {"deleted key", [] { DeleteSetting(App, "Strings", "other"); }},
        {"missing section", [] { DeleteSetting(App, "Nothing"); }},
        {"slash in section", [] { SaveSetting(App, "a/b", "k", "v"); }},
        {"empty key", [] { SaveSetting(App, "Settings", "", "v"); }},
    };
    for (const auto &[name, call] : refused)
        EXPECT_EQ(errorOf(call), 5) << name;
}

TEST_F(SettingsStore, AnUnreadableFileIsSetAsideAndAnUnwritableFolderKeepsValuesInMemory)
{
    QStringList told;
    setSettingsProblemHandler([&told](const QString &message) { told << message; });
    // 15 bytes repeated 40 times make 600 bytes; the length is passed because the literal holds a
    // zero byte, which would otherwise end it early.
    const QByteArray garbage = QByteArray("\x89\x00\xff[\x01garbage=\xfe\n", 15).repeated(40);
    QDir().mkpath(dir.filePath("config"));
    {
        QFile f(iniPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(garbage);
    }
    // The unreadable file reads as empty, so the default comes back; the save below sets it aside
    // as ".bad" and starts a fresh file holding only the new value.
    EXPECT_EQ(GetSetting(App, "frmConfig", "DSN", "none"), "none");
    SaveSetting(App, "frmConfig", "DSN", "RECHOST");
    EXPECT_EQ(GetSetting(App, "frmConfig", "DSN"), "RECHOST");
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].contains(iniPath() + ".bad")) << told[0].toStdString();
    QFile aside(iniPath() + ".bad");
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), garbage) << "set aside as it was";
    QFile written(iniPath());
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), "[frmConfig]\nDSN=RECHOST\n");

    // A folder that cannot be made: the run goes on with what it saved, said once.
    told.clear();
    // Nothing can be made under /proc, so creating the config folder fails.
    setSettingsFolder("/proc/quorla-no-such-folder/config");
    // The save still succeeds: values are kept in memory, read back in any case and deleted there,
    // with one message for the whole run.
    EXPECT_EQ(errorOf([] { SaveSetting(App, "frmConfig", "UID", "SCANSVC"); }), 0);
    SaveSetting(App, "Preferences", "g_APP_STATE", "3");
    EXPECT_EQ(GetSetting(App, "FRMCONFIG", "uid"), "SCANSVC");
    EXPECT_EQ(GetSetting(App, "Preferences", "g_APP_STATE"), "3");
    DeleteSetting(App, "Preferences", "g_APP_STATE");
    EXPECT_EQ(GetSetting(App, "Preferences", "g_APP_STATE", "gone"), "gone");
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].contains("/proc/quorla-no-such-folder/config")) << told[0].toStdString();
    EXPECT_FALSE(QFileInfo::exists("/proc/quorla-no-such-folder"));
    setSettingsProblemHandler(nullptr);
}

TEST_F(SettingsStore, MachineKeysIgnoreCaseAndKeepTheirTypes)
{
    // Keys sit in one section as backslash paths; a value's prefix gives its type: plain text,
    // "dword:" with hex digits, "hex(7):" with comma-separated bytes.
    const QString file = dir.filePath("machine.ini");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[SOFTWARE]\nKorvane\\Quorla\\InstallDir=/opt/quorla\nKorvane\\Quorla\\Pages=dword:0001f400\n"
                "Korvane\\Quorla\\Raw=hex(7):61,00,00\nKorvane\\Quorla\\Bad=dword:1x\n");
    }
    setMachineKeysFile(file);
    const QString key = "SOFTWARE\\Korvane\\Quorla";
    // Gives (type, data), or (0, "none") when machineValue finds no value.
    auto read = [&](quint32 root, const QString &path, const QString &name) {
        const std::optional<RegValue> v = machineValue(root, path, name);
        return v ? std::make_pair(v->type, v->data) : std::make_pair(0u, QByteArray("none"));
    };
    // The text data carries a closing zero byte, so 11 characters make 12 bytes.
    const auto text = std::make_pair(REG_SZ, QByteArray("/opt/quorla", 12));
    EXPECT_EQ(read(HKEY_LOCAL_MACHINE, key, "InstallDir"), text);
    // Path and name match in any case, and a trailing backslash on the path is ignored.
    EXPECT_EQ(read(HKEY_LOCAL_MACHINE, "software\\korvane\\quorla\\", "installdir"), text);
    // dword:0001f400 becomes four bytes, least significant first: 00 f4 01 00.
    EXPECT_EQ(read(HKEY_LOCAL_MACHINE, key, "Pages"), std::make_pair(REG_DWORD, QByteArray("\x00\xf4\x01\x00", 4)));
    EXPECT_EQ(read(HKEY_LOCAL_MACHINE, key, "Raw"), std::make_pair(7u, QByteArray("a\0\0", 3)));
    // A dword with a non-hex digit gives no value at all.
    EXPECT_EQ(read(HKEY_LOCAL_MACHINE, key, "Bad").second, "none");
    EXPECT_EQ(read(HKEY_LOCAL_MACHINE, key, "Missing").second, "none");
    // Only HKEY_LOCAL_MACHINE reads the machine file.
    EXPECT_EQ(read(HKEY_CURRENT_USER, key, "InstallDir").second, "none");
    setMachineKeysFile(dir.filePath("none.ini"));
    EXPECT_EQ(read(HKEY_LOCAL_MACHINE, key, "InstallDir").second, "none");
}

} // namespace
