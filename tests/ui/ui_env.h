#pragma once
#include <QFile>
#include <QImage>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "platform/forms/forms.h"
#include "platform/forms/msgbox.h"

class FrmMain;

// The environment every window test runs in: settings, temp, program and catalogue folders
// below one temporary folder; message boxes and modal forms answered by scripts.
QString testRoot();

// A white bilevel page of that size.
QImage whitePage(int width = 40, int height = 50);

// The form shown and made the active window; false when it does not become active.
bool showActive(Form &form);

// The forms a script showed, in order ("frmLogin"; with their owner: "frmLogin over frmMain").
QStringList shownForms(const FormScript &forms, bool withOwner = false);

// The script saw one box, with that prompt and, when given, that button set and title.
::testing::AssertionResult saidOnce(const MsgBoxScript &boxes, const QString &prompt, int buttonSet = -1,
                                    const QString &title = {});

// A file of these bytes (replaced when it exists); false when it cannot be written.
bool writeFile(const QString &path, const QByteArray &bytes);

// XDG_DATA_HOME (where kept documents go) in a folder of its own for its lifetime.
struct PrivateDataHome {
    QTemporaryDir dir;
    PrivateDataHome() { qputenv("XDG_DATA_HOME", QFile::encodeName(dir.path())); }
    ~PrivateDataHome() { qunsetenv("XDG_DATA_HOME"); }
};

// Both of the main window's views emptied.
void clearViews(FrmMain &f);

// `count` copies of the page in both of the main window's views (emptied first), the first one
// shown, the thumbnails visible.
void showPages(FrmMain &f, int count, const QImage &page = whitePage());

// The forms loaded from its start on; unload() (and its end) unloads them again.
class NewForms {
public:
    ~NewForms() { unload(); }
    void unload();

private:
    QList<Form *> m_before = Forms();
};
