// SPDX-License-Identifier: GPL-3.0-or-later
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include "catalogue/statecatalogue.h"
#include "live/alertspage.h"
#include "net/htmltext.h"
#include "reportpages.h"

namespace {

const QDateTime kNow(QDate(2024, 12, 9), QTime(20, 6), Qt::UTC);

QByteArray recorded(const char *name)
{
    QFile f(qEnvironmentVariable("NIMBREL_TEST_DATA") + QStringLiteral("/live/") +
            QLatin1StringView(name));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", name);
    return f.readAll();
}

// An alert's properties as the reply holds them; changes replace or add fields.
QJsonObject alert(const QByteArray &changes = "{}")
{
    QJsonObject p = QJsonDocument::fromJson(R"({
        "areaDesc": "Northwest Blue Mountains", "sent": "2024-12-09T10:00:00-08:00",
        "effective": "2024-12-09T10:00:00-08:00", "onset": "2024-12-09T16:00:00-08:00",
        "expires": "2024-12-10T04:00:00-08:00", "ends": "2024-12-10T10:00:00-08:00",
        "status": "Actual", "messageType": "Alert", "category": "Met", "severity": "Severe",
        "certainty": "Likely", "urgency": "Expected", "event": "Winter Storm Warning",
        "senderName": "NWS Pendleton OR",
        "headline": "Winter Storm Warning issued December 9 at 10:00AM PST by NWS Pendleton OR",
        "description": "* WHAT...Heavy snow expected. Total snow accumulations of 8 to 14\ninches.\n\n* WHERE...Northwest Blue Mountains.",
        "instruction": "If you must travel, keep an extra flashlight, food, and water in\nyour vehicle in case of an emergency.",
        "parameters": {"NWSheadline": ["WINTER STORM WARNING IN EFFECT FROM 4 PM THIS AFTERNOON TO 10 AM PST TUESDAY"]}
    })")
                        .object();
    const QJsonObject c = QJsonDocument::fromJson(changes).object();
    for (auto it = c.begin(); it != c.end(); ++it)
        p.insert(it.key(), it.value());
    return p;
}

QByteArray reply(const QList<QJsonObject> &alerts)
{
    QJsonArray features;
    for (const QJsonObject &p : alerts)
        features.append(
            QJsonObject{{"type", "Feature"}, {"geometry", QJsonValue()}, {"properties", p}});
    return QJsonDocument(QJsonObject{{"type", "FeatureCollection"}, {"features", features}})
        .toJson();
}

// What the client makes of a page.
QString shown(const QByteArray &page)
{
    return HtmlToText(EnsureCrLf(QString::fromLatin1(page)));
}

bool saysNoWarnings(const QString &text)
{
    return text.contains(QStringLiteral("not currently available"), Qt::CaseInsensitive);
}

}  // namespace

class TestAlertsPage : public QObject
{
    Q_OBJECT

private slots:
    void page_data();
    void page();
    void recordedReply();
    void severityOrder();
    void junk_data();
    void junk();
    void failurePage_data();
    void failurePage();
};

void TestAlertsPage::page_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QStringList>("shownInOrder");  // texts the page shows, in this order
    QTest::addColumn<QStringList>("notShown");
    const QStringList none;
    QTest::newRow("nothing in force")
        << reply({})
        << QStringList{"Warnings for Oregon are not currently available.",
                       "as of 12:06 PM PST MON DEC 9 2024"}
        << QStringList{"IN FORCE:"};
    QTest::newRow("one") << reply({alert()})
                         << QStringList{"WATCHES, WARNINGS AND ADVISORIES IN FORCE: 1 "
                                        "FROM THE NATIONAL WEATHER SERVICE AS OF 12:06 PM PST "
                                        "MON DEC 9 2024",
                                        "...WINTER STORM WARNING... "
                                        "...WINTER STORM WARNING IN EFFECT FROM 4 PM THIS "
                                        "AFTERNOON TO 10 AM PST TUESDAY... "
                                        "Winter Storm Warning issued December 9 at 10:00AM PST "
                                        "by NWS Pendleton OR "
                                        "Issued by NWS Pendleton OR "
                                        "For Northwest Blue Mountains "
                                        "Severity: Severe "
                                        "Until 10:00 AM PST TUE DEC 10 2024 "
                                        "* WHAT...Heavy snow expected. Total snow accumulations "
                                        "of 8 to 14 inches. "
                                        "* WHERE...Northwest Blue Mountains. "
                                        "What to do: If you must travel"}
                         << QStringList{"not currently available"};
    QTest::newRow("test messages dropped")
        << reply({alert(R"({"status": "Test", "event": "Test Message"})"),
                  alert(R"({"status": "Exercise", "event": "Practice"})")})
        << QStringList{"Warnings for Oregon are not currently available."}
        << QStringList{"TEST MESSAGE", "PRACTICE"};
    QTest::newRow("a test among actual alerts")
        << reply({alert(R"({"status": "Test", "event": "Test Message"})"), alert()})
        << QStringList{"IN FORCE: 1", "...WINTER STORM WARNING..."}
        << QStringList{"TEST MESSAGE", "not currently available"};
    QTest::newRow("a cancellation is not in force")
        << reply({alert(R"({"messageType": "Cancel"})")}) << QStringList{"not currently available"}
        << QStringList{"WINTER STORM"};
    QTest::newRow("no instruction") << reply({alert(R"({"instruction": null})")})
                                    << QStringList{"* WHERE"} << QStringList{"What to do", "null"};
    QTest::newRow("expiry when no end is given")
        << reply({alert(R"({"ends": null})")}) << QStringList{"Until 4:00 AM PST TUE DEC 10 2024"}
        << QStringList{"10:00 AM PST TUE"};
    QTest::newRow("fields missing or of the wrong type")
        << reply({QJsonObject{{"status", "Actual"}, {"headline", 5}, {"areaDesc", QJsonArray()}}})
        << QStringList{"IN FORCE: 1", "...ALERT... Until further notice"}
        << QStringList{"not currently available", "Issued by", "Severity:"};
    QTest::newRow("an alert that says the words of no warnings")
        << reply({alert(R"({"description": "Shelter details are NOT CURRENTLY\nAVAILABLE.",)"
                        R"( "instruction": "Road reports are not currently available."})")})
        << QStringList{"Shelter details are NOT CURRENTLY AVAILABLE.",
                       "Road reports are not available at present."}
        << QStringList{"not currently available"};
    // Two megabytes on one line are wrapped in one pass.
    QTest::newRow("a long description")
        << reply(
               {alert(QJsonDocument(QJsonObject{{"description", QString("snow ").repeated(400000)}})
                          .toJson())})
        << QStringList{"Severity: Severe", "snow snow"} << none;
    QTest::newRow("angle brackets and typography")
        << reply({alert(
               R"({"description": "Visibility <1/4 mile \u2014 \u201cdense\u201d fog\u2026"})")})
        << QStringList{"Visibility less than 1/4 mile - \"dense\" fog..."} << none;
}

// Every page is read as the client reads it: converted by its HtmlToText. Where its lines are
// broken does not matter, so long as none is longer than a forecast product's.
void TestAlertsPage::page()
{
    QFETCH(QByteArray, json);
    QFETCH(QStringList, shownInOrder);
    QFETCH(QStringList, notShown);
    const std::optional<QByteArray> page = alertsPage("OR", json, kNow);
    QVERIFY(page);
    for (const QString &line : shown(*page).split(QStringLiteral("\r\n")))
        QVERIFY2(line.size() <= 68, qPrintable(line));
    const QString text = shown(*page).simplified();
    qsizetype from = 0;
    for (const QString &s : shownInOrder) {
        const qsizetype at = text.indexOf(s, from);
        QVERIFY2(at >= 0, qPrintable(s + QStringLiteral("\n---\n") + text));
        from = at + s.size();
    }
    // As the client looks for them: in the converted text, line breaks and all.
    for (const QString &s : notShown)
        QVERIFY2(!shown(*page).contains(s, Qt::CaseInsensitive), qPrintable(s));
}

void TestAlertsPage::recordedReply()
{
    const std::optional<QByteArray> page =
        alertsPage("WA", recorded("alerts-active-json_WA.json"), kNow);
    QVERIFY(page);
    const QString text = shown(*page);
    QVERIFY(!saysNoWarnings(text));
    QVERIFY(text.simplified().contains(
        "...SPECIAL WEATHER STATEMENT... Special Weather Statement issued December 9 at 9:53AM "
        "PST by NWS Spokane WA Issued by NWS Spokane WA For Moses Lake Area; Upper Columbia Basin "
        "Severity: Moderate Until 1:00 PM PST MON DEC 9 2024"));
    // The description keeps its own lines, in a paragraph of its own.
    QVERIFY(
        text.contains("Until 1:00 PM PST MON DEC 9 2024\r\n\r\n"
                      "Patchy dense freezing fog with near zero visibility has been\r\n"
                      "reported in the Columbia Basin this morning."));
    QVERIFY(text.contains("lift this afternoon."));
    QVERIFY(!text.contains("What to do"));
}

void TestAlertsPage::severityOrder()
{
    const QStringList severities = {"Minor", "Unknown", "Extreme", "Moderate", "Severe", "Minor"};
    QList<QJsonObject> alerts;
    for (qsizetype i = 0; i < severities.size(); ++i)
        alerts << alert(QJsonDocument(QJsonObject{{"severity", severities.at(i)},
                                                  {"event", QStringLiteral("Event %1").arg(i)}})
                            .toJson());
    const QString text = shown(alertsPage("OR", reply(alerts), kNow).value());
    // Equal severities keep the order of the reply.
    const QStringList expected = {"EVENT 2", "EVENT 4", "EVENT 3", "EVENT 0", "EVENT 5", "EVENT 1"};
    qsizetype from = 0;
    for (const QString &e : expected) {
        const qsizetype at = text.indexOf(QStringLiteral("...") + e + QStringLiteral("..."), from);
        QVERIFY2(at >= 0, qPrintable(e));
        from = at;
    }
    QVERIFY(text.contains("IN FORCE: 6"));
}

void TestAlertsPage::junk_data()
{
    QTest::addColumn<QByteArray>("json");
    const QByteArray sample = recorded("alerts-active-json_WA.json");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("cut short") << sample.left(sample.size() / 2);
    QTest::newRow("an array") << QByteArray("[]");
    QTest::newRow("no features") << QByteArray(R"({"type": "FeatureCollection"})");
    QTest::newRow("features not a list") << QByteArray(R"({"features": {}})");
    QTest::newRow("a feature that is no object") << QByteArray(R"({"features": [1]})");
    QTest::newRow("properties null")
        << QByteArray(R"({"features": [{"type": "Feature", "properties": null}]})");
    QTest::newRow("a problem reply")
        << QByteArray(R"({"correlationId": "1b2c", "title": "Unexpected Problem", "type": )"
                      R"("https://api.weather.test/problems/UnexpectedProblem", "status": 500, )"
                      R"("detail": "An unexpected problem has occurred."})");
    QTest::newRow("nested deep") << QByteArray(100000, '{');
    QTest::newRow("binary") << QByteArray("\x1f\x8b\x08\x00\x00\x00", 6);
}

void TestAlertsPage::junk()
{
    QFETCH(QByteArray, json);
    QVERIFY(!alertsPage("WA", json, kNow));
}

void TestAlertsPage::failurePage_data()
{
    QTest::addColumn<QString>("code");
    for (const StateEntry &e : StateCatalogue())
        QTest::newRow(qPrintable(e.code)) << e.code;
}

void TestAlertsPage::failurePage()
{
    QFETCH(QString, code);
    const QString text = shown(alertsFailurePage(code, kNow));
    QVERIFY(!saysNoWarnings(text));
    QVERIFY(text.contains(QStringLiteral("The warnings for ") + stateDisplayName(code) +
                          QStringLiteral(" could not be retrieved.\r\n")));
    QVERIFY(text.simplified().contains(" DEC 9 2024 "));
    for (const QString &line : text.split(QStringLiteral("\r\n")))
        QVERIFY2(line.size() <= 68, qPrintable(line));
}

QTEST_GUILESS_MAIN(TestAlertsPage)
#include "tst_alertspage.moc"
