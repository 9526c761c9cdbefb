/*
 * Shared support for the capture tests. A global gtest environment sets up the application once
 * and owns a single message-box script and a single form script, reached through boxes() and
 * forms(). Small readers turn test output into lists: prompts, forms shown, page widths and
 * registration rows. ScannerTest installs a FakeScanner with an option table. setUpStoreHost
 * starts the host emulator with seeded rows and login globals. fetchEFiledDocument, which needs
 * the share root that setUpStoreHost sets, queues an e-filed document and runs IM652R.
 * tearDownStoreHost removes the two environment variables afterwards.
 */
#include "capture_env.h"

#include <QSqlQuery>
#include <QSqlError>
#include <QSqlRecord>

#include "support/app_env.h"
#include "host/hostcall.h"
#include "host/im652r.h"
#include "host/rg632r.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/startup.h"
#include "platform/settings/settings.h"
#include "platform/system/localization.h"
#include "platform/system/system.h"
#include "platform/imaging/pagedocument.h"

namespace {

// These are set only between the environment's SetUp and TearDown. boxes() and forms() dereference
// them, so they belong inside that span.
MsgBoxScript *g_boxes = nullptr;
FormScript *g_forms = nullptr;

class CaptureEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        setUpAppEnvironment(true);
        // The scripts are created after the application environment and deleted before it is torn
        // down.
        g_boxes = new MsgBoxScript;
        g_forms = new FormScript;
    }
    void TearDown() override
    {
        delete g_forms;
        delete g_boxes;
        tearDownAppEnvironment();
    }
};

// The environment is registered during static initialisation, and gtest takes ownership of it.
[[maybe_unused]] auto *g_env = ::testing::AddGlobalTestEnvironment(new CaptureEnvironment);

} // namespace

MsgBoxScript &boxes() { return *g_boxes; }
FormScript &forms() { return *g_forms; }

// One entry per recorded call, in call order.
QStringList promptsOf(const MsgBoxScript &script)
{
    QStringList out;
    for (const MsgBoxCall &c : script.calls())
        out << c.prompt;
    return out;
}

QStringList formsShown(const FormScript &script)
{
    QStringList out;
    for (const FormScript::Call &c : script.calls())
        out << c.form;
    return out;
}

// The image is 1-bit, with index 0 white and index 1 black, and starts all white. When inked, rows
// 100 up to min(250, height) and columns width/4 up to 3*width/4 are set black: a 400 x 500 page
// gets a 200 x 150 block at (100, 100). A page 100 or fewer rows high stays blank even when inked.
QImage scanPage(int width, int height, bool inked)
{
    QImage img(width, height, QImage::Format_Mono);
    img.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    img.fill(0);
    for (int y = 100; inked && y < std::min(250, height); ++y)
        for (int x = width / 4; x < width * 3 / 4; ++x)
            img.setPixel(x, y, 1);
    return img;
}

// Widths come from the document's images by 0-based index, so the current page is not changed.
QList<int> pageWidths(const QelEzImage &control)
{
    QList<int> out;
    for (int i = 0; i < control.pageCount(); ++i)
        out << control.document()->image(i).width();
    return out;
}

bool isLoaded(const QString &name)
{
    for (Form *form : Forms())
        if (form->objectName() == name)
            return true;
    return false;
}

// Any existing file is truncated. The result is true only if the file opened and every byte was
// written.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// An unreadable file gives an empty array, the same result as an empty file.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// where is appended after func = 'S', so it must start with AND or be empty. Each row's columns
// are joined by spaces, in seq order. A failed query adds a non-fatal test failure and returns an
// empty list.
QStringList registered(hostsim::HostEmulator &em, const QString &columns, const QString &where)
{
    QStringList out;
    QSqlQuery q(em.db());
    if (!q.exec(QStringLiteral("SELECT %1 FROM registrations WHERE func = 'S' %2 ORDER BY seq").arg(columns, where)))
        ADD_FAILURE() << q.lastError().text().toStdString();
    while (q.next()) {
        QStringList row;
        for (int i = 0; i < q.record().count(); ++i)
            row << q.value(i).toString();
        out << row.join(u' ');
    }
    return out;
}

void setHostSettings(const QString &dsn, const QString &uid, const QString &pwd)
{
    SaveSetting(APP_TITLE, QStringLiteral("frmConfig"), QStringLiteral("DSN"), dsn);
    SaveSetting(APP_TITLE, QStringLiteral("frmConfig"), QStringLiteral("UID"), uid);
    SaveSetting(APP_TITLE, QStringLiteral("frmConfig"), QStringLiteral("PWD"), pwd);
}

void ScannerTest::SetUp()
{
    ASSERT_TRUE(dir.isValid());
    // The table maps the device option names to numbered lines; the lamp option set below has no
    // line in it.
    ASSERT_TRUE(writeFile(dir.filePath(QStringLiteral("overhead.tbl")), "model = Fake Duplex 100\n"
                                                                        "alias = MIN7PS\n"
                                                                        "1316 = book-size\n"
                                                                        "1689 = book-mode | 0=off | 1=on\n"
                                                                        "5084 = auto-size\n"
                                                                        "6000 = contrast\n"));
    auto owned = std::make_unique<FakeScanner>();
    fake = owned.get();
    fake->device().options = {{QStringLiteral("book-size"), QStringLiteral("3")},
                              {QStringLiteral("book-mode"), QStringLiteral("off")},
                              {QStringLiteral("auto-size"), QStringLiteral("0")},
                              {QStringLiteral("contrast"), QStringLiteral("128")},
                              {QStringLiteral("lamp"), QStringLiteral("on")}};
    // Table and settings folders both point at the test's temporary directory, where the table was
    // written.
    fake->setTableFolder(dir.path());
    fake->setSettingsFolder(dir.path());
    setScannerSession(std::move(owned));
    fake->setScannerOpen(true);
    fake->setResolution(200);
    fake->setPageSize(QStringLiteral("Legal - 8.5 x 14 in"));
    // The shared scripts are cleared so that each test sees only its own calls.
    boxes().clear();
    forms().clear();
    g_blnScannerConnected = true;
}

void ScannerTest::TearDown()
{
    // Only the connected flag is reset; the fake session stays installed until the next SetUp
    // replaces it.
    g_blnScannerConnected = false;
}

std::unique_ptr<hostsim::HostEmulator> setUpStoreHost(const QTemporaryDir &dir)
{
    QDir root(dir.path());
    // The store folder under share and the temp folder must exist before any capture writes into
    // them.
    root.mkpath(QStringLiteral("temp"));
    root.mkpath(QStringLiteral("share/QHOST/KvTemp/Scans"));
    g_strTempPath = dir.filePath(QStringLiteral("temp")) + u'/';
    qputenv("QUORLA_SHARE_ROOT", dir.filePath(QStringLiteral("share")).toLocal8Bit());
    const QString db = dir.filePath(QStringLiteral("host.sqlite"));
    qputenv("QUORLA_HOST_EMULATOR", db.toLocal8Bit());
    auto em = std::make_unique<hostsim::HostEmulator>(db);
    hostsim::registerProvider();
    // The seed gives the emulator one account, one operator and one document, DOC1, which g_DocId
    // below points at.
    em->runScript(QStringLiteral(
        "INSERT INTO accounts VALUES('QHOST', 'QUSER', 'QPWD');\n"
        "INSERT INTO operators(user_id, password) VALUES('JSMITH', 'Secret1');\n"
        "INSERT INTO documents(db, year, month, day, ctl, doc_id, doc_type) "
        "VALUES('LR', '2026', '12', '01', '00042', 'DOC1', 'DEED');\n"));
    setHostSettings(QStringLiteral("QHOST"), QStringLiteral("QUSER"), QStringLiteral("QPWD"));
    g_blnLoggedIn = true;
    g_USER_ID = QStringLiteral("JSMITH");
    computername = QStringLiteral("scan-pc 01xy");
    g_dbMode = MODE_NYRG;
    g_DocId = QStringLiteral("DOC1");
    g_NumPages = QStringLiteral("0");
    return em;
}

bool fetchEFiledDocument(hostsim::HostEmulator &em, const QString &burnedPath)
{
    QSqlQuery q(em.db());
    q.prepare(QStringLiteral(
        "INSERT INTO efile_queue(partner_id, submit_cde, location_cde, batch_id, document_id, db, key_code, year, "
        "month, day, ctl, in_doc_path, in_doc_id, doc_type, num_pages, burned_image_path) VALUES('02', "
        "'SUB0000001', 'LOC0000001', '0001001', '0000000002', 'LR', 'E', '2026', '03', '03', '50002', '', "
        "'EF0000000002', 'MTG', '0002', ?)"));
    // The burned image path is bound rather than spliced into the SQL text.
    q.addBindValue(burnedPath);
    if (!q.exec())
        return false;
    // The share root comes from the variable setUpStoreHost set, so that function must have run
    // first.
    QDir(qEnvironmentVariable("QUORLA_SHARE_ROOT")).mkpath(QStringLiteral("QHOST/EFILE/BURNED"));
    // The mode and document type are switched before the R call. IM652R's result is returned and
    // its three output strings are discarded.
    g_dbMode = MODE_MARG;
    gdtCurrentDocType = 1;
    AdoConnection conn;
    openHostConnection(conn);
    QString t1, t2, t3;
    return IM652R(conn, QStringLiteral("R"), t1, t2, t3);
}

void showScannedPages(const QList<QImage> &pages)
{
    QelEzImage &view = *frmMain().ezPageView;
    // Both views are cleared so that no earlier document or image handle survives.
    view.clearImage();
    frmMain().ezTreeView->clearImage();
    for (const QImage &page : pages)
        view.appendPage(page);
    // The pages pass through temp.tif and are reloaded from it, so the view ends up showing a
    // file-backed document. The tree view then shares that document's image handle.
    view.setSaveFileName(g_strTempPath + QStringLiteral("temp.tif"));
    view.save();
    view.clearImage();
    view.setImageFile(g_strTempPath + QStringLiteral("temp.tif"));
    frmMain().ezTreeView->setImageHandle(view.imageHandle());
}

void loadMainWindow()
{
    // The first frmMain() call loads the main window; resetState afterwards undoes the state that
    // load set.
    frmMain();
    resetState();
}

void clearMainViews()
{
    // The annotation merge timer is stopped before the views are cleared, then the state is reset.
    frmMain().tmrAnnotationMerge->stop();
    frmMain().ezTreeView->clearImage();
    frmMain().ezPageView->clearImage();
    resetState();
}

void tearDownStoreHost()
{
    qunsetenv("QUORLA_HOST_EMULATOR");
    qunsetenv("QUORLA_SHARE_ROOT");
}
