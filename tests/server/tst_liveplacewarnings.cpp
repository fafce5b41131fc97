// SPDX-License-Identifier: GPL-3.0-or-later
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include "common/requestplan.h"
#include "live/livedocuments.h"
#include "live/livepages.h"
#include "livefaultfixture.h"

namespace {

// Three stations of Colorado: two near Denver, one at Colorado Springs.
struct Station {
    // This spelling goes into the page's query and is expected back in the page's text, so its
    // slash, apostrophe and blanks have to stay as they are.
    QString city;
    // Latitude comes first here, and the fake upstream counts requests by this exact path.
    // Rewriting a coordinate with other digits would make the request count for the station come
    // out as zero.
    QByteArray point;  // the points path
    QString zone;
    QString county;
};
// The order carries meaning: twoOfThree takes the first two as the stations under the alert and
// the third as the one outside it, and pointNotKnown works on the first.
const QList<Station> kStations{
    {QStringLiteral("DENVER/INT'L"), "/nws/points/39.8466,-104.6562", QStringLiteral("COZ039"),
     QStringLiteral("COC001")},
    {QStringLiteral("AURORA"), "/nws/points/39.713,-104.758", QStringLiteral("COZ040"),
     QStringLiteral("COC005")},
    {QStringLiteral("COLORADO SPGS"), "/nws/points/38.8095,-104.6887", QStringLiteral("COZ085"),
     QStringLiteral("COC041")},
};

// Zone and county are given as addresses whose last segment is the code, so the page has to take
// "COZ039" from the end of the forecastZone value. The forecast address is the same for all three
// stations, which leaves zone and county as what tells them apart.
QByteArray pointReply(const Station &s)
{
    return QJsonDocument(
               QJsonObject{
                   {"properties",
                    QJsonObject{
                        {"forecast", "https://api.weather.test/gridpoints/BOU/74,66/forecast"},
                        {"forecastZone", "https://api.weather.test/zones/forecast/" + s.zone},
                        {"county", "https://api.weather.test/zones/county/" + s.county}}}})
        .toJson();
}

// Builds one alert in which the caller decides how its place is told: by geometry, by members
// given in where, or by both. A default QJsonValue as geometry is written as JSON null.
QJsonObject feature(const QJsonValue &geometry, const QJsonObject &where, const QString &event,
                    const QString &headline)
{
    // The end times lie in 2099, so moving the test clock by minutes does not end the alert.
    // Without that a page could lose the warning because it expired, not for the reason under
    // test.
    QJsonObject p{{"status", "Actual"},
                  {"messageType", "Alert"},
                  {"severity", "Severe"},
                  {"event", event},
                  {"headline", headline},
                  {"senderName", "NWS Boulder CO"},
                  {"areaDesc", "Denver; Aurora"},
                  {"description", "* WHAT...Heavy snow. Total accumulations of 8 to 14 inches."},
                  {"expires", "2099-12-10T04:00:00-07:00"},
                  {"ends", "2099-12-10T10:00:00-07:00"}};
    // Inserted after the fixed members, so a key present in both takes the value from where.
    for (auto it = where.begin(); it != where.end(); ++it)
        p.insert(it.key(), it.value());
    return QJsonObject{{"type", "Feature"}, {"geometry", geometry}, {"properties", p}};
}

QByteArray reply(const QList<QJsonObject> &features)
{
    QJsonArray array;
    for (const QJsonObject &f : features)
        array.append(f);
    return QJsonDocument(QJsonObject{{"type", "FeatureCollection"}, {"features", array}}).toJson();
}

// Far from the three stations, and saying the client's words for "no warnings".
QJsonObject elsewhereAlert()
{
    // The headline holds "not currently available" on purpose. Zone COZ001 belongs to none of the
    // three stations, so this alert is listed under the rest of the state, and a page with a real
    // warning must still not let those words through as they stand.
    return feature(QJsonValue(),
                   QJsonObject{{"geocode", QJsonObject{{"UGC", QJsonArray{"COZ001"}}}}},
                   QStringLiteral("Flood Watch"),
                   QStringLiteral("Flood Watch for the Yampa; gauge readings not currently "
                                  "available"));
}

// The client's own function makes the request line, so path and escaping are what it really sends.
// Trimming takes off the line end and mid(4) the four characters of "GET ", which leaves the path
// that page() takes.
QString pathOf(const QString &city)
{
    return placeWarningsLine(QStringLiteral("CO"), city).trimmed().mid(4);
}

// Makes a readable text for failure messages also when there is no document, where reading the
// body would be undefined behaviour.
QString text(const std::optional<Document> &d)
{
    return d ? QString::fromLatin1(d->body) : QStringLiteral("(no document)");
}

}  // namespace

// QObject has to stay the first base, as moc requires. The fixture brings the fake weather service
// m_nws, the clock m_clock that tests move by hand, and the settings that point at both.
class TestPlaceWarnings : public QObject, public LiveFaultFixture
{
    Q_OBJECT

private slots:
    void init();
    void twoOfThree_data();
    void twoOfThree();
    void pointNotKnown_data();
    void pointNotKnown();
    void alertsFail();
    void staleCopy();
    void unknownPlaces_data();
    void unknownPlaces();
    void throughTheServer();
};

// Qt Test runs this before each test function and each of its data rows. All points are answered
// well by default; a test that wants a failing one serves the same path again afterwards.
void TestPlaceWarnings::init()
{
    QVERIFY(startUpstreams());
    for (const Station &s : kStations)
        m_nws->serve(s.point, Response{200, pointReply(s)});
}

// The same warning is placed in three ways, one for each row, so the page has to understand each
// of them by itself. The Flood Watch comes along in all rows to fill the rest of the state.
void TestPlaceWarnings::twoOfThree_data()
{
    QTest::addColumn<QByteArray>("alerts");
    const QString event = QStringLiteral("Winter Storm Warning");
    const QString headline = QStringLiteral("Winter Storm Warning issued by NWS Boulder CO");
    // Around Denver and Aurora, south to 39.5 degrees: not Colorado Springs.
    const QJsonObject box = QJsonDocument::fromJson(R"({"type": "Polygon", "coordinates":
        [[[-105.0, 39.5], [-104.5, 39.5], [-104.5, 40.0], [-105.0, 40.0], [-105.0, 39.5]]]})")
                                .object();
    // With no zones given, the polygon alone decides. Its corners have longitude first, unlike the
    // points paths: Denver at 39.8466 and Aurora at 39.713 lie between 39.5 and 40.0 degrees
    // north, Colorado Springs at 38.8095 lies south of it.
    QTest::newRow("polygon") << reply({feature(box, {}, event, headline), elsewhereAlert()});
    // Geometry is null, so the match rests on the forecast zones: COZ039 and COZ040 are listed,
    // COZ085 of Colorado Springs is not.
    QTest::newRow("zones only") << reply(
        {feature(QJsonValue(),
                 QJsonObject{{"geocode", QJsonObject{{"UGC", QJsonArray{"COZ039", "COZ040"}}}}},
                 event, headline),
         elsewhereAlert()});
    // Neither geometry nor UGC codes are given. COC001 and COC005 have to be matched with the
    // county from the points reply; a page that compared forecast zones alone would miss both
    // stations.
    QTest::newRow("counties only")
        << reply({feature(QJsonValue(),
                          QJsonObject{{"affectedZones",
                                       QJsonArray{"https://api.weather.test/zones/county/COC001",
                                                  "https://api.weather.test/zones/county/COC005"}}},
                          event, headline),
                  elsewhereAlert()});
}

// One alert over two of a state's three stations: their pages show it in full and never read as
// "no warnings"; the third's says so for itself and lists the rest of the state. One alerts
// request serves all three, and each station's point is asked once.
void TestPlaceWarnings::twoOfThree()
{
    QFETCH(QByteArray, alerts);
    m_nws->serve("/nws/alerts/active?area=CO", Response{200, alerts});
    LiveDocuments live(settings());
    LivePages::install(live);
    // The clock stands still between the rounds, so the second one has to be answered from what
    // the first one fetched. The request counts at the end prove it.
    for (int round = 0; round < 2; ++round) {
        for (const Station &s : kStations.mid(0, 2)) {
            const std::optional<Document> d = page(live, pathOf(s.city));
            QVERIFY2(d && !d->unavailable, qPrintable(text(d)));
            const QString t = text(d);
            // The count is 1 although the reply holds two alerts, since the Flood Watch does not
            // apply to the place.
            QVERIFY2(t.contains(QStringLiteral("IN FORCE AT ") + s.city + QStringLiteral(": 1")),
                     qPrintable(t));
            QVERIFY(t.contains(u"...WINTER STORM WARNING..."));
            QVERIFY(t.contains(u"Heavy snow. Total accumulations of 8 to 14 inches."));
            QVERIFY(t.contains(u"<H3>Elsewhere in Colorado</H3>"));
            QVERIFY(t.contains(u"Flood Watch for the Yampa"));
            // The Flood Watch headline is shown on this page, as checked just above, and in the
            // reply it contains these words. They must not appear unbroken, or the page would read
            // as one without warnings.
            QVERIFY2(!t.contains(u"not currently available", Qt::CaseInsensitive), qPrintable(t));
        }
        const std::optional<Document> d = page(live, pathOf(QStringLiteral("COLORADO SPGS")));
        QVERIFY(d && !d->unavailable);
        const QString t = text(d);
        QVERIFY2(t.contains(u"Warnings for COLORADO SPGS are not currently available."),
                 qPrintable(t));
        QVERIFY(!t.contains(u"Heavy snow"));
        // The position of the heading is kept because finding the alerts somewhere is not enough:
        // both have to come after it, which shows that they are listed for the rest of the state
        // and not for this place.
        const qsizetype elsewhere = t.indexOf(u"<H3>Elsewhere in Colorado</H3>");
        QVERIFY(elsewhere > 0);
        QVERIFY(t.indexOf(u"Winter Storm Warning issued by NWS Boulder CO") > elsewhere);
        QVERIFY(t.indexOf(u"Flood Watch for the Yampa") > elsewhere);
    }
    // Six pages were made, three in each of two rounds, from a single alerts request.
    QCOMPARE(m_nws->requestsFor("/nws/alerts/active?area=CO").size(), 1);
    for (const Station &s : kStations)
        QCOMPARE(m_nws->requestsFor(s.point).size(), 1);
    // No other station's point is asked for.
    QCOMPARE(m_nws->requests.size(), 4);
}

void TestPlaceWarnings::pointNotKnown_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("silent");
    QTest::newRow("point fails") << 500 << QByteArray(R"({"title": "Unexpected Problem"})")
                                 << false;
    QTest::newRow("point names no zone") << 200 << QByteArray(R"({"properties": {}})") << false;
    // The body is a good one, but the silent fault holds it back. The page has to be answered
    // while its point is still being waited for.
    QTest::newRow("point still out") << 200 << pointReply(kStations.first()) << true;
}

// Without the station's zone and county its page cannot tell the state's alerts apart: it says
// so and is a failure, never "no warnings"; a state with nothing in force is still that.
void TestPlaceWarnings::pointNotKnown()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, silent);
    // Replaces the good reply that init() served for this point; it has to happen before the first
    // page is asked for, or the zone and county would already be known.
    m_nws->serve(
        kStations.first().point,
        Response{status, body, {}, silent ? Response::Fault::Silent : Response::Fault::None});
    // The alert names COZ039, which is Denver's own zone. Calling the place free of warnings would
    // therefore be false here, not merely unproven.
    const QByteArray warning = reply(
        {feature(QJsonValue(), QJsonObject{{"geocode", QJsonObject{{"UGC", QJsonArray{"COZ039"}}}}},
                 QStringLiteral("Winter Storm Warning"),
                 QStringLiteral("Winter Storm Warning issued by NWS Boulder CO")),
         elsewhereAlert()});
    m_nws->serve("/nws/alerts/active?area=CO", Response{200, warning});
    LiveDocuments live(settings());
    LivePages::install(live);
    const std::optional<Document> d = page(live, pathOf(kStations.first().city));
    QVERIFY(d);
    QVERIFY(d->unavailable);
    const QString t = text(d);
    QVERIFY2(t.contains(u"The warnings for DENVER/INT'L could not be told apart from the rest of "
                        u"Colorado's."),
             qPrintable(t));
    QVERIFY(t.contains(u"zone and county are not yet known"));
    QVERIFY(t.contains(u"Winter Storm Warning issued by NWS Boulder CO"));
    QVERIFY(!t.contains(u"not currently available", Qt::CaseInsensitive));

    // With nothing in force in the whole state there is nothing to tell apart, so the same
    // unanswered point no longer matters. The clock moves ten minutes so that the alerts are
    // fetched anew and not taken from the earlier copy.
    m_nws->serve("/nws/alerts/active?area=CO", Response{200, kNoAlerts});
    *m_clock = m_clock->addSecs(10 * 60);
    const std::optional<Document> none = page(live, pathOf(kStations.first().city));
    QVERIFY(none && !none->unavailable);
    QVERIFY2(text(none).contains(u"Warnings for DENVER/INT'L are not currently available."),
             qPrintable(text(none)));
}

// No alerts to be had is a failure, never "no warnings".
void TestPlaceWarnings::alertsFail()
{
    // The points still answer, so the alerts are the one thing missing, and there is no earlier
    // copy to fall back on.
    m_nws->serve("/nws/alerts/active?area=CO", Response{503, "busy"});
    LiveDocuments live(settings());
    LivePages::install(live);
    const std::optional<Document> d = page(live, pathOf(QStringLiteral("AURORA")));
    QVERIFY(d && d->unavailable);
    QVERIFY2(text(d).contains(u"The warnings for AURORA could not be retrieved."),
             qPrintable(text(d)));
    QVERIFY(!text(d).contains(u"not currently available", Qt::CaseInsensitive));
}

// While the service fails the last copy is shown with its age; one that had nothing in force at
// the place only for some minutes, as for the state's page.
void TestPlaceWarnings::staleCopy()
{
    // No Flood Watch is added here: the words "not currently available" can then come from the
    // place's own line alone, which the last check of the loop relies on.
    const QByteArray warning = reply(
        {feature(QJsonValue(), QJsonObject{{"geocode", QJsonObject{{"UGC", QJsonArray{"COZ039"}}}}},
                 QStringLiteral("Winter Storm Warning"),
                 QStringLiteral("Winter Storm Warning issued by NWS Boulder CO"))});
    m_nws->serve("/nws/alerts/active?area=CO", Response{200, warning});
    LiveDocuments live(settings());
    LivePages::install(live);
    const QString denver = pathOf(QStringLiteral("DENVER/INT'L"));
    const QString springs = pathOf(QStringLiteral("COLORADO SPGS"));
    // Both pages are asked for while the service still works, so that a copy is there when it
    // starts to fail.
    QVERIFY(page(live, denver));
    QVERIFY(page(live, springs));
    m_nws->serve("/nws/alerts/active?area=CO", Response{503, "busy"});
    // The values are total ages, while the clock moves by steps: 5 minutes, then 15 more, which
    // makes 20.
    for (const int minutes : {5, 20}) {
        *m_clock = m_clock->addSecs((minutes == 5 ? 5 : 15) * 60);
        const std::optional<Document> d = page(live, denver);
        QVERIFY(d && !d->unavailable);
        QVERIFY2(text(d).contains(QStringLiteral("<P>This copy is %1 minutes old").arg(minutes)),
                 qPrintable(text(d)));
        QVERIFY(text(d).contains(u"...WINTER STORM WARNING..."));
        const std::optional<Document> s = page(live, springs);
        QVERIFY(s);
        // The two ages lie on either side of the limit. At 5 minutes the quiet page still stands;
        // at 20 it is a failure and must drop its "no warnings" line, while Denver's page with a
        // warning is shown at both ages.
        QCOMPARE(s->unavailable, minutes > 15);
        QCOMPARE(text(s).contains(u"not currently available"), minutes <= 15);
    }
}

void TestPlaceWarnings::unknownPlaces_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("a city of another state")
        << QStringLiteral("/iwin/CO/placewarnings.html?city=BOSTON");
    QTest::newRow("no such state") << QStringLiteral("/iwin/XX/placewarnings.html?city=AURORA");
    QTest::newRow("no city") << QStringLiteral("/iwin/CO/placewarnings.html");
}

// Unknown places are unknown paths, asking the weather service nothing.
void TestPlaceWarnings::unknownPlaces()
{
    QFETCH(QString, path);
    LiveDocuments live(settings());
    LivePages::install(live);
    // Two refusals are accepted: the path is not served at all, or it is taken but yields no
    // document.
    QVERIFY(!live.serves(path) || !page(live, path));
    QCOMPARE(m_nws->requests.size(), 0);
}

// The request line as the client sends it, percent escapes and all, reaches the page.
void TestPlaceWarnings::throughTheServer()
{
    m_nws->serve("/nws/alerts/active?area=CO", Response{200, reply({elsewhereAlert()})});
    LiveDocuments live(settings());
    LivePages::install(live);
    const QByteArray line = placeWarningsLine(QStringLiteral("CO"), QStringLiteral("DENVER/INT'L"))
                                .trimmed()
                                .toLatin1();
    // Makes sure that the slash of DENVER/INT'L really travels as an escape; otherwise the checks
    // below would prove nothing about decoding.
    QVERIFY(line.contains("%2F"));
    // Without a version in the request line the answer is the bare page. It names the place with
    // its slash again, so the escape was decoded on the way.
    const QByteArray simple = answer(live, line + "\r\n\r\n");
    QVERIFY2(simple.contains("Warnings for DENVER/INT'L are not currently available."),
             simple.constData());
    const QByteArray full = answer(live, line + " HTTP/1.0\r\n\r\n");
    QVERIFY2(full.startsWith("HTTP/1.0 200 OK\r\n"), full.constData());
    // The full answer differs by its status line and headers alone; what follows them is the same
    // page.
    QVERIFY(full.endsWith(simple));
}

QTEST_GUILESS_MAIN(TestPlaceWarnings)
#include "tst_liveplacewarnings.moc"
