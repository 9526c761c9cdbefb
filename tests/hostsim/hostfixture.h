#pragma once
#include "hostsim/emulator.h"
#include "platform/ado/ado.h"
#include "platform/system/system.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>

#include <algorithm>
#include <optional>
#include <vector>

#include "programparams.h"
#include "support/checks.h"

// A fresh emulator database and share root per test, routed through the data-access layer.
class HostFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        dbPath = dir.filePath("host.sqlite");
        shareRoot = dir.filePath("share");
        QDir().mkpath(shareRoot);
        qputenv("QUORLA_HOST_EMULATOR", dbPath.toLocal8Bit());
        qputenv("QUORLA_SHARE_ROOT", shareRoot.toLocal8Bit());
        hostsim::registerProvider();
        em = std::make_unique<hostsim::HostEmulator>(dbPath);
        em->runScript("INSERT INTO accounts VALUES('QHOST', 'QUSER', 'QPWD');\n"
                      "INSERT INTO operators(user_id, password) VALUES('JSMITH', 'Secret1');\n"
                      "INSERT INTO operators(user_id, password, disabled) VALUES('OLDUSER', 'x', 1);\n");
    }
    void TearDown() override
    {
        em.reset();
        qunsetenv("QUORLA_HOST_EMULATOR");
        qunsetenv("QUORLA_SHARE_ROOT");
    }

    // A program call on a connection of its own, by default with a marker for every parameter.
    AdoParameters call(const QString &program, int markers, const std::vector<Param> &params, int timeout = 60000)
    {
        AdoConnection conn;
        conn.open("provider=IBMDA400;data source=QHOST;", "QUSER", "QPWD", adOptionUnspecified);
        return runCall(conn, program, markers, params, timeout);
    }
    AdoParameters call(const QString &program, const std::vector<Param> &params)
    {
        return call(program, int(params.size()), params);
    }

    // Writes a file of `size` bytes on the share at a host path such as \\QHOST\KvTemp\Scans\X.T.
    QString putShareFile(const QString &rest, int size)
    {
        const QString local = shareRoot + "/QHOST/" + QString(rest).replace('\\', '/');
        QDir().mkpath(QFileInfo(local).absolutePath());
        QFile f(local);
        if (!f.open(QIODevice::WriteOnly))
            return QString();
        f.write(QByteArray(size, 'x'));
        return local;
    }

    // The first row the query answers, its columns joined by '|' (fails the test when there is none).
    QString firstRow(const QString &sql)
    {
        QSqlQuery q(em->db());
        if (!q.exec(sql) || !q.next()) {
            ADD_FAILURE() << "no row: " << sql.toStdString() << " " << q.lastError().text().toStdString();
            return QString();
        }
        QStringList columns;
        for (int i = 0; i < q.record().count(); ++i)
            columns << q.value(i).toString();
        return columns.join('|');
    }

    QTemporaryDir dir;
    QString dbPath;
    QString shareRoot;
    std::unique_ptr<hostsim::HostEmulator> em;
};
