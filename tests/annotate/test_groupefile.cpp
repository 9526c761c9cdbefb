// E-file group texts, page imprints, cover-sheet lines and the rewrite of an e-filed document.
#include "annotate_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "annotate/annotfiles.h"
#include "annotate/coversheetannot.h"
#include "annotate/efileannot.h"
#include "annotate/imprintgroups.h"

namespace {

struct Placed {
    QString text;
    QPoint topLeft;
};

class GroupEfile : public AnnotTest {
protected:
    // A group text at 10 points.
    static void setGroup(int group, const QString &text, const char *scope)
    {
        GroupTextInfo &g = g_GroupTextInfo[size_t(group - 1)];
        g.Text = text;
        g.PageScope = QString::fromLatin1(scope);
        g.FontSize = 10;
        g.MaxLen = qint16(text.length());
    }
    static ImprintStates states(int pages, int markedPage = 0)
    {
        ImprintStates s;
        for (int p = 1; p <= pages; ++p)
            s.append({QString::number(p), QVariant(qint16(p == markedPage ? 1 : 0))});
        return s;
    }
    static QList<Placed> placed(int page)
    {
        QList<Placed> out;
        for (QelAnnotItem *item : itemsOn(view(), page))
            out.append({item->text(), item->bounds().topLeft()});
        return out;
    }
    static QStringList texts(int page) { return textsOn(view(), page); }

    LineMetrics metrics;
};

} // namespace

// Group texts at their rectangles (the zero one when never laid out), on the first page for
// scope F and the last for any other; from page 2 on, unless a page's state marks it or there is
// one page, an imprint at the top right, the only tagged items: "<first line> Page n of N", or
// for key code B book and page, the sheets past the allotted pages lettered up to Z. A short
// state collection is reported and the texts placed before it stay.
TEST_F(GroupEfile, GroupTextsAndImprints)
{
    struct Group {
        int id;
        QString text;
        const char *scope;
    };
    struct At {
        int page, index;
        QPoint topLeft;
    };
    // 20 letters of 11 pixels; right adjustment 140 x 1.125 = 157.5 -> 158
    const QPoint topRight(1700 - (100 + 220 + 158), 30);
    // G1 on page 1, one book-and-page imprint on each later page.
    const auto book = [](const QStringList &imprints) {
        QList<QStringList> texts{{"G1"}};
        for (const QString &imprint : imprints)
            texts << QStringList{imprint};
        return texts;
    };
    QStringList thirtyExtra;
    for (int page = 2; page <= 31; ++page)
        thirtyExtra << QStringLiteral("Bk 12 Pg100%1 #45").arg(QChar(u'A' + std::min(page - 2, 25)));
    const QList<Group> g1{{1, "G1", "F"}};
    const struct {
        const char *what;
        int pages;
        QList<Group> groups;
        const char *firstLine;
        int statesGiven, marked;
        QList<QStringList> texts; // each page's
        QList<At> at;
        const char *error = nullptr; // the one box expected, else none
        const char *kyCd = "A";
        qint16 mode = MODE_MARG;
        const char *bookCode = "", *numPages = "";
    } rows[] = {
        {"rectangles", 3, {{1, "G1", "F"}, {2, "G2\r\nsecond", "L"}, {4, "G4", "X"}}, "LABEL", 3, 3,
         {{"G1"}, {"LABEL Page 2 of 3"}, {"G2\r\nsecond", "G4"}},
         {{1, 0, {50, 30}}, {3, 0, {1200, 2000}}, {3, 1, {0, 0}}}},
        {"page of count", 5, {{1, "RECORDED", "F"}}, "RECORDED", 5, 0,
         {{"RECORDED"}, {"RECORDED Page 2 of 5"}, {"RECORDED Page 3 of 5"}, {"RECORDED Page 4 of 5"},
          {"RECORDED Page 5 of 5"}},
         {{2, 0, topRight}, {3, 0, topRight}, {4, 0, topRight}, {5, 0, topRight}}},
        {"no texts", 3, {}, "", 3, 0, {{}, {}, {}}, {}},
        {"one page", 1, {{1, "G1", "F"}, {2, "G2", "L"}}, "", 1, 0, {{"G1", "G2"}}, {}},
        {"short states", 3, g1, "L", 2, 0, {{"G1"}, {"L Page 2 of 3"}, {}}, {},
         "Error in do_apply_annotations_electronic"},
        {"book, 3 allotted", 6, g1, "", 6, 0,
         book({"Bk 12 Pg101 #45", "Bk 12 Pg102 #45", "Bk 12 Pg102A #45", "Bk 12 Pg102B #45", "Bk 12 Pg102C #45"}),
         {}, nullptr, "B", MODE_MARG, "", "3"},
        {"book, 1 allotted", 3, g1, "", 3, 0, book({"Bk 12 Pg100A #45", "Bk 12 Pg100B #45"}), {}, nullptr, "B",
         MODE_MARG, "", "1"},
        {"book, NYRG", 3, g1, "", 3, 0, book({"Bk X12 Pg101 #77", "Bk X12 Pg101A #77"}), {}, nullptr, "B", MODE_NYRG,
         "X", "2"},
        {"book, 9 allotted", 3, g1, "", 3, 0, book({"Bk 12 Pg101 #45", "Bk 12 Pg102 #45"}), {}, nullptr, "B",
         MODE_MARG, "", "9"},
        // No pages allotted: the group text placed first takes the page count as the allotment,
        // so no sheet counts as an extra one.
        {"book, 0 allotted", 3, g1, "", 3, 0, book({"Bk 12 Pg101 #45", "Bk 12 Pg102 #45"}), {}, nullptr, "B",
         MODE_MARG, "", "0"},
        {"book, 30 extra", 31, g1, "", 31, 0, book(thirtyExtra), {}, nullptr, "B", MODE_MARG, "", "1"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        resetState();
        g_strTempPath = dir.path() + QLatin1Char('/');
        g_dbMode = r.mode;
        view().clearImage();
        addPages(r.pages, 1700, 2200, 200);
        for (const Group &g : r.groups)
            setGroup(g.id, g.text, g.scope);
        g_GroupPos[0][0] = {1, 10, 30, 50, 70, 350};
        g_GroupPos[11][0] = {2, 10, 2000, 1200, 2040, 1500};
        gsGroup1FirstLine = r.firstLine;
        g_KyCd = r.kyCd;
        g_Book = "00012";
        g_BookCode = r.bookCode;
        g_Page = "00100";
        g_NumPages = r.numPages;
        g_InstNum = "000045";
        g_CTLNum = "000077";
        ImprintStates s = states(r.statesGiven, r.marked);
        MsgBoxScript boxes;
        do_apply_annotations_electronic(s);
        expectBox(boxes, r.error);
        for (int page = 1; page <= r.pages; ++page) {
            EXPECT_EQ(texts(page), r.texts[page - 1]) << "page " << page;
            for (QelAnnotItem *item : itemsOn(view(), page)) {
                const QString text = item->text();
                const bool imprint = text.contains(" Page ") || text.startsWith("Bk ");
                EXPECT_EQ(item->userStorage(IMPRINT_TAG_KEY).toString() == "1", imprint)
                    << "page " << page << " " << text.toStdString();
                if (!imprint) {
                    EXPECT_EQ(item->font().pointSize, 10) << "page " << page;
                }
            }
        }
        for (const At &at : r.at)
            EXPECT_EQ(placed(at.page).value(at.index).topLeft, at.topLeft) << "page " << at.page << " item " << at.index;
    }
}

TEST_F(GroupEfile, CoverLinesByRow)
{
    addPages(2, 1700, 2200, 200);
    g_intCoverTextFontSize = 20; // measured line height 40
    g_CoverPageLines[0] = {"", 3, "THIRD ROW"};
    g_CoverPageLines[1] = {"", 0, "NEVER"};
    g_CoverPageLines[2] = {"", 1, ""};
    g_CoverPageLines[5] = {"", 1, "FIRST"};
    g_CoverPageLines[29] = {"", 3, "SAME ROW"};
    MsgBoxScript boxes;
    EXPECT_FALSE(do_apply_annotations_electronic_coversheet(view()).isValid());
    QList<QPoint> at;
    for (const Placed &p : placed(1))
        at << p.topLeft;
    EXPECT_EQ(texts(1), (QStringList{"THIRD ROW", "FIRST", "SAME ROW"}));
    EXPECT_EQ(at, (QList<QPoint>{{250, 180}, {250, 60}, {250, 180}}));
    EXPECT_EQ(view().annotationObject(0)->font().pointSize, 20);
    EXPECT_TRUE(texts(2).isEmpty());

    // thirty empty lines add nothing
    view().setPage(1);
    view().annotationSet()->clear();
    for (CoverPageLine &line : g_CoverPageLines)
        line = {};
    do_apply_annotations_electronic_coversheet(view());
    EXPECT_TRUE(texts(1).isEmpty());
    expectBox(boxes, nullptr);
}

namespace {

class EfileProcess : public GroupEfile {
protected:
    // A three-page document, 1701 pixels wide: page 1 with a note, page 2 with an earlier
    // imprint and a note, page 3 bare; one group text for the first page.
    void loadDocument()
    {
        addPages(3, 1701, 2200, 200);
        addItem(1, QelAnnotType::Text, QRect(10, 10, 50, 20), "NOTE ONE");
        addItem(2, QelAnnotType::Text, QRect(1500, 30, 60, 20), "OLD IMPRINT")
            ->setUserStorage(IMPRINT_TAG_KEY, QVariant(qint16(1)));
        addItem(2, QelAnnotType::Text, QRect(10, 10, 50, 20), "NOTE TWO");
        path = g_strTempPath + "efile.tif";
        view().setSaveFileName(path);
        view().setAnnotationOption(1);
        view().save();
        view().setSaveFileName(QString());
        view().setImageFile(path);

        setGroup(1, "GROUP ONE", "F");
        gsGroup1FirstLine = "LABEL";
        g_KyCd = "A";
        g_GroupPos[0][0] = {1, 10, 40, 60, 60, 160};
    }
    QVariant run(bool parking, bool cover = false)
    {
        return do_process_efile_annotations(view(), *frmMain().ezTreeView, parking, QVariant(cover));
    }

    QString path;
};

QStringList textsOf(const QelAnnotDocument &doc)
{
    QStringList out;
    for (int i = 0; i < doc.count(); ++i)
        out << doc.item(i)->text();
    return out;
}

} // namespace

// Every way through: the annotations are cleared (parked first when asked, a page's older parked
// file going), the image is byte-aligned, the cover lines and the group texts laid, and a page-of-
// count imprint goes on each page after the first whose parked set held none; the file on disk
// takes the new state. With no group texts the document is left as loaded.
TEST_F(EfileProcess, RewritesTheDocument)
{
    const QStringList loaded[] = {{"NOTE ONE"}, {"OLD IMPRINT", "NOTE TWO"}, {}};
    const QMap<QString, QPoint> at = {{"GROUP ONE", {60, 40}}, {"COVER", {250, 80}}}; // 2 x (20 + 20)
    const struct {
        const char *what;
        bool parking, cover;
        const char *coverLine; // on row 2 at 10 points, else none
        bool groupText;
        QList<int> stale;         // pages with a parked file beforehand
        QList<bool> parked;       // each page's parked file afterwards
        QList<QStringList> texts; // each page's
    } rows[] = {
        // page 2 kept its parked imprint, so only page 3 gets a new one
        {"parked", true, false, nullptr, true, {}, {true, true, false},
         {{"GROUP ONE"}, {}, {"LABEL Page 3 of 3"}}},
        // a page with annotations loses its stale file; a bare page leaves its file alone
        {"not parked", false, true, nullptr, true, {2, 3}, {false, false, true},
         {{"GROUP ONE"}, {"LABEL Page 2 of 3"}, {"LABEL Page 3 of 3"}}},
        {"cover lines", true, true, "COVER", true, {}, {true, true, false},
         {{"COVER", "GROUP ONE"}, {}, {"LABEL Page 3 of 3"}}},
        {"no group texts", true, false, nullptr, false, {}, {false, false, false},
         {loaded[0], loaded[1], loaded[2]}},
    };
    int n = 0;
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        resetState();
        g_dbMode = MODE_MARG;
        view().clearImage();
        const QString folder = QStringLiteral("row%1").arg(++n);
        ASSERT_TRUE(QDir(dir.path()).mkdir(folder));
        g_strTempPath = dir.filePath(folder) + QLatin1Char('/');
        loadDocument();
        if (!r.groupText)
            g_GroupTextInfo[0].Text.clear();
        if (r.coverLine) {
            g_intCoverTextFontSize = 10;
            g_CoverPageLines[0] = {"", 2, r.coverLine};
        }
        for (int page : r.stale) {
            QFile stale(annotationSetFile(ANN_FILE_STORE, page));
            ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
            stale.write("stale");
        }
        QFile oldAligned(g_strTempPath + "temp5.tif");
        ASSERT_TRUE(oldAligned.open(QIODevice::WriteOnly));
        oldAligned.close();
        const QByteArray before = fileBytes(path);

        MsgBoxScript boxes;
        EXPECT_EQ(run(r.parking, r.cover), QVariant(true));
        expectBox(boxes, nullptr);

        const bool aligned = r.groupText;
        EXPECT_EQ(g_blnByteAligned, aligned);
        EXPECT_EQ(view().imageFile(), path);
        ASSERT_EQ(view().pageCount(), 3);
        EXPECT_EQ(QFile::exists(g_strTempPath + "tempprocessannotate.tif"), aligned);
        EXPECT_EQ(QFileInfo(g_strTempPath + "temp5.tif").size() > 0, aligned) << "rewritten, or removed";
        EXPECT_EQ(QFile::exists(g_strTempPath + "temp5.tif"), aligned);
        if (!aligned) {
            EXPECT_EQ(fileBytes(path), before);
        }

        QelEzImage stored;
        stored.setImageFile(path);
        for (int page = 1; page <= 3; ++page) {
            SCOPED_TRACE("page " + std::to_string(page));
            view().setPage(page);
            EXPECT_EQ(view().imageWidth(), aligned ? 1704 : 1701);
            EXPECT_EQ(texts(page), r.texts[page - 1]);
            for (const Placed &p : placed(page))
                if (at.contains(p.text)) {
                    EXPECT_EQ(p.topLeft, at[p.text]) << p.text.toStdString();
                }
            EXPECT_EQ(textsOn(stored, page), r.texts[page - 1]) << "the file on disk";

            const QString parkedFile = annotationSetFile(ANN_FILE_STORE, page);
            EXPECT_EQ(QFile::exists(parkedFile), r.parked[page - 1]);
            if (!r.parked[page - 1] || !QFile::exists(parkedFile))
                continue;
            if (r.stale.contains(page)) {
                EXPECT_EQ(fileBytes(parkedFile), QByteArray("stale"));
            } else {
                EXPECT_EQ(textsOf(*QelAnnotDocument::fromBytes(fileBytes(parkedFile))), loaded[page - 1])
                    << "the parked set";
            }
        }
        stored.clearImage();
    }
}

TEST_F(EfileProcess, FailureIsReportedWithAnEmptyResult)
{
    setGroup(1, "GROUP ONE", "F"); // and no document
    MsgBoxScript boxes;
    EXPECT_FALSE(run(true).isValid());
    ASSERT_FALSE(boxes.calls().isEmpty());
    EXPECT_TRUE(boxes.calls().last().prompt.startsWith("Error in do_process_efile_annotations"));
}
