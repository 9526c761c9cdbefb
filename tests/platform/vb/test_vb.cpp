/*
 * Checks a VB-style runtime in table form: conversions with their rounding and range errors,
 * IsNumeric, Format patterns and named formats, Now read back through CDate, and the one-based
 * string functions. Most tests build Call rows with GIVES and RAISES and hand them to checkCalls.
 * It runs each row in order and compares either the result, by the type of the expected value, or
 * the error code raised. IsNumeric and Format use their own case arrays in the same style and
 * trace each failure with its input.
 */
#include "platform/vb/vb.h"
#include "support/checks.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include <functional>

namespace {

// One call of the runtime: its text names the row; it gives `expected`, or raises `error`.
struct Call {
    const char *text;
    std::function<QVariant()> run;
    QVariant expected;
    // A nonzero value marks a row that must raise this code instead of giving expected.
    int error = 0;
};
// #__VA_ARGS__ turns the call into the row's text, and because the macro is variadic, commas
// inside a call such as Mid("abcdef", 2, 3) pass through as one argument; the lambda captures
// nothing, so each call is built from constants.
#define GIVES(expected, ...) Call{#__VA_ARGS__, [] { return QVariant(__VA_ARGS__); }, QVariant(expected)}
#define RAISES(error, ...) Call{#__VA_ARGS__, [] { return QVariant(__VA_ARGS__); }, QVariant(), error}

void checkCalls(const std::vector<Call> &calls)
{
    for (const Call &c : calls) {
        SCOPED_TRACE(c.text);
        if (c.error) {
            // An error row ignores any result and compares only the code errorOf reports.
            EXPECT_EQ(errorOf([&] { c.run(); }), c.error);
            continue;
        }
        const QVariant got = c.run();
        // Doubles compare within 4 ulps and string lists element by element; anything else
        // compares as text, so GIVES(2, CInt(2.5)) passes whatever numeric type CInt returns, as
        // long as it prints as 2.
        if (c.expected.typeId() == QMetaType::Double)
            EXPECT_DOUBLE_EQ(got.toDouble(), c.expected.toDouble());
        else if (c.expected.typeId() == QMetaType::QStringList)
            EXPECT_EQ(got.toStringList(), c.expected.toStringList());
        else
            EXPECT_EQ(got.toString(), c.expected.toString());
    }
}

// CInt and CLng round half to even and check their range; the other conversions and numbers.
TEST(VbConversions, EachConversionGivesItsValueOrItsError)
{
    // Rounding is half to even: 2.5 gives 2 and 3.5 gives 4. 32767.5 rounds to 32768, one past the
    // top, and raises 6, while -32768.5 rounds to the even -32768 and fits. CLng reads "1,000" as
    // 1000, where Val stops at the comma and gives 1. The CStr rows expect at most 15 significant
    // digits, so 0.1 + 0.2 shows as 0.3. Int floors (-3.5 gives -4) and Fix truncates (-3.5 gives
    // -3).
    checkCalls({
        GIVES(2, CInt(2.5)), GIVES(4, CInt(3.5)), GIVES(-2, CInt(-2.5)), GIVES(-4, CInt(-3.5)),
        GIVES(0, CInt(0.5)), GIVES(2, CInt(1.5)), GIVES(2, CInt(2.4999)), GIVES(2, CInt(QString("2.5"))),
        GIVES(4, CInt(QString(" 3.5 "))), GIVES(-7, CInt(QString("-7"))), GIVES(1000, CInt(QString("1e3"))),
        GIVES(12, CInt(QString("+12"))), GIVES(32767, CInt(32767)), GIVES(-32768, CInt(-32768)),
        RAISES(6, CInt(32767.5)), RAISES(6, CInt(40000)), RAISES(6, CInt(QString("40000"))),
        GIVES(-32768, CInt(-32768.5)), RAISES(6, CInt(-32769)), RAISES(13, CInt(QString(""))),
        RAISES(13, CInt(QString("abc"))), RAISES(13, CInt(QString("12abc"))), GIVES(-1, CInt(true)),
        GIVES(0, CInt(false)), GIVES(0, CInt(QVariant())), GIVES(-1, CInt(QString("True"))),
        GIVES(2147483647, CLng(QString("2147483647"))), GIVES(int(-2147483648LL), CLng(-2147483648.0)),
        RAISES(6, CLng(2147483647.5)), RAISES(6, CLng(QString("9999999999"))), RAISES(13, CLng(QString(""))),
        GIVES(1000, CLng(QString("1,000"))), GIVES(40000, CLng(40000)), GIVES(6, CLng(6.5)),

        GIVES(true, CBool(QString("True"))), GIVES(true, CBool(QString("true"))),
        GIVES(false, CBool(QString("FALSE"))), GIVES(true, CBool(QString("-1"))), GIVES(true, CBool(QString("2"))),
        GIVES(false, CBool(QString("0"))), RAISES(13, CBool(QString("yes"))), RAISES(13, CBool(QString(""))),

        GIVES("True", CStr(true)), GIVES("False", CStr(false)), GIVES("128", CStr(128)), GIVES("2.5", CStr(2.5)),
        GIVES("0.3", CStr(0.1 + 0.2)), GIVES("1E+15", CStr(1e15)),
        GIVES("123456789012345", CStr(123456789012345.0)), GIVES("", CStr(QVariant())),
        GIVES("12/8/2026 10:36:09 PM", CStr(QDateTime(QDate(2026, 12, 8), QTime(22, 36, 9)))),
        GIVES("66.66666", numberText(double(1000.0f / 15.0f), 7)), // single precision: 7 digits

        GIVES(12.0, Val("12abc")), GIVES(-350.0, Val("  -3.5e2x")), GIVES(123.0, Val("1 2 3")),
        GIVES(0.0, Val("")), GIVES(0.0, Val("abc")), GIVES(1.0, Val("1,000")), GIVES(255.0, Val("&HFF")),
        GIVES(3.14, Val("3.14.15")),

        GIVES(12.0, Int(12.7)), GIVES(-4.0, Int(-3.5)), GIVES(-3.0, Fix(-3.5)), GIVES(2.0, Round(2.5)),
        GIVES(4.0, Round(3.5)), GIVES(1.2, Round(1.25, 1)), GIVES("FF", Hex(255)), GIVES("FFFFFFFF", Hex(-1)),
        GIVES(65, Asc("A")), RAISES(5, Asc("")),
    });
}

TEST(VbConversions, IsNumeric)
{
    // "True" is not numeric here, although CInt reads it as -1; "(5)" and "$12" count as numeric
    // but "(-5)" does not, and a date value is not numeric while the plain number 3 is.
    const std::pair<QVariant, bool> cases[] = {
        {"12", true},     {" 12 ", true},   {"-3.5", true},   {"+3.5", true},  {".5", true},
        {"5.", true},     {"1e5", true},    {"1E-5", true},   {"1D2", true},   {"1,000.25", true},
        {"\t7\t", true},  {"&H1F", true},   {"(5)", true},    {"$12", true},   {"", false},
        {" ", false},     {"abc", false},   {"12abc", false}, {"1e", false},   {"--1", false},
        {"1.2.3", false}, {",5", false},    {"True", false},  {"- 1", false},  {"(-5)", false},
        {3, true},        {QDateTime::currentDateTime(), false},
    };
    for (const auto &[value, expected] : cases) {
        SCOPED_TRACE(value.toString().toStdString());
        EXPECT_EQ(IsNumeric(value), expected);
    }
}

// Number and date patterns, named formats, and text that reads as a date.
TEST(VbFormat, PatternsGiveTheirText)
{
    // evening falls after noon to test the PM and 24-hour forms; morning has single-digit month,
    // day and time parts to test zero padding.
    const QDateTime evening(QDate(2026, 12, 8), QTime(22, 36, 9));
    const QDateTime morning(QDate(2026, 3, 4), QTime(7, 5, 3));
    // Pattern rounding is half away from zero, unlike CInt: 2.5 gives 3 and -2.5 gives -3, 1.005
    // gives 1.01 although the nearest double lies just below it, and -0.0001 gives 0.00 with no
    // sign. After an hour part, mm means minutes; elsewhere it means months.
    const struct {
        QVariant value;
        const char *pattern;
        const char *expected;
    } cases[] = {
        {5, "0000", "0005"}, {12345, "0000", "12345"}, {QString("7"), "0000", "0007"}, {3, "00", "03"},
        {2026, "00", "2026"}, {1.0, "#####0.000", "1.000"}, {25.4, "######0.000", "25.400"},
        {2540000.0, "######0.000", "2540000.000"}, {0.0, "#####0.000", "0.000"}, {0.0005, "#####0.000", "0.001"},
        {1.0005, "#####0.000", "1.001"}, {2.5, "######0", "3"}, {-2.5, "######0", "-3"}, {-0.0001, "0.00", "0.00"},
        {1.005, "0.00", "1.01"}, {1234567.891, "#,##0.00", "1,234,567.89"}, {0.256, "0.0%", "25.6%"},
        {5, "#.##", "5."}, {0.5, "#.00", ".50"}, {-5, "0;(0)", "(5)"}, {0, "0;(0);\"zero\"", "zero"},
        {42, "\"No. \"000", "No. 042"}, {1234.5, "Fixed", "1234.50"}, {1234.5, "Standard", "1,234.50"},
        {0.5, "Percent", "50.00%"}, {2.5, "General Number", "2.5"}, {true, "Yes/No", "Yes"},
        {0, "True/False", "False"}, {QString("abc"), "0000", "abc"},

        {evening, "mm/dd/yyyy", "12/08/2026"}, {morning, "mm/dd/yyyy", "03/04/2026"}, {morning, "m/d/yy", "3/4/26"},
        {morning, "yyyymmdd", "20260304"}, {morning, "hh:mm:ss", "07:05:03"},
        {evening, "hh:nn:ss AM/PM", "10:36:09 PM"}, {evening, "h:nn am/pm", "10:36 pm"},
        {evening, "General Date", "12/8/2026 10:36:09 PM"},
        {QDateTime(QDate(2026, 12, 8), QTime(0, 0)), "General Date", "12/8/2026"},
        {evening, "Short Date", "12/8/2026"}, {evening, "Long Date", "Tuesday, December 8, 2026"},
        {evening, "Long Time", "10:36:09 PM"}, {evening, "Short Time", "22:36"},
        {evening, "dddd mmmm d", "Tuesday December 8"}, {evening, "ddd mmm", "Tue Dec"},
        {morning, "hh\\hmm", "07h05"},
        {QString("12/8/2026 10:36:09 PM"), "mm/dd/yyyy hh:nn", "12/08/2026 22:36"},
        {QString("3/4/2026"), "yyyy-mm-dd", "2026-03-04"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " on " + c.value.toString().toStdString());
        EXPECT_EQ(Format(c.value, c.pattern), QString(c.expected));
    }
}

TEST(VbFormat, NowIsGeneralDateText)
{
    // Now gives text rather than a date value, and reading it back with CDate must land within two
    // seconds of the clock.
    const QString now = Now();
    const QDateTime parsed = CDate(now);
    ASSERT_TRUE(parsed.isValid()) << now.toStdString();
    EXPECT_LE(std::abs(parsed.secsTo(QDateTime::currentDateTime())), 2);
    // General Date drops the time at exactly midnight, as a Format case shows, so text without a
    // colon is accepted too.
    EXPECT_TRUE(now.endsWith(" AM") || now.endsWith(" PM") || !now.contains(':'));
    EXPECT_EQ(errorOf([] { CDate(QString("not a date")); }), 13);
}

// Positions are one-based; trimming takes spaces only.
TEST(VbStrings, EachFunctionGivesItsTextOrItsError)
{
    // InStrRev with a start matches only text ending by that position: in "abcabc" from 5, the
    // second "abc" would end at 6, so the answer is 1. Replace with a start returns only the text
    // from that position on, so "abcabc" from 3 gives "cxbc". The default compare is binary, so
    // StrComp("a", "B") is 1 because 'a' sorts after 'B', and text compare gives -1.
    checkCalls({
        GIVES("bcd", Mid("abcdef", 2, 3)), GIVES("def", Mid("abcdef", 4)), GIVES("", Mid("abc", 5)),
        RAISES(5, Mid("abc", 0)), GIVES("abc", Left("abc", 5)), GIVES("ef", Right("abcdef", 2)),
        RAISES(5, Left("abc", -1)),

        GIVES(3, InStr("abcabc", "c")), GIVES(6, InStr(4, "abcabc", "c")), GIVES(0, InStr("abc", "x")),
        GIVES(1, InStr("abc", "")), GIVES(0, InStr(5, "abc", "a")), GIVES(2, InStr("ABC", "b", vbTextCompare)),
        GIVES(0, InStr("ABC", "b")), GIVES(4, InStrRev("a,b,c", ",")), GIVES(2, InStrRev("a,b,c", ",", 3)),
        GIVES(0, InStrRev("abc", "x")), GIVES(1, InStrRev("abcabc", "abc", 5)),

        GIVES("a b", Trim("  a b  ")), GIVES("\tx\t", Trim("\tx\t")), GIVES("a ", LTrim("  a ")),
        GIVES("  a", RTrim("  a ")),

        GIVES("a/b/c", Replace("a\\b\\c", "\\", "/")), GIVES("cxbc", Replace("abcabc", "a", "x", 3)),
        GIVES("bbaa", Replace("aaaa", "a", "b", 1, 2)), GIVES("x", Replace("Sonic", "SONIC", "x", 1, -1, vbTextCompare)),
        GIVES("abc", Replace("abc", "", "x")),

        GIVES(QStringList({"a", "b", "", "c"}), Split("a,b,,c", ",")), GIVES(QStringList(), Split("", ",")),
        GIVES(QStringList({"a", "b,c"}), Split("a,b,c", ",", 2)), GIVES(QStringList({"abc"}), Split("abc", "")),
        GIVES("10.0.0.5, fe80::1", Join({"10.0.0.5", "fe80::1"}, ", ")),

        GIVES("   ", Space(3)), GIVES("----", StringOf(4, '-')), GIVES("xxx", StringOf(3, QString("xy"))),
        GIVES(96, int(StringOf(96, '-').size())), RAISES(5, Space(-1)), GIVES(-1, StrComp("a", "B", vbTextCompare)),
        GIVES(1, StrComp("a", "B")),
    });
}

} // namespace
