/*
 * Runs the host tests against a fresh emulator database per test, reached through the data-access
 * layer, with the main window built once for the whole run. SetUp seeds the emulator with the
 * account that the stored settings name, then routes every connection open through a factory. The
 * factory logs each open in opens and hands back a RecordingSession that forwards statements to
 * the shared emulator. The helpers read the emulator's call log and the scripted message boxes to
 * check what the code under test sent and showed. TearDown undoes SetUp in reverse, so no session,
 * dialog, factory or environment variable carries into the next test.
 */
#include "hosttest.h"

#include <QDir>

#include "support/app_env.h"

#include "core/state.h"
#include "host/hostcall.h"
#include "platform/ado/adoprovider.h"
#include "platform/settings/settings.h"
#include "ui/frmConfig.h"
#include "ui/frmLogin.h"
#include "ui/frmMain.h"

namespace {

// The main window exists once for the whole run, started with no scanner and no host.
class HostEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        setUpAppEnvironment(false);
        // The scripts exist only while frmMain() runs, so any box or form raised during startup
        // has a script to answer it.
        MsgBoxScript boxes;
        FormScript forms;
        frmMain();
    }
    void TearDown() override { tearDownAppEnvironment(); }
};

// Google Test takes ownership of the environment; the variable exists only so that the
// registration runs at static initialisation.
[[maybe_unused]] auto *g_env = ::testing::AddGlobalTestEnvironment(new HostEnvironment);

// Passes each statement to the emulator along with the data source and user id fixed at open time,
// so the emulator can tell which connection ran it.
class RecordingSession final : public AdoSession {
public:
    RecordingSession(std::shared_ptr<hostsim::HostEmulator> em, QString ds, QString uid)
        : m_em(std::move(em)), m_ds(std::move(ds)), m_uid(std::move(uid)) {}
    AdoRowSet execute(const AdoCommandRequest &request, AdoParameters &params) override
    {
        return m_em->execute(m_ds, m_uid, request, params);
    }

private:
    std::shared_ptr<hostsim::HostEmulator> m_em;
    QString m_ds;
    QString m_uid;
};

} // namespace

void HostTest::SetUp()
{
    ASSERT_TRUE(dir.isValid());
    // The state is reset before the computer name and user id are set, so the reset cannot wipe
    // them.
    resetState();
    computername = QStringLiteral("WORKSTATION01");
    g_USER_ID = QStringLiteral("JSMITH");
    const QString dbPath = dir.filePath("host.sqlite");
    QDir().mkpath(dir.filePath("share"));
    // Both variables are set before the emulator is built, and before any code under test reads
    // them.
    qputenv("QUORLA_HOST_EMULATOR", dbPath.toLocal8Bit());
    qputenv("QUORLA_SHARE_ROOT", dir.filePath("share").toLocal8Bit());
    em = std::make_shared<hostsim::HostEmulator>(dbPath);
    // The seeded account matches the settings stored below, so the default connection passes
    // checkOpen.
    em->runScript("INSERT INTO accounts VALUES('QHOST', 'QUSER', 'QPWD');\n"
                  "INSERT INTO operators(user_id, password) VALUES('JSMITH', 'Secret1');\n");
    // Every open goes to this emulator and is recorded with its exact connection text.
    adoSetEmulatorFactory([this](const QString &cs, const QString &uid, const QString &pwd) {
        // The open is logged before checkOpen, so it appears in opens whatever checkOpen does with
        // it.
        opens.push_back({cs, uid, pwd});
        em->checkOpen(cs, uid, pwd);
        return std::unique_ptr<AdoSession>(
            new RecordingSession(em, adoConnectionItem(cs, QStringLiteral("data source")), uid));
    });
    setHostSettings("QHOST", "QUSER", "QPWD");
    boxes = std::make_unique<MsgBoxScript>();
    forms = std::make_unique<FormScript>();
}

void HostTest::TearDown()
{
    // The connection goes first, so its session drops its reference to the emulator before em is
    // released below.
    conn.reset();
    forms.reset();
    boxes.reset();
    closeDialogs(); // none survives into the next test
    // Clearing the factory stops later opens from reaching a lambda that captures this finished
    // fixture.
    adoSetEmulatorFactory({});
    em.reset();
    qunsetenv("QUORLA_HOST_EMULATOR");
    qunsetenv("QUORLA_SHARE_ROOT");
    // The second reset clears any globals the test changed, so they cannot leak into the next
    // test.
    resetState();
}

void HostTest::setHostSettings(const QString &dsn, const QString &uid, const QString &pwd)
{
    SaveSetting(APP_TITLE, "frmConfig", "DSN", dsn);
    SaveSetting(APP_TITLE, "frmConfig", "UID", uid);
    SaveSetting(APP_TITLE, "frmConfig", "PWD", pwd);
}

void HostTest::openConnection()
{
    conn = std::make_unique<AdoConnection>();
    openHostConnection(*conn);
}

hostsim::HostCall HostTest::lastCall(const QString &program) const
{
    const QList<hostsim::HostCall> log = em->callLog();
    // Walking from the newest end makes the most recent call of the program win.
    for (auto it = log.rbegin(); it != log.rend(); ++it)
        if (it->program == program)
            return *it;
    ADD_FAILURE() << "no call of " << program.toStdString();
    // ADD_FAILURE does not abort the test, so an empty call is returned and the caller's checks
    // fail on it instead.
    return {};
}

void HostTest::expectCall(const QString &program, const std::vector<Param> &params, bool values) const
{
    const hostsim::HostCall call = lastCall(program);
    EXPECT_EQ(call.commandText, callText(program, int(params.size())));
    EXPECT_EQ(call.markers, int(params.size()));
    // A fatal check here stops the loop from indexing past the logged parameters.
    ASSERT_EQ(call.params.size(), qsizetype(params.size()));
    for (size_t i = 0; i < params.size(); ++i) {
        const hostsim::LoggedParameter &p = call.params[qsizetype(i)];
        // Failures are labelled with the 1-based position and the parameter name.
        SCOPED_TRACE(std::to_string(i + 1) + " " + params[i].name);
        EXPECT_EQ(p.name, QString::fromLatin1(params[i].name));
        EXPECT_EQ(p.size, params[i].width);
        EXPECT_TRUE(p.bound);
        if (!values)
            continue;
        // An empty optional means the parameter must reach the host unset, that is, as an invalid
        // variant.
        if (params[i].value) {
            EXPECT_TRUE(p.sent.isValid()) << "unset";
            EXPECT_EQ(p.sent.toString(), *params[i].value);
        } else {
            EXPECT_FALSE(p.sent.isValid()) << "sent " << p.sent.toString().toStdString();
        }
    }
}

void HostTest::scriptAnswer(const QString &program, const QMap<QString, QString> &answer)
{
    em->addFault({hostsim::FaultKind::ScriptedAnswer, program, 0, QString(), answer, 1});
}

void HostTest::failNextCall(const QString &program, int number, const QString &text)
{
    em->addFault({hostsim::FaultKind::ExecuteFailure, program, number, text, {}, 1});
}

QStringList HostTest::prompts() const
{
    QStringList out;
    for (const MsgBoxCall &c : boxes->calls())
        out << c.prompt;
    return out;
}

QStringList HostTest::shownBoxes() const
{
    QStringList out;
    for (const MsgBoxCall &c : boxes->calls())
        out << c.prompt + '|' + QString::number(c.buttons) + '|' + c.title;
    return out;
}

QString HostTest::oneBox(const QString &start) const
{
    const QStringList shown = prompts();
    EXPECT_EQ(shown.size(), 1) << shown.join('\n').toStdString();
    EXPECT_TRUE(shown.value(0).startsWith(start)) << shown.value(0).toStdString();
    return shown.value(0);
}

void HostTest::expectBox(const QString &box, const QStringList &details) const
{
    // An empty box expects no prompts at all. A box with no details expects exactly that one
    // prompt. Otherwise one box must start with box and contain every detail.
    if (box.isEmpty() || details.isEmpty()) {
        EXPECT_EQ(prompts(), box.isEmpty() ? QStringList() : QStringList{box});
        return;
    }
    const QString report = oneBox(box);
    for (const QString &detail : details)
        EXPECT_TRUE(report.contains(detail)) << report.toStdString();
}

void signOn(Form &f, const QString &user, const QString &password)
{
    // The cast relies on the caller passing the loaded sign-on form.
    auto &login = static_cast<FrmLogin &>(f);
    login.txtLogin->setText(user);
    login.txtPassword->setText(password);
    login.btnLogin_Click();
}

void showFields(const std::vector<QWidget *> &fields, const std::vector<QLabel *> &labels)
{
    for (QWidget *w : fields)
        w->setVisible(true);
    for (QLabel *l : labels) {
        l->setVisible(false);
        l->setText(QString());
    }
}

void enterSettings(Form &f, const QString &dsn, const QString &uid, const QString &pwd, const QString &pwd2)
{
    auto &config = static_cast<FrmConfig &>(f);
    config.txtDSN->setText(dsn);
    config.txtUID->setText(uid);
    config.txtPWD->setText(pwd);
    config.txtPWD2->setText(pwd2);
    config.btnOK_Click();
}

void closeDialogs()
{
    // The loop runs over a copy of the list, so forms unloaded along the way do not disturb the
    // iteration.
    for (Form *f : QList<Form *>(Forms()))
        if (f->objectName() == u"frmLogin" || f->objectName() == u"frmConfig")
            f->Unload();
}

QString callText(const QString &program, int markers)
{
    return "{{CALL /QSYS.LIB/*LIBL.LIB/" + program + ".PGM(" + QString("?,").repeated(markers - 1) + "?)}}";
}

std::vector<Param> fromStation(const std::vector<Param> &params)
{
    // The expected PcNm is the first ten characters of the computer name set in SetUp.
    return set(params, {{"PcNm", QString("WORKSTATIO")}});
}

void assign(const Globals &globals)
{
    // Writes go through the pointers in order, so a global listed twice keeps its last value.
    for (const auto &[global, value] : globals)
        *global = value;
}

void expectGlobals(const Globals &globals)
{
    for (const auto &[global, value] : globals)
        EXPECT_EQ(*global, value);
}
