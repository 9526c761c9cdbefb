// Opening a connection, fault injection and the call log.
#include "hostfixture.h"

#include <QElapsedTimer>

namespace {

using hostsim::Fault;
using hostsim::FaultKind;

// Fixture with a sign-on helper, used to show that a fault aimed at another program leaves SY983R
// alone.
class Faults : public HostFixture {
protected:
    AdoParameters signOn() { return call("SY983R", signOnParams()); }
};

TEST_F(Faults, OpenChecksHostAndAccount)
{
    // Each bad open must throw ProviderFailed with its text and leave the connection closed: an
    // empty data source, an unknown host and a wrong password.
    struct Case {
        const char *cs, *uid, *pwd, *text;
    } cases[] = {
        {"provider=IBMDA400;data source=;", "QUSER", "QPWD", "no host name"},
        {"provider=IBMDA400;data source=OTHER;", "QUSER", "QPWD", "could not be reached"},
        {"provider=IBMDA400;data source=QHOST;", "QUSER", "wrong", "not valid"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cs);
        AdoConnection conn;
        try {
            conn.open(c.cs, c.uid, c.pwd, -1);
            ADD_FAILURE() << "opened";
        } catch (const VbError &e) {
            EXPECT_EQ(e.number, adoErr::ProviderFailed);
            EXPECT_TRUE(e.description.contains(c.text)) << e.description.toStdString();
        }
        EXPECT_EQ(conn.state(), adStateClosed);
    }
    // Host and user given in lower case still open, so both are matched without regard to case,
    // while the password is sent as the bad cases did except the third.
    AdoConnection ok;
    ok.open("provider=IBMDA400;data source=qhost;", "quser", "QPWD", -1);
    EXPECT_EQ(ok.state(), adStateOpen);
}

TEST_F(Faults, AnInjectedFailureStrikesItsProgramForItsCountOnly)
{
    // Each case injects a fault, calls its program while it strikes and then once more; the brace
    // list gives kind, program, error number, text, scripted answer and count, and a count of -1
    // lasts until cleared.
    const struct {
        Fault fault; // times -1: until cleared
        const char *program;
        std::vector<Param> params;
        int number;
        const char *text; // nullptr: not checked
    } cases[] = {
        {{FaultKind::OpenFailure, "", -2147467259, "CWBCO1003 - Sockets error", {}, 1}, "SY983R", signOnParams(),
         -2147467259, "CWBCO1003 - Sockets error"},
        {{FaultKind::UnknownParameter, "SY983R", 0, "", {}, 1}, "SY983R", signOnParams(), 3265, nullptr},
        {{FaultKind::ExecuteFailure, "IM656R", -2147217871, "Query timeout expired", {}, -1}, "IM656R",
         coverPageParams("LR2021030400101"), -2147217871, "Query timeout expired"},
    };
    // Case one names no program and strikes with the socket error; case two answers 3265 for
    // SY983R; case three times out IM656R until cleared.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.number);
        em->addFault(c.fault);
        // Only a fault naming a program other than SY983R can show that sign-on still gets
        // through.
        if (!c.fault.program.isEmpty() && c.fault.program != "SY983R") {
            EXPECT_EQ(signOn().item("ErrMsg").text(), "") << "another program is not hit";
        }
        // A fault lasting until cleared is tried twice to show it keeps striking; any other fails
        // exactly its count of calls.
        for (int i = 0; i < (c.fault.times < 0 ? 2 : c.fault.times); ++i) {
            try {
                call(c.program, c.params);
                ADD_FAILURE() << "no error";
            } catch (const VbError &e) {
                EXPECT_EQ(e.number, c.number);
                if (c.text) {
                    EXPECT_EQ(e.description, c.text);
                }
            }
            // Only faults that name a program check the log here.
            if (!c.fault.program.isEmpty()) {
                EXPECT_EQ(em->lastCall().program, c.program) << "the failed call is logged";
            }
        }
        if (c.fault.times < 0)
            em->clearFaults();
        // errorOf gives 0 when the call raises nothing.
        EXPECT_EQ(errorOf([&] { call(c.program, c.params); }), 0) << "the fault is over";
    }
    // A program the host does not know fails with ProviderFailed, not with any fault's number.
    EXPECT_EQ(errorOf([&] { call("XX999R", 1, {{"A", 1, QString("x")}}); }), adoErr::ProviderFailed)
        << "an unknown program";
}

TEST_F(Faults, AFaultLetsItsSkippedCallsThrough)
{
    // A count of 1, no silence and 2 calls skipped: the first two SY983R calls pass, the IM656R
    // call between them does not count, the third sign-on fails and the fourth passes because the
    // fault is spent.
    em->addFault({FaultKind::ExecuteFailure, "SY983R", -2147467259, "CWBCO1048", {}, 1, 0, 2});
    EXPECT_EQ(errorOf([&] { signOn(); }), 0);
    EXPECT_EQ(errorOf([&] { call("IM656R", coverPageParams("LR2021030400101")); }), 0) << "another program";
    EXPECT_EQ(errorOf([&] { signOn(); }), 0);
    EXPECT_EQ(errorOf([&] { signOn(); }), -2147467259);
    EXPECT_EQ(errorOf([&] { signOn(); }), 0);
}

TEST_F(Faults, ScriptedAnswerReplacesTheProgram)
{
    // A scripted answer for two calls: ErrMsg comes back padded to its 60-character parameter, and
    // the program itself answers again on the third call.
    em->addFault({FaultKind::ScriptedAnswer, "SY983R", 0, "", {{"ErrMsg", "CPF1393: Subsystem QINTER ended."}}, 2});
    EXPECT_EQ(signOn().item("ErrMsg").text(), QString("CPF1393: Subsystem QINTER ended.").leftJustified(60));
    EXPECT_EQ(signOn().item("ErrMsg").text().trimmed(), "CPF1393: Subsystem QINTER ended.");
    EXPECT_EQ(signOn().item("ErrMsg").text(), "") << "the fault was used up";

    em->addFault({FaultKind::ScriptedAnswer, "SY983R", 0, "", {{"NoSuchName", "x"}}, 1});
    EXPECT_NE(errorOf([&] { signOn(); }), 0) << "a script naming no parameter of the program is an error";
}

// A silent host has done its work: it answers once its silence is over, and a caller that gives
// up first (here after its command's time) sees a timeout, the work done all the same.
TEST_F(Faults, ASilentHostActsThenHoldsItsAnswer)
{
    // Each IM650R call with function 9 adds one registrations row, so the count shows the host
    // acted even when the caller timed out.
    const auto signOffs = [&] { return firstRow("SELECT COUNT(*) FROM registrations WHERE func = '9'").toInt(); };
    const auto signOff = [&](int timeout) {
        return call("IM650R", 19, set(imageMaster(), {{"Func", QString("9")}}), timeout).item("ErrMsg").text();
    };
    // Case one: one second of silence under a 60000 timeout is answered after about a second; case
    // two: 30 seconds of silence under a timeout of 1 gives up after about a second, so both land
    // between 950 ms and under 4000 ms.
    struct Case {
        int silence, timeout;
        bool answered;
    } cases[] = {{1, 60000, true}, {30, 1, false}};
    int done = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.silence);
        em->addFault({FaultKind::Silent, "IM650R", 0, "", {}, 1, c.silence});
        QElapsedTimer took;
        took.start();
        // The ErrMsg check runs only when the call returns; a timed-out call throws before
        // reaching it.
        const int error = errorOf([&] { EXPECT_EQ(signOff(c.timeout), ""); });
        EXPECT_EQ(error, c.answered ? 0 : adoErr::Timeout);
        EXPECT_GE(took.elapsed(), 1000 * std::min(c.silence, c.timeout) - 50);
        EXPECT_LT(took.elapsed(), 1000 * std::min(c.silence, c.timeout) + 3000);
        EXPECT_EQ(signOffs(), ++done) << "the host acted";
        EXPECT_EQ(em->lastCall().program, "IM650R") << "the call is logged";
    }
    // The fault's count was 1, so the next sign-off succeeds even with a timeout of 1.
    EXPECT_EQ(errorOf([&] { signOff(1); }), 0) << "the fault is over";
}

TEST_F(Faults, CallLogShowsUnsetApartFromEmpty)
{
    // userid is sent as an empty string, password with no value at all, ErrMsg with only its size.
    call("SY983R", 3, {{"userid", 10, QString("")}, {"password", 10}, {"ErrMsg", 60}});
    const hostsim::HostCall c = em->lastCall();
    EXPECT_EQ(c.dataSource, "QHOST");
    EXPECT_EQ(c.userId, "QUSER");
    // Without an explicit timeout the call logs 60000.
    EXPECT_EQ(c.timeoutSeconds, 60000);
    EXPECT_TRUE(c.prepared);
    ASSERT_EQ(c.params.size(), 3);
    EXPECT_FALSE(c.params[0].sent.isNull());
    EXPECT_EQ(c.params[0].sent.toString(), "");
    EXPECT_TRUE(c.params[1].sent.isNull());
    // render writes the empty value as "" and the missing one as <unset>.
    const QString text = c.render();
    EXPECT_TRUE(text.contains("userid(10) sent=\"\"")) << text.toStdString();
    EXPECT_TRUE(text.contains("password(10) sent=<unset>")) << text.toStdString();
}

} // namespace
