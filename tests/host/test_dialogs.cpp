// The connection settings and sign-on dialogs against the emulator.
#include "hosttest.h"

#include "core/errors.h"
#include "core/state.h"
#include "platform/settings/settings.h"
#include "ui/frmConfig.h"
#include "ui/frmLogin.h"
#include "ui/frmMain.h"

namespace {

class DialogTest : public HostTest {};

// Every set of blank fields, with the second password the same or not: each failing check is
// listed at once, in order, and nothing is saved.
TEST_F(DialogTest, SettingsListEveryFailingCheckAtOnceAndSaveNothing)
{
    FrmConfig &config = frmConfig();
    for (int blank = 0; blank < 8; ++blank) {
        for (bool differs : {false, true}) {
            if (blank == 0 && !differs)
                continue; // nothing fails: saved, the next test
            const bool dsn = blank & 1, uid = blank & 2, pwd = blank & 4;
            SCOPED_TRACE(std::string("blank:") + (dsn ? " DSN" : "") + (uid ? " UID" : "") + (pwd ? " PWD" : "")
                         + (blank ? "" : " none") + (differs ? ", second password differs" : ""));
            boxes->clear();
            enterSettings(config, dsn ? "  " : "OTHER", uid ? " " : "OTHERUSER", pwd ? " " : "OTHERPWD",
                          differs ? "OTHERPWX" : "OTHERPWD");
            const QString message = QString(dsn ? "Data Source is required.\r\n" : "")
                                    + (uid ? "User ID is required.\r\n" : "")
                                    + (pwd ? "Password is required.\r\n" : differs ? "Passwords do not match.\r\n" : "");
            EXPECT_EQ(shownBoxes(), QStringList{message + "|0|Error"});
            EXPECT_TRUE(config.isLoaded());
            for (const auto &[key, stored] : {std::pair{"DSN", "QHOST"}, {"UID", "QUSER"}, {"PWD", "QPWD"}})
                EXPECT_EQ(GetSetting(APP_TITLE, "frmConfig", key), stored) << key;
        }
    }
    config.btnCancel_Click();
}

TEST_F(DialogTest, SettingsSaveTrimmedValuesAndReloadThePartners)
{
    em->runScript("INSERT INTO PTC0 VALUES ('01','Title Co One','E');\n");
    g_blnLoggedIn = true;
    g_APP_STATE = STATE_NY;
    FrmConfig &config = frmConfig();
    EXPECT_EQ(config.cboState->listIndex(), 1);
    EXPECT_EQ(config.txtPWD2->text(), "QPWD");
    enterSettings(config, "QHOST", " QUSER ", " QPWD ", "QPWD");
    EXPECT_FALSE(config.isLoaded());
    EXPECT_EQ(GetSetting(APP_TITLE, "frmConfig", "UID"), "QUSER");
    EXPECT_EQ(GetSetting(APP_TITLE, "frmConfig", "PWD"), "QPWD");
    EXPECT_EQ(frmMain().cboEFilePartnerNYRG->listCount(), 1);
    EXPECT_TRUE(boxes->calls().isEmpty());
}

TEST_F(DialogTest, OpeningReappliesTheStoredCustomerAndCancelKeepsANewOne)
{
    g_APP_STATE = 7; // beyond the list: the first entry is applied
    FrmConfig &config = frmConfig();
    EXPECT_EQ(config.cboState->listIndex(), 0);
    EXPECT_EQ(g_APP_STATE, STATE_MA);
    config.cboState->setListIndex(3);
    config.txtDSN->setText("OTHER");
    config.btnCancel_Click();
    EXPECT_EQ(g_APP_STATE, STATE_FHS);
    EXPECT_EQ(g_dbMode, MODE_FHS);
    EXPECT_EQ(GetSetting(APP_TITLE, "frmConfig", "DSN"), "QHOST");
}

// Loading the sign-on dialog signs off; each field takes ten characters.
TEST_F(DialogTest, SignOnDialogLoadsSignedOffWithTenCharacterFields)
{
    g_blnLoggedIn = true;
    FrmLogin &login = frmLogin();
    EXPECT_FALSE(g_blnLoggedIn);
    EXPECT_EQ(login.txtLogin->maxLength(), 10);
    EXPECT_EQ(login.txtPassword->maxLength(), 10);
}

} // namespace
