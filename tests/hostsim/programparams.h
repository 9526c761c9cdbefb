/*
 * Builds, as vectors of Param, the parameter lists the workstation sends to each host program, for
 * comparing against recorded calls and for driving calls directly. Most lists start from trio()
 * and are joined with operator+. set() copies a list and replaces named values, which turns a
 * start request into the variant a test needs. runCall turns a list into an AdoCommand with one
 * adChar input-output parameter per entry, in list order, then sets the values that are present
 * and executes. Because parameters are appended in list order, each list's order is the order the
 * call carries them.
 */
#pragma once
// The programs' parameters as the workstation creates them, shared by the emulator's tests and
// the workstation's.
#include <QString>
#include <gtest/gtest.h>

#include "platform/ado/ado.h"

#include <algorithm>
#include <optional>
#include <vector>

// One parameter as the workstation creates it: name, width and the value it sets (none = unset).
struct Param {
    // The pointer is stored, not copied, so its text must outlive every list holding it; literals
    // do, and coverPageParams keeps its built names in static storage for the same reason.
    const char *name;
    int width;
    // nullopt and an empty QString differ: runCall skips setValue for nullopt, while an empty
    // string is set as a value.
    std::optional<QString> value = std::nullopt;
};

// The three leading parameters most program calls begin with, carrying the test workstation WS01,
// operator JSMITH and a version, each 10 wide.
inline std::vector<Param> trio()
{
    return {{"PcNm", 10, QString("WS01")}, {"userid", 10, QString("JSMITH")}, {"ver#", 10, QString("03.70.3000")}};
}

// a is taken by value, so the result is a copy of a extended with b, and neither argument changes.
inline std::vector<Param> operator+(std::vector<Param> a, const std::vector<Param> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The list with the named values replaced (nullopt: unset).
inline std::vector<Param> set(std::vector<Param> p,
                              std::initializer_list<std::pair<const char *, std::optional<QString>>> values)
{
    for (const auto &[name, value] : values) {
        // Names are compared as text with qstrcmp, because equal names come from different
        // literals. Only the first match is replaced.
        const auto it = std::find_if(p.begin(), p.end(), [&](const Param &x) { return qstrcmp(x.name, name) == 0; });
        // An unknown name fails the test but the remaining names are still applied, so one typo
        // reports once without hiding the other replacements.
        if (it == p.end())
            ADD_FAILURE() << "no parameter " << name;
        else
            it->value = value;
    }
    return p;
}

// Builds and runs a program call the way the workstation does; returns the parameters after it.
inline AdoParameters runCall(AdoConnection &conn, const QString &program, int markers,
                             const std::vector<Param> &params, int timeout = 60000)
{
    AdoCommand cmd;
    cmd.setActiveConnection(conn);
    cmd.setCommandTimeout(timeout);
    cmd.setCommandText(adoProgramCall(program, markers));
    // Every parameter is appended before any value is set. The second loop looks each one up by
    // name in the complete collection.
    for (const Param &p : params)
        cmd.parameters().append(cmd.createParameter(p.name, adChar, adParamInputOutput, p.width));
    for (const Param &p : params)
        if (p.value)
            cmd.parameters()[p.name].setValue(*p.value);
    cmd.setPrepared(true);
    cmd.execute();
    // The parameters are returned after execute, so the host's output values can be read from
    // them.
    return cmd.parameters();
}

// The programs' parameter lists as the workstation sends them, with the values of a start request.
inline std::vector<Param> signOnParams()
{
    // Sign-on has no trio: only the operator's pair and a 60-wide ErrMsg, which is left unset.
    return {{"userid", 10, QString("JSMITH")}, {"password", 10, QString("Secret1")}, {"ErrMsg", 60}};
}

// The result DSRSLT is the only parameter left unset. KyCd and DocId are sent as empty strings.
inline std::vector<Param> landRecordsLookup() // SY331RI
{
    return trio() + std::vector<Param>{{"DSFUNC", 1, QString("A")}, {"DSBK", 6, QString("000100")},
                                       {"DSPG", 4, QString("0001")}, {"DSRSLT", 1},
                                       {"DSRCCY", 4, QString("0000")}, {"DSRCMM", 2, QString("00")},
                                       {"DSRCDD", 2, QString("00")}, {"DSCTL#", 5, QString("00000")},
                                       {"INST#", 6, QString("000000")}, {"KyCd", 1, QString("")},
                                       {"DocId", 25, QString("")}};
}

// The same program as landRecordsLookup with other names: the book code comes second after Func,
// and Rslt is sent as 0 rather than unset.
inline std::vector<Param> newYorkBookLookup() // SY331RI, the New York form
{
    return trio() + std::vector<Param>{{"Func", 1, QString("A")},  {"BkCd", 1, QString("M")},
                                       {"Bk", 6, QString("001234")}, {"Pg", 4, QString("0010")},
                                       {"Rslt", 1, QString("0")},  {"RcCY", 4, QString("0000")},
                                       {"RcMM", 2, QString("00")}, {"RcDD", 2, QString("00")},
                                       {"CTL#", 5, QString("00000")}, {"REF#", 10, QString("0000000000")}};
}

// The request gives the control date 2019-06-07 and number 00078. The result, book code, book,
// page and reference are left unset for the host to fill.
inline std::vector<Param> controlNumberLookup() // SY330RI
{
    return trio() + std::vector<Param>{{"Func", 1, QString("A")},  {"RcCY", 4, QString("2019")},
                                       {"RcMM", 2, QString("06")}, {"RcDD", 2, QString("07")},
                                       {"CTL#", 5, QString("00078")}, {"Rslt", 1}, {"BkCd", 1}, {"Bk", 6},
                                       {"Pg", 4}, {"REF#", 6}};
}

inline std::vector<Param> landCourtLookup() // LC630RI
{
    return trio() + std::vector<Param>{{"DSFUNC", 1, QString("A")},   {"Doc#", 7, QString("0001234")},
                                       {"DSRSLT", 1},                 {"DSRCCY", 4, QString("0000")},
                                       {"DSRCMM", 2, QString("00")},  {"DSRCDD", 2, QString("00")},
                                       {"DSCTL#", 5, QString("00000")}, {"KyCd", 1, QString("")},
                                       {"DocId", 25, QString("")}};
}

// The plan number is sent in three parts of widths 6, 3 and 2.
inline std::vector<Param> planLookup() // LP630RI
{
    return trio() + std::vector<Param>{{"DSFUNC", 1, QString("A")},   {"@Pln1", 6, QString("000123")},
                                       {"$Pln2", 3, QString("A")},    {"$Pln3", 2, QString("01")},
                                       {"DSRSLT", 1},                 {"DSRCCY", 4, QString("2000")},
                                       {"DSRCMM", 2, QString("01")},  {"DSRCDD", 2, QString("01")},
                                       {"DSCTL#", 5, QString("00001")}};
}

inline std::vector<Param> referenceLookup() // FH631RI
{
    return trio() + std::vector<Param>{{"Func", 1, QString("A")},    {"RefCd", 2, QString("AB")},
                                       {"Ref#", 10, QString("0000012345")}, {"Rslt", 1, QString("0")},
                                       {"RcCY", 4, QString("0000")}, {"RcMM", 2, QString("00")},
                                       {"RcDD", 2, QString("00")},   {"CTL#", 5, QString("00000")},
                                       {"PcFn", 12, QString("000000000000")}};
}

// Nineteen parameters in all. Dabr, Imid and ErrMsg are left unset, and DoSz gives 1000 bytes in 9
// digits.
inline std::vector<Param> imageMaster() // IM650R
{
    return trio() + std::vector<Param>{{"Func", 1, QString("A")},    {"ApCd", 2, QString("LR")},
                                       {"MbGp", 2, QString("LR")},   {"KyCd", 1, QString("K")},
                                       {"DocId", 25, QString("")},   {"RcCY", 4, QString("2020")},
                                       {"RcMM", 2, QString("01")},   {"RcDD", 2, QString("03")},
                                       {"Ctl#", 5, QString("00012")}, {"Dabr", 5},
                                       {"Imid", 12},                 {"PcFn", 12, QString("blank")},
                                       {"DoSz", 9, QString("000001000")}, {"Nump", 4, QString("0000")},
                                       {"ErrMsg", 60},               {"Redacted", 1, QString("N")}};
}

// There is no trio here: only Func and the given image id are set, and the name, directory, member
// and error text come back from the host.
inline std::vector<Param> imageLocation(const QString &imid) // IM091R
{
    return {{"Func", 1, QString("V")}, {"Imid", 12, imid}, {"FlNM", 8}, {"sbDr", 12}, {"MbrNm", 10}, {"ErrMsg", 60}};
}

// pcfn, DoSz and Nump are set empty, so a lookup sends them as empty strings. A store replaces
// them with the file, its size and page count.
inline std::vector<Param> certificate() // IM655R
{
    return trio() + std::vector<Param>{{"func", 1, QString("A")}, {"doc#", 7}, {"cert#", 25}, {"imid", 12},
                                       {"flnm", 12}, {"sbdr", 12}, {"pcfn", 12, QString("")},
                                       {"DoSz", 9, QString("")}, {"Nump", 4, QString("")}, {"ErrMsg", 60}};
}

inline std::vector<Param> bookRange(bool newYork) // RG632R, with @BKCD in the New York form
{
    std::vector<Param> p = trio() + std::vector<Param>{{"$FUNC", 1, QString("A")}, {"$ApCd", 2, QString("LR")},
                                                       {"$MbGp", 2, QString("LR")}};
    // @BKCD goes after $MbGp, so it lands seventh: the trio's 3 plus $FUNC, $ApCd and $MbGp make
    // 6.
    if (newYork)
        p.push_back({"@BKCD", 5, QString("NYREG")});
    // $Path, $PcFn and $ErrMsg are each sent as a single space rather than left unset.
    return p + std::vector<Param>{{"@BK", 6, QString("000500")}, {"@sPG", 4, QString("0010")},
                                  {"@ePG", 4, QString("0020")}, {"@Nump", 4, QString("0000")},
                                  {"@tPg", 4, QString("0000")}, {"$Path", 32, QString(" ")},
                                  {"$PcFn", 12, QString(" ")},  {"$ErrMsg", 60, QString(" ")}};
}

// Thirty-six parameters, all unset and without a trio.
inline std::vector<Param> efileQueue() // IM652R, nothing set
{
    return {{"PartnerId", 2},      {"SubmitCde", 10},      {"LocationCde", 10},    {"BatchId", 7},
            {"DocumentId", 10},    {"Func", 1},            {"RsltCd", 1},          {"ApCd", 2},
            {"KyCd", 1},           {"AlwEdt", 1},          {"ExtOrOvlPg", 1},      {"ISeriesBurnAnn", 1},
            {"InDocCtlYear", 4},   {"InDocCtlMonth", 2},   {"InDocCtlDay", 2},     {"InDocCtl#", 5},
            {"InDocBookCd", 1},    {"InDocBook#", 6},      {"InDocPage#", 4},      {"InDocInstrument#", 6},
            {"InDocPath", 255},    {"InDocID", 25},        {"InDocType", 5},       {"InDocNumPages", 4},
            {"BurnedImagePath", 255}, {"Group1Dflts", 4},  {"Group1", 80},         {"Group2Dflts", 4},
            {"Group2", 250},       {"Group3Dflts", 4},     {"Group3", 250},        {"Group4Dflts", 4},
            {"Group4", 120},       {"ErrMsg", 60},         {"UnIndexedEfile", 1},  {"WrkStationIP", 23}};
}

// The cover-page call's 34 parameters with the document information set.
inline std::vector<Param> coverPageParams(const QString &info)
{
    // The names are built once into static storage, because each Param keeps only constData()
    // pointers. The vector is never changed after it is first filled, so the pointers stay valid
    // across calls.
    static std::vector<QByteArray> names;
    if (names.empty())
        for (int i = 1; i <= 30; ++i)
            names.push_back("CoverPageText" + QByteArray::number(i));
    std::vector<Param> p{{"DocumentInfo", 15, info}, {"Status", 1}, {"CoverPagePath", 255}};
    for (const QByteArray &n : names)
        p.push_back({n.constData(), 77});
    p.push_back({"ErrMsg", 60});
    // The list comes to 3 leading parameters, 30 cover-page texts 77 wide and ErrMsg, 34 in all,
    // with only DocumentInfo set.
    return p;
}
