// The sign-on road end to end, with the dialogs answered through the form script, and the
// e-file partner list behind it.
#include "hosttest.h"

#include <QFile>

#include "core/errors.h"
#include "core/state.h"
#include "host/hostservices.h"
#include "host/partners.h"
#include "host/signon.h"
#include "platform/system/auditlog.h"
#include "ui/frmLogin.h"
#include "ui/frmMain.h"

namespace {

class SignOnTest : public HostTest {};

// What the operator types into the sign-on dialog, attempt by attempt: a blank field is refused
// before any open, a wrong pair shows the host's text, and the dialog stays for both; the pair is
// compared trimmed and signs on; closing the dialog stops the caller.
TEST_F(SignOnTest, EachAttemptInTheDialog)
{
    const QString required = "User ID and Password are required.|0|";
    const QString wrong = QString("CPF2204: User id or password is not correct.").leftJustified(60) + "|0|";
    struct Attempt {
        const char *user, *password;
        QString box; // "prompt|buttons|title", empty for none
        size_t opens; // connections opened so far
    };
    const struct {
        const char *what;
        std::vector<Attempt> attempts;
    } rows[] = {
        {"right at once", {{" JSMITH ", "Secret1", "", 1}}},
        {"wrong, then right", {{"JSMITH", "nope", wrong, 1}, {"JSMITH", "Secret1", "", 2}}},
        {"blank user, blank password, then both padded",
         {{"   ", "Secret1", required, 0}, {"JSMITH", "  ", required, 0}, {" JSMITH ", " Secret1 ", "", 1}}},
        {"closed", {}},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        g_USER_ID.clear();
        g_blnLoggedIn = false;
        forms->clear();
        opens.clear();
        forms->onShow("frmLogin", [&](Form &f) {
            for (const Attempt &a : r.attempts) {
                SCOPED_TRACE(std::string(a.user) + "/" + a.password);
                boxes->clear();
                signOn(f, a.user, a.password);
                EXPECT_EQ(shownBoxes(), a.box.isEmpty() ? QStringList() : QStringList{a.box});
                EXPECT_EQ(opens.size(), a.opens);
                EXPECT_EQ(f.isLoaded(), !a.box.isEmpty()) << "the dialog stays after a refusal only";
                EXPECT_EQ(f.isShownModal(), !a.box.isEmpty());
            }
        });
        const bool signedOn = !r.attempts.empty();
        EXPECT_EQ(ensureLoggedIn(), signedOn);
        EXPECT_EQ(g_blnLoggedIn, signedOn);
        EXPECT_EQ(g_USER_ID, signedOn ? "JSMITH" : "");
        ASSERT_EQ(forms->calls().size(), 1);
        EXPECT_EQ(forms->calls()[0].owner, "frmMain");
        closeDialogs();
    }
}

// The stored workstation credentials open the connection, the operator's go to SY983R; later
// roads pass without a dialog.
TEST_F(SignOnTest, TheOperatorsPairGoesOverTheWorkstationsConnectionOnce)
{
    forms->onShow("frmLogin", [](Form &f) { signOn(f, "JSMITH", "Secret1"); });
    EXPECT_TRUE(ensureLoggedIn());
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].connectionString, "provider=IBMDA400;data source=QHOST;");
    EXPECT_EQ(opens[0].userId, "QUSER");
    EXPECT_EQ(opens[0].password, "QPWD");
    const hostsim::HostCall call = lastCall("SY983R");
    EXPECT_EQ(call.commandText, "{{CALL /QSYS.LIB/*LIBL.LIB/SY983R.PGM(?,?,?)}}");
    EXPECT_EQ(call.param("userid")->sent.toString(), "JSMITH");
    EXPECT_EQ(call.param("password")->size, 10);
    EXPECT_FALSE(call.param("ErrMsg")->sent.isValid());

    forms->clear();
    EXPECT_TRUE(ensureLoggedIn());
    EXPECT_TRUE(forms->calls().isEmpty());
}

// Blank settings at the sign-on: the failed open is reported, then the connection message, and the
// settings dialog opens over the sign-on dialog. Left as they are, or fixed there (their OK reloads
// the partners, which meets the sign-on and answers False silently), the sign-on is not asked again.
TEST_F(SignOnTest, BlankSettingsOpenTheSettingsDialogOverTheSignOn)
{
    for (bool fix : {false, true}) {
        SCOPED_TRACE(fix ? "fixed" : "left as they are");
        setHostSettings("", "", "");
        boxes->clear();
        forms->clear();
        opens.clear();
        forms->onShow("frmLogin", [](Form &f) { signOn(f, "JSMITH", "Secret1"); });
        forms->onShow("frmConfig", [fix](Form &f) {
            if (!fix)
                return;
            enterSettings(f, "QHOST", "QUSER", "QPWD", "QPWD");
            EXPECT_FALSE(f.isLoaded());
        });
        EXPECT_FALSE(ensureLoggedIn());
        ASSERT_EQ(opens.size(), 1u);
        EXPECT_EQ(opens[0].connectionString, "provider=IBMDA400;data source=;");
        const QStringList shown = shownBoxes();
        ASSERT_EQ(shown.size(), 2) << shown.join('\n').toStdString();
        EXPECT_TRUE(shown[0].startsWith("Error in SY983R at line ")) << shown[0].toStdString();
        EXPECT_EQ(shown[1], "The Scan Tool did not connect to the iSeries.  Press OK to change your iSeries settings "
                            "and try again.|0|");
        QStringList opened;
        for (const FormScript::Call &c : forms->calls())
            opened << c.form + " over " + c.owner;
        EXPECT_EQ(opened, QStringList({"frmLogin over frmMain", "frmConfig over frmLogin"}));
        closeDialogs();
    }
}

class PartnersTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        g_blnLoggedIn = true;
        em->runScript("INSERT INTO PTC0 VALUES ('01','Title Co One','E'), ('02','Second Filer','E'), "
                      "('03','Paper Only','P'), ('04','Third Filer','E');\n");
        FrmMain &f = frmMain();
        f.cboEFilePartnerMARG->clear();
        f.cboEFilePartnerNYRG->clear();
        f.cboEFilePartnerMARG->addItem("old entry");
        f.cboEFilePartnerNYRG->addItem("old entry");
    }
};

// Each customer's e-file partners go into its own combo, with their indexes as item data; the old
// entries of both combos and the old ids go, also when there are no partners; asked twice, nothing
// doubles.
TEST_F(PartnersTest, EachCustomerFillsItsOwnComboWithIndexesAndTheIdList)
{
    FrmMain &f = frmMain();
    const auto entries = [](ComboBox *combo) {
        QStringList out;
        for (int i = 0; i < combo->listCount(); ++i)
            out << combo->list(i) + '=' + QString::number(combo->listItemData(i));
        return out;
    };
    const QStringList partners{"Title Co One=0", "Second Filer=1", "Third Filer=2"};
    const struct {
        qint16 state;
        ComboBox *filled; // nullptr: neither
        bool none = false; // the host has no partners
    } rows[] = {
        {STATE_NY, f.cboEFilePartnerNYRG},   {STATE_MA, f.cboEFilePartnerMARG},
        {STATE_ME_UPD, f.cboEFilePartnerMARG}, {STATE_FHS, nullptr},
        {STATE_MA, f.cboEFilePartnerMARG, true},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.state);
        for (ComboBox *combo : {f.cboEFilePartnerMARG, f.cboEFilePartnerNYRG}) {
            combo->clear();
            combo->addItem("old entry");
        }
        if (r.none)
            em->runScript("DELETE FROM PTC0;\n");
        g_EfilePartnerIds = QStringList{"stale"};
        opens.clear();
        for (int call = 0; call < 2; ++call)
            EXPECT_FALSE(do_getEfilePartners(r.state).isValid());
        for (ComboBox *combo : {f.cboEFilePartnerMARG, f.cboEFilePartnerNYRG})
            EXPECT_EQ(entries(combo), combo == r.filled && !r.none ? partners : QStringList());
        EXPECT_EQ(g_EfilePartnerIds, r.none ? QStringList() : QStringList({"01", "02", "04"}));
        ASSERT_EQ(opens.size(), 2u);
        EXPECT_EQ(opens[0].connectionString, "provider=IBMDA400;data source=QHOST;Naming Convention=1");
        const hostsim::HostCall sql = lastCall("SQL");
        EXPECT_EQ(sql.commandText, "SELECT Q0PTID, Q0PTNM, Q0PTTP FROM PTC0 WHERE Q0PTTP = ?");
        EXPECT_EQ(sql.params[0].sent.toString(), "E");
        EXPECT_TRUE(boxes->calls().isEmpty());
    }
}

// Not signed on, the list waits for the sign-on: closing the dialog leaves everything as it was;
// settings entered while signing on are the ones the list is read with.
TEST_F(PartnersTest, TheListWaitsForTheSignOn)
{
    const struct {
        const char *what;
        bool signOn; // in the dialog, after storing the settings
        QVariant result;
        int entries;
        QStringList connections;
    } rows[] = {
        {"closed", false, false, 1, {}},
        {"settings entered", true, QVariant(), 3, {"provider=IBMDA400;data source=QHOST;Naming Convention=1"}},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        frmMain().cboEFilePartnerMARG->clear();
        frmMain().cboEFilePartnerMARG->addItem("old entry");
        g_blnLoggedIn = false;
        setHostSettings("", "", "");
        opens.clear();
        forms->onShow("frmLogin", [&](Form &) {
            if (r.signOn) {
                setHostSettings("QHOST", "QUSER", "QPWD");
                g_blnLoggedIn = true;
            }
        });
        EXPECT_EQ(do_getEfilePartners(STATE_MA), r.result);
        EXPECT_EQ(frmMain().cboEFilePartnerMARG->listCount(), r.entries);
        QStringList connections;
        for (const OpenCall &o : opens)
            connections << o.connectionString;
        EXPECT_EQ(connections, r.connections);
        EXPECT_TRUE(boxes->calls().isEmpty()) << prompts().join('|').toStdString();
    }
}

TEST_F(PartnersTest, ThePasswordNeverReachesTheAuditLog)
{
    setHostSettings("QHOST", "QUSER", "QPWD");
    g_blnDebug = true;
    auto log = std::make_shared<AuditLog>();
    log->open(dir.filePath("logs"), "test");
    g_AuditLog = log;
    do_getEfilePartners(STATE_MA);
    setHostSettings("QHOST", "QUSER", "WrongPwd9");
    do_getEfilePartners(STATE_MA); // the open fails: error report and trace
    g_AuditLog.reset();
    g_blnDebug = false;
    QFile file(log->currentFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.contains("myUID = QUSER")) << text.toStdString();
    EXPECT_TRUE(text.contains("ErrorHandler with the following error"));
    EXPECT_FALSE(text.contains("QPWD"));
    EXPECT_FALSE(text.contains("WrongPwd9"));
}

} // namespace
