// SPDX-License-Identifier: GPL-3.0-or-later
#include <algorithm>
#include <memory>

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>

#include "common/htmltext.h"
#include "common/requestplan.h"
#include "live/forecastpage.h"
#include "live/livedocuments.h"
#include "live/livepages.h"
#include "live/stationtable.h"
#include "serving/requestline.h"
#include "testupstream.h"

namespace {

using Response = TestUpstream::Response;

const QDateTime kMidnight(QDate(2026, 12, 24), QTime(0, 0), Qt::UTC);
constexpr int kCycleMinutes = 10;
// The test's politeness: fast enough for a day in well under a minute, strict enough that a
// request sent out of turn shows.
constexpr double kRequestsPerSecond = 200;
constexpr int kBurst = 10;

QDateTime at(int hour, int minute = 0)
{
    return kMidnight.addSecs(hour * 3600 + minute * 60);
}

// A span of the simulated day, from start up to end.
struct Span {
    QDateTime start;
    QDateTime end;
    bool holds(const QDateTime &t) const { return start <= t && t < end; }
};

// One message of the active-alerts reply: shown from listedFrom up to listedUntil, as the
// service lists messages for a while after they end or are replaced.
struct Message {
    QString state;
    QString id;
    QString messageType = QStringLiteral("Alert");
    QString status = QStringLiteral("Actual");
    QStringList references;
    Span listed;
    QDateTime expires;
};

// The upstream's day. Every change of what is in force lies five minutes off the client's
// cycles, more than the warnings' freshness, so that each cycle's page must tell the truth.
struct Day {
    QList<Message> messages;
    QList<Span> inForce(const QString &state) const
    {
        if (state == u"CO")
            return {{at(2, 5), at(8, 5)}};
        if (state == u"TX")
            return {{at(10, 5), at(12, 5)}};
        if (state == u"FL")
            return {{at(14, 5), at(16, 5)}};
        if (state == u"WA")
            return {{at(0), at(24)}};
        return {};
    }
    bool alertInForce(const QString &state, const QDateTime &t) const
    {
        const QList<Span> spans = inForce(state);
        return std::any_of(spans.cbegin(), spans.cend(),
                           [&t](const Span &s) { return s.holds(t); });
    }

    Day()
    {
        // A warning, its update listed beside it for half an hour, then its cancellation listed
        // beside the update.
        messages << Message{"CO", "co-1", "Alert", "Actual", {}, {at(2, 5), at(4, 35)}, at(9)};
        messages << Message{"CO", "co-2", "Update", "Actual", {"co-1"}, {at(4, 5), at(8, 25)},
                            at(9)};
        messages << Message{"CO", "co-3", "Cancel", "Actual", {"co-2"}, {at(8, 5), at(8, 45)},
                            at(9)};
        // An advisory still listed for half an hour after it expired.
        messages << Message{"TX",     "tx-1", "Alert", "Actual", {}, {at(10, 5), at(12, 35)},
                            at(12, 5)};
        // A test message all day, and a real alert whose status has a blank after it.
        messages << Message{"FL", "fl-test", "Alert", "Test", {}, {at(0), at(24)}, at(24)};
        messages << Message{"FL",     "fl-1", "Alert", "Actual ", {}, {at(14, 5), at(16, 5)},
                            at(16, 5)};
        // In force all day, renewed every six hours.
        for (int h = 0; h < 24; h += 6)
            messages << Message{"WA",         QStringLiteral("wa-%1").arg(h),
                                "Alert",      "Actual",
                                {},           {at(h), at(h + 6)},
                                at(h + 6, 30)};
    }

    QByteArray alerts(const QString &state, const QDateTime &t) const
    {
        QJsonArray features;
        for (const Message &m : messages) {
            if (m.state != state || !m.listed.holds(t))
                continue;
            QJsonArray refs;
            for (const QString &r : m.references)
                refs.append(QJsonObject{{"identifier", r}, {"@id", r}, {"sender", "w-nws"}});
            const QString event = m.state == u"WA" ? QStringLiteral("Flood Watch")
                                                   : QStringLiteral("Winter Storm Warning");
            features.append(QJsonObject{
                {"id", m.id},
                {"type", "Feature"},
                {"properties",
                 QJsonObject{{"id", m.id},
                             {"event", event},
                             {"headline", event + QStringLiteral(" issued for ") + state},
                             {"severity", "Severe"},
                             {"status", m.status},
                             {"messageType", m.messageType},
                             {"references", refs},
                             {"sent", m.listed.start.toString(Qt::ISODate)},
                             {"effective", m.listed.start.toString(Qt::ISODate)},
                             {"expires", m.expires.toString(Qt::ISODate)},
                             {"areaDesc", "Somewhere"},
                             {"description", "Heavy weather. Travel could be very difficult."},
                             {"senderName", "NWS Test Office"}}}});
        }
        return QJsonDocument(QJsonObject{{"type", "FeatureCollection"}, {"features", features}})
            .toJson(QJsonDocument::Compact);
    }
};

// What the upstream does wrong, and when.
struct Habits {
    Span waAlertsFail{at(6, 15), at(6, 45)};      // 500 for one state's alerts
    Span nwsRateLimited{at(13, 15), at(13, 25)};  // 429 for everything on the host
    Span gridExpired{at(9, 0), at(15, 0)};        // one office's forecasts: 503
    Span metarsFail{at(18, 15), at(18, 35)};      // the observations: 500
    Span quiet{at(20, 0), at(21, 0)};             // no client asks
};

QByteArray forecastReply(const QString &place)
{
    QJsonArray periods;
    for (const char *name : {"Tonight", "Thursday", "Thursday Night", "Friday"})
        periods.append(QJsonObject{
            {"name", name},
            {"detailedForecast", QStringLiteral("Cloudy over %1, low around 20.").arg(place)}});
    return QJsonDocument(QJsonObject{{"properties", QJsonObject{{"periods", periods}}}}).toJson();
}

const QByteArray kGridExpired =
    "{\"type\": \"https://api.weather.test/problems/ForecastGridExpired\", "
    "\"title\": \"Forecast Grid Expired\", \"status\": 503, "
    "\"detail\": \"The requested forecast grid was issued 2026-12-23T21:04:15+00:00 and has "
    "expired.\"}";

bool readsAsNoWarnings(const QByteArray &page)
{
    return HtmlToText(QString::fromLatin1(page))
        .contains(QLatin1String("not currently available"), Qt::CaseInsensitive);
}

}  // namespace

// A whole day of a ten-city client against an upstream that fails as the real ones do, on a
// clock the test moves: no page may ever say "no warnings" while one is in force, warnings are
// never older than their freshness while the service answers, and the upstream is never asked
// more than the politeness allows.
class TestSimulatedDay : public QObject
{
    Q_OBJECT

private slots:
    void wholeDay();
};

void TestSimulatedDay::wholeDay()
{
    const QStringList states{"MA", "CO", "TX", "FL", "WA", "IL", "NY", "OK", "MI", "CA"};
    const Day day;
    const Habits habits;
    auto now = std::make_shared<QDateTime>(at(0));

    TestUpstream awc;
    TestUpstream nws;
    QVERIFY(awc.start());
    QVERIFY(nws.start());
    // The simulated time of each request, beside the upstream's own real clock.
    QList<std::pair<QByteArray, QDateTime>> asked;
    QHash<QString, QDateTime> lastAlertsAsked;

    awc.serveOthers([&, now](const TestUpstream::Request &request) {
        asked << std::pair{request.target, *now};
        if (habits.metarsFail.holds(*now))
            return Response{500, "{}"};
        QJsonArray reports;
        const QStringList ids = QUrlQuery(QUrl(QString::fromLatin1(request.target)).query())
                                    .queryItemValue(QStringLiteral("ids"))
                                    .split(u',', Qt::SkipEmptyParts);
        const QDateTime made = now->addSecs(-10 * 60);
        for (const QString &id : ids)
            reports.append(QJsonObject{{"icaoId", id},
                                       {"obsTime", double(made.toSecsSinceEpoch())},
                                       {"temp", 3},
                                       {"dewp", -2},
                                       {"wdir", 270},
                                       {"wspd", 10},
                                       {"altim", 1016.2},
                                       {"rawOb", "METAR " + id + " 241150Z 27010KT 10SM OVC025"},
                                       {"clouds", QJsonArray{QJsonObject{{"cover", "OVC"}}}}});
        return Response{200, QJsonDocument(reports).toJson(QJsonDocument::Compact)};
    });
    QHash<QString, QString> placeStates;  // by "lat,lon" as the points service is asked
    for (const QString &state : StationTable::builtIn().states())
        for (const ForecastPlace &p : StationTable::builtIn().forecastPlaces(state))
            placeStates.insert(pointsPath(p.latitude, p.longitude).mid(8), state);
    nws.serveOthers([&, now](const TestUpstream::Request &request) {
        asked << std::pair{request.target, *now};
        const QString target = QString::fromLatin1(request.target);
        if (habits.nwsRateLimited.holds(*now))
            // Without Retry-After, whose seconds would be hours of the day.
            return Response{429, R"({"title": "Too Many Requests"})"};
        static const QRegularExpression alerts(QStringLiteral("^/nws/alerts/active\\?area=(..)$"));
        static const QRegularExpression point(QStringLiteral("^/nws/points/([-0-9.,]+)$"));
        static const QRegularExpression forecast(
            QStringLiteral("^/nws/gridpoints/(..)O/([-0-9.,]+)/forecast$"));
        if (const QRegularExpressionMatch m = alerts.match(target); m.hasMatch()) {
            lastAlertsAsked.insert(m.captured(1), *now);
            if (m.captured(1) == u"WA" && habits.waAlertsFail.holds(*now))
                return Response{500, R"({"title": "Unexpected Problem"})"};
            return Response{
                200, day.alerts(m.captured(1), *now), {{"Content-Type", "application/geo+json"}}};
        }
        if (const QRegularExpressionMatch m = point.match(target); m.hasMatch()) {
            // Each state's places have an office of their own.
            const QJsonObject p{
                {"forecast", QStringLiteral("https://api.weather.test/gridpoints/") +
                                 placeStates.value(m.captured(1)) + "O/" + m.captured(1) +
                                 QStringLiteral("/forecast")}};
            return Response{200, QJsonDocument(QJsonObject{{"properties", p}}).toJson()};
        }
        if (const QRegularExpressionMatch m = forecast.match(target); m.hasMatch()) {
            if (m.captured(1) == u"CO" && habits.gridExpired.holds(*now))
                return Response{503, kGridExpired, {{"Content-Type", "application/problem+json"}}};
            return Response{200, forecastReply(m.captured(2))};
        }
        return Response{404, R"({"title": "Not Found"})"};
    });

    LiveSettings settings;
    settings.awcBase = awc.url();
    settings.nwsBase = nws.url(QStringLiteral("/nws"));
    settings.upstream.contact = QStringLiteral("tests@example.org");
    settings.upstream.limits = {kRequestsPerSecond, kBurst};
    // The backoffs and retries run on the real clock: shrunk to the day's scale, where a cycle of
    // ten minutes takes some tens of milliseconds, as 30 s and 10 min are to a real day.
    settings.upstream.backoffStartMs = 5;
    settings.upstream.backoffMaxMs = 70;
    settings.upstream.retryDelayMs = 2;
    settings.cache.clock = [now] { return *now; };
    settings.cache.waitMs = 5000;
    LiveDocuments live(settings);
    LivePages::install(live);

    int pagesAsked = 0;
    QStringList faults;
    for (QDateTime t = at(0); t < at(24); t = t.addSecs(kCycleMinutes * 60)) {
        if (habits.quiet.holds(t))
            continue;
        *now = t;
        for (const QString &state : states) {
            for (const PlannedRequest &planned : requestPlan(state)) {
                const QString path =
                    requestPath(parseRequestLine(planned.line.trimmed().toLatin1()).target);
                bool called = false;
                std::optional<Document> document;
                QObject context;
                // An event loop of its own rather than a poll, which would sleep between the
                // steps of every fetch and stretch the day to many minutes.
                QEventLoop loop;
                QTimer::singleShot(30000, &loop, &QEventLoop::quit);
                live.find(path, t, &context, [&](std::optional<Document> found) {
                    called = true;
                    document = std::move(found);
                    loop.quit();
                });
                if (!called)
                    loop.exec();
                QVERIFY2(called, qPrintable(path));
                QVERIFY2(document, qPrintable(path));
                ++pagesAsked;
                const QString when = t.toString(QStringLiteral("HH:mm ")) + path;
                if (path.endsWith(u"hourly.html") && !habits.metarsFail.holds(t) &&
                    document->body.contains("COULD NOT BE RETRIEVED"))
                    faults << when + QStringLiteral(": no observations while the service answers");
                // While the whole service refuses, not being reached is the truth.
                if (path == u"/iwin/CO/state.html" && habits.gridExpired.holds(t) &&
                    !habits.nwsRateLimited.holds(t) &&
                    document->body.contains("could not be reached"))
                    faults << when +
                                  QStringLiteral(": an expired grid read as a service not reached");
                if (!path.endsWith(u"allwarnings.html"))
                    continue;
                const bool failed = document->unavailable;
                const bool none = !failed && readsAsNoWarnings(document->body);
                const bool inForce = day.alertInForce(state, t);
                const bool upstreamUp = !habits.nwsRateLimited.holds(t) &&
                                        !(state == u"WA" && habits.waAlertsFail.holds(t));
                if (inForce && none)
                    faults << when + QStringLiteral(": no warnings while one is in force");
                if (upstreamUp && failed)
                    faults << when + QStringLiteral(": a failure while the service answers");
                if (upstreamUp && !inForce && !none && !failed)
                    faults << when + QStringLiteral(": warnings while none is in force");
                if (upstreamUp && lastAlertsAsked.value(state).secsTo(t) > 2 * 60)
                    faults << when + QStringLiteral(": warnings older than two minutes");
            }
        }
    }
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
    // However the upstream behaved, no host was asked more often than its bucket allows.
    for (TestUpstream *upstream : {&awc, &nws}) {
        QList<qint64> times;
        for (const TestUpstream::Request &r : upstream->requests)
            times << r.arrivedMs;
        std::sort(times.begin(), times.end());
        for (qsizetype i = 0; i < times.size(); ++i)
            for (qsizetype j = i + kBurst; j < times.size(); ++j) {
                const double allowed = kBurst + kRequestsPerSecond * (times[j] - times[i]) / 1000.0;
                // A burst of slack: the upstream notes arrivals when this thread, busy with the
                // gateway too, gets to them, which bunches them.
                if (double(j - i + 1) > allowed + kBurst)
                    QFAIL(qPrintable(QStringLiteral("%1 requests in %2 ms")
                                         .arg(j - i + 1)
                                         .arg(times[j] - times[i])));
                if (times[j] - times[i] > 2000)
                    break;
            }
    }
    QVERIFY(pagesAsked > 0);
}

QTEST_GUILESS_MAIN(TestSimulatedDay)
#include "tst_simulatedday.moc"
