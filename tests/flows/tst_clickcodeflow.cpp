/*
 * Runs ClickCodeFlow against a scripted fetch and checks how often it asks for a click address and
 * what it finally signals. init() resets the token generator and the fetch before every row; the
 * answer function then walks through m_replies, one entry per request. open() returns after its
 * last attempt, so a test reads the recorded requests and the signal right after it. An empty
 * address in the signal means the browser is to start bare.
 */
#include "flowfixture.h"
#include "flows/clickcodeflow.h"

#include <QSignalSpy>

using namespace Qt::StringLiterals;

namespace {

QString ClickXml(const QString &result)
{
    return u"<?xml version=\"1.0\" encoding=\"GBK\"?><GENCODE><RESULT>"_s + result
        + u"</RESULT></GENCODE>"_s;
}

} // namespace

class TestClickCodeFlow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { InstallShippedSettings(); }
    void init();

    void attemptsUntilAnAddress_data();
    void attemptsUntilAnAddress();
    void idAndModeGoOut_data();
    void idAndModeGoOut();
    void quitStopsTheAttempts();

private:
    FakeHttpFetch m_inet;
    QStringList m_replies; // in order; the last one repeats, "fail" fails
};

void TestClickCodeFlow::init()
{
    ResetRandom();
    m_inet = FakeHttpFetch();
    m_replies = { ClickXml(u"http://s.click.example/t?e=1"_s) };
    m_inet.answer = [this](const FakeHttpFetch::Request &) {
        // The request is already counted when its answer is asked for, so the first one takes
        // index 0. With two replies, request 5 gives min(5, 2) - 1 = 1, the last one again.
        const QString reply
            = m_replies.value(std::min(m_inet.requests.size(), m_replies.size()) - 1);
        return reply == u"fail" ? FailedReply() : TextReply(reply);
    };
}

void TestClickCodeFlow::attemptsUntilAnAddress_data()
{
    QTest::addColumn<QStringList>("replies");
    QTest::addColumn<int>("fetches");
    QTest::addColumn<QString>("opened");

    const QString address = u"http://s.click.example/t?e=1"_s;
    QTest::newRow("an address at once") << QStringList { ClickXml(address) } << 1 << address;
    QTest::newRow("five characters are no address: six attempts, then bare")
        << QStringList { ClickXml(u"abcde"_s) } << 6 << QString();
    // The failure takes up an attempt of its own: abc, the failure and the address make three
    // fetches.
    QTest::newRow("a failed fetch reads the last reply again")
        << QStringList { ClickXml(u"abc"_s), u"fail"_s, ClickXml(address) } << 3 << address;
    // Its 17 characters are enough to end the attempts; whether the result is a web address is
    // decided apart from that, and here leaves the address empty.
    QTest::newRow("a long result that is no web address ends the attempts, bare")
        << QStringList { ClickXml(u"javascript:open()"_s) } << 1 << QString();
    // From the second request on the reply cannot be parsed. The kept abc is still too short, so
    // all six attempts are used.
    QTest::newRow("an unreadable reply keeps the last result")
        << QStringList { ClickXml(u"abc"_s), u"<broken"_s } << 6 << QString();
    QTest::newRow("only failures") << QStringList { u"fail"_s } << 6 << QString();
}

void TestClickCodeFlow::attemptsUntilAnAddress()
{
    QFETCH(QStringList, replies);
    QFETCH(int, fetches);
    QFETCH(QString, opened);

    m_replies = replies;
    ClickCodeFlow flow(m_inet, AppSettings());
    QSignalSpy addresses(&flow, &ClickCodeFlow::addressReady);
    flow.open(u"9001"_s, u"13"_s);

    QCOMPARE(m_inet.requests.size(), fetches);
    // One signal in every row, however many attempts it took and even when none gave an address.
    QCOMPARE(addresses.size(), 1);
    QCOMPARE(addresses.at(0).at(0).toString(), opened);
}

void TestClickCodeFlow::idAndModeGoOut_data()
{
    QTest::addColumn<QString>("mode");

    QTest::newRow("goods") << u"13"_s;
    QTest::newRow("seller") << u"43"_s;
}

void TestClickCodeFlow::idAndModeGoOut()
{
    QFETCH(QString, mode);

    // Too short to be an address, so that all six attempts are made and can be compared.
    m_replies = { ClickXml(u"abc"_s) };
    ClickCodeFlow flow(m_inet, AppSettings());
    flow.open(u"9001"_s, mode);

    QCOMPARE(m_inet.requests.size(), 6);
    QStringList tokens;
    for (const FakeHttpFetch::Request &request : m_inet.requests) {
        QVERIFY(request.address.contains(u"/rpc/genCodeByRpc.do?"));
        QVERIFY(request.asText);
        QCOMPARE(Param(request.address, u"aid"_s), u"9001"_s);
        QCOMPARE(Param(request.address, u"mode"_s), mode);
        tokens << Param(request.address, u"pw"_s);
    }
    // Every attempt draws a token of its own: the generator moved six times.
    ResetRandom();
    // After the reset the same sequence comes again. The lists match only if the flow drew one
    // token per attempt and nothing else drew in between.
    QStringList drawn;
    for (int i = 0; i < 6; ++i)
        drawn << DrawToken();
    QCOMPARE(tokens, drawn);
}

void TestClickCodeFlow::quitStopsTheAttempts()
{
    m_replies = { ClickXml(u"abc"_s) };
    ClickCodeFlow flow(m_inet, AppSettings());
    QSignalSpy addresses(&flow, &ClickCodeFlow::addressReady);
    // The result abc alone would keep the flow asking six times, so stopping at two requests is
    // due to the quit.
    QVERIFY(RunQuittingAt(m_inet, 2, [&] { flow.open(u"9001"_s, u"13"_s); }));

    QCOMPARE(m_inet.requests.size(), 2);
    QCOMPARE(addresses.size(), 0); // no browser starts for a program that is ending
}

QTEST_GUILESS_MAIN(TestClickCodeFlow)
#include "tst_clickcodeflow.moc"
