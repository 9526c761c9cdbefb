#pragma once
// Shared fixture of the annotation tests: fresh state in the Recorded Land mode, a private temp
// folder, and the main window's page view emptied before and after each test.
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

#include "core/state.h"
#include "platform/annot/annotdocument.h"
#include "platform/forms/msgbox.h"
#include "platform/imaging/qelezimage.h"
#include "platform/system/auditlog.h"
#include "support/checks.h"
#include "ui/frmMain.h"

// Text metrics for the duration of a test: a line measures as `size` of its letter count, point
// size and boldness, by default ten pixels a letter (eleven in bold) and twice the point size
// high. Each line, its font and its (letters, points) are recorded.
class LineMetrics : public QelTextMetrics {
public:
    using SizeOf = std::function<QSize(int letters, int points, bool bold)>;
    explicit LineMetrics(SizeOf sizeOf = [](int letters, int points, bool bold) {
        return QSize(letters * (bold ? 11 : 10), points * 2);
    }) : size(std::move(sizeOf))
    {
        setInstance(this);
    }
    ~LineMetrics() override { setInstance(nullptr); }
    QSize measureLine(const QString &line, const QelAnnotFont &font, double) const override
    {
        measured << qMakePair(qint16(line.length()), qint16(font.pointSize));
        lines << line;
        fonts << font;
        return size(int(line.length()), int(font.pointSize), font.bold);
    }
    SizeOf size;
    mutable QList<QPair<qint16, qint16>> measured;
    mutable QStringList lines;
    mutable QList<QelAnnotFont> fonts;
};

// The contents of a file; a file that cannot be read fails the test and gives nothing.
inline QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

// The prompts of the boxes shown so far.
inline QStringList prompts(const MsgBoxScript &boxes)
{
    QStringList out;
    for (const MsgBoxCall &c : boxes.calls())
        out << c.prompt;
    return out;
}

// Exactly one box shown, its prompt starting with `start`; none when `start` is null.
inline void expectBox(const MsgBoxScript &boxes, const char *start)
{
    const QStringList shown = prompts(boxes);
    ASSERT_EQ(shown.size(), start ? 1 : 0) << shown.join('|').toStdString();
    if (start) {
        EXPECT_TRUE(shown[0].startsWith(QString::fromUtf8(start))) << shown[0].toStdString();
    }
}

// A white bilevel page of the given size and resolution.
inline QImage whitePage(int width, int height, int dpi = 100)
{
    QImage page(width, height, QImage::Format_Mono);
    page.fill(1);
    const int dpm = qRound(dpi / 0.0254);
    page.setDotsPerMeterX(dpm);
    page.setDotsPerMeterY(dpm);
    return page;
}

// A detached item of the type at the bounds, added to a page's set of the control without a
// handler; the page becomes the current one.
inline QelAnnotItem *addItemTo(QelEzImage &control, int page, int type, const QRect &bounds,
                               const QString &text = QString())
{
    control.setPage(page);
    std::unique_ptr<QelAnnotItem> item;
    if (type == QelAnnotType::Text)
        item = std::make_unique<QelAnnotTextItem>();
    else
        item = std::make_unique<QelAnnotItem>(type);
    item->setBounds(bounds);
    if (!text.isEmpty())
        item->setText(text);
    QelAnnotItem *raw = item.get();
    control.annotationSet()->setSecurity(nullptr);
    EXPECT_TRUE(control.annotationSet()->add(std::move(item)));
    return raw;
}

// The items of a page of the control, in order; the page becomes the current one.
inline QList<QelAnnotItem *> itemsOn(QelEzImage &control, int page)
{
    control.setPage(page);
    QList<QelAnnotItem *> out;
    for (int i = 0; i < control.annotationCount(); ++i)
        out << control.annotationObject(i);
    return out;
}

// The texts of the items of a page of the control, in order.
inline QStringList textsOn(QelEzImage &control, int page)
{
    QStringList out;
    for (QelAnnotItem *item : itemsOn(control, page))
        out << item->text();
    return out;
}

class AnnotTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        resetState();
        g_strTempPath = dir.path() + QLatin1Char('/');
        g_dbMode = MODE_MARG;
        view().clearImage();
    }
    void TearDown() override
    {
        view().clearImage();
        resetState();
    }

    static QelEzImage &view() { return *frmMain().ezPageView; }

    // Appends `count` white bilevel pages of the given size and resolution.
    static void addPages(int count, int width = 850, int height = 1100, int dpi = 100)
    {
        for (int i = 0; i < count; ++i)
            view().appendPage(whitePage(width, height, dpi));
    }

    static QelAnnotItem *addItem(int page, int type, const QRect &bounds, const QString &text = QString())
    {
        return addItemTo(view(), page, type, bounds, text);
    }

    // Traces under debug into a fresh audit log; logText() reads what it holds.
    void startDebugLog()
    {
        g_blnDebug = true;
        g_AuditLog = std::make_shared<AuditLog>();
        g_AuditLog->open(dir.filePath("logs"), QStringLiteral("annot"));
    }
    static QString logText()
    {
        QFile f(g_AuditLog->currentFile());
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return QString::fromUtf8(f.readAll());
    }

    QTemporaryDir dir;
};
