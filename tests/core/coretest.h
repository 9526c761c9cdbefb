#pragma once
// Shared fixture of the core tests: fresh state, a private settings folder and temp folder.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "core/state.h"
#include "platform/settings/settings.h"
#include "platform/system/system.h"
#include "support/checks.h"

// Writes a file with the given contents.
inline void touch(const QString &path, const QByteArray &data = "x")
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(data);
}

// A file's contents, or "<missing>".
inline QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

class CoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        resetState();
        setSettingsFolder(dir.filePath("config"));
        setTempBase(dir.filePath("tmp"));
        setProgramFolder(dir.filePath("prog/bin"));
    }
    void TearDown() override
    {
        resetState();
        setTempBase(QString());
        setProgramFolder(QString());
    }
    // A fresh, empty settings folder.
    void freshSettings() { setSettingsFolder(dir.filePath("config" + QString::number(++settingsFolders))); }

    // The text of the one audit log the program folder holds.
    QString onlyLogText() const
    {
        const QString logs = dir.filePath("prog/Logs");
        const QStringList files = QDir(logs).entryList(QDir::Files);
        EXPECT_EQ(files.size(), 1) << files.join(' ').toStdString();
        return QString::fromUtf8(contents(logs + "/" + files.value(0)));
    }

    QTemporaryDir dir;
    int settingsFolders = 0;
};
