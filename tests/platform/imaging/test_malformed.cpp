#include <QByteArray>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "imagingtestutil.h"
#include "platform/annot/annotdocument.h"
#include "platform/imaging/imagingerror.h"
#include "platform/imaging/pagedocument.h"
#include "platform/imaging/qelezimage.h"
#include "platform/imaging/tiffcodec.h"
#include "support/checks.h"

namespace {

// Keeps the imaging layer's warnings out of the output while it lives.
struct QuietWarnings {
    QuietWarnings() { QLoggingCategory::setFilterRules(QStringLiteral("quorla.imaging.warning=false")); }
    ~QuietWarnings() { QLoggingCategory::setFilterRules(QString()); }
};

// A little-endian TIFF with one directory of the given entries (tag, type, count, value) and
// some payload after it.
struct Entry {
    quint16 tag, type;
    quint32 count, value;
};

QByteArray tiff(QList<Entry> entries, const QByteArray &payload = QByteArray(16, '\0'))
{
    QByteArray b("II*\0", 4);
    auto u16 = [&](quint16 v) { b.append(char(v & 0xff)).append(char(v >> 8)); };
    auto u32 = [&](quint32 v) { for (int i = 0; i < 4; ++i) b.append(char((v >> (8 * i)) & 0xff)); };
    u32(8);
    u16(quint16(entries.size()));
    for (const Entry &e : entries) {
        u16(e.tag);
        u16(e.type);
        u32(e.count);
        u32(e.value);
    }
    u32(0);
    b.append(payload);
    return b;
}

constexpr quint16 SHORT = 3, LONG = 4, ASCII = 2;

// An uncompressed 8 x 2 bilevel page whose strip sits at offset `strip`.
QList<Entry> plainPage(quint32 width, quint32 height, quint32 strip, quint32 bytes)
{
    return {{256, LONG, 1, width},  {257, LONG, 1, height}, {258, SHORT, 1, 1},
            {259, SHORT, 1, 1},     {262, SHORT, 1, 0},     {273, LONG, 1, strip},
            {277, SHORT, 1, 1},     {278, LONG, 1, height}, {279, LONG, 1, bytes}};
}

// The error loading the bytes into doc (a new one when not given) and showing every page raises
// (0 for none).
int loadError(const QByteArray &bytes, std::shared_ptr<QelPageDocument> doc = QelPageDocument::create())
{
    return errorOf([&] {
        doc->loadBytes(bytes);
        for (int i = 0; i < doc->pageCount(); ++i)
            doc->image(i);
    });
}

TEST(MalformedTiff, ReadersRefuseBadInputWithAnError)
{
    // Directory at 8, 9 entries of 12 bytes + count + next offset: payload starts at 122.
    const quint32 data = 8 + 2 + 9 * 12 + 4;
    const QByteArray good = tiff(plainPage(8, 2, data, 2), QByteArray("\x0f\xf0", 2));
    ASSERT_EQ(loadError(good), 0);
    // A page whose private tag holds the given annotation data.
    const auto annotated = [](const QByteArray &set) {
        tiffcodec::OutPage p;
        p.image = imgtest::bilevel(16, 16, 200);
        p.annotations = set;
        return tiffcodec::write({p});
    };

    struct Case {
        const char *name;
        QByteArray bytes;
        int error;
    } cases[] = {
        {"empty", QByteArray(), ezErr::BadImageFile},
        {"not a TIFF", QByteArray("GIF89a......"), ezErr::BadImageFile},
        {"header only", QByteArray("II*\0", 4), ezErr::BadImageFile},
        {"truncated directory", good.left(40), ezErr::BadImageFile},
        {"directory offset past the end", QByteArray("II*\0\xff\xff\x00\x00", 8), ezErr::BadImageFile},
        {"huge size", tiff(plainPage(1u << 20, 1u << 20, data, 2)), ezErr::BadImageFile},
        {"zero width", tiff(plainPage(0, 2, data, 2)), ezErr::BadImageFile},
        {"strip past the end", tiff(plainPage(8, 2, 100000, 2)), ezErr::BadImageFile},
        {"width as text", tiff({{256, ASCII, 4, 0x00333231}, {257, LONG, 1, 2}, {273, LONG, 1, data},
                                {279, LONG, 1, 2}}),
         ezErr::BadImageFile},
        {"annotations cut short", annotated("{\"version\": 1, \"items\": [ {\"type\": "), ezErr::BadAnnotationData},
        {"annotations not text", annotated(QByteArray(64, '\xff')), ezErr::BadAnnotationData},
    };
    // whatever of the document is kept shows in the views without throwing
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto doc = QelPageDocument::create();
        EXPECT_EQ(loadError(c.bytes, doc), c.error);
        QelEzImage view, tree(QelEzImage::Kind::Thumbnails);
        view.setImageHandle(doc->handle());
        tree.setImageHandle(doc->handle());
        view.resize(200, 200);
        tree.resize(120, 300);
        EXPECT_FALSE(view.grab().isNull());
        EXPECT_FALSE(tree.grab().isNull());
    }
    // a page whose directory reads but whose pixels do not is reported at load and kept
    auto doc = QelPageDocument::create();
    EXPECT_THROW(doc->loadBytes(tiff(plainPage(8, 2, 100000, 2))), VbError);
    EXPECT_EQ(doc->pageCount(), 1);
}

// Random damage to a valid two-page file: every outcome is a page or an error, never a crash.
TEST(MalformedTiff, DamagedFilesNeverCrash)
{
    tiffcodec::OutPage a, b;
    a.image = imgtest::bilevel(120, 90, 200, QRect(10, 10, 50, 20));
    b.image = imgtest::grey(40, 30, 100);
    // Damage also lands in the annotation tag, so its parser sees broken sets.
    QelAnnotDocument set;
    auto text = std::make_unique<QelAnnotTextItem>();
    text->setText(QStringLiteral("BOOK 1 PAGE 2"));
    text->setBounds(QRect(1, 2, 30, 10));
    text->setUserStorage(QStringLiteral("key"), 12);
    set.add(std::move(text));
    b.annotations = set.toBytes();
    const QByteArray good = tiffcodec::write({a, b});
    const QuietWarnings quiet;
    // QUORLA_FUZZ_SEED picks another sequence; the default run is repeatable.
    bool seeded = false;
    const int seed = qEnvironmentVariableIntValue("QUORLA_FUZZ_SEED", &seeded);
    QRandomGenerator rng(seeded ? quint32(seed) : 1234u);
    QElapsedTimer timer;
    timer.start();
    int runs = 0;
    while (timer.elapsed() < 3000) {
        QByteArray bad = good;
        const int hits = 1 + int(rng.bounded(8));
        for (int i = 0; i < hits; ++i)
            bad[int(rng.bounded(quint32(bad.size())))] = char(rng.bounded(256));
        if (rng.bounded(4) == 0)
            bad.truncate(int(rng.bounded(quint32(bad.size()))));
        const int err = loadError(bad);
        EXPECT_TRUE(err == 0 || err == ezErr::BadImageFile || err == ezErr::ImageTooLarge
                    || err == ezErr::BadAnnotationData)
            << err;
        ++runs;
    }
    EXPECT_GT(runs, 100);
}

} // namespace

namespace {

QStringList g_warnings;
void collect(QtMsgType type, const QMessageLogContext &, const QString &msg)
{
    if (type == QtWarningMsg)
        g_warnings << msg;
}

TEST(MalformedTiff, UnknownTagsLoadWithAWarningAndAreNotWrittenBack)
{
    const quint32 data = 8 + 2 + 10 * 12 + 4;
    QList<Entry> entries = plainPage(8, 2, data, 2);
    entries.append({40000, LONG, 1, 77});
    const QByteArray bytes = tiff(entries, QByteArray("\x0f\xf0", 2));
    g_warnings.clear();
    QtMessageHandler old = qInstallMessageHandler(collect);
    auto doc = QelPageDocument::create();
    doc->loadBytes(bytes);
    qInstallMessageHandler(old);
    ASSERT_EQ(doc->pageCount(), 1);
    EXPECT_EQ(doc->image(0).pixelIndex(4, 0), 1);
    EXPECT_TRUE(g_warnings.join(QLatin1Char('\n')).contains(QStringLiteral("40000")))
        << g_warnings.join(QLatin1Char('\n')).toStdString();

    QTemporaryDir dir;
    doc->save(dir.filePath(QStringLiteral("clean.tif")));
    const QString info = imgtest::tiffinfo(dir.filePath(QStringLiteral("clean.tif")));
    EXPECT_FALSE(info.contains(QStringLiteral("40000"))) << info.toStdString();
    EXPECT_TRUE(info.contains(QStringLiteral("Image Width: 8 Image Length: 2"))) << info.toStdString();
}

} // namespace

#include <tiffio.h>

namespace {

// Three pages of one coding, each in one strip.
QByteArray threePages(uint16_t compression, uint16_t photometric, uint16_t spp)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("three.tif"));
    TIFF *t = TIFFOpen(path.toLocal8Bit().constData(), "w");
    const uint32_t w = 64, h = 48;
    const bool bilevel = compression == COMPRESSION_CCITTFAX4;
    for (int p = 0; p < 3; ++p) {
        imgtest::setFields(t, {{TIFFTAG_IMAGEWIDTH, w}, {TIFFTAG_IMAGELENGTH, h}, {TIFFTAG_ROWSPERSTRIP, h},
                               {TIFFTAG_BITSPERSAMPLE, bilevel ? 1 : 8}, {TIFFTAG_SAMPLESPERPIXEL, spp},
                               {TIFFTAG_PHOTOMETRIC, photometric}, {TIFFTAG_COMPRESSION, compression}});
        if (photometric == PHOTOMETRIC_YCBCR)
            TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        const tmsize_t rowBytes = bilevel ? w / 8 : tmsize_t(w) * spp;
        std::vector<uint8_t> row(static_cast<size_t>(rowBytes));
        for (uint32_t y = 0; y < h; ++y) {
            for (size_t x = 0; x < row.size(); ++x)
                row[x] = uint8_t((x * 5 + y * 3 + size_t(p) * 40) % 200 + (bilevel ? (x + y) % 7 : 0));
            TIFFWriteScanline(t, row.data(), y, 0);
        }
        TIFFWriteDirectory(t);
    }
    TIFFClose(t);
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

quint32 u32At(const QByteArray &b, qsizetype at)
{
    quint32 v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | uchar(b[at + i]);
    return v;
}

void setU32(QByteArray &b, qsizetype at, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char((v >> (8 * i)) & 0xff);
}

// Where a page's directory lies.
qsizetype directoryAt(const QByteArray &b, int page)
{
    qsizetype dir = u32At(b, 4);
    for (int i = 0; i < page; ++i)
        dir = u32At(b, dir + 2 + 12 * (uchar(b[dir]) | uchar(b[dir + 1]) << 8));
    return dir;
}

// Where the value of a tag of a page's directory lies (a one-strip page keeps it in the entry).
qsizetype valueAt(const QByteArray &b, int page, quint16 tag)
{
    const qsizetype dir = directoryAt(b, page);
    const int n = uchar(b[dir]) | uchar(b[dir + 1]) << 8;
    for (int e = 0; e < n; ++e) {
        const qsizetype at = dir + 2 + 12 * e;
        if ((uchar(b[at]) | uchar(b[at + 1]) << 8) == tag)
            return at + 8;
    }
    return -1;
}

// Sets a tag of a page's directory to one LONG (or SHORT) value, in the entry itself.
void setEntry(QByteArray &b, int page, quint16 tag, quint32 value, quint16 type = LONG)
{
    const qsizetype at = valueAt(b, page, tag) - 8;
    ASSERT_GT(at, 0) << "tag " << tag;
    b[at + 2] = char(type);
    b[at + 3] = 0;
    setU32(b, at + 4, 1);
    setU32(b, at + 8, value);
}

// Garbles a page's strip past its first third (past a JPEG strip's headers, into its coded data).
void garble(QByteArray &b, int page, quint32 seed)
{
    const quint32 offset = u32At(b, valueAt(b, page, 273)), count = u32At(b, valueAt(b, page, 279));
    QRandomGenerator rng(seed);
    for (quint32 i = count / 3; i < count - 4; ++i)
        b[offset + i] = char(rng.bounded(256));
}

// A damaged page of a document, in any place and of any coding, its data or a header no page
// can have (a size past any page's, a row past any page's width, rows too long to hold): the
// document keeps all its pages, the others show, the damaged one fails, and a save (of pages
// shown or never decoded) is refused with nothing written.
TEST(MalformedTiff, ADamagedPageIsReportedAndNeverStored)
{
    struct Coding {
        const char *name;
        uint16_t compression, photometric, spp;
    } const codings[] = {
        {"g4", COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISWHITE, 1},
        {"lzw grey", COMPRESSION_LZW, PHOTOMETRIC_MINISBLACK, 1},
        {"lzw colour", COMPRESSION_LZW, PHOTOMETRIC_RGB, 3},
        {"jpeg grey", COMPRESSION_JPEG, PHOTOMETRIC_MINISBLACK, 1},
        {"jpeg colour", COMPRESSION_JPEG, PHOTOMETRIC_YCBCR, 3},
    };
    enum Damage { OffsetPastEnd, Garbage, CutShort, HugeSize, TooWide, RowsTooLong };
    const char *const named[] = {"data past the end", "garbled data", "data cut short",
                                 "a huge size",       "too wide",     "rows too long"};
    const QuietWarnings quiet;
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("stored.tif"));
    for (const Coding &c : codings) {
        const QByteArray whole = threePages(c.compression, c.photometric, c.spp);
        for (Damage damage : {OffsetPastEnd, Garbage, CutShort, HugeSize, TooWide, RowsTooLong})
            for (int page = 0; page < 3; ++page)
                for (bool shownFirst : {false, true}) {
                    SCOPED_TRACE(::testing::Message() << c.name << ", " << named[damage] << ", page " << page + 1
                                                      << (shownFirst ? " shown first" : ""));
                    if (damage == RowsTooLong && c.spp != 1)
                        continue; // libtiff refuses the directory itself (a sample depth for three)
                    QByteArray bad = whole;
                    const qsizetype offsetAt = valueAt(bad, page, 273), countAt = valueAt(bad, page, 279);
                    ASSERT_GT(offsetAt, 0);
                    const quint32 count = u32At(bad, countAt);
                    if (damage == OffsetPastEnd) {
                        setU32(bad, offsetAt, quint32(bad.size()) + 1000);
                    } else if (damage == Garbage) {
                        garble(bad, page, quint32(page * 7 + int(c.compression)));
                    } else if (damage == CutShort) {
                        setU32(bad, countAt, count / 3);
                    } else if (damage == HugeSize) {
                        setEntry(bad, page, 256, 200000);
                        setEntry(bad, page, 257, 300000);
                    } else if (damage == TooWide) {
                        setEntry(bad, page, 256, 200000000);
                        setEntry(bad, page, 257, 1);
                    } else {
                        setEntry(bad, page, 256, 262144);
                        setEntry(bad, page, 277, 65535, SHORT);
                    }
                    auto doc = QelPageDocument::create();
                    const int loadErr = errorOf([&] { doc->loadBytes(bad); });
                    EXPECT_TRUE(loadErr == 0 || loadErr == ezErr::BadImageFile) << loadErr;
                    ASSERT_EQ(doc->pageCount(), 3);
                    if (shownFirst) {
                        for (int i = 0; i < 3; ++i) {
                            if (i != page) {
                                EXPECT_NO_THROW(doc->image(i)) << i;
                            }
                        }
                    }
                    // the errors name the page, never the reader's own name for the file
                    QFile::remove(target);
                    try {
                        doc->save(target);
                        ADD_FAILURE() << "stored";
                    } catch (const VbError &e) {
                        EXPECT_EQ(e.number, ezErr::BadImageFile) << e.description.toStdString();
                        EXPECT_TRUE(e.description.contains(QStringLiteral("(page %1)").arg(page + 1))) << e.description.toStdString();
                        EXPECT_FALSE(e.description.contains(u"memory:")) << e.description.toStdString();
                    }
                    EXPECT_FALSE(QFile::exists(target));
                    try {
                        doc->image(page);
                        ADD_FAILURE() << "the damaged page decoded";
                    } catch (const VbError &e) {
                        EXPECT_EQ(e.number, ezErr::BadImageFile);
                        EXPECT_FALSE(e.description.contains(u"memory:")) << e.description.toStdString();
                    }
                }
    }
}

// Where a page's pointer to the next directory lies.
qsizetype nextPointerAt(const QByteArray &b, int page)
{
    const qsizetype dir = directoryAt(b, page);
    return dir + 2 + 12 * (uchar(b[dir]) | uchar(b[dir + 1]) << 8);
}

// A chain of pages that leads back to a page already read (its own or an earlier one) breaks
// off there: the pages before the loop show, the document is reported damaged and not stored.
TEST(MalformedTiff, AChainOfPagesThatLoopsBackIsDamaged)
{
    const QuietWarnings quiet;
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("stored.tif"));
    const QByteArray whole = threePages(COMPRESSION_LZW, PHOTOMETRIC_MINISBLACK, 1);
    for (int from = 0; from < 3; ++from)
        for (int to = 0; to <= from; ++to) {
            SCOPED_TRACE(::testing::Message() << "page " << from + 1 << " leads back to page " << to + 1);
            QByteArray bad = whole;
            setU32(bad, nextPointerAt(bad, from), quint32(directoryAt(bad, to)));
            auto doc = QelPageDocument::create();
            const int loadErr = errorOf([&] { doc->loadBytes(bad); });
            EXPECT_EQ(loadErr, ezErr::BadImageFile);
            ASSERT_EQ(doc->pageCount(), from + 1);
            for (int i = 0; i <= from; ++i)
                EXPECT_NO_THROW(doc->image(i)) << i;
            QFile::remove(target);
            EXPECT_THROW(doc->save(target), VbError);
            EXPECT_FALSE(QFile::exists(target));
        }
}

// A page copied as stored is checked to decode once per file as it is: the marks of a file
// checked or shown carry to another open of it while the first is open, never to a copy written
// unchecked nor to a file put in its place; an annotation flush that changes nothing writes
// nothing.
TEST(MalformedTiff, PagesAreCheckedOncePerFileAsItIs)
{
    const QuietWarnings quiet;
    QTemporaryDir dir;
    const QString scanned = dir.filePath(QStringLiteral("scanned.tif"));
    const QString copy = dir.filePath(QStringLiteral("copy.tif"));
    const QString target = dir.filePath(QStringLiteral("stored.tif"));
    const QByteArray good = threePages(COMPRESSION_LZW, PHOTOMETRIC_MINISBLACK, 1);
    QByteArray bad = good;
    garble(bad, 1, 5);
    const auto put = [](const QString &path, const QByteArray &bytes) {
        QFile f(path + QStringLiteral(".new"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        ASSERT_EQ(::rename(QFile::encodeName(f.fileName()).constData(), QFile::encodeName(path).constData()), 0);
    };
    std::vector<std::shared_ptr<QelPageDocument>> open; // documents a row keeps open
    const auto showAll = [&](const QString &path) {
        auto d = QelPageDocument::create();
        d->load(path);
        for (int i = 0; i < d->pageCount(); ++i)
            d->image(i);
        open.push_back(d);
    };
    const auto saveCopy = [&](const QString &from, bool checked) {
        auto d = QelPageDocument::create();
        d->load(from);
        QelSaveOptions o;
        o.checked = checked;
        d->save(copy, o);
        open.push_back(d);
        return copy;
    };
    struct Row {
        const char *name;
        bool damaged;
        std::function<QString()> before; // gives the file then stored
        bool stored;
        int checks; // at the store
    } const rows[] = {
        {"never shown", false, [&] { return scanned; }, true, 3},
        {"shown, opened again", false, [&] { showAll(scanned); return scanned; }, true, 0},
        {"shown and closed, opened again", false, [&] { showAll(scanned); open.clear(); return scanned; }, true, 3},
        {"checked by a store, opened again", false, [&] { saveCopy(scanned, true); return scanned; }, true, 0},
        {"copied unchecked", false, [&] { return saveCopy(scanned, false); }, true, 3},
        {"damaged, copied unchecked", true, [&] { return saveCopy(scanned, false); }, false, -1},
        {"damaged file put over a shown one", true,
         [&] { put(scanned, good); showAll(scanned); put(scanned, bad); return scanned; }, false, -1},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        put(scanned, r.damaged ? bad : good);
        QFile::remove(copy);
        QFile::remove(target);
        open.clear();
        const QString from = r.before();
        auto doc = QelPageDocument::create();
        doc->load(from);
        const qint64 before = tiffcodec::checkCount();
        try {
            doc->save(target);
            EXPECT_TRUE(r.stored);
            EXPECT_EQ(tiffcodec::checkCount() - before, r.checks);
        } catch (const VbError &e) {
            EXPECT_FALSE(r.stored) << e.description.toStdString();
            EXPECT_EQ(e.number, ezErr::BadImageFile);
            EXPECT_FALSE(QFile::exists(target));
        }
    }

    // Pages shown from the source while it was copied are not checked again once read from the copy.
    {
        put(scanned, good);
        QFile::remove(copy);
        auto doc = QelPageDocument::create();
        doc->load(copy, scanned);
        for (int i = 0; i < 3; ++i)
            doc->image(i);
        ASSERT_TRUE(QFile::copy(scanned, copy));
        doc->readLoadedFile();
        const qint64 before = tiffcodec::checkCount();
        doc->save(target);
        EXPECT_EQ(tiffcodec::checkCount() - before, 0);
    }

    // Flushing sets as the file holds them leaves the file alone; a changed one is written in,
    // its pages not checked again.
    put(scanned, good);
    for (bool changed : {false, true}) {
        SCOPED_TRACE(changed ? "a set changed" : "sets as stored");
        auto doc = QelPageDocument::create();
        doc->load(scanned);
        for (int i = 0; i < 3; ++i)
            doc->image(i);
        if (changed)
            doc->annotations(2)->add(std::make_unique<QelAnnotItem>(QelAnnotType::Rectangle));
        for (int i = 0; i < 3; ++i)
            doc->commitAnnotations(i);
        const auto identity = [&] {
            const QFileInfo f(scanned);
            return std::pair(f.fileTime(QFileDevice::FileModificationTime), f.size());
        };
        const auto was = identity();
        const qint64 before = tiffcodec::checkCount();
        doc->flushCommittedAnnotations();
        EXPECT_EQ(tiffcodec::checkCount() - before, 0);
        EXPECT_EQ(identity() != was, changed);
        auto back = QelPageDocument::create();
        back->load(scanned);
        EXPECT_EQ(back->annotations(2)->count(), changed ? 1 : 0);
    }
}

} // namespace
