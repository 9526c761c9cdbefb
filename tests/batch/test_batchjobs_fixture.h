#pragma once
// Batch jobs against a fresh records-host emulator per test, a fake scanner with a feeder, and
// message boxes and modal forms answered by scripts.
#include <QDir>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

#include "batch_env.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/reset.h"
#include "core/state.h"
#include "hostsim/emulator.h"
#include "platform/ado/adoprovider.h"
#include "platform/forms/forms.h"
#include "platform/forms/msgbox.h"
#include "platform/scan/fakescanner.h"
#include "platform/settings/settings.h"
#include "ui/frmMain.h"

inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList &l, std::ostream *os) { *os << l.join(" | ").toStdString(); }

// The records-host emulator at db with the workstation's account stored, its stores reaching share.
inline std::unique_ptr<hostsim::HostEmulator> startHostEmulator(const QString &db, const QString &share)
{
    QDir().mkpath(share + "/QHOST/KvTemp/Scans"); // the store's folder
    qputenv("QUORLA_HOST_EMULATOR", db.toLocal8Bit());
    qputenv("QUORLA_SHARE_ROOT", share.toLocal8Bit());
    hostsim::registerProvider();
    auto em = std::make_unique<hostsim::HostEmulator>(db);
    em->runScript("INSERT INTO accounts VALUES('QHOST', 'QUSER', 'QPWD');\n");
    const std::pair<const char *, const char *> account[] = {{"DSN", "QHOST"}, {"UID", "QUSER"}, {"PWD", "QPWD"}};
    for (const auto &[key, value] : account)
        SaveSetting(APP_TITLE, "frmConfig", QLatin1String(key), QLatin1String(value));
    return em;
}

// A fault on the program's calls once skip of them went through; answer: a scripted answer's values.
inline void addFault(hostsim::HostEmulator &em, hostsim::FaultKind kind, const char *program, int skip,
                     const QMap<QString, QString> &answer = {})
{
    hostsim::Fault f;
    f.kind = kind;
    f.program = QLatin1String(program);
    f.skip = skip;
    f.answer = answer;
    em.addFault(f);
}

class BatchJobsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        boxes = std::make_unique<MsgBoxScript>();
        forms = std::make_unique<FormScript>();
        // The main window's first load runs before the state below is set.
        main = &frmMain();
        resetState();
        g_strTempPath = dir.path() + QLatin1Char('/');
        g_sClearTifPath = sourceFile("data/clear.tif");
        computername = "WORKSTATION01";
        g_USER_ID = "JSMITH";
        g_WrkStationIP = "10.0.0.1";
        g_blnLoggedIn = true;
        shareRoot = dir.filePath("share");
        em = startHostEmulator(dir.filePath("host.sqlite"), shareRoot);

        auto owned = std::make_unique<FakeScanner>();
        fake = owned.get();
        setScannerSession(std::move(owned));
        fake->setScannerOpen(true);
        fake->setResolution(200);
        g_blnScannerConnected = true;

        main->ezTreeView->setImageHandle(main->ezPageView->imageHandle());
        new_bkPg(true, true);
        boxes->clear();
    }

    void TearDown() override
    {
        for (Form *f : QList<Form *>(Forms()))
            if (f != main && f->objectName().startsWith(QLatin1String("frmBatch")))
                f->Unload();
        forms.reset();
        boxes.reset();
        main->ezTreeView->clearImage();
        auto absent = std::make_unique<FakeScanner>();
        absent->setPresent(false);
        setScannerSession(std::move(absent));
        em.reset();
        qunsetenv("QUORLA_HOST_EMULATOR");
        qunsetenv("QUORLA_SHARE_ROOT");
        resetState();
    }

    static QString sourceFile(const QString &rest)
    {
        return QString::fromLocal8Bit(qgetenv("QUORLA_SOURCE_DIR")) + QLatin1Char('/') + rest;
    }

    QStringList prompts() const { return promptsOf(*boxes); }
    QStringList programs() const
    {
        QStringList out;
        for (const hostsim::HostCall &c : em->callLog())
            out << c.program;
        return out;
    }

    // The first value the emulator's database gives for the query; "<no row>" when there is none.
    QString hostValue(const QString &sql) const
    {
        QSqlQuery q(em->db());
        return q.exec(sql) && q.next() ? q.value(0).toString() : "<no row>";
    }

    // The loaded form of that name; nullptr when there is none.
    template <class F = Form>
    static F *loaded(const char *name)
    {
        for (Form *form : Forms())
            if (form->objectName() == QLatin1String(name))
                return static_cast<F *>(form);
        return nullptr;
    }
    static bool isLoaded(const char *name) { return loaded(name) != nullptr; }

    // The modal forms shown, in order.
    QStringList shownForms() const
    {
        QStringList out;
        for (const FormScript::Call &c : forms->calls())
            out << c.form;
        return out;
    }

    QTemporaryDir dir;
    QString shareRoot;
    std::unique_ptr<hostsim::HostEmulator> em;
    FakeScanner *fake = nullptr;
    std::unique_ptr<MsgBoxScript> boxes;
    std::unique_ptr<FormScript> forms;
    FrmMain *main = nullptr;
};
