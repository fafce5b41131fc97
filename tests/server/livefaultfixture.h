// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <tuple>
#include <utility>

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include "live/livedocuments.h"
#include "livefixture.h"
#include "serving/nimbrelserver.h"
#include "testcertificate.h"
#include "testupstream.h"

// The live pages' tests of what the gateway makes of an upstream's replies and of its faults:
// made-up replies, the table of faults and the means to make an upstream fail with each.

using Response = TestUpstream::Response;

inline const QByteArray kNoAlerts = R"({"type": "FeatureCollection", "features": []})";

// A METAR of the Aviation Weather Center's JSON for id, observed minutesAgo before now.
inline QJsonObject metar(const QString &id, const QDateTime &now, int minutesAgo,
                         const QJsonObject &values)
{
    const QDateTime made = now.addSecs(-60 * minutesAgo);
    QJsonObject o{{"icaoId", id},
                  {"receiptTime", made.toString(Qt::ISODateWithMs)},
                  {"obsTime", double(made.toSecsSinceEpoch())},
                  {"reportTime", made.toString(Qt::ISODateWithMs)},
                  {"visib", "10+"},
                  {"qcField", 4},
                  {"metarType", "METAR"},
                  {"clouds", QJsonArray{QJsonObject{{"cover", "OVC"}, {"base", 2500}}}}};
    for (auto it = values.begin(); it != values.end(); ++it)
        o.insert(it.key(), it.value());
    return o;
}

// The ids a METAR request asks for.
inline QStringList idsOf(const QByteArray &target)
{
    return QUrlQuery(QUrl(QString::fromLatin1(target)).query())
        .queryItemValue(QStringLiteral("ids"))
        .split(u',', Qt::SkipEmptyParts);
}

// A forecast reply of the points service, each period's words naming tag.
inline QByteArray forecastReply(const QString &tag)
{
    QJsonArray periods;
    const char *names[] = {"Tonight", "Wednesday", "Wednesday Night", "Thursday"};
    for (const char *name : names)
        periods.append(QJsonObject{
            {"name", name},
            {"isDaytime", false},
            {"temperature", 20},
            {"detailedForecast", QStringLiteral("Cloudy over %1, low around 20.").arg(tag)}});
    return QJsonDocument(
               QJsonObject{{"type", "Feature"},
                           {"properties", QJsonObject{{"updateTime", "2026-12-22T09:41:57+00:00"},
                                                      {"periods", periods}}}})
        .toJson();
}

// The faults of the upstream that the failure tables go through, with what the log says of
// each (empty: nothing yet, as the fetch goes on) and how a failure page names its cause.
inline void addFaultRows()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("logged");
    QTest::addColumn<QString>("cause");
    const char *unreached = "could not be reached.";
    const char *late = "did not answer in time.";
    const char *unusable = "gave no usable answer.";
    const char *refused = "refused our requests (HTTP 429).";
    const std::tuple<const char *, const char *, const char *> rows[] = {
        {"500", "backing off, no requests to it for 30 s", "answered with an error (HTTP 500)."},
        {"429", "backing off, no requests to it for 30 s", refused},
        {"429 with Retry-After", "backing off, no requests to it for 2 min", refused},
        {"429 with Retry-After as a date", "backing off, no requests to it for 10 min", refused},
        {"junk", "failed: ", unreached},
        {"refused", "failed: Connection refused", unreached},
        {"timeout", "no whole answer within 1 s", late},
        {"no answer within the wait", "", late},
        {"truncated", "the answer was cut short", unusable},
        {"20 MiB", "the answer is larger than 8388608 bytes", unusable},
        {"20 MiB, no length", "the answer is larger than 8388608 bytes", unusable},
        {"TLS failure", "SSL handshake failed", unreached},
        {"not json", "is not usable", unusable},
        {"wrong shape", "is not usable", unusable},
    };
    for (const auto &[fault, logged, cause] : rows)
        QTest::newRow(fault) << QString::fromLatin1(fault) << QString::fromLatin1(logged)
                             << QString::fromLatin1(cause);
}

// A key and a certificate of its own for a test upstream, or why there is none.
inline QString makeCertificate(const QString &folder, const QString &name, QSslKey &key,
                               QSslCertificate &certificate)
{
    const TestCertificate made = makeTestCertificate(folder, name);
    key = made.key;
    certificate = made.certificate;
    return made.error;
}

class LiveFaultFixture : public LiveFixture
{
protected:
    /// The certificates for the TLS rows; m_noTls says why there are none, if so.
    void makeCertificates()
    {
        m_noTls = makeCertificate(m_tmp.path(), QStringLiteral("trusted"), m_trustedKey, m_trusted);
        if (m_noTls.isEmpty())
            m_noTls = makeCertificate(m_tmp.path(), QStringLiteral("other"), m_otherKey, m_other);
    }

    LiveSettings settings() const;
    // The document live makes for path at the cache's time.
    std::optional<Document> page(LiveDocuments &live, const QString &path);
    // The whole answer of a server with live to request.
    QByteArray answer(LiveDocuments &live, const QByteArray &request);
    void serveMetars(const QHash<QString, QJsonObject> &reports);
    // The settings for a test of fault on upstream, which is made ready for it.
    LiveSettings settingsFor(TestUpstream &upstream, const QString &fault);
    // Makes upstream fail with fault from now on; good is a body it would have been served.
    void fail(TestUpstream &upstream, const QString &fault, const QByteArray &good = {});
    // While the upstream that gave the stale copy of path is left alone, path is answered from
    // that copy (with age in its line) without asking it anything.
    void answeredWhileBackingOff(LiveDocuments &live, TestUpstream &upstream, const QString &path,
                                 const QByteArray &age);

    QTemporaryDir m_tmp;
    QString m_noTls;  // why no test upstream can serve TLS, if none can
    QSslKey m_trustedKey;
    QSslCertificate m_trusted;  // passed to the gateway
    QSslKey m_otherKey;
    QSslCertificate m_other;  // of the same name, but not passed
};

inline LiveSettings LiveFaultFixture::settings() const
{
    LiveSettings s = liveSettings();
    // A request held by a backoff keeps its callers this long before they get the last copy.
    s.cache.waitMs = 1000;
    // A forecast's 500 is asked again within that wait.
    s.upstream.retryDelayMs = 200;
    return s;
}

inline std::optional<Document> LiveFaultFixture::page(LiveDocuments &live, const QString &path)
{
    return livePage(live, path);
}

inline QByteArray LiveFaultFixture::answer(LiveDocuments &live, const QByteArray &request)
{
    ServerOptions options;
    options.port = 0;
    options.fixedTime = *m_clock;
    NimbrelServer server(options);
    server.setSource(&live);
    if (!server.listen())
        return "no server";
    QTcpSocket client;
    client.connectToHost(QHostAddress(QHostAddress::LocalHost), server.port());
    client.write(request);
    QByteArray reply;
    const bool closed = QTest::qWaitFor(
        [&] {
            reply += client.readAll();
            return client.state() == QAbstractSocket::UnconnectedState;
        },
        30000);
    return closed ? reply : QByteArray("not closed: ") + reply;
}

// Answers every METAR request with the reports of reports whose ids it asks for.
inline void LiveFaultFixture::serveMetars(const QHash<QString, QJsonObject> &reports)
{
    m_awc->serveOthers([reports](const TestUpstream::Request &request) {
        QJsonArray out;
        for (const QString &id : idsOf(request.target))
            if (reports.contains(id))
                out.append(reports.value(id));
        return Response{200, QJsonDocument(out).toJson()};
    });
}

inline LiveSettings LiveFaultFixture::settingsFor(TestUpstream &upstream, const QString &fault)
{
    if (fault == u"TLS failure")
        upstream.useTls(m_trustedKey, m_trusted);
    LiveSettings s = settings();
    // Limits short enough for a test, long enough for a loopback answer.
    if (fault == u"timeout") {
        s.upstream.timeoutMs = 1000;
        // The upstream's limit is what this row is about: the callers' wait ends after it.
        s.cache.waitMs = 3000;
    } else if (fault == u"no answer within the wait")
        s.cache.waitMs = 1000;
    else if (fault == u"TLS failure")
        s.upstream.caCertificates = {m_trusted};
    return s;
}

inline void LiveFaultFixture::fail(TestUpstream &upstream, const QString &fault,
                                   const QByteArray &good)
{
    if (fault == u"refused") {
        upstream.close();
        return;
    }
    if (fault == u"TLS failure") {
        // Served as before, but under a certificate the gateway does not trust.
        upstream.useTls(m_otherKey, m_other);
        return;
    }
    Response response{200, good};
    if (fault == u"500") {
        response = {500, "{}"};
    } else if (fault.startsWith(u"429")) {
        response = {429, R"({"title": "Too Many Requests", "status": 429})"};
        if (fault.endsWith(u"Retry-After"))
            response.headers = {{"Retry-After", "120"}};
        // Hours away, which the backoff's own limit cuts to ten minutes.
        if (fault.endsWith(u"as a date"))
            response.headers = {
                {"Retry-After", QLocale::c()
                                    .toString(QDateTime::currentDateTimeUtc().addSecs(3 * 3600),
                                              QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"))
                                    .toLatin1()}};
    } else if (fault == u"junk") {
        response = {200, {}, {}, Response::Fault::Junk};
    } else if (fault == u"timeout" || fault == u"no answer within the wait") {
        response.fault = Response::Fault::Silent;
    } else if (fault == u"truncated") {
        response.fault = Response::Fault::Truncated;
    } else if (fault.startsWith(u"20 MiB")) {
        // A usable document, but for the 20 MiB of white space after it.
        response.paddedTo = 20 << 20;
        response.sendLength = !fault.endsWith(u"no length");
    } else if (fault == u"not json") {
        response = {200, "<html>502 Bad Gateway</html>"};
    } else if (fault == u"wrong shape") {
        response = {200, R"({"type": "Feature", "features": 7})"};
    } else {
        QFAIL(qPrintable(QStringLiteral("no such fault: ") + fault));
    }
    const TestUpstream::Handler handler = [response](const TestUpstream::Request &) {
        return response;
    };
    upstream.serveOthers(handler);
    // Every target the tests serve by name fails as well.
    upstream.serve("/nws/alerts/active?area=WA", handler);
}

inline void LiveFaultFixture::answeredWhileBackingOff(LiveDocuments &live, TestUpstream &upstream,
                                                      const QString &path, const QByteArray &age)
{
    // Whatever is asked of it now hangs until the limit, so that a request sent after all
    // would show in the count and the page would not come at once.
    const TestUpstream::Handler hang = [](const TestUpstream::Request &) {
        return Response{200, {}, {}, Response::Fault::Silent};
    };
    upstream.serveOthers(hang);
    upstream.serve("/nws/alerts/active?area=WA", hang);
    const qsizetype asked = upstream.requests.size();
    // Past the cache's own pause after a failed fetch, so that the request reaches the
    // upstream client.
    *m_clock = m_clock->addSecs(2 * 60);
    const std::optional<Document> again = page(live, path);
    QVERIFY(again);
    QVERIFY2(again->body.contains("<P>This copy is " + age + " old"), again->body.constData());
    QCOMPARE(upstream.requests.size(), asked);
    QCOMPARE(live.cache().fetchesInFlight(), 0);
}
