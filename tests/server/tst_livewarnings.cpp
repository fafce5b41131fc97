// SPDX-License-Identifier: GPL-3.0-or-later
#include <list>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>

#include "common/hourlyparser.h"
#include "common/htmltext.h"
#include "filebytes.h"
#include "live/livedocuments.h"
#include "live/livepages.h"
#include "livefaultfixture.h"
#include "serverprocesstools.h"
#include "serving/nimbrelserver.h"

class TestLiveWarnings : public QObject, public LiveFaultFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void warnings_data();
    void warnings();
    void warningsUpstreamFails_data();
    void warningsUpstreamFails();
    void othersServedWhileOneWaits_data();
    void othersServedWhileOneWaits();
};

void TestLiveWarnings::initTestCase()
{
    QVERIFY(m_tmp.isValid());
    makeCertificates();
}

void TestLiveWarnings::init()
{
    QVERIFY(startUpstreams());
}

void TestLiveWarnings::warnings_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QByteArray>("said");
    QTest::addColumn<bool>("none");
    // The recorded alert, with its expiry moved past the day the test runs: it is in force.
    QTest::newRow("one alert") << fileBytes(qEnvironmentVariable("NIMBREL_TEST_DATA") +
                                            QStringLiteral("/live/alerts-active-json_WA.json"))
                                      .replace("2024-12-09T13:00:00", "2099-12-09T13:00:00")
                               << QByteArray("Special Weather Statement issued December 9")
                               << false;
    QTest::newRow("none in force") << kNoAlerts
                                   << QByteArray(
                                          "Warnings for Washington are not currently "
                                          "available.")
                                   << true;
}

// The warnings page says what is in force, in both framings alike.
void TestLiveWarnings::warnings()
{
    QFETCH(QByteArray, reply);
    QFETCH(QByteArray, said);
    QFETCH(bool, none);
    QVERIFY(!reply.isEmpty());
    // While the recorded alert was in force: one that has ended is not shown.
    *m_clock = QDateTime(QDate(2024, 12, 9), QTime(18, 30), Qt::UTC);
    m_nws->serve("/nws/alerts/active?area=WA", Response{200, reply});
    LiveDocuments live(settings());
    LivePages::install(live);
    const QByteArray simple = answer(live, "GET /iwin/WA/allwarnings.html\r\n\r\n");
    QVERIFY2(simple.contains(said), simple.constData());
    QCOMPARE(simple.contains("not currently available"), none);
    const QByteArray full = answer(live, "GET /iwin/WA/allwarnings.html HTTP/1.0\r\n\r\n");
    QVERIFY2(full.startsWith("HTTP/1.0 200 OK\r\n"), full.constData());
    QVERIFY(full.endsWith(simple));
    QCOMPARE(m_nws->requests.size(), 1);
}

void TestLiveWarnings::warningsUpstreamFails_data()
{
    addFaultRows();
}

// A failed warnings fetch never reads as no warnings: the last good copy with its age (one with
// nothing in force for some minutes only), else nothing to a simple request (which the client
// counts as a failed one, keeping its mark) and 503 with a page that says the warnings could not be
// retrieved to a full one.
void TestLiveWarnings::warningsUpstreamFails()
{
    QFETCH(QString, fault);
    QFETCH(QString, logged);
    QFETCH(QString, cause);
    if (fault == u"TLS failure" && !m_noTls.isEmpty())
        QSKIP(qPrintable(m_noTls));
    m_nws->serve("/nws/alerts/active?area=WA", Response{200, kNoAlerts});
    const LiveSettings s = settingsFor(*m_nws, fault);
    LiveDocuments live(s);
    LivePages::install(live);
    QStringList log;
    live.setLog([&log](const QString &line) { log << line; });
    QVERIFY(page(live, QStringLiteral("/iwin/WA/allwarnings.html")));
    fail(*m_nws, fault, kNoAlerts);
    *m_clock = m_clock->addSecs(5 * 60);
    for (const QByteArray &request :
         {QByteArray("GET /iwin/WA/allwarnings.html\r\n\r\n"),
          QByteArray("GET /iwin/WA/allwarnings.html HTTP/1.1\r\nHost: x\r\n\r\n")}) {
        const QByteArray stale = answer(live, request);
        QVERIFY2(stale.contains("<P>This copy is 5 minutes old, fetched at "), stale.constData());
        QVERIFY(stale.contains("not currently available"));
    }
    QVERIFY2(log.join(u'\n').contains(logged), qPrintable(log.join(u'\n')));
    // A huge reply is given up on at the limit, not taken whole.
    QTRY_COMPARE(m_nws->cutShort, fault.startsWith(u"20 MiB") ? 1 : 0);
    if (logged.contains(u"backing off")) {
        answeredWhileBackingOff(live, *m_nws, QStringLiteral("/iwin/WA/allwarnings.html"),
                                "7 minutes");
        if (QTest::currentTestFailed())
            return;
        fail(*m_nws, fault, kNoAlerts);
    }
    // Hours on, a copy with nothing in force no longer stands for now: answered as a failure.
    *m_clock = m_clock->addSecs(3 * 3600);
    QCOMPARE(answer(live, "GET /iwin/WA/allwarnings.html\r\n\r\n"), QByteArray());
    const QByteArray old =
        answer(live, "GET /iwin/WA/allwarnings.html HTTP/1.1\r\nHost: x\r\n\r\n");
    QVERIFY2(old.startsWith("HTTP/1.0 503 Service Unavailable\r\n"), old.constData());
    QVERIFY(!old.contains("not currently available"));

    m_nws->cutShort = 0;
    LiveDocuments cold(s);
    LivePages::install(cold);
    QCOMPARE(answer(cold, "GET /iwin/WA/allwarnings.html\r\n\r\n"), QByteArray());
    const QByteArray full =
        answer(cold, "GET /iwin/WA/allwarnings.html HTTP/1.1\r\nHost: x\r\n\r\n");
    QVERIFY2(full.startsWith("HTTP/1.0 503 Service Unavailable\r\n"), full.constData());
    QVERIFY(full.contains("The warnings for Washington could not be retrieved."));
    QVERIFY(!full.contains("not currently available"));
    // Why, in the service's terms, as the client shows the page.
    const QString shown = HtmlToText(QString::fromLatin1(bodyOf(full))).simplified();
    QVERIFY2(shown.contains(QStringLiteral(" the National Weather Service ") + cause),
             qPrintable(shown));
    QVERIFY(!shown.contains(u"usable") || cause.contains(u"usable"));
    const QByteArray head =
        answer(cold, "HEAD /iwin/WA/allwarnings.html HTTP/1.1\r\nHost: x\r\n\r\n");
    QVERIFY2(head.startsWith("HTTP/1.0 503") && head.endsWith("\r\n\r\n"), head.constData());
    QTRY_COMPARE(m_nws->cutShort, fault.startsWith(u"20 MiB") ? 1 : 0);
}

void TestLiveWarnings::othersServedWhileOneWaits_data()
{
    QTest::addColumn<bool>("held");
    QTest::newRow("with a copy") << true;
    QTest::newRow("cold") << false;
}

// A client whose warnings fetch hangs holds up no one: a page of another state (from the same
// upstream host) and a picture are answered while it waits, and it gets its answer when the
// fetch's limit has passed.
void TestLiveWarnings::othersServedWhileOneWaits()
{
    QFETCH(bool, held);
    const QByteArray hanging = "/nws/alerts/active?area=WA";
    m_nws->serve(hanging, Response{200, kNoAlerts});
    m_nws->serve("/nws/alerts/active?area=CO", Response{200, kNoAlerts});
    LiveSettings s = settings();
    s.upstream.timeoutMs = 3000;
    s.cache.waitMs = 5000;
    LiveDocuments live(s);
    LivePages::install(live);
    QStringList log;
    live.setLog([&log](const QString &line) { log << line; });
    if (held)
        QVERIFY(page(live, QStringLiteral("/iwin/WA/allwarnings.html")));
    m_nws->serve(hanging, Response{200, kNoAlerts, {}, Response::Fault::Silent});
    *m_clock = m_clock->addSecs(10 * 60);

    ServerOptions options;
    options.port = 0;
    options.fixedTime = *m_clock;
    NimbrelServer server(options);
    server.setSource(&live);
    QVERIFY(server.listen());
    QStringList done;  // the clients, in the order their answers ended
    QHash<QString, QByteArray> replies;
    std::list<QTcpSocket> clients;
    QObject hooks;  // of the clients' connections, gone before the clients are
    const auto ask = [&](const QString &name, const QByteArray &request) {
        QTcpSocket &client = clients.emplace_back();
        connect(&client, &QTcpSocket::readyRead, &hooks,
                [&replies, &client, name] { replies[name] += client.readAll(); });
        connect(&client, &QTcpSocket::disconnected, &hooks, [&done, &replies, &client, name] {
            replies[name] += client.readAll();
            done << name;
        });
        client.connectToHost(QHostAddress(QHostAddress::LocalHost), server.port());
        client.write(request);
        return &client;
    };
    QTcpSocket *stalled = ask(QStringLiteral("stalled"),
                              held ? QByteArray("GET /iwin/WA/allwarnings.html\r\n\r\n")
                                   : QByteArray("GET /iwin/WA/allwarnings.html HTTP/1.0\r\n\r\n"));
    QSignalSpy stalledRead(stalled, &QTcpSocket::readyRead);
    QTRY_COMPARE(m_nws->requestsFor(hanging).size(), held ? 2 : 1);
    ask(QStringLiteral("other state"), "GET /iwin/CO/allwarnings.html\r\n\r\n");
    ask(QStringLiteral("picture"), "GET /satellite/sat_vis_east.gif\r\n\r\n");

    QTRY_COMPARE(done.size(), 2);
    QVERIFY2(!done.contains(u"stalled"), qPrintable(done.join(u", ")));
    QCOMPARE(stalledRead.count(), 0);
    QVERIFY2(replies[QStringLiteral("other state")].contains(
                 "Warnings for Colorado are not currently available."),
             replies[QStringLiteral("other state")].constData());
    QVERIFY(replies[QStringLiteral("picture")].startsWith("GIF89a"));

    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 3, 20000);
    QCOMPARE(done.last(), QStringLiteral("stalled"));
    const QByteArray answer = replies[QStringLiteral("stalled")];
    if (held) {
        QVERIFY2(answer.contains("<P>This copy is 10 minutes old, fetched at "),
                 answer.constData());
        QVERIFY(answer.contains("not currently available"));
    } else {
        QVERIFY2(answer.startsWith("HTTP/1.0 503 Service Unavailable\r\n"), answer.constData());
        QVERIFY(answer.contains("The warnings for Washington could not be retrieved."));
        QVERIFY(!answer.contains("not currently available"));
    }
    QVERIFY2(log.join(u'\n').contains(u"no whole answer within 3 s"), qPrintable(log.join(u'\n')));
}

// The server draws its pictures with fonts, which need the GUI application.
QTEST_MAIN(TestLiveWarnings)
#include "tst_livewarnings.moc"
