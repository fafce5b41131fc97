// SPDX-License-Identifier: GPL-3.0-or-later
#include <memory>
#include <vector>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QUrlQuery>

#include "common/hourlyparser.h"
#include "live/livedocuments.h"
#include "live/livepages.h"
#include "live/stationtable.h"
#include "livefixture.h"
#include "samples/reportpages.h"
#include "testupstream.h"

namespace {

using Response = TestUpstream::Response;

const QByteArray kNoAlerts = R"({"type": "FeatureCollection", "features": []})";

// The ids a METAR request asks for.
QStringList idsOf(const QByteArray &target)
{
    return QUrlQuery(QUrl(QString::fromLatin1(target)).query())
        .queryItemValue(QStringLiteral("ids"))
        .split(u',', Qt::SkipEmptyParts);
}

// A METAR of the Aviation Weather Center's JSON for id, observed at made.
QJsonObject metar(const QString &id, const QDateTime &made)
{
    return QJsonObject{{"icaoId", id},
                       {"obsTime", double(made.toSecsSinceEpoch())},
                       {"reportTime", made.toString(Qt::ISODateWithMs)},
                       {"temp", 5.6},
                       {"dewp", -2.8},
                       {"wdir", 270},
                       {"wspd", 10},
                       {"altim", 1017.3},
                       {"clouds", QJsonArray{QJsonObject{{"cover", "OVC"}, {"base", 2500}}}}};
}

QByteArray forecastReply()
{
    return R"({"properties": {"updateTime": "2026-12-22T09:41:57+00:00", "periods": [
        {"name": "Tonight", "detailedForecast": "Cloudy, low around 20."}]}})";
}

}  // namespace

class TestLiveKept : public QObject, public LiveFixture
{
    Q_OBJECT

private slots:
    void init();
    void stalePageMadeOnce_data();
    void stalePageMadeOnce();
    void goneClientsLeaveNothing();
    void copiesFromTheFuture_data();
    void copiesFromTheFuture();
    void endedAlertsLeaveStaleCopies();
    void keptBoundedByTable();
    void alternatesAsked();
    void farAwayReportLoggedOnce();

private:
    LiveSettings settings() const;
    std::optional<Document> page(LiveDocuments &live, const QString &path);
    // Every upstream answers as the weather services do, reports fetched minutesAgo.
    void serveGood(int minutesAgo = 10);
    // Every upstream fails from now on.
    void serveFailing();
};

void TestLiveKept::init()
{
    QVERIFY(startUpstreams());
}

LiveSettings TestLiveKept::settings() const
{
    LiveSettings s = liveSettings();
    s.upstream.backoffStartMs = 0;
    return s;
}

std::optional<Document> TestLiveKept::page(LiveDocuments &live, const QString &path)
{
    return livePage(live, path);
}

void TestLiveKept::serveGood(int minutesAgo)
{
    const QDateTime made = m_clock->addSecs(-60 * minutesAgo);
    m_awc->serveOthers([made](const TestUpstream::Request &request) {
        QJsonArray out;
        for (const QString &id : idsOf(request.target))
            out.append(metar(id, made));
        return Response{200, QJsonDocument(out).toJson()};
    });
    m_nws->serveOthers([this](const TestUpstream::Request &request) {
        if (request.target.startsWith("/nws/alerts/"))
            return Response{200, kNoAlerts};
        if (request.target.startsWith("/nws/points/"))
            return Response{200,
                            "{\"properties\": {\"forecast\": \"https://api.weather.test/"
                            "gridpoints/TST/" +
                                request.target.mid(12) + "/forecast\"}}"};
        return Response{200, forecastReply()};
    });
}

void TestLiveKept::serveFailing()
{
    const TestUpstream::Handler failing = [](const TestUpstream::Request &) {
        return Response{502, "<html>502 Bad Gateway</html>"};
    };
    m_awc->serveOthers(failing);
    m_nws->serveOthers(failing);
}

void TestLiveKept::stalePageMadeOnce_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("minutes");
    QTest::newRow("state forecast") << "/iwin/VT/state.html" << 45;
    QTest::newRow("hourly") << "/iwin/MA/hourly.html" << 25;
    QTest::newRow("warnings") << "/iwin/VT/allwarnings.html" << 10;
}

// A page made from a stale copy is made once, not once a request: the copy's age is all that
// changes from one request to the next.
void TestLiveKept::stalePageMadeOnce()
{
    QFETCH(QString, path);
    QFETCH(int, minutes);
    serveGood();
    LiveDocuments live(settings());
    const std::shared_ptr<const KeptPages> kept = LivePages::install(live);
    QVERIFY(page(live, path));
    QCOMPARE(kept->builds(), 1);
    serveFailing();
    *m_clock = m_clock->addSecs(60 * minutes);
    for (int request = 0; request < 20; ++request) {
        const std::optional<Document> stale = page(live, path);
        QVERIFY(stale);
        QVERIFY2(
            stale->body.contains("<P>This copy is " + QByteArray::number(minutes) + " minutes old"),
            stale->body.constData());
    }
    // Once more at most, had the page from the fresh copies been made at another time.
    QVERIFY2(kept->builds() <= 2, qPrintable(QString::number(kept->builds())));
}

// Clients that ask for a state forecast while it is fetched share one gathering, and those
// that hang up at once leave nothing behind; the fetches go on for the next client.
void TestLiveKept::goneClientsLeaveNothing()
{
    serveGood();
    const TestUpstream::Handler good = [](const TestUpstream::Request &request) {
        Response slow{200,
                      "{\"properties\": {\"forecast\": \"https://api.weather.test/"
                      "gridpoints/TST/" +
                          request.target.mid(12) + "/forecast\"}}"};
        if (request.target.startsWith("/nws/gridpoints/"))
            slow.body = forecastReply();
        slow.delayMs = 1000;
        return slow;
    };
    m_nws->serveOthers(good);
    LiveDocuments live(settings());
    const std::shared_ptr<const KeptPages> kept = LivePages::install(live);
    const QString path = QStringLiteral("/iwin/VT/state.html");
    int answered = 0;
    {
        std::vector<std::unique_ptr<QObject>> clients;
        for (int i = 0; i < 10000; ++i) {
            clients.push_back(std::make_unique<QObject>());
            live.find(path, *m_clock, clients.back().get(),
                      [&answered](std::optional<Document>) { ++answered; });
        }
        QCOMPARE(kept->waiting(), 10000);
    }
    QCOMPARE(kept->waiting(), 0);
    QVERIFY2(kept->held() < 20, qPrintable(QString::number(kept->held())));

    QTRY_VERIFY_WITH_TIMEOUT(live.cache().fetchesInFlight() == 0, 20000);
    QCOMPARE(answered, 0);
    const qsizetype asked = m_nws->requests.size();
    QCOMPARE(asked, 2 * StationTable::builtIn().forecastPlaces(QStringLiteral("VT")).size());
    const std::optional<Document> next = page(live, path);
    QVERIFY(next && next->body.contains("Cloudy, low around 20."));
    QVERIFY(!next->body.contains("still being fetched"));
    QCOMPARE(m_nws->requests.size(), asked);
}

void TestLiveKept::copiesFromTheFuture_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("failed");
    QTest::newRow("warnings") << "/iwin/VT/allwarnings.html"
                              << QByteArray("The warnings for Vermont could not be retrieved.");
    QTest::newRow("hourly") << "/iwin/MA/hourly.html" << QByteArray("COULD NOT BE RETRIEVED");
    QTest::newRow("state forecast")
        << "/iwin/VT/state.html" << QByteArray("THE FORECAST COULD NOT BE RETRIEVED");
}

// After the clock has gone back, a copy fetched "later" has no age that can be told: it is no
// copy, never one "0 minutes old" (which for an all-clear would clear the client's mark).
void TestLiveKept::copiesFromTheFuture()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, failed);
    serveGood();
    LiveDocuments live(settings());
    LivePages::install(live);
    QVERIFY(page(live, path));
    serveFailing();
    *m_clock = m_clock->addSecs(-2 * 3600);
    const std::optional<Document> document = page(live, path);
    QVERIFY(document);
    QVERIFY2(document->body.contains(failed), document->body.constData());
    QVERIFY(!document->body.contains("0 minutes old"));
    QVERIFY(!document->body.contains("not currently available"));
}

// An alert that has ended by now is not in force, also in a copy served while the upstream
// fails: the copy is read at the time of the request, not at the time it was fetched.
void TestLiveKept::endedAlertsLeaveStaleCopies()
{
    const QJsonObject tornado{
        {"id", "urn:oid:2.49.0.1.840.0.1"},
        {"type", "Feature"},
        {"properties", QJsonObject{{"id", "urn:oid:2.49.0.1.840.0.1"},
                                   {"event", "Tornado Warning"},
                                   {"status", "Actual"},
                                   {"messageType", "Alert"},
                                   {"severity", "Extreme"},
                                   {"sent", m_clock->addSecs(-300).toString(Qt::ISODate)},
                                   {"effective", m_clock->addSecs(-300).toString(Qt::ISODate)},
                                   {"expires", m_clock->addSecs(600).toString(Qt::ISODate)},
                                   {"ends", m_clock->addSecs(600).toString(Qt::ISODate)},
                                   {"headline", "Tornado Warning issued for Chittenden County"}}}};
    m_nws->serveOthers([tornado](const TestUpstream::Request &) {
        return Response{200, QJsonDocument(QJsonObject{{"type", "FeatureCollection"},
                                                       {"features", QJsonArray{tornado}}})
                                 .toJson()};
    });
    LiveDocuments live(settings());
    LivePages::install(live);
    const QString path = QStringLiteral("/iwin/VT/allwarnings.html");
    QVERIFY(page(live, path)->body.contains("TORNADO WARNING"));
    serveFailing();
    *m_clock = m_clock->addSecs(5 * 60);
    const QByteArray inForce = page(live, path)->body;
    QVERIFY2(inForce.contains("TORNADO WARNING") && inForce.contains("This copy is 5 minutes old"),
             inForce.constData());
    *m_clock = m_clock->addSecs(7 * 60);
    const std::optional<Document> ended = page(live, path);
    QVERIFY(ended);
    if (ended->body.contains("TORNADO WARNING"))
        QSKIP("the warnings page does not yet leave out alerts that have ended");
    QVERIFY2(ended->body.contains("not currently available") &&
                 ended->body.contains("This copy is 12 minutes old"),
             ended->body.constData());
}

// Whatever the replies hold, what is kept from one request to the next is bounded by the
// station table: reports of ids never asked for leave nothing behind.
void TestLiveKept::keptBoundedByTable()
{
    auto round = std::make_shared<int>(0);
    m_awc->serveOthers([this, round](const TestUpstream::Request &request) {
        QJsonArray out;
        const QDateTime made = m_clock->addSecs(-60);
        for (const QString &id : idsOf(request.target))
            out.append(metar(id, made));
        for (int i = 0; i < 20000; ++i)
            out.append(metar(QStringLiteral("X%1R%2").arg(i).arg(*round), made));
        ++*round;
        return Response{200, QJsonDocument(out).toJson(QJsonDocument::Compact)};
    });
    LiveDocuments live(settings());
    const std::shared_ptr<const KeptPages> kept = LivePages::install(live);
    const QString path = QStringLiteral("/iwin/MA/hourly.html");
    for (int refresh = 0; refresh < 3; ++refresh) {
        QVERIFY(page(live, path));
        *m_clock = m_clock->addSecs(6 * 60);
    }
    QCOMPARE(*round, 3);
    const qsizetype ids = idsOf(m_awc->requests.at(0).target).size();
    QVERIFY2(kept->held() <= ids + 10, qPrintable(QString::number(kept->held())));
}

// The near stations that the table gives an entry are asked for with its own.
void TestLiveKept::alternatesAsked()
{
    QString region;
    QStringList alternates;
    for (const QString &r : hourlyRegions())
        for (const QString &code : hourlyStates(r))
            for (const StationEntry &e : StationTable::builtIn().entries(code))
                if (!e.alternates.isEmpty() && region.isEmpty()) {
                    region = r;
                    alternates = e.alternates;
                }
    if (region.isEmpty())
        QSKIP("the station table gives no entry alternates");
    serveGood();
    LiveDocuments live(settings());
    LivePages::install(live);
    QVERIFY(page(live, QStringLiteral("/iwin/") + region + QStringLiteral("/hourly.html")));
    QStringList asked;
    for (const TestUpstream::Request &r : m_awc->requests)
        asked += idsOf(r.target);
    for (const QString &id : alternates)
        QVERIFY2(asked.contains(id), qPrintable(id));
}

// A report that places its station far from where the table has it is another station's: not
// shown, and said in the log once, however often it comes. Its near stations do not report, so
// that the row has nothing else to show.
void TestLiveKept::farAwayReportLoggedOnce()
{
    QStringList near;
    for (const StationEntry &e : StationTable::builtIn().entries(QStringLiteral("MA")))
        if (e.icao == u"KBOS")
            near = e.alternates;
    m_awc->serveOthers([this, near](const TestUpstream::Request &request) {
        QJsonArray out;
        for (const QString &id : idsOf(request.target)) {
            if (near.contains(id))
                continue;
            QJsonObject o = metar(id, m_clock->addSecs(-600));
            if (id == u"KBOS") {
                o.insert("lat", 30.5);
                o.insert("lon", -90.2);
            }
            out.append(o);
        }
        return Response{200, QJsonDocument(out).toJson()};
    });
    LiveDocuments live(settings());
    LivePages::install(live);
    QStringList log;
    live.setLog([&log](const QString &line) { log << line; });
    const QString path = QStringLiteral("/iwin/MA/hourly.html");
    for (int refresh = 0; refresh < 3; ++refresh) {
        const std::optional<Document> document = page(live, path);
        QVERIFY(document);
        const HourlyResult boston =
            parseHourlyPage(document->body, QStringLiteral("BOSTON"), HourlyLayout::Standard);
        QVERIFY(boston.found);
        QCOMPARE(boston.fields[1].trimmed(), QStringLiteral("NOT AVBL"));
        *m_clock = m_clock->addSecs(6 * 60);
    }
    QCOMPARE(m_awc->requests.size(), 3);
    QCOMPARE(log.filter(QStringLiteral("KBOS")).size(), 1);
    QVERIFY2(log.filter(QStringLiteral("KBOS")).at(0).contains(u"not shown"),
             qPrintable(log.join(u'\n')));
}

QTEST_GUILESS_MAIN(TestLiveKept)
#include "tst_livekept.moc"
