/*
 * Tests the ADO-style objects twice over: first the parameter lists, recordsets over an in-memory
 * AdoRowSet, error numbers and text helpers with no database, then the same commands run through
 * the ODBC provider against a SQLite data source. The OdbcProvider fixture opens a connection
 * inside a fresh temporary directory, creates and fills PTC0 with four rows before each test, and
 * closes the connection and restores the working directory after it. Raised errors are caught with
 * errorOf, which yields the number, or raisedBy, which yields the whole VbError.
 */
#include "platform/ado/ado.h"
#include "platform/ado/adoprovider.h"
#include "support/checks.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <dlfcn.h>
#include <unistd.h>

namespace {

// ---- the objects themselves ----

// Found by name without regard to case or by index; unset differs from empty; a reference
// survives later appends.
TEST(AdoParameters, FoundByNameOrIndexAndUnsetDiffersFromEmpty)
{
    AdoCommand cmd;
    AdoParameters &ps = cmd.parameters();
    ps.append(cmd.createParameter("PcNm", adChar, adParamInputOutput, 10));
    // The reference is taken before 101 more appends, and the setValue through it must still reach
    // item 0, so growing the list must not move the parameters it already holds.
    AdoParameter &first = ps["pcnm"];
    ps.append(cmd.createParameter("ver#", adChar, adParamInputOutput, 10));
    // Two named parameters plus these 100 give the count of 102 checked below.
    for (int i = 0; i < 100; ++i)
        ps.append(AdoParameter(QStringLiteral("p%1").arg(i), adChar, adParamInputOutput, 4));
    first.setValue("WS01");
    EXPECT_EQ(ps.item(0).text(), "WS01");
    EXPECT_EQ(ps.item("VER#").size(), 10);
    EXPECT_EQ(ps.count(), 102);
    // A parameter created without a value is unset yet reads as empty text; setting "" makes it
    // set, and clearValue makes it unset again.
    EXPECT_TRUE(ps["ver#"].isUnset());
    EXPECT_EQ(ps["ver#"].text(), "");
    ps["ver#"].setValue("");
    EXPECT_FALSE(ps["ver#"].isUnset());
    ps["ver#"].clearValue();
    EXPECT_TRUE(ps["ver#"].isUnset());
}

TEST(AdoRecordset, WalksRowsToTheEnd)
{
    auto data = std::make_shared<AdoRowSet>();
    data->names = {"Q0PTID", "Q0PTNM"};
    data->rows = {{"01", "First"}, {"02", "Second"}};
    // The recordset opens at its first row, and fields are found by name without regard to case or
    // by zero-based index.
    AdoRecordset rs(data);
    ASSERT_EQ(rs.state(), adStateOpen);
    EXPECT_FALSE(rs.eof());
    EXPECT_EQ(rs.fields("q0ptnm").toString(), "First");
    rs.moveNext();
    EXPECT_EQ(rs.fields(0).toString(), "02");
    // Two rows, so the second moveNext lands on eof.
    rs.moveNext();
    EXPECT_TRUE(rs.eof());
    rs.close();
    EXPECT_EQ(rs.state(), adStateClosed);
}

// Each misuse of a parameter list, a recordset or a command raises its own error.
TEST(AdoObjects, EachMisuseRaisesItsError)
{
    AdoCommand cmd;
    cmd.parameters().append(cmd.createParameter("PcNm", adChar, adParamInputOutput, 10));
    cmd.setCommandText("SELECT 1");
    auto data = std::make_shared<AdoRowSet>();
    data->names = {"Q0PTID"};
    data->rows = {{"01"}};
    // programCall is built over an empty row set and is expected to be closed from the start, so
    // closing it raises 3704 and it stays closed (checked at the end).
    AdoRecordset atEnd(data), closed(data), programCall(std::make_shared<AdoRowSet>());
    // atEnd has one row, so one move puts it at eof, where both fields and a further moveNext
    // raise 3021.
    atEnd.moveNext();
    closed.close();
    // Never opened, so a command bound to it fails to execute just as one with no connection at
    // all does.
    AdoConnection closedConn;
    AdoCommand onClosed;
    onClosed.setCommandText("SELECT 1");
    onClosed.setActiveConnection(closedConn);
    const struct {
        const char *name;
        std::function<void()> misuse;
        int number;
    } cases[] = {
        {"parameter not in the list", [&] { cmd.parameters().item("ErrMsg"); }, 3265},
        {"index past the end", [&] { cmd.parameters().item(1); }, 3265},
        {"negative index", [&] { cmd.parameters().item(-1); }, 3265},
        {"field past the last row", [&] { atEnd.fields(0); }, 3021},
        {"move past the last row", [&] { atEnd.moveNext(); }, 3021},
        {"unknown field", [&] { AdoRecordset(data).fields("nope"); }, 3265},
        {"eof of a closed recordset", [&] { closed.eof(); }, 3704},
        {"a program call's recordset is closed", [&] { programCall.close(); }, 3704},
        {"execute without a connection", [&] { cmd.execute(); }, 3709},
        {"execute on a closed connection", [&] { onClosed.execute(); }, 3709},
    };
    // Each misuse runs on its own lambda; the case name is printed beside any mismatch.
    for (const auto &c : cases)
        EXPECT_EQ(errorOf(c.misuse), c.number) << c.name;
    EXPECT_EQ(programCall.state(), adStateClosed);
}

TEST(AdoText, MarkersAndConnectionItems)
{
    // Nine markers inside the doubled-brace call escape.
    EXPECT_EQ(adoCountMarkers("{{CALL /QSYS.LIB/*LIBL.LIB/SY330RI.PGM(?,?,?,?,?,?,?,?,?)}}"), 9);
    // Markers inside single or double quotes are not counted: only the one after Q0PTTP = is.
    EXPECT_EQ(adoCountMarkers("SELECT '?' FROM PTC0 WHERE Q0PTTP = ? AND X = \"?\""), 1);
    EXPECT_EQ(adoCountMarkers(""), 0);
    const QString cs = "provider=IBMDA400;data source=QHOST;Naming Convention=1";
    // Item names match without regard to case.
    EXPECT_EQ(adoConnectionItem(cs, "Data Source"), "QHOST");
    EXPECT_EQ(adoConnectionItem(cs, "naming convention"), "1");
    // An item that is present but empty reads as "".
    EXPECT_EQ(adoConnectionItem("provider=IBMDA400;data source=;", "data source"), "");
    // The password's value is masked with four asterisks whatever its length (six here), and the
    // other items are kept as they are.
    EXPECT_EQ(adoMaskedConnectionString("DSN=x;PWD=secret;UID=u"), "DSN=x;PWD=****;UID=u");
}

TEST(AdoText, ProgramCallsReachTheDriverAsTheCallEscape)
{
    // every program the workstation calls, with the markers it sends
    const struct {
        const char *program;
        int markers;
    } calls[] = {{"SY983R", 3},   {"IM091R", 6},   {"FH800R", 10},  {"SY331RI", 13}, {"SY331RI", 14},
                 {"SY330RI", 13}, {"LC630RI", 12}, {"LP630RI", 12}, {"FH631RI", 12}, {"IM655R", 13},
                 {"RG632R", 14},  {"RG632R", 15},  {"IM650R", 19},  {"IM656R", 34},  {"IM652R", 36}};
    for (const auto &c : calls) {
        // For 3 markers this builds "?,?,?".
        const QString marks = QStringList(c.markers, "?").join(',');
        const QString text = adoProgramCall(c.program, c.markers);
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(text, QString("{{CALL /QSYS.LIB/*LIBL.LIB/%1.PGM(%2)}}").arg(c.program, marks));
        // The driver gets the single-brace escape with the library path dropped, e.g. {CALL
        // SY983R(?,?,?)}, and with the same number of markers.
        const QString sent = adoOdbcStatement(text);
        EXPECT_EQ(sent, QString("{CALL %1(%2)}").arg(c.program, marks));
        EXPECT_EQ(adoCountMarkers(sent), c.markers);
    }
    // statements and malformed calls pass as they are, naming no program
    for (const char *sql : {"SELECT Count(*) FROM PTC0 WHERE Q0PTTP = ?", "INSERT INTO PTC0 VALUES(?, ?, ?)",
                            "{CALL SY983R(?,?,?)}", "{{CALL /QSYS.LIB/QGPL.LIB/SY983R.PGM(?,?,?)}}",
                            "{{CALL /QSYS.LIB/*LIBL.LIB/SY983R.PGM(??,?)}}", "{{CALL /QSYS.LIB/*LIBL.LIB/SY983R.PGM(?,?"}) {
        // Plain statements, a call already in driver form, one naming a library other than *LIBL,
        // a doubled marker and an unclosed list are each sent unchanged, and none parses to a
        // program name.
        EXPECT_EQ(adoOdbcStatement(sql), sql);
        EXPECT_TRUE(adoParseProgramCall(sql).program.isEmpty()) << sql;
    }
}

TEST(AdoConnection, EmulatorRouteWithoutProviderReportsIt)
{
    // With no emulator factory set and the variable naming a file that does not exist, open raises
    // 3706 and leaves the connection closed.
    adoSetEmulatorFactory({});
    qputenv("QUORLA_HOST_EMULATOR", "/nonexistent/host.sqlite");
    AdoConnection c;
    EXPECT_EQ(errorOf([&] { c.open("provider=IBMDA400;data source=QHOST;", "u", "p"); }), 3706);
    // Unset before the check, so a failed expectation still leaves the variable cleared for the
    // tests that follow.
    qunsetenv("QUORLA_HOST_EMULATOR");
    EXPECT_EQ(c.state(), adStateClosed);
}

// ---- the ODBC provider against the SQLite ODBC driver ----

class OdbcProvider : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The SQLite driver loads the ODBC installer library at each connect and unloads it at
        // disconnect; the settings that library caches would be left unreachable (and reported as
        // leaked) once it is unmapped. Kept loaded, they stay reachable from it.
        dlopen("libodbcinst.so.2", RTLD_NOW | RTLD_NODELETE);
    }

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // ODBCSYSINI has to point at the configuration that registers QHOSTODBC.
        ASSERT_FALSE(qgetenv("ODBCSYSINI").isEmpty()) << "the test data source is not registered";
        saved = QDir::currentPath();
        // The database file is named relative to the working directory, so each test gets an empty
        // database in its own temporary directory.
        ASSERT_TRUE(QDir::setCurrent(dir.path())); // the data source's file is relative
        // Cleared so that open takes the ODBC provider rather than the emulator route this
        // variable selects.
        qunsetenv("QUORLA_HOST_EMULATOR");
        conn.open("provider=IBMDA400;data source=QHOSTODBC;", "QUSER", "QPWD", adOptionUnspecified);
        command("CREATE TABLE PTC0(Q0PTID CHAR(2), Q0PTNM CHAR(30), Q0PTTP CHAR(1))").execute();
        const char *rows[][3] = {{"01", "Title Partners", "E"}, {"02", "Closing Desk", "E"},
                                 {"03", "Paper Only", "P"}, {"04", "County Bank", "E"}};
        // Each row goes in with three unnamed varchar inputs of width 30, bound by position to the
        // three markers.
        for (auto &r : rows) {
            AdoCommand cmd = command("INSERT INTO PTC0 VALUES(?, ?, ?)");
            for (int i = 0; i < 3; ++i)
                cmd.parameters().append(cmd.createParameter("", adVarChar, adParamInput, 30, QString(r[i])));
            cmd.execute();
        }
    }
    void TearDown() override
    {
        // Some tests close the connection themselves, and closing a closed connection raises 3704.
        if (conn.state() == adStateOpen)
            conn.close();
        QDir::setCurrent(saved);
    }
    // A command on the test's connection with char parameters of the given names and widths.
    AdoCommand command(const QString &sql, std::initializer_list<std::pair<const char *, int>> params = {})
    {
        AdoCommand cmd;
        cmd.setActiveConnection(conn);
        cmd.setCommandText(sql);
        // Every parameter is an input-output char parameter of the given width, with no value set.
        for (const auto &[name, width] : params)
            cmd.parameters().append(cmd.createParameter(name, adChar, adParamInputOutput, width));
        return cmd;
    }

    QTemporaryDir dir;
    QString saved;
    AdoConnection conn;
};

TEST_F(OdbcProvider, PartnerStatementsWithABoundParameter)
{
    AdoCommand cmd = command("SELECT Count(*) FROM PTC0 WHERE Q0PTTP = ?");
    cmd.parameters().append(cmd.createParameter("", adVarChar, adParamInput, 1, QString("E")));
    AdoRecordset count = cmd.execute();
    QString last;
    // The count query returns one row, so last holds its only value: three of the four fixture
    // rows have type E.
    while (!count.eof()) {
        last = count.fields(0).toString();
        count.moveNext();
    }
    EXPECT_EQ(last, "3");

    // The same command and its "E" parameter are reused with new text; the rows come back in
    // insertion order 01, 02, 04.
    cmd.setCommandText("SELECT Q0PTID, Q0PTNM, Q0PTTP FROM PTC0 WHERE Q0PTTP = ?");
    AdoRecordset rs = cmd.execute();
    QStringList ids, names;
    while (!rs.eof()) {
        ids << rs.fields("Q0PTID").toString();
        names << rs.fields(1).toString();
        EXPECT_EQ(rs.fields("Q0PTTP").toString(), "E");
        rs.moveNext();
    }
    EXPECT_EQ(ids, QStringList({"01", "02", "04"}));
    EXPECT_EQ(names, QStringList({"Title Partners", "Closing Desk", "County Bank"}));
    rs.close();
    count.close();

    // A connection of its own, with system naming and a password holding separators.
    AdoConnection partners;
    // The password holds a semicolon and braces, and the open must still succeed and see all four
    // fixture rows.
    partners.open("provider=IBMDA400;data source=QHOSTODBC;Naming Convention=1", "QUSER", "P;W{D}", -1);
    AdoCommand all;
    all.setActiveConnection(partners);
    all.setCommandText("SELECT Count(*) FROM PTC0");
    EXPECT_EQ(all.execute().fields(0).toString(), "4");
}

// Driver diagnostics become errors with the driver's text and state; the connection or command
// stays unusable after.
TEST_F(OdbcProvider, FailuresRaiseWithTheDriversText)
{
    AdoCommand bad = command("SELECT Q0PTID FROM NOSUCHTABLE");
    const VbError e = raisedBy([&] { bad.execute(); });
    // A statement the driver rejects raises ProviderFailed, with the driver's message as
    // description and "ODBC " plus its state as source.
    EXPECT_EQ(e.number, adoErr::ProviderFailed);
    EXPECT_TRUE(e.description.contains("NOSUCHTABLE", Qt::CaseInsensitive)) << e.description.toStdString();
    EXPECT_TRUE(e.source.startsWith("ODBC ")) << e.source.toStdString();

    AdoConnection other;
    const VbError dsn = raisedBy([&] { other.open("provider=IBMDA400;data source=NOSUCHDSN;", "u", "p"); });
    EXPECT_EQ(dsn.number, adoErr::ProviderFailed);
    EXPECT_FALSE(dsn.description.isEmpty());
    // IM002 is the ODBC driver manager's state for a data source that cannot be found.
    EXPECT_EQ(dsn.source, "ODBC IM002");
    EXPECT_EQ(other.state(), adStateClosed);
    // An empty data source name fails the same way.
    EXPECT_EQ(errorOf([&] { other.open("provider=IBMDA400;data source=;", "u", "p"); }), adoErr::ProviderFailed);

    AdoCommand cmd = command("SELECT 1");
    // Closing the connection leaves commands bound to it unable to execute (3709), and a second
    // close raises 3704.
    conn.close();
    EXPECT_EQ(conn.state(), adStateClosed);
    EXPECT_EQ(errorOf([&] { cmd.execute(); }), 3709);
    EXPECT_EQ(errorOf([&] { conn.close(); }), 3704);
}

// Char parameters are bound by position up to the markers; one beyond them keeps its value. An
// input-output value comes back, and one of blanks only reads empty.
TEST_F(OdbcProvider, CharParametersBoundByPositionUpToTheMarkers)
{
    // One marker but two parameters: only Id is bound, and Beyond keeps the value it was given.
    AdoCommand cmd = command("SELECT Q0PTNM FROM PTC0 WHERE Q0PTID = ?", {{"Id", 2}, {"Beyond", 5}});
    // Timeout and preparation are set to show the query runs and returns the same result with
    // them.
    cmd.setCommandTimeout(60000);
    cmd.setPrepared(true);
    cmd.parameters()["id"].setValue("02");
    cmd.parameters()["beyond"].setValue("keep");
    AdoRecordset rs = cmd.execute();
    ASSERT_FALSE(rs.eof());
    EXPECT_EQ(rs.fields(0).toString(), "Closing Desk");
    EXPECT_EQ(cmd.parameters()["Beyond"].text(), "keep");

    // Two markers, so both parameters are bound as input-output; ErrMsg, sent as three blanks,
    // comes back set but reading empty.
    AdoCommand inout = command("SELECT Q0PTNM FROM PTC0 WHERE Q0PTID = ? OR Q0PTNM = ?", {{"Id", 2}, {"ErrMsg", 60}});
    inout.parameters()["Id"].setValue("01");
    inout.parameters()["ErrMsg"].setValue("   ");
    ASSERT_FALSE(inout.execute().eof());
    EXPECT_EQ(inout.parameters()["Id"].text(), "01");
    EXPECT_FALSE(inout.parameters()["ErrMsg"].isUnset());
    EXPECT_EQ(inout.parameters()["ErrMsg"].text(), "");
}

TEST_F(OdbcProvider, WidthsAreCharactersAndAValueThatWouldBeCutIsRefused)
{
    AdoCommand cmd = command("SELECT ? || '|' || ?", {{"Id", 2}, {"Name", 10}});
    // Widths count code points: Ä plus one emoji is two, though three UTF-16 units, and it fits
    // width 2; Pässwörter is ten and fits width 10.
    cmd.parameters()["Id"].setValue(QString::fromUtf8("Ä\U0001F600"));
    cmd.parameters()["Name"].setValue(QString::fromUtf8("Pässwörter"));
    EXPECT_EQ(cmd.execute().fields(0).toString(), QString::fromUtf8("Ä\U0001F600|Pässwörter"));

    const struct {
        QString value;
        const char *message;
    } refused[] = {{QString::fromUtf8("Pässwörter!"), "The value of parameter Name is 11 characters long; the "
                                                       "parameter takes at most 10."},
                   {QString("ab") + QChar(0) + "c", "The value of parameter Name holds a NUL character, which "
                                                    "cannot be sent."}};
    // Eleven characters for a width of 10, or an embedded NUL, are refused before sending with
    // MultipleStepErrors and a message naming the parameter.
    for (const auto &r : refused) {
        cmd.parameters()["Name"].setValue(r.value);
        const VbError e = raisedBy([&] { cmd.execute(); });
        EXPECT_EQ(e.number, adoErr::MultipleStepErrors);
        EXPECT_EQ(e.description, r.message);
    }
}

} // namespace
