// SPDX-License-Identifier: GPL-3.0-or-later
#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include <QTest>

#include "testupstream.h"
#include "upstream/upstreamclient.h"
#include "upstreamoutcome.h"

Q_DECLARE_METATYPE(TestUpstream::Response)

// How the upstream client spares the weather services: the limits of each host, the backoffs of
// what failed, the retries, and warnings that pass whatever else waits.
class TestUpstreamPoliteness : public QObject
{
    Q_OBJECT

private slots:
    void rateLimitPerHost_data();
    void rateLimitPerHost();
    void limitsByHost();
    void urgentRequestsGoFirst();
    void backoff_data();
    void backoff();
    void backoffDoublesAndResets_data();
    void backoffDoublesAndResets();
    void severalAddressesBackOffTheHost();
    void heldTooLong();
    void retries_data();
    void retries();
    void warningsPassAFailingOffice();
};

void TestUpstreamPoliteness::rateLimitPerHost_data()
{
    QTest::addColumn<double>("perSecond");
    QTest::addColumn<int>("burst");
    QTest::addColumn<int>("delayMs");  // of each answer
    QTest::addColumn<int>("count");
    QTest::newRow("a burst, then the pace") << 5.0 << 3 << 0 << 8;
    QTest::newRow("one at a time") << 5.0 << 1 << 0 << 4;
    QTest::newRow("no more in flight than the burst") << 1000.0 << 2 << 300 << 6;
}

// A host is asked its burst at once and then at its pace, with no more in flight than the
// burst; another host is not held up.
void TestUpstreamPoliteness::rateLimitPerHost()
{
    QFETCH(double, perSecond);
    QFETCH(int, burst);
    QFETCH(int, delayMs);
    QFETCH(int, count);
    TestUpstream awc;
    TestUpstream nws;
    QVERIFY(awc.start());
    QVERIFY(nws.start());
    awc.serveOthers([delayMs](const TestUpstream::Request &) {
        TestUpstream::Response response{200, "[]"};
        response.delayMs = delayMs;
        return response;
    });
    nws.serve("/alerts/active?area=MA", {200, "{\"features\": []}"});
    UpstreamOptions options = quick();
    options.limits = {perSecond, burst};
    UpstreamClient client(options);

    std::vector<Outcome> outcomes(count);
    for (int i = 0; i < count; ++i)
        client.get({awc.url(QStringLiteral("/api/data/metar?ids=K%1&format=json").arg(i))},
                   outcomes[i].callback());
    Outcome other;
    client.get({nws.url(QStringLiteral("/alerts/active?area=MA"))}, other.callback());
    QTRY_VERIFY_WITH_TIMEOUT(std::all_of(outcomes.cbegin(), outcomes.cend(),
                                         [](const Outcome &o) { return o.reply && o.reply->ok; }),
                             10000);
    QTRY_VERIFY(other.reply && other.reply->ok);
    QCOMPARE(awc.requests.size(), count);
    QCOMPARE(awc.mostAtOnce <= burst, true);
    const qint64 first = awc.requests.at(0).arrivedMs;
    const qint64 paceMs = qint64(1000 / perSecond);
    for (int i = 1; i < count; ++i) {
        const qint64 at = awc.requests.at(i).arrivedMs;
        if (delayMs > 0) {
            // Each pair waits for the pair before it to be answered.
            QVERIFY2(at - first >= (i / burst) * (delayMs - 50), qPrintable(QString::number(i)));
        } else if (i < burst) {
            QVERIFY2(at - first < paceMs, qPrintable(QString::number(at - first)));
        } else {
            const qint64 gap = at - awc.requests.at(i - 1).arrivedMs;
            QVERIFY2(gap >= paceMs * 3 / 4, qPrintable(QString::number(gap)));
        }
    }
    // The other host was asked before the first one's queue had gone through.
    QVERIFY(nws.requests.at(0).arrivedMs < awc.requests.last().arrivedMs);
}

// Limits named for a host and port win over those of the host name, which win over the rest.
void TestUpstreamPoliteness::limitsByHost()
{
    TestUpstream named;
    TestUpstream byName;
    QVERIFY(named.start());
    QVERIFY(byName.start());
    for (TestUpstream *u : {&named, &byName})
        u->serveOthers([](const TestUpstream::Request &) {
            return TestUpstream::Response{200, "[]"};
        });
    UpstreamOptions options = quick();
    options.limits = {1000, 10};
    options.hostLimits.insert(QStringLiteral("127.0.0.1:%1").arg(named.serverPort()), {1000, 4});
    options.hostLimits.insert(QStringLiteral("127.0.0.1"), {4, 1});
    UpstreamClient client(options);
    std::vector<Outcome> outcomes(8);
    for (int i = 0; i < 4; ++i) {
        client.get({named.url(QStringLiteral("/a%1").arg(i))}, outcomes[i].callback());
        client.get({byName.url(QStringLiteral("/b%1").arg(i))}, outcomes[4 + i].callback());
    }
    QTRY_VERIFY(std::all_of(outcomes.cbegin(), outcomes.cend(),
                            [](const Outcome &o) { return o.reply && o.reply->ok; }));
    QVERIFY(named.requests.last().arrivedMs - named.requests.first().arrivedMs < 200);
    QVERIFY(byName.requests.last().arrivedMs - byName.requests.first().arrivedMs >= 3 * 200);
}

// Warnings waiting behind a cold fill of forecasts would reach no client in time: an urgent
// request passes the ordinary ones that wait, but not the urgent ones before it.
void TestUpstreamPoliteness::urgentRequestsGoFirst()
{
    TestUpstream nws;
    QVERIFY(nws.start());
    nws.serveOthers([](const TestUpstream::Request &) {
        return TestUpstream::Response{200, "{}"};
    });
    UpstreamOptions options = quick();
    options.limits = {1000.0 / 150, 1};
    UpstreamClient client(options);
    std::vector<Outcome> outcomes(5);
    const auto ask = [&](const char *path, bool urgent, Outcome &outcome) {
        UpstreamRequest request{nws.url(QString::fromLatin1(path))};
        request.urgent = urgent;
        client.get(request, outcome.callback());
    };
    ask("/gridpoints/1", false, outcomes[0]);
    ask("/gridpoints/2", false, outcomes[1]);
    ask("/gridpoints/3", false, outcomes[2]);
    ask("/alerts/active?area=WA", true, outcomes[3]);
    ask("/alerts/active?area=OR", true, outcomes[4]);
    QTRY_VERIFY(std::all_of(outcomes.cbegin(), outcomes.cend(),
                            [](const Outcome &o) { return o.reply && o.reply->ok; }));
    QList<QByteArray> order;
    for (const TestUpstream::Request &r : nws.requests)
        order << r.target;
    QCOMPARE(order,
             (QList<QByteArray>{"/gridpoints/1", "/alerts/active?area=WA", "/alerts/active?area=OR",
                                "/gridpoints/2", "/gridpoints/3"}));
}

enum class Scope { None, Address, Host };

void TestUpstreamPoliteness::backoff_data()
{
    using Response = TestUpstream::Response;
    QTest::addColumn<TestUpstream::Response>("failure");
    QTest::addColumn<int>("scope");
    QTest::addColumn<int>("waitMs");  // the backoff, when there is one
    const Response expired = TestUpstream::problem(
        503, "ForecastGridExpired", "Forecast Grid Expired",
        "The requested forecast grid was issued 2026-12-20T04:12:50+00:00 and has expired.");
    Response expiredLater = expired;
    expiredLater.headers.append(std::pair<QByteArray, QByteArray>("Retry-After", "2"));
    const auto row = [](const char *name, Response r, Scope scope, int waitMs) {
        QTest::newRow(name) << r << int(scope) << waitMs;
    };
    row("403", {403, "{\"title\": \"Forbidden\"}"}, Scope::Host, 600);
    row("429", {429, "{\"title\": \"Too Many Requests\"}"}, Scope::Host, 600);
    row("429, Retry-After", {429, "{}", {{"Retry-After", "2"}}}, Scope::Host, 2000);
    row("503, Retry-After", {503, "<html>busy</html>", {{"Retry-After", "2"}}}, Scope::Host, 2000);
    row("500", {500, "{}"}, Scope::Address, 600);
    row("502", {502, "<html>Bad Gateway</html>"}, Scope::Address, 600);
    row("503", {503, "{}"}, Scope::Address, 600);
    row("504", {504, "{}"}, Scope::Address, 600);
    row("503, grid expired", expired, Scope::Address, 600);
    row("503, grid expired, Retry-After", expiredLater, Scope::Address, 2000);
    row("404", {404, "{\"title\": \"Not Found\"}"}, Scope::None, 0);
    row("400", {400, "{}"}, Scope::None, 0);
    row("501", {501, "{}"}, Scope::None, 0);
}

// A failure leaves alone what it concerns, the address or the whole host, for a while and says
// so in the log; what is asked of it meanwhile waits, is sent when the backoff ends and gets
// its answer, never a failure that did not come from the upstream. Other hosts go on as before.
void TestUpstreamPoliteness::backoff()
{
    QFETCH(TestUpstream::Response, failure);
    QFETCH(int, scope);
    QFETCH(int, waitMs);

    TestUpstream upstream;
    TestUpstream other;
    QVERIFY(upstream.start());
    QVERIFY(other.start());
    const QByteArray failing = "/gridpoints/BOU/62,61/forecast";
    const QByteArray alerts = "/alerts/active?area=WA";
    upstream.serveInTurn(failing, {failure, {200, "{\"properties\": {}}"}});
    upstream.serve(alerts, {200, "{\"features\": []}"});
    other.serve("/api/data/metar?ids=KDEN&format=json", {200, "[]"});
    UpstreamOptions options = quick();
    options.backoffStartMs = 600;
    UpstreamClient client(options);
    QStringList log;
    client.setLog([&log](const QString &line) { log << line; });

    Outcome failed;
    client.get({upstream.url(QString::fromLatin1(failing))}, failed.callback());
    QTRY_VERIFY(failed.reply);
    QVERIFY(!failed.reply->ok);
    QCOMPARE(failed.reply->status, failure.status);
    const qint64 failedAt = upstream.requests.at(0).arrivedMs;
    QCOMPARE(log.join(u'\n').contains(u"backing off"), scope != int(Scope::None));
    QCOMPARE(log.join(u'\n').contains(u"this address only"), scope == int(Scope::Address));

    Outcome again;
    client.get({upstream.url(QString::fromLatin1(failing))}, again.callback());
    Outcome next;
    client.get({upstream.url(QString::fromLatin1(alerts))}, next.callback());
    Outcome elsewhere;
    client.get({other.url(QStringLiteral("/api/data/metar?ids=KDEN&format=json"))},
               elsewhere.callback());
    QTRY_VERIFY(elsewhere.reply);
    QVERIFY(elsewhere.reply->ok);
    QTRY_VERIFY_WITH_TIMEOUT(again.reply && next.reply, 10000);
    QVERIFY2(again.reply->ok, qPrintable(again.reply->error));
    QVERIFY2(next.reply->ok, qPrintable(next.reply->error));
    QCOMPARE(upstream.requestsFor(failing).size(), 2);
    QCOMPARE(upstream.requestsFor(alerts).size(), 1);
    const qint64 againWaited = upstream.requestsFor(failing).at(1).arrivedMs - failedAt;
    const qint64 nextWaited = upstream.requestsFor(alerts).at(0).arrivedMs - failedAt;
    if (scope != int(Scope::None))
        QVERIFY2(againWaited >= waitMs - 100, qPrintable(QString::number(againWaited)));
    if (scope == int(Scope::Host))
        QVERIFY2(nextWaited >= waitMs - 100, qPrintable(QString::number(nextWaited)));
    else
        QVERIFY2(nextWaited < waitMs / 2 || scope == int(Scope::None),
                 qPrintable(QString::number(nextWaited)));
}

void TestUpstreamPoliteness::backoffDoublesAndResets_data()
{
    QTest::addColumn<int>("failure");
    QTest::addColumn<bool>("hostWide");
    QTest::newRow("the host, 429") << 429 << true;
    QTest::newRow("the host, 403") << 403 << true;
    QTest::newRow("an address, 500") << 500 << false;
    QTest::newRow("an address, 503") << 503 << false;
}

// Each failure in a row doubles the backoff up to its limit; an answer ends it, and the next
// failure starts again from the start.
void TestUpstreamPoliteness::backoffDoublesAndResets()
{
    QFETCH(int, failure);
    QFETCH(bool, hostWide);
    using Response = TestUpstream::Response;
    TestUpstream upstream;
    QVERIFY(upstream.start());
    const Response bad{failure, "{}"};
    upstream.serveInTurn("/alerts/active?area=OK", {bad, bad, bad, {200, "{}"}, bad, {200, "{}"}});
    UpstreamOptions options = quick();
    options.backoffStartMs = 200;
    options.backoffMaxMs = 400;
    UpstreamClient client(options);
    QStringList log;
    client.setLog([&log](const QString &line) { log << line; });
    const UpstreamRequest request{upstream.url(QStringLiteral("/alerts/active?area=OK"))};

    const auto ask = [&] {
        Outcome outcome;
        client.get(request, outcome.callback());
        if (!QTest::qWaitFor([&] { return outcome.reply.has_value(); }, 5000))
            qWarning("no reply");
        return outcome.reply;
    };
    const char *expected[] = {"for 200 ms", "for 400 ms", "for 400 ms", nullptr, "for 200 ms"};
    for (int i = 0; i < 5; ++i) {
        const std::optional<UpstreamReply> reply = ask();
        QVERIFY(reply);
        // Each was sent: none is failed for the backoff alone.
        QCOMPARE(upstream.requests.size(), i + 1);
        QCOMPARE(reply->ok, expected[i] == nullptr);
        if (expected[i]) {
            QVERIFY2(log.last().contains(QLatin1StringView(expected[i])) &&
                         log.last().contains(QString::number(failure)) &&
                         log.last().contains(u"this address only") != hostWide,
                     qPrintable(log.last()));
        } else if (hostWide) {
            QVERIFY2(log.last().contains(u"answers again"), qPrintable(log.last()));
        }
    }
}

// Failures of one address at a time, with no word of the service, are that address's; when
// three different ones fail in a row the host itself is left alone.
void TestUpstreamPoliteness::severalAddressesBackOffTheHost()
{
    TestUpstream upstream;
    QVERIFY(upstream.start());
    upstream.serveOthers([](const TestUpstream::Request &request) {
        return request.target.startsWith("/bad") ? TestUpstream::Response{502, "<html></html>"}
                                                 : TestUpstream::Response{200, "{}"};
    });
    UpstreamOptions options = quick();
    options.backoffStartMs = 800;
    UpstreamClient client(options);
    QStringList log;
    client.setLog([&log](const QString &line) { log << line; });
    const auto ask = [&](const char *path) {
        Outcome outcome;
        client.get({upstream.url(QString::fromLatin1(path))}, outcome.callback());
        if (!QTest::qWaitFor([&] { return outcome.reply.has_value(); }, 5000))
            qWarning("no reply");
        return outcome.reply;
    };
    QVERIFY(ask("/bad/1"));
    QVERIFY(ask("/bad/2"));
    // An answer in between: the host is fine.
    QVERIFY(ask("/good/1")->ok);
    QVERIFY(ask("/bad/3"));
    QVERIFY(!log.join(u'\n').contains(u"several addresses"));
    QVERIFY(ask("/bad/4"));
    QVERIFY(ask("/bad/4"));  // the same address again does not count twice
    QVERIFY(!log.join(u'\n').contains(u"several addresses"));
    const qint64 before = monotonicNow();
    QVERIFY(ask("/bad/5"));
    QVERIFY2(log.last().contains(u"several addresses failed in a row"), qPrintable(log.last()));
    QVERIFY(ask("/good/2")->ok);
    const qint64 waited = upstream.requestsFor("/good/2").at(0).arrivedMs - before;
    QVERIFY2(waited >= 700, qPrintable(QString::number(waited)));
}

// No request waits for ever: one still held back by a backoff after maxQueuedMs fails, saying
// that it was not asked, and is not sent.
void TestUpstreamPoliteness::heldTooLong()
{
    TestUpstream upstream;
    QVERIFY(upstream.start());
    upstream.serve("/alerts/active?area=TX", {429, "{}"});
    upstream.serve("/alerts/active?area=OK", {200, "{}"});
    UpstreamOptions options = quick();
    options.backoffStartMs = 60000;
    options.maxQueuedMs = 400;
    UpstreamClient client(options);
    Outcome refused;
    client.get({upstream.url(QStringLiteral("/alerts/active?area=TX"))}, refused.callback());
    QTRY_VERIFY(refused.reply);
    Outcome held;
    client.get({upstream.url(QStringLiteral("/alerts/active?area=OK"))}, held.callback());
    QTest::qWait(100);
    QVERIFY(!held.reply);
    QTRY_VERIFY(held.reply);
    QVERIFY(!held.reply->ok);
    QCOMPARE(held.reply->status, 0);
    QVERIFY2(
        held.reply->error.startsWith(u"not asked") && held.reply->error.contains(u"backing off"),
        qPrintable(held.reply->error));
    QCOMPARE(upstream.requests.size(), 1);
}

void TestUpstreamPoliteness::retries_data()
{
    using Response = TestUpstream::Response;
    QTest::addColumn<QList<TestUpstream::Response>>("answers");
    QTest::addColumn<int>("retries");
    QTest::addColumn<int>("asked");
    QTest::addColumn<int>("status");  // of the one reply the caller gets
    const Response error = TestUpstream::problem(500, "UnexpectedProblem", "Unexpected Problem");
    const Response good{200, "{\"properties\": {\"periods\": []}}"};
    QTest::newRow("500 once") << QList{error, good} << 2 << 2 << 200;
    QTest::newRow("500 twice") << QList{error, error, good} << 2 << 3 << 200;
    QTest::newRow("500 for good") << QList{error, error, error, good} << 2 << 3 << 500;
    QTest::newRow("not to be retried") << QList{error, good} << 0 << 1 << 500;
    QTest::newRow("503 is not retried")
        << QList{TestUpstream::problem(503, "ForecastGridExpired", "Forecast Grid Expired"), good}
        << 2 << 1 << 503;
}

// A request that may be retried is asked again a while after a 500, through the host's queue
// (others are served meanwhile); only its last answer reaches the caller, and a retry that
// succeeds leaves the address without a backoff.
void TestUpstreamPoliteness::retries()
{
    QFETCH(QList<TestUpstream::Response>, answers);
    QFETCH(int, retries);
    QFETCH(int, asked);
    QFETCH(int, status);
    TestUpstream upstream;
    QVERIFY(upstream.start());
    const QByteArray forecast = "/gridpoints/BOX/71,90/forecast";
    upstream.serveInTurn(forecast, answers);
    upstream.serve("/alerts/active?area=MA", {200, "{}"});
    UpstreamOptions options = quick();
    options.retryDelayMs = 300;
    options.backoffStartMs = 60000;
    UpstreamClient client(options);
    QStringList log;
    client.setLog([&log](const QString &line) { log << line; });
    int calls = 0;
    std::optional<UpstreamReply> last;
    UpstreamRequest request{upstream.url(QString::fromLatin1(forecast))};
    request.retries = retries;
    client.get(request, [&](const UpstreamReply &r) {
        ++calls;
        last = r;
    });
    QTRY_COMPARE(upstream.requests.size(), 1);
    Outcome meanwhile;
    client.get({upstream.url(QStringLiteral("/alerts/active?area=MA"))}, meanwhile.callback());
    QTRY_VERIFY(meanwhile.reply);
    QVERIFY(meanwhile.reply->ok);
    QTRY_VERIFY(last);
    QTest::qWait(400);
    QCOMPARE(calls, 1);
    QCOMPARE(last->status, status);
    QCOMPARE(last->ok, status == 200);
    const QList<TestUpstream::Request> sent = upstream.requestsFor(forecast);
    QCOMPARE(sent.size(), asked);
    for (qsizetype i = 1; i < sent.size(); ++i)
        QVERIFY2(sent.at(i).arrivedMs - sent.at(i - 1).arrivedMs >= 250,
                 qPrintable(QString::number(sent.at(i).arrivedMs - sent.at(i - 1).arrivedMs)));
    if (status == 200) {
        QVERIFY2(!log.join(u'\n').contains(u"backing off"), qPrintable(log.join(u'\n')));
        Outcome after;
        client.get(request, after.callback());
        QTRY_VERIFY(after.reply);
        QCOMPARE(upstream.requestsFor(forecast).size(), asked + 1);
    }
}

// With the real services' limits, while one office's forecasts answer 503 for good and asked
// again and again, and a cold fill of another office's forecasts queues: a warnings request for
// any state is sent within a second or two of being asked, and the failing addresses are not
// asked again during their backoff.
void TestUpstreamPoliteness::warningsPassAFailingOffice()
{
    TestUpstream nws;
    QVERIFY(nws.start());
    nws.serveOthers([](const TestUpstream::Request &request) {
        if (request.target.startsWith("/gridpoints/BOU/"))
            return TestUpstream::problem(503, "ForecastGridExpired", "Forecast Grid Expired",
                                         "The requested forecast grid has expired.");
        TestUpstream::Response response{200, "{}"};
        response.delayMs = 300;
        return response;
    });
    UpstreamOptions options = quick();
    options.limits = kNwsLimits;
    options.backoffStartMs = 3000;
    UpstreamClient client(options);
    QStringList log;
    client.setLog([&log](const QString &line) { log << line; });
    auto ignored = std::make_shared<int>(0);
    const auto forecast = [&](const QString &office, int i) {
        client.get({nws.url(QStringLiteral("/gridpoints/%1/%2,50/forecast").arg(office).arg(i))},
                   [ignored](const UpstreamReply &) { ++*ignored; });
    };
    for (int i = 0; i < 15; ++i) {
        forecast(QStringLiteral("BOU"), i);
        forecast(QStringLiteral("BOX"), i);
    }
    const QStringList states = {QStringLiteral("CO"), QStringLiteral("MA"), QStringLiteral("WA"),
                                QStringLiteral("TX"), QStringLiteral("FL"), QStringLiteral("AK")};
    std::vector<Outcome> warnings(states.size());
    QList<qint64> askedAt;
    for (qsizetype s = 0; s < states.size(); ++s) {
        // The failing office is asked again meanwhile, as a cache whose pause has passed would.
        for (int i = 0; i < 15; i += 3)
            forecast(QStringLiteral("BOU"), i);
        UpstreamRequest request{nws.url(QStringLiteral("/alerts/active?area=") + states.at(s))};
        request.urgent = true;
        askedAt << monotonicNow();
        client.get(request, warnings[s].callback());
        QTest::qWait(700);
    }
    QTRY_VERIFY(std::all_of(warnings.cbegin(), warnings.cend(),
                            [](const Outcome &o) { return o.reply.has_value(); }));
    for (qsizetype s = 0; s < states.size(); ++s) {
        QVERIFY2(warnings[s].reply->ok, qPrintable(warnings[s].reply->error));
        const QByteArray target = "/alerts/active?area=" + states.at(s).toLatin1();
        const qint64 waited = nws.requestsFor(target).at(0).arrivedMs - askedAt.at(s);
        QVERIFY2(waited < 1500, qPrintable(states.at(s) + u' ' + QString::number(waited)));
    }
    QVERIFY2(!log.join(u'\n').contains(u"several addresses"), qPrintable(log.join(u'\n')));
    int expiredAsked = 0;
    for (int i = 0; i < 15; ++i) {
        const QList<TestUpstream::Request> asked =
            nws.requestsFor(QStringLiteral("/gridpoints/BOU/%1,50/forecast").arg(i).toLatin1());
        expiredAsked += int(asked.size());
        for (qsizetype k = 1; k < asked.size(); ++k)
            QVERIFY(asked.at(k).arrivedMs - asked.at(k - 1).arrivedMs >= 2900);
    }
    QVERIFY(expiredAsked >= 5);
    // Never more than the burst and the pace allow, over any stretch of the run.
    for (qsizetype a = 0; a < nws.requests.size(); ++a)
        for (qsizetype b = a + 1; b < nws.requests.size(); ++b) {
            const qint64 span = nws.requests.at(b).arrivedMs - nws.requests.at(a).arrivedMs;
            QVERIFY2(b - a + 1 <= kNwsLimits.burst + 1 + span * kNwsLimits.requestsPerSecond / 1000,
                     qPrintable(QStringLiteral("%1 requests in %2 ms").arg(b - a + 1).arg(span)));
        }
}

QTEST_GUILESS_MAIN(TestUpstreamPoliteness)
#include "tst_upstreampoliteness.moc"
