/*
 * Starts a throwaway PostgreSQL cluster in a temporary folder that listens only on a Unix socket,
 * and writes ODBC ini files whose data sources point at it. PgHost::start must succeed before psql
 * or relay are used; it runs initdb and pg_ctl and then points the ODBC driver manager at the
 * folder through the environment. Each relay data source is served by a SilentRelay: a thread that
 * forwards PostgreSQL protocol traffic between its own socket and the server's. Once a chosen
 * count of client messages is reached, the relay stops forwarding without closing either side. The
 * destructor removes the relays before it stops the server.
 */
#include "pghost.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QVersionNumber>

#include <cstring>

#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The newest server's tool folder of Debian's layout, /usr/lib/postgresql/<major>/bin.
QString serverBin()
{
    // Version numbers compare numerically, so a folder named 16 beats one named 9. An empty result
    // means no server is installed.
    QString best;
    QVersionNumber bestVersion;
    const QDir base(QStringLiteral("/usr/lib/postgresql"));
    for (const QString &v : base.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QVersionNumber n = QVersionNumber::fromString(v);
        if (QFile::exists(base.filePath(v + QStringLiteral("/bin/initdb"))) && n > bestVersion) {
            bestVersion = n;
            best = base.filePath(v + QStringLiteral("/bin"));
        }
    }
    return best;
}

QString odbcDriver()
{
    const QDir lib(QStringLiteral("/usr/lib"));
    // Returns the first architecture folder, in directory-listing order, that holds the driver, or
    // an empty string if none does.
    for (const QString &arch : lib.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString p = lib.filePath(arch + QStringLiteral("/odbc/psqlodbcw.so"));
        if (QFile::exists(p))
            return p;
    }
    return QString();
}

bool writeFile(const QString &path, const QByteArray &text)
{
    QFile f(path);
    // Succeeds only when the whole text has been written.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size();
}

// A Unix stream socket listening at path, or connected to it; -1 on failure.
int unixSocket(const QByteArray &path, bool listening)
{
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    // The structure is zeroed, so a path one byte shorter than sun_path still ends with a
    // terminating zero.
    if (size_t(path.size()) >= sizeof addr.sun_path)
        return -1;
    memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    const auto *a = reinterpret_cast<const sockaddr *>(&addr);
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    // A listening socket is bound with a backlog of 64; otherwise the socket connects. On any
    // failure the descriptor is closed and -1 is returned.
    if (fd >= 0
        && (listening ? bind(fd, a, sizeof addr) != 0 || listen(fd, 64) != 0 : ::connect(fd, a, sizeof addr) != 0)) {
        close(fd);
        return -1;
    }
    return fd;
}

quint32 bigEndian32(const char *p)
{
    // Reads four bytes in network order; for example, 00 00 00 08 gives 8.
    return quint32(uchar(p[0])) << 24 | quint32(uchar(p[1])) << 16 | quint32(uchar(p[2])) << 8 | quint32(uchar(p[3]));
}

// Length of the first whole client message in buf, or 0 while it is incomplete. Until the startup
// message has gone, messages carry no type byte; a request for encryption is followed by another
// such message.
qsizetype clientMessage(const QByteArray &buf, bool &untyped)
{
    // A typed message has one type byte, then a length that counts itself but not the type byte.
    // For example, a type byte followed by length 9 occupies 10 bytes.
    const qsizetype head = untyped ? 0 : 1;
    if (buf.size() < head + 4)
        return 0;
    const qsizetype length = head + qsizetype(bigEndian32(buf.constData() + head));
    if (buf.size() < length)
        return 0;
    if (untyped) {
        // The code is read from bytes 4 to 7. Only an encryption request keeps the next message
        // untyped; after the startup message, every message is typed.
        const quint32 code = buf.size() >= 8 ? bigEndian32(buf.constData() + 4) : 0;
        untyped = code == 80877103 || code == 80877104; // SSLRequest, GSSENCRequest
    }
    return length;
}

bool sendAll(int fd, const char *data, qsizetype size)
{
    while (size > 0) {
        // MSG_NOSIGNAL turns a closed peer into a failed send rather than a SIGPIPE. The loop
        // repeats until a partial send is finished.
        const ssize_t n = ::send(fd, data, size_t(size), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

} // namespace

SilentRelay::SilentRelay(const QString &listenPath, const QString &serverPath)
    : m_server(QFile::encodeName(serverPath)), m_path(QFile::encodeName(listenPath))
{
    // A socket file left behind by an earlier run would make bind fail.
    unlink(m_path.constData());
    m_listen = unixSocket(m_path, true);
    if (m_listen >= 0)
        m_thread = std::thread([this] { run(); });
}

SilentRelay::~SilentRelay()
{
    // The loop checks m_stop every round, and the 50 ms poll timeout bounds how long join waits.
    // The listening socket is closed only after the thread that polls it has ended.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_listen >= 0) {
        close(m_listen);
        unlink(m_path.constData());
    }
}

void SilentRelay::run()
{
    struct Link {
        int client = -1;
        int server = -1;
        QByteArray pending; // client bytes not yet whole messages
        bool untyped = true;
        bool silent = false;
    };
    std::vector<Link> links;
    while (!m_stop) {
        // Slot 0 is the listening socket, followed by one client/server pair per link that is not
        // silent. The loop below walks the links in the same order, starting from index 1.
        std::vector<pollfd> fds{{m_listen, POLLIN, 0}};
        for (const Link &l : links) {
            if (l.silent)
                continue;
            fds.push_back({l.client, POLLIN, 0});
            fds.push_back({l.server, POLLIN, 0});
        }
        // On a timeout or error the loop goes round again, so m_stop is checked once more.
        if (poll(fds.data(), fds.size(), 50) <= 0)
            continue;
        size_t at = 1;
        for (Link &l : links) {
            if (l.silent)
                continue;
            const short fromClient = fds[at++].revents, fromServer = fds[at++].revents;
            char buf[16384];
            // POLLHUP is included so that a closed server is seen as a read of zero bytes.
            if (fromServer & (POLLIN | POLLHUP)) {
                const ssize_t n = ::recv(l.server, buf, sizeof buf, 0);
                if (n <= 0 || !sendAll(l.client, buf, n))
                    l.silent = true; // the server left: the client hears nothing more either
            }
            if (!l.silent && (fromClient & (POLLIN | POLLHUP))) {
                const ssize_t n = ::recv(l.client, buf, sizeof buf, 0);
                if (n <= 0) {
                    l.silent = true;
                    continue;
                }
                // Client bytes are buffered, and only whole messages are forwarded.
                l.pending.append(buf, n);
                while (!l.silent) {
                    const qsizetype length = clientMessage(l.pending, l.untyped);
                    if (length == 0)
                        break;
                    // m_messages counts across all links. The message that reaches m_silentFrom is
                    // still forwarded, and the link goes silent after it. For example, with 3,
                    // messages 1 to 3 pass and the remaining buffered bytes stay unsent.
                    const int number = ++m_messages;
                    sendAll(l.server, l.pending.constData(), length);
                    l.pending.remove(0, length);
                    const int from = m_silentFrom;
                    // A value of zero or less never silences a link here.
                    l.silent = from > 0 && number >= from;
                }
            }
        }
        // A new connection joins the next round.
        if (fds[0].revents & POLLIN) {
            Link l;
            l.client = accept(m_listen, nullptr, nullptr);
            // When m_silentFrom is 0, a new link is silent from the start and never connects to
            // the server; its client is accepted and then left unanswered.
            l.silent = m_silentFrom == 0;
            if (l.client >= 0 && !l.silent)
                l.server = unixSocket(m_server, false);
            if (l.client >= 0 && (l.silent || l.server >= 0))
                links.push_back(l);
            else if (l.client >= 0)
                close(l.client);
        }
    }
    // Silent links are kept open until the relay ends, so their clients see no close. Only links
    // that connected to the server have a server socket to close.
    for (const Link &l : links) {
        close(l.client);
        if (l.server >= 0)
            close(l.server);
    }
}

PgHost::PgHost() = default;

PgHost::~PgHost()
{
    // The relays stop first, so their threads and socket files are gone before the server shuts
    // down.
    m_relays.clear();
    stop();
}

bool PgHost::run(const QString &program, const QStringList &args, bool asServer, QString *out, const QByteArray &input)
{
    QProcess p;
    QStringList all = args;
    QString exe = program;
    // The server refuses to run as root: its tools run under the package's account.
    if (asServer && geteuid() == 0) {
        // Runs the program under runuser as the postgres account, passing the original arguments
        // after "--".
        all = QStringList{QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--"), program} + args;
        exe = QStringLiteral("/usr/sbin/runuser"); // not on every PATH
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // PGPASSWORD lets psql authenticate without a prompt; LC_ALL=C keeps the tools' output in one
    // fixed locale.
    env.insert(QStringLiteral("PGPASSWORD"), m_password);
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    p.setProcessEnvironment(env);
    p.start(exe, all);
    // Closing stdin after the input gives a tool that reads its script from "-" an end of input.
    if (!input.isEmpty())
        p.write(input);
    p.closeWriteChannel();
    // A timeout, a crash and a nonzero exit code all count as failure. The recorded error names
    // the command and includes its standard error.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        m_error = QStringLiteral("%1 %2 failed: %3 %4")
                      .arg(exe, all.join(u' '), QString::fromLocal8Bit(p.readAllStandardError()), p.errorString());
        return false;
    }
    if (out)
        *out = QString::fromUtf8(p.readAllStandardOutput()) + QStringLiteral(""); // never null on success
    return true;
}

bool PgHost::start(const QString &dsn, const QString &user, const QString &password, int relays)
{
    // The user and password are kept for psql and for the PGPASSWORD variable.
    m_user = user;
    m_password = password;
    m_bin = serverBin();
    const QString driver = odbcDriver();
    if (m_bin.isEmpty() || driver.isEmpty()) {
        m_error = QStringLiteral("PostgreSQL (postgresql) or its ODBC driver (odbc-postgresql) is not installed; "
                                 "run scripts/install-deps");
        return false;
    }
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temp folder");
        return false;
    }
    const QString dir = m_dir.path();
    const QString pwfile = dir + QStringLiteral("/pw");
    // initdb reads the superuser password from this file. It is removed as soon as initdb
    // finishes, so the password does not stay on disk.
    if (!writeFile(pwfile, password.toUtf8() + '\n')) {
        m_error = QStringLiteral("cannot write %1").arg(pwfile);
        return false;
    }
    // Under root the tools run as postgres, which must own the folder and be able to read the
    // password file.
    if (geteuid() == 0) {
        const passwd *pw = getpwnam("postgres");
        if (!pw) {
            m_error = QStringLiteral("the postgres account is missing");
            return false;
        }
        if (chown(QFile::encodeName(dir).constData(), pw->pw_uid, pw->pw_gid) != 0
            || chown(QFile::encodeName(pwfile).constData(), pw->pw_uid, pw->pw_gid) != 0) {
            m_error = QStringLiteral("cannot give %1 to the postgres account").arg(dir);
            return false;
        }
    }
    // Only the socket in the folder: no TCP listener, so concurrent runs never meet.
    if (!run(m_bin + "/initdb", {"-D", dir + "/data", "-U", user, "--pwfile=" + pwfile, "--auth=scram-sha-256", "-E",
                                 "UTF8", "--locale=C", "--no-sync"}, true))
        return false;
    QFile::remove(pwfile);
    // -w waits until the server accepts connections. The options disable TCP, put the socket in
    // the folder and turn fsync off.
    if (!run(m_bin + "/pg_ctl", {"-D", dir + "/data", "-l", dir + "/server.log", "-w", "-o",
                                 QString("-c listen_addresses='' -c unix_socket_directories='%1' -c fsync=off").arg(dir),
                                 "start"}, true))
        return false;
    // The flag is set only once the server has started, so stop never tries to stop a server that
    // never ran. A later failure leaves the server for the destructor to stop.
    m_running = true;

    // The data sources refer to the driver by the name PostgreSQL declared here. A Servername that
    // is a folder path makes the connection use the socket .s.PGSQL.5432 in that folder.
    const QByteArray inst = "[PostgreSQL]\nDescription=PostgreSQL ODBC driver\nDriver=" + QFile::encodeName(driver) + "\n";
    bool written = writeFile(dir + QStringLiteral("/odbcinst.ini"), inst) && addDataSource(dsn, dir, 5432);
    for (int n = 0; n < relays; ++n)
        written = written && addDataSource(dsn + QStringLiteral("RELAY%1").arg(n),
                                           dir + QStringLiteral("/relay%1").arg(n), 5432);
    // Every slot starts empty; relay(n) creates the relay on first use.
    m_relays.resize(size_t(relays));
    if (!written) {
        m_error = QStringLiteral("cannot write the ODBC ini files");
        return false;
    }
    // These variables point the unixODBC driver manager at the ini files in the folder.
    qputenv("ODBCSYSINI", QFile::encodeName(dir));
    qputenv("ODBCINI", QFile::encodeName(dir + QStringLiteral("/odbc.ini")));
    return true;
}

bool PgHost::addDataSource(const QString &name, const QString &server, int port)
{
    // Sections accumulate in m_sources, and each call rewrites the whole file with every section
    // added so far.
    m_sources += "[" + name.toUtf8() + "]\nDriver=PostgreSQL\nServername=" + QFile::encodeName(server)
                 + "\nPort=" + QByteArray::number(port) + "\nDatabase=postgres\n";
    return writeFile(m_dir.path() + QStringLiteral("/odbc.ini"), m_sources);
}

void PgHost::closeRelays()
{
    // The slots remain, so a later relay(n) call starts a fresh relay.
    for (std::unique_ptr<SilentRelay> &r : m_relays)
        r.reset();
}

SilentRelay *PgHost::relay(int n)
{
    if (n < 0 || size_t(n) >= m_relays.size())
        return nullptr;
    std::unique_ptr<SilentRelay> &slot = m_relays[size_t(n)];
    const QString folder = m_dir.path() + QStringLiteral("/relay%1").arg(n);
    // The relay listens in its own folder under the socket name the data source expects, and
    // forwards to the server's socket in the main folder.
    if (!slot && QDir().mkpath(folder))
        slot = std::make_unique<SilentRelay>(folder + QStringLiteral("/.s.PGSQL.5432"),
                                             m_dir.path() + QStringLiteral("/.s.PGSQL.5432"));
    // A relay that failed to listen stays in its slot, and every later call reports the same
    // error.
    if (!slot || !slot->listening()) {
        m_error = QStringLiteral("cannot listen in %1").arg(folder);
        return nullptr;
    }
    return slot.get();
}

void PgHost::stop()
{
    if (!m_running)
        return;
    // The flag is cleared first, so a repeated call, such as the one from the destructor, does
    // nothing.
    m_running = false;
    run(m_bin + "/pg_ctl", {"-D", m_dir.path() + "/data", "-m", "fast", "-w", "stop"}, true);
}

QString PgHost::psql(const QString &sql)
{
    QString out;
    // -X skips the user's startup file, and -q -A -t leave only bare row output. ON_ERROR_STOP
    // makes the first error fail the run, which then returns a null string, while a successful run
    // never returns one.
    if (!run(m_bin + "/psql",
             {"-h", m_dir.path(), "-U", m_user, "-d", "postgres", "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-f", "-"},
             false, &out, sql.toUtf8()))
        return QString();
    return out;
}
