/*
 * Tests the translation of form texts and fonts from per-locale catalogue files. The Localisation
 * fixture gives each test a new catalogue folder. It writes tab-separated key/text lines into a
 * file named after the locale and sets the locale override. LocalizeForm then translates captions,
 * texts, tooltips and menu entries, swaps or scales fonts, and, depending on the LongStringsRed
 * setting, writes a log of the form and its over-wide texts and marks them red. TearDown resets
 * the locale override and points back at the shared catalogue folder, so later tests never read
 * these files.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>

#include <optional>

#include "core/errors.h"
#include "core/localisation.h"
#include "platform/forms/forms.h"
#include "platform/settings/settings.h"
#include "platform/system/localization.h"
#include "platform/system/system.h"
#include "ui_env.h"

namespace {

// The fore colour LocalizeForm gives a control whose translated text is wider than the control.
const QColor red(255, 0, 0);

// A catalogue folder of its own per test (the catalogue is read once per file).
class Localisation : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The counter lives across all tests in the process, so every folder name is new. A
        // catalogue is read once per file, so a reused folder would hand one test another test's
        // texts.
        static int n = 0;
        m_folder = testRoot() + QStringLiteral("/catalogue%1").arg(++n);
        QDir().mkpath(m_folder);
        setCatalogueFolder(m_folder);
        // The log is removed and the mode set to 0, so a test sees only its own output; mode 0
        // neither logs nor marks.
        QFile::remove(locLogPath());
        SaveSetting(APP_TITLE, "Settings", "LongStringsRed", "0");
    }
    void TearDown() override
    {
        // Locale 0 drops the override, so later tests run under the normal locale.
        setLocaleOverride(0);
        setCatalogueFolder(testRoot() + "/locale");
    }
    void catalogue(int locale, const QList<QPair<QString, QString>> &texts)
    {
        // One file per locale, named by its number. Writing a second locale leaves the first file
        // alone, and the override ends on the locale written last.
        QFile f(m_folder + QStringLiteral("/%1.txt").arg(locale));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Each entry becomes one UTF-8 line: the key, a tab, the text and a newline.
        for (const auto &[key, text] : texts)
            f.write((key + "\t" + text + "\n").toUtf8());
        setLocaleOverride(locale);
    }
    static QString locLog()
    {
        QFile f(locLogPath());
        // A log that does not exist reads as an empty string, so callers can compare it directly.
        return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString();
    }
    QString m_folder;
};

// A form with a fixed font and a few controls.
class Dialog : public Form {
public:
    // The fixed font makes text widths and the font key family/size predictable. The label, line
    // edit, picture box tip and menu all carry "Book:", while the page label's "Page:" has no
    // catalogue entry.
    Dialog() : Form(QStringLiteral("frmDialog"))
    {
        setFont(QFont(QStringLiteral("Liberation Sans"), 10));
        setCaption(QStringLiteral("Main"));
        resize(400, 300);
        book = addControl(new QLabel(QStringLiteral("Book:"), this), QStringLiteral("lblBook"));
        book->setGeometry(20, 30, 200, 20);
        page = addControl(new QLabel(QStringLiteral("Page:"), this), QStringLiteral("lblPage"));
        page->setGeometry(20, 60, 200, 20);
        text = addControl(new QLineEdit(QStringLiteral("Book:"), this), QStringLiteral("txtBook"));
        text->setGeometry(20, 90, 200, 22);
        picture = addControl(new QWidget(this), QStringLiteral("picLogo"));
        // The vbType property makes this plain widget count as a picture box. The tests expect its
        // tip to be translated but its geometry and font to stay when the form is scaled.
        picture->setProperty("vbType", QStringLiteral("PictureBox"));
        picture->setGeometry(240, 30, 100, 100);
        picture->setToolTip(QStringLiteral("Book:"));
        menu = addControl(new QAction(QStringLiteral("Book:"), this), QStringLiteral("mnuBook"));
    }
    QLabel *book, *page;
    QLineEdit *text;
    QWidget *picture;
    QAction *menu;
};

} // namespace

// Texts are translated outside 1033; modes 1 and 2 log the form's header, and mode 1 marks red and
// logs a text wider than its control (one exactly as wide fits).
TEST_F(Localisation, TextsTranslatedOutside1033AndOverWideOnesMarkedInMode1)
{
    // Catalogue 1033 has entries, yet the rows expect nothing translated under 1033. Its font
    // entry would change the form font, which the test also expects to stay.
    catalogue(1033, {{"Book:", "Buch:"}, {"Main", "Haupt"}, {"Liberation Sans/10", "Liberation Serif/20"}});
    catalogue(1031, {{"Book:", "Buchseite:"}, {"Main", "Haupt"}});
    const struct {
        int locale;
        const char *mode; // LongStringsRed
        bool translated, header, marked;
        // In the 1033 row and the mode 2 row the label is only 2 px wide, and the test still
        // expects it not to be marked.
        bool narrowBook = false; // the book label far too narrow
    } rows[] = {
        {1033, "1", false, false, false, true}, {1031, "0", true, false, false},
        {1031, "2", true, true, false, true},   {1031, "1", true, true, true},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(std::to_string(r.locale) + " mode " + r.mode);
        setLocaleOverride(r.locale);
        SaveSetting(APP_TITLE, "Settings", "LongStringsRed", r.mode);
        QFile::remove(locLogPath());
        Dialog d;
        // px is the width of the longest translation in the dialog's font. The label gets exactly
        // px and fits, so it is never marked. The line edit gets px - 1, one pixel short, so it is
        // marked in mode 1.
        const int px = QFontMetrics(d.font()).horizontalAdvance("Buchseite:");
        d.book->resize(r.narrowBook ? 2 : px, 20);
        d.text->resize(px - 1, 22);
        const QRect bookAt = d.book->geometry();
        LocalizeForm(d);
        const QString book = r.translated ? "Buchseite:" : "Book:";
        EXPECT_EQ(d.caption(), r.translated ? "Haupt" : "Main");
        // a picture box still has its tip translated
        for (const QString &text : {d.book->text(), d.text->text(), d.menu->text(), d.picture->toolTip()})
            EXPECT_EQ(text, book);
        EXPECT_EQ(d.page->text(), "Page:"); // no translation: as designed
        // Translation never moves or resizes a control.
        EXPECT_EQ(d.book->geometry(), bookAt);
        EXPECT_EQ(d.font().family(), "Liberation Sans");
        EXPECT_NE(ctl::foreColor(d.book), red);
        EXPECT_EQ(ctl::foreColor(d.text) == red, r.marked);
        EXPECT_EQ(QFile::exists(locLogPath()), r.header);
        if (r.header) {
            // The header names the caption as designed, not as translated, plus the locale. If px
            // were 70, mode 1 would add the line "  Buchseite:(70) width: 69".
            EXPECT_EQ(locLog(), "[Main - 1031]\r\n"
                                    + (r.marked ? QStringLiteral("  Buchseite:(%1) width: %2\r\n").arg(px).arg(px - 1)
                                                : QString()));
        }
    }
}

TEST_F(Localisation, FontKeysAndTranslations)
{
    // Sizes are printed without trailing zeros: 8.25 stays as it is and 10.0 becomes "10".
    EXPECT_EQ(fontSizeText(8.25), "8.25");
    EXPECT_EQ(fontSizeText(10), "10");
    // Keys name a font as family/size or family/Scaled. An entry gives a new family and either a
    // point size or, for Scaled keys, a percentage of the current size.
    catalogue(1031, {{"Liberation Sans/10", "Liberation Serif/12"},
                     {"Liberation Mono/10", "Liberation Serif/10/12"},
                     {"DejaVu Sans/Scaled", "DejaVu Serif/150"},
                     {"DejaVu Sans Mono/Scaled", "DejaVu Serif/120.9"}});
    struct Row { const char *family; const char *newFamily; double size; bool result; };
    const Row rows[] = {
        {"Liberation Sans", "Liberation Serif", 12, true},
        {"Liberation Mono", "Liberation Serif", 10, true},  // "10/12" is no size: the size stays
        {"DejaVu Sans", "DejaVu Serif", 15, true},
        {"DejaVu Sans Mono", "DejaVu Serif", 12, true},     // 120.9 % counts as 120 %
        {"Liberation Serif", "Liberation Serif", 10, false},
    };
    for (const Row &row : rows) {
        QFont font(QString::fromLatin1(row.family), 10);
        // With no matching key LocalizeFont returns false and leaves the font unchanged.
        EXPECT_EQ(LocalizeFont(font), row.result) << row.family;
        EXPECT_EQ(font.family(), QString::fromLatin1(row.newFamily)) << row.family;
        EXPECT_DOUBLE_EQ(font.pointSizeF(), row.size) << row.family;
    }
}

// A form font of the catalogue scales the form and its controls by the font's measure, a picture
// box apart; a control's own font is translated also when the form's is not, and nothing moves.
TEST_F(Localisation, CatalogueFontsScaleTheFormOrChangeTheControlAlone)
{
    const struct {
        const char *what;
        int locale;
        QString key, entry;
        std::optional<QFont> pageBefore; // the page label's own font, else the form's
        QFont pageAfter;
        double formSize;
    } rows[] = {
        {"a larger form font", 1031, "Liberation Sans/10", "Liberation Sans/20", {}, QFont("Liberation Sans", 20), 20},
        {"a control's font", 1036, "DejaVu Sans/9", "DejaVu Serif/11", QFont("DejaVu Sans", 9),
         QFont("DejaVu Serif", 11), 10},
    };
    const int tx = Screen::TwipsPerPixelX();
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        catalogue(r.locale, {{r.key, r.entry}});
        Dialog d;
        if (r.pageBefore)
            d.page->setFont(*r.pageBefore);
        LocnSize before, after;
        // QelLocalizeGetCurSizeIFont measures a font into cx and cy. The ratio of new to old in
        // thousandths is the factor LocalizeForm is expected to use: cx going from 7 to 14 gives h
        // = 2000.
        QelLocalizeGetCurSizeIFont(d.font(), before);
        QelLocalizeGetCurSizeIFont(QFont("Liberation Sans", r.formSize), after);
        ASSERT_GT(before.cx, 0);
        const int h = qRound(after.cx * 1000.0 / before.cx), v = qRound(after.cy * 1000.0 / before.cy);
        // A pixel value is taken to twips, multiplied by factor / 1000, and rounded back to whole
        // pixels.
        auto scaled = [tx](int px, int factor) { return qRound(double(px) * tx * factor / 1000 / tx); };
        QList<QRect> expected;
        for (QWidget *w : {(QWidget *)d.book, (QWidget *)d.page, (QWidget *)d.text}) {
            const QRect g = w->geometry();
            expected << QRect(scaled(g.x(), h), scaled(g.y(), v), scaled(g.width(), h), scaled(g.height(), v));
        }
        // The picture box's geometry is kept so it can be checked unchanged after scaling.
        const QRect pictureAt = d.picture->geometry();
        const int formWidth = d.Width();

        LocalizeForm(d);
        // In the second row the form's key is not in the catalogue, so the form stays at 10
        // points. h and v are then 1000 and nothing moves; only the page label's own font changes.
        EXPECT_EQ(d.font(), QFont("Liberation Sans", r.formSize));
        EXPECT_EQ(d.Width(), qRound(float(formWidth) * h / 1000 / tx) * tx);
        EXPECT_EQ((QList<QRect>{d.book->geometry(), d.page->geometry(), d.text->geometry()}), expected);
        EXPECT_EQ(d.book->font().pointSizeF(), r.formSize);
        EXPECT_EQ(d.page->font().family(), r.pageAfter.family());
        EXPECT_EQ(d.page->font().pointSizeF(), r.pageAfter.pointSizeF());
        EXPECT_EQ(d.picture->geometry(), pictureAt);
        // The picture box keeps its font even when the form's font is scaled.
        EXPECT_EQ(d.picture->font().pointSizeF(), 10);
    }
}

TEST_F(Localisation, SaveControlOfType10KeepsItsTextsButIsStillMeasured)
{
    catalogue(1031, {{"Save", "Speichern unter"}});
    SaveSetting(APP_TITLE, "Settings", "LongStringsRed", "1");
    Dialog d;
    // Each save control carries its type in ControlType, the caption and tip "Save", and a 2 px
    // width that no text fits.
    auto saveControl = [&d](const QString &name, int type) {
        auto *w = d.addControl(new QWidget(&d), name);
        w->setProperty("vbType", QStringLiteral("QelEzSaveControl"));
        w->setProperty("ControlType", type);
        w->setProperty("Caption", QStringLiteral("Save"));
        w->setToolTip(QStringLiteral("Save"));
        w->resize(2, 20);
        return w;
    };
    // Type 10 keeps its caption and tip untranslated but is still measured, so it is marked red.
    // Type 0 is translated like any control.
    QWidget *fixed = saveControl("ezSave10", 10);
    QWidget *plain = saveControl("ezSave0", 0);
    LocalizeForm(d);
    EXPECT_EQ(ctl::caption(fixed), "Save");
    EXPECT_EQ(fixed->toolTip(), "Save");
    EXPECT_EQ(ctl::foreColor(fixed), red);
    EXPECT_EQ(ctl::caption(plain), "Speichern unter");
    EXPECT_EQ(plain->toolTip(), "Speichern unter");
}
