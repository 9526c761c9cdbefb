// Printing through a print server of the test's own (cupsd on a private socket): every state a
// printer can be in ends in a printed job or a failure that names what happened.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPrinter>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <cups/cups.h>

#include <functional>

#include "platform/imaging/imagingerror.h"
#include "platform/imaging/qelezimage.h"
#include "platform/vb/vb.h"

namespace {

const char *const kFilterPpd = R"ppd(*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "FILTER.PPD"
*Manufacturer: "Test"
*Product: "(Test)"
*ModelName: "Filtered Queue"
*ShortNickName: "Filtered Queue"
*NickName: "Filtered Queue"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: False
*DefaultColorSpace: Gray
*FileSystem: False
*Throughput: "1"
*cupsFilter2: "application/pdf application/vnd.cups-postscript 0 %1"
*OpenUI *PageSize: PickOne
*DefaultPageSize: Letter
*PageSize Letter: "<</PageSize[612 792]>>setpagedevice"
*CloseUI: *PageSize
*DefaultPageRegion: Letter
*DefaultImageableArea: Letter
*ImageableArea Letter: "0 0 612 792"
*DefaultPaperDimension: Letter
*PaperDimension Letter: "612 792"
)ppd";

// cupsd with its own configuration, spool and socket; the process's print calls go to it.
class PrintServer {
public:
    // Sets up a cupsd whose configuration, spool, logs and socket all live in the temporary
    // directory, starts it, and points this process and its child tools at it. It waits until the
    // scheduler answers. It returns false with a reason when cupsd is missing, exits, or is not up
    // within 30 s, and the test is then skipped.
    bool start(QString *why)
    {
        if (!QFile::exists(QStringLiteral("/usr/sbin/cupsd"))) {
            *why = QStringLiteral("cupsd is not installed");
            return false;
        }
        const QString root = m_dir.path();
        for (const char *sub : {"spool", "tmp", "cache", "state", "log", "bin/filter", "out"})
            QDir().mkpath(root + u'/' + QLatin1String(sub));
        // In Qt's permission flags 0x7777 sets every read, write and execute bit for owner, user,
        // group and other, so the file backend can write the job output into out/ whichever user
        // it runs as.
        QFile::setPermissions(root + QStringLiteral("/out"), QFileDevice::Permissions(0x7777));
        // ServerBin points at root/bin, so the stock backend, daemon and cgi-bin directories are
        // linked in whole. The filter directory is a real one, with each stock filter linked one
        // by one, so that the test's own filters can sit beside them.
        for (const char *sub : {"backend", "daemon", "cgi-bin"})
            QFile::link(QStringLiteral("/usr/lib/cups/") + QLatin1String(sub), root + QStringLiteral("/bin/") + QLatin1String(sub));
        for (const QString &f : QDir(QStringLiteral("/usr/lib/cups/filter")).entryList(QDir::Files | QDir::System))
            QFile::link(QStringLiteral("/usr/lib/cups/filter/") + f, root + QStringLiteral("/bin/filter/") + f);
        // refuse writes an ERROR line and exits 1; that text is what the "a filter that fails"
        // case expects to find in the failure message. linger holds the job for 60 s, long enough
        // for the queue to be removed 500 ms into the print.
        writeFilter(QStringLiteral("refuse"), "echo 'ERROR: the test filter refuses every job' >&2\nexit 1\n");
        writeFilter(QStringLiteral("linger"), "sleep 60\ncat\n");
        for (const QString &f : {QStringLiteral("refuse"), QStringLiteral("linger")})
            write(QStringLiteral("/%1.ppd").arg(f), QString::fromLatin1(kFilterPpd).arg(f).toLatin1());
        write(QStringLiteral("/cupsd.conf"),
              QStringLiteral("Listen %1/cups.sock\nLogLevel info\nBrowsing No\nErrorPolicy stop-printer\n"
                             "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                             "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n")
                  .arg(root)
                  .toLocal8Bit());
        write(QStringLiteral("/cups-files.conf"),
              QStringLiteral("ServerRoot %1\nRequestRoot %1/spool\nTempDir %1/tmp\nCacheDir %1/cache\n"
                             "StateDir %1/state\nServerBin %1/bin\nDataDir /usr/share/cups\n"
                             "ErrorLog %1/log/error_log\nAccessLog %1/log/access_log\nPageLog %1/log/page_log\n"
                             "FileDevice Yes\n")
                  .arg(root)
                  .toLocal8Bit());
        m_cupsd.setProcessChannelMode(QProcess::MergedChannels);
        // -f keeps cupsd in the foreground as this QProcess's own child, so the destructor can
        // stop it.
        m_cupsd.start(QStringLiteral("/usr/sbin/cupsd"),
                      {QStringLiteral("-f"), QStringLiteral("-c"), root + QStringLiteral("/cupsd.conf"),
                       QStringLiteral("-s"), root + QStringLiteral("/cups-files.conf")});
        // Both libcups calls in this process and the lp tools started by run, which inherit the
        // environment, go to the private socket.
        qputenv("CUPS_SERVER", socket().toLocal8Bit());
        cupsSetServer(nullptr); // read the variable again
        QElapsedTimer up;
        up.start();
        // The socket file can appear before the scheduler is ready, so lpstat -r must also succeed
        // before the server counts as up.
        while (!QFile::exists(socket()) || !run({QStringLiteral("lpstat"), QStringLiteral("-r")})) {
            if (m_cupsd.state() == QProcess::NotRunning || up.elapsed() > 30000) {
                *why = QStringLiteral("the test's print server did not start: ") +
                       QString::fromLocal8Bit(m_cupsd.readAll()) + log();
                return false;
            }
            QThread::msleep(50);
        }
        return true;
    }

    // After stopping cupsd, the variable is cleared and libcups is reset, so later code does not
    // keep using the socket of a server that is gone.
    ~PrintServer()
    {
        m_cupsd.terminate();
        m_cupsd.waitForFinished(10000);
        qunsetenv("CUPS_SERVER");
        cupsSetServer(nullptr);
    }

    QString socket() const { return m_dir.path() + QStringLiteral("/cups.sock"); }
    // Gives the last 3000 bytes of the error log, or an empty string if the log cannot be opened;
    // it is added to failure messages.
    QString log() const
    {
        QFile f(m_dir.path() + QStringLiteral("/log/error_log"));
        return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll().right(3000)) : QString();
    }

    // A queue printing into a file of out/; filter: "" raw, else one of the test's filters.
    void addQueue(const QString &name, const QString &filter = QString())
    {
        // -E enables the queue and makes it accept jobs, and -v sends its output to out/<name>.
        QStringList args = {QStringLiteral("lpadmin"), QStringLiteral("-p"), name, QStringLiteral("-E"),
                            QStringLiteral("-v"), QStringLiteral("file://%1/out/%2").arg(m_dir.path(), name)};
        args << (filter.isEmpty() ? QStringList{QStringLiteral("-m"), QStringLiteral("raw")}
                                  : QStringList{QStringLiteral("-P"), m_dir.path() + QStringLiteral("/%1.ppd").arg(filter)});
        ASSERT_TRUE(run(args)) << log().toStdString();
        // Each queue added becomes the default, so the last one added is the default one.
        ASSERT_TRUE(run({QStringLiteral("lpadmin"), QStringLiteral("-d"), name}));
    }

    void removeQueue(const QString &name) { run({QStringLiteral("lpadmin"), QStringLiteral("-x"), name}); }

    // Tries /usr/sbin/<command> first, where lpadmin and cupsdisable live, and then the bare name
    // looked up on PATH, as for lpstat and cancel. Success means a normal exit with code 0. The
    // merged output is kept for jobs().
    bool run(const QStringList &command)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral("/usr/sbin/") + command.first(), command.mid(1));
        if (!p.waitForStarted(5000)) {
            p.start(command.first(), command.mid(1));
            if (!p.waitForStarted(5000))
                return false;
        }
        p.waitForFinished(30000);
        m_lastOutput = QString::fromLocal8Bit(p.readAll());
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

    // Jobs in one state ("completed", "not-completed") as lpstat lists them.
    int jobs(const QString &which)
    {
        // Counts the non-empty lines of lpstat's output, one line per job listed.
        run({QStringLiteral("lpstat"), QStringLiteral("-W"), which, QStringLiteral("-o")});
        return int(m_lastOutput.split(u'\n', Qt::SkipEmptyParts).size());
    }

private:
    void write(const QString &rel, const QByteArray &bytes)
    {
        QFile f(m_dir.path() + rel);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Adds a shell shebang and makes the script executable for everyone so that cupsd can run it.
    void writeFilter(const QString &name, const char *body)
    {
        const QString path = m_dir.path() + QStringLiteral("/bin/filter/") + name;
        write(QStringLiteral("/bin/filter/") + name, QByteArray("#!/bin/sh\n") + body);
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                        QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                        QFileDevice::ExeOther);
    }

    QTemporaryDir m_dir{QStringLiteral("/tmp/qprint-XXXXXX")};
    QProcess m_cupsd;
    QString m_lastOutput;
};

// The default, number 0 with empty text, stands for a print that returned without throwing.
struct Outcome {
    int number = 0;
    QString text;
};

// Turns a thrown VbError into its number and description so that each case can compare them.
Outcome printOnce(QelEzImage &control)
{
    try {
        control.print();
    } catch (const VbError &e) {
        return {e.number, e.description};
    }
    return {};
}

// The cases run in order against one server. Only desk is removed between cases, so a case can
// depend on queues an earlier one left, such as aside.
struct QueueCase {
    const char *name;
    std::function<void(PrintServer &, QelEzImage &)> before;  // the printers when Print is pressed
    std::function<void(PrintServer &)> during;  // done while the job is followed
    const char *failure;                        // nullptr: printed; else a part of the message
};

} // namespace

TEST(PrintQueue, EveryPrinterStateEndsInAPrintedJobOrAMessageThatSaysWhy)
{
    PrintServer server;
    QString why;
    if (!server.start(&why))
        GTEST_SKIP() << why.toStdString();
    // The first case runs before any queue exists, so print must fail with the message for no
    // printer at all.
    const QList<QueueCase> cases = {
        {"no printer at all", [](PrintServer &, QelEzImage &) {}, {}, "no printer is set up on this computer"},
        {"an idle printer", [](PrintServer &s, QelEzImage &) { s.addQueue(QStringLiteral("desk")); }, {}, nullptr},
        {"a stopped printer",
         [](PrintServer &s, QelEzImage &) {
             s.addQueue(QStringLiteral("desk"));
             s.run({QStringLiteral("cupsdisable"), QStringLiteral("-r"), QStringLiteral("out of toner"),
                    QStringLiteral("desk")});
         },
         {}, "the printer is stopped (out of toner); job"},
        {"a printer rejecting jobs",
         [](PrintServer &s, QelEzImage &) {
             s.addQueue(QStringLiteral("desk"));
             s.run({QStringLiteral("cupsreject"), QStringLiteral("desk")});
         },
         {}, "not accepting jobs"},
        {"a filter that fails", [](PrintServer &s, QelEzImage &) { s.addQueue(QStringLiteral("desk"), QStringLiteral("refuse")); },
         {}, "the test filter refuses every job"},
        {"the printer removed while the job is on it",
         [](PrintServer &s, QelEzImage &) { s.addQueue(QStringLiteral("desk"), QStringLiteral("linger")); },
         [](PrintServer &s) { s.removeQueue(QStringLiteral("desk")); },
         "job"},
        // the queue it leaves is not the default, and is not used as one
        {"printers, none the default",
         [](PrintServer &s, QelEzImage &) {
             s.addQueue(QStringLiteral("aside"));
             s.addQueue(QStringLiteral("desk")); // the default, then removed
             // aside is left but it is not the default, and print must refuse to fall back to it.
             s.removeQueue(QStringLiteral("desk"));
         },
         {}, "no printer is the default"},
        {"a printer added after a failed print",
         [](PrintServer &s, QelEzImage &c) {
             s.removeQueue(QStringLiteral("aside")); // none left
             // Before the queue named later is added, the print fails. The print that follows must
             // then succeed, so a failure must not persist into the next print.
             EXPECT_EQ(printOnce(c).number, ezErr::PrintFailed);
             s.addQueue(QStringLiteral("later"));
         },
         {}, nullptr},
        {"the printer chosen in the set-up removed before Print",
         [](PrintServer &s, QelEzImage &c) {
             s.addQueue(QStringLiteral("chosen"));
             // The set-up dialog is replaced by a function that picks "chosen" and returns 0, as
             // if the user had accepted.
             QelPrintSeam::instance().setupDialog = [](QPrinter &p) {
                 p.setPrinterName(QStringLiteral("chosen"));
                 return 0;
             };
             EXPECT_EQ(c.printerSetup(), 0);
             // The seam is reset so that later cases use the real dialog path; then the chosen
             // queue is removed, leaving the control holding a printer name that no longer exists.
             QelPrintSeam::instance() = QelPrintSeam();
             s.removeQueue(QStringLiteral("chosen"));
         },
         {}, "printer chosen: the print system has no such printer"},
    };
    QImage page(850, 1100, QImage::Format_Mono);
    page.fill(1);
    for (const QueueCase &c : cases) {
        SCOPED_TRACE(c.name);
        server.removeQueue(QStringLiteral("desk"));
        QelEzImage control(QelEzImage::Kind::Thumbnails);
        control.appendPage(page);
        c.before(server, control);
        // Completed jobs are counted before printing, so a successful case must add exactly one.
        const int completed = server.jobs(QStringLiteral("completed"));
        // The timer can only fire if print() processes events while it follows the job.
        if (c.during)
            QTimer::singleShot(500, [&] { c.during(server); });
        const Outcome out = printOnce(control);
        if (!c.failure) {
            EXPECT_EQ(out.number, 0) << out.text.toStdString() << server.log().toStdString();
            EXPECT_EQ(server.jobs(QStringLiteral("completed")), completed + 1);
        } else {
            EXPECT_EQ(out.number, ezErr::PrintFailed);
            EXPECT_TRUE(out.text.contains(QLatin1String(c.failure))) << out.text.toStdString();
        }
        // Nothing is left half done in the queue by a print that was reported as printed.
        if (out.number == 0)
            EXPECT_EQ(server.jobs(QStringLiteral("not-completed")), 0);
        // All remaining jobs are cancelled, including the one linger still holds, so none carries
        // into the next case's counts.
        server.run({QStringLiteral("cancel"), QStringLiteral("-a")});
    }
}
