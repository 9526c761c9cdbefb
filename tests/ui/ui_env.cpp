/*
 * Sets up the shared environment for window tests and provides helpers they call. A gtest global
 * environment prepares the application environment once per test program, keeps its root folder
 * for testRoot(), and holds message-box and form scripts alive between SetUp and TearDown. The
 * helpers report what those scripts saw, write files, show forms, and fill the main window's two
 * views with pages. NewForms unloads any form loaded after it was constructed.
 */
#include "ui_env.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "support/app_env.h"
#include "platform/forms/forms.h"
#include "platform/forms/msgbox.h"
#include "platform/scan/fakescanner.h"
#include "platform/settings/settings.h"
#include "platform/system/localization.h"
#include "platform/system/system.h"
#include "ui/frmMain.h"

namespace {
QString g_root;

class UiEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // The scripts are created after the application environment and deleted before it is torn
        // down, in reverse order.
        g_root = setUpAppEnvironment(false);  // no scanner answers
        m_boxes = new MsgBoxScript;
        m_forms = new FormScript;
    }
    void TearDown() override
    {
        delete m_forms;
        delete m_boxes;
        tearDownAppEnvironment();
    }

private:
    MsgBoxScript *m_boxes = nullptr;
    FormScript *m_forms = nullptr;
};

// Registration runs during static initialisation, so the environment is set up before any test;
// gtest owns and deletes it.
[[maybe_unused]] auto *g_env = ::testing::AddGlobalTestEnvironment(new UiEnvironment);
}

QString testRoot() { return g_root; }

bool showActive(Form &form)
{
    form.Show();
    form.activateWindow();
    return QTest::qWaitForWindowActive(&form);
}

QStringList shownForms(const FormScript &forms, bool withOwner)
{
    QStringList out;
    for (const FormScript::Call &c : forms.calls())
        out << (withOwner ? c.form + QStringLiteral(" over ") + c.owner : c.form);
    return out;
}

::testing::AssertionResult saidOnce(const MsgBoxScript &boxes, const QString &prompt, int buttonSet,
                                    const QString &title)
{
    QStringList seen;
    for (const MsgBoxCall &c : boxes.calls())
        seen << QStringLiteral("\"%1\" buttons %2 title \"%3\"").arg(c.prompt).arg(c.buttonSet()).arg(c.title);
    // A negative buttonSet or a null title skips that check. Two boxes fail even if the first
    // matches.
    const bool same = boxes.calls().size() == 1 && boxes.calls()[0].prompt == prompt
                      && (buttonSet < 0 || boxes.calls()[0].buttonSet() == buttonSet)
                      && (title.isNull() || boxes.calls()[0].title == title);
    // Every box seen goes into the message, on success as well as failure, joined by "; ".
    return (same ? ::testing::AssertionSuccess() : ::testing::AssertionFailure()) << seen.join("; ").toStdString();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // A short write counts as failure, and Truncate replaces any existing content.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QImage whitePage(int width, int height)
{
    QImage page(width, height, QImage::Format_Mono);
    page.fill(1);
    return page;
}

void clearViews(FrmMain &f)
{
    f.ezTreeView->clearImage();
    f.ezPageView->clearImage();
}

void showPages(FrmMain &f, int count, const QImage &page)
{
    clearViews(f);
    for (int i = 0; i < count; ++i)
        f.ezPageView->appendPage(page);
    // The tree view shares the page view's image handle so both show the same pages.
    f.ezTreeView->setImageHandle(f.ezPageView->imageHandle());
    f.ezTreeView->setVisible(true);
    // With zero pages, neither view is given a current page.
    if (count) {
        f.ezPageView->setPage(1);
        f.ezTreeView->setPage(1);
    }
}

void NewForms::unload()
{
    // Forms in the m_before snapshot, taken at construction, are kept. Iterating a local copy
    // leaves the loop unaffected when Unload changes Forms().
    const QList<Form *> now = Forms();
    for (Form *form : now)
        if (!m_before.contains(form))
            form->Unload(vb::vbFormCode);
}
