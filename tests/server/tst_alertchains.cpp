// SPDX-License-Identifier: GPL-3.0-or-later
#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

#include "live/alertspage.h"
#include "madeupalerts.h"

// Which messages of an active-alerts reply are in force: statuses, chains of updates,
// cancellations, expiry and the same message given twice. Every page is read as the client reads
// it, and what the cache keeps of each reply makes the same page.
class TestAlertChains : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs each _data slot first, then the slot of the same name once per row. The names
    // in QFETCH must match those given to addColumn, types included.
    void statuses_data();
    void statuses();
    void chains_data();
    void chains();
    void fetchedEarlier_data();
    void fetchedEarlier();
};

// Only what says plainly that it is no real alert is left out.
void TestAlertChains::statuses_data()
{
    QTest::addColumn<QJsonValue>("status");  // undefined: no status at all
    QTest::addColumn<bool>("inForce");
    QTest::newRow("no status") << QJsonValue(QJsonValue::Undefined) << true;
    // A default QJsonValue is null, so here the key is present with a null value, while the row
    // above has no key at all.
    QTest::newRow("null") << QJsonValue() << true;
    QTest::newRow("Actual") << QJsonValue("Actual") << true;
    QTest::newRow("trailing blank") << QJsonValue("Actual ") << true;
    QTest::newRow("lower case") << QJsonValue("actual") << true;
    QTest::newRow("empty") << QJsonValue("") << true;
    QTest::newRow("unknown word") << QJsonValue("Provisional") << true;
    QTest::newRow("a number") << QJsonValue(1) << true;
    // The word has to match as a whole: "Tested" stays in force, while " test\n" below is dropped
    // once blanks and case are set aside.
    QTest::newRow("Test inside a word") << QJsonValue("Tested") << true;
    QTest::newRow("Test") << QJsonValue("Test") << false;
    QTest::newRow("test with blanks") << QJsonValue(" test\n") << false;
    QTest::newRow("Exercise") << QJsonValue("EXERCISE") << false;
    QTest::newRow("Draft") << QJsonValue("Draft") << false;
    QTest::newRow("System") << QJsonValue("system") << false;
}

// Gives one alert the row's status and expects either its heading or the words of no warnings, not
// both and not neither.
void TestAlertChains::statuses()
{
    QFETCH(QJsonValue, status);
    QFETCH(bool, inForce);
    QJsonObject p = alert(R"({"event": "Tornado Warning", "severity": "Extreme"})");
    // Whatever status alert() gave goes first, so that the undefined row really leaves the key
    // out.
    p.remove("status");
    if (!status.isUndefined())
        p.insert("status", status);
    const QByteArray json = reply({p});
    const std::optional<QByteArray> page = alertsPage("OR", json, kNow);
    // A reply with nothing in force still has to make a page; an empty optional would mean that
    // the reply was refused.
    QVERIFY(page);
    const QString read = shown(*page);
    QCOMPARE(!saysNoWarnings(read), inForce);
    QCOMPARE(read.contains("...TORNADO WARNING..."), inForce);
    QVERIFY(compactMakesTheSamePage(json, kNow, kNow));
}

// Each message names itself by id; an update or a cancellation names earlier ones.
void TestAlertChains::chains_data()
{
    // Builds each reply from small helpers. The lambdas capture one another by reference, which
    // holds because they are used only inside this function.
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QStringList>("events");  // the events in force, in the page's order
    // An alert with both of its names: "1" gives the id urn:oid:1 and an @id that is the address
    // ending in urn:oid:1. The id, @id and event are inserted last and so win over the same keys
    // in more.
    const auto a = [](const char *id, const char *event, const QByteArray &more = "{}") {
        QJsonObject p = alert(more);
        p.insert("id", QStringLiteral("urn:oid:") + QLatin1StringView(id));
        p.insert("@id", QStringLiteral("https://api.weather.test/alerts/urn:oid:") +
                            QLatin1StringView(id));
        p.insert("event", QLatin1StringView(event));
        return p;
    };
    // Each reference carries the earlier message's name under one key only, either identifier or
    // @id, so a row shows that this key is enough by itself to find the message.
    const auto refs = [](const QStringList &ids, const char *key) {
        QJsonArray list;
        for (const QString &id : ids) {
            const QString value = QLatin1StringView(key) == u"@id"
                                      ? QStringLiteral("https://api.weather.test/alerts/urn:oid:")
                                      : QStringLiteral("urn:oid:");
            list << QJsonObject{{key, value + id},
                                {"sender", "w-nws.webmaster@noaa.gov"},
                                {"sent", "2024-12-09T09:00:00-08:00"}};
        }
        return list;
    };
    // A message of type Update that refers to the messages in of. The key chooses how they are
    // named, and cancel below passes another type.
    const auto update = [&](const char *id, const char *event, const QStringList &of,
                            const char *key = "identifier", const char *type = "Update") {
        QJsonObject p = a(id, event);
        p.insert("messageType", QLatin1StringView(type));
        p.insert("references", refs(of, key));
        return p;
    };
    // The event is one that would show up as FLOOD WARNING, so a cancellation wrongly listed as an
    // alert would change the events found.
    const auto cancel = [&](const char *id, const QStringList &of, const char *key = "identifier") {
        return update(id, "Flood Warning", of, key, "Cancel");
    };
    const QStringList none;
    // An hour and six minutes before kNow, which is 12:06 PM PST. The end is null so that the
    // expiry decides.
    const char *passed = R"({"expires": "2024-12-09T11:00:00-08:00", "ends": null})";

    QTest::newRow("an update replaces its alert")
        << reply({a("1", "Winter Storm Watch"), update("2", "Winter Storm Warning", {"1"})})
        << QStringList{"WINTER STORM WARNING"};
    QTest::newRow("named by address")
        << reply({a("1", "Winter Storm Watch"), update("2", "Winter Storm Warning", {"1"}, "@id")})
        << QStringList{"WINTER STORM WARNING"};
    // The replaced alert comes after the message that replaces it, so references cannot be settled
    // in one pass that looks only at earlier messages.
    QTest::newRow("the update first")
        << reply({update("2", "Winter Storm Warning", {"1"}), a("1", "Winter Storm Watch")})
        << QStringList{"WINTER STORM WARNING"};
    QTest::newRow("a chain of three")
        << reply({a("1", "Flood Watch"), update("2", "Flood Warning", {"1"}),
                  update("3", "Flash Flood Warning", {"2", "1"})})
        << QStringList{"FLASH FLOOD WARNING"};
    QTest::newRow("an update of two")
        << reply({a("1", "Wind Advisory"), a("2", "Winter Weather Advisory"),
                  update("3", "Winter Storm Warning", {"1", "2"})})
        << QStringList{"WINTER STORM WARNING"};
    // The reference leads nowhere, so nothing is replaced and both alerts stay, in the order of
    // the reply.
    QTest::newRow("an update of an alert not in the reply")
        << reply({a("1", "Flood Watch"), update("2", "Flood Warning", {"9"})})
        << QStringList{"FLOOD WATCH", "FLOOD WARNING"};
    QTest::newRow("a cancellation ends its alert")
        << reply({a("1", "Flood Warning"), cancel("2", {"1"})}) << none;
    // The cancellation names only message 2. Message 1 was replaced by 2 and must not come back
    // when 2 is cancelled.
    QTest::newRow("a cancellation of an updated alert")
        << reply({a("1", "Flood Watch"), update("2", "Flood Warning", {"1"}), cancel("3", {"2"})})
        << none;
    QTest::newRow("a cancellation of one of two")
        << reply({a("1", "Flood Warning"), a("2", "Wind Advisory"), cancel("3", {"1"}, "@id")})
        << QStringList{"WIND ADVISORY"};
    QTest::newRow("a cancellation of an alert not in the reply")
        << reply({a("1", "Flood Warning"), cancel("2", {"9"})}) << QStringList{"FLOOD WARNING"};
    // Both messages name alert 1, one to cancel it and one to replace it. Their statuses make them
    // no real alerts, so they neither end alert 1 nor appear themselves.
    QJsonObject testCancel = cancel("2", {"1"});
    testCancel.insert("status", "Test");
    QJsonObject exerciseUpdate = update("3", "Flood Watch", {"1"});
    exerciseUpdate.insert("status", "Exercise");
    QTest::newRow("a test message replaces nothing")
        << reply({a("1", "Flood Warning"), testCancel, exerciseUpdate})
        << QStringList{"FLOOD WARNING"};
    // If both references were followed, each message would remove the other and the page would say
    // that nothing is in force. Both stay instead.
    QTest::newRow("references in a circle")
        << reply({update("1", "Flood Watch", {"2"}), update("2", "Flood Warning", {"1"})})
        << QStringList{"FLOOD WATCH", "FLOOD WARNING"};
    QTest::newRow("a message that names itself")
        << reply({update("1", "Flood Warning", {"1"})}) << QStringList{"FLOOD WARNING"};
    QTest::newRow("the same alert twice")
        << reply({a("1", "Flood Warning"), a("1", "Flood Warning")})
        << QStringList{"FLOOD WARNING"};
    // The second copy gives urn:oid:1 under identifier instead of id, and the two still count as
    // one message.
    QTest::newRow("the same alert named by identifier")
        << reply({a("1", "Flood Warning"),
                  alert(R"({"identifier": "urn:oid:1", "event": "Flood Warning"})")})
        << QStringList{"FLOOD WARNING"};
    // The ended copy comes first and must not hide the copy that is still in force.
    QTest::newRow("the same alert twice, once ended")
        << reply({a("1", "Flood Warning", passed), a("1", "Flood Warning")})
        << QStringList{"FLOOD WARNING"};
    QTest::newRow("expired") << reply({a("1", "Dense Fog Advisory", passed)}) << none;
    // The end at 12:00 PM is six minutes past, and it decides although the expiry lies in the next
    // morning.
    QTest::newRow("ended, not yet expired")
        << reply({a("1", "Dense Fog Advisory",
                    R"({"ends": "2024-12-09T12:00:00-08:00",)"
                    R"( "expires": "2024-12-10T04:00:00-08:00"})")})
        << none;
    // The reverse of the row above: the expiry has passed, but an end that is given takes
    // precedence over it.
    QTest::newRow("expired, not yet ended")
        << reply({a("1", "Dense Fog Advisory",
                    R"({"ends": "2024-12-10T12:00:00-08:00",)"
                    R"( "expires": "2024-12-09T11:00:00-08:00"})")})
        << QStringList{"DENSE FOG ADVISORY"};
    // The end equals kNow, so an alert is over at the moment it ends, not just after.
    QTest::newRow("ending at this minute")
        << reply({a("1", "Dense Fog Advisory", R"({"ends": "2024-12-09T12:06:00-08:00"})")})
        << none;
    QTest::newRow("one of two expired")
        << reply({a("1", "Dense Fog Advisory", passed), a("2", "Wind Advisory")})
        << QStringList{"WIND ADVISORY"};
    // Each message is judged by its own times, so an expired alert does not take its update with
    // it.
    QTest::newRow("an update in force of an expired alert")
        << reply({a("1", "Dense Fog Advisory", passed), update("2", "Dense Fog Advisory", {"1"})})
        << QStringList{"DENSE FOG ADVISORY"};
    // update() takes no times, so they are set here. With a null end the 11:30 AM expiry counts.
    // The update has lapsed but still replaces alert 1, which leaves nothing in force.
    QJsonObject lapsed = update("2", "Dense Fog Advisory", {"1"});
    lapsed.insert("ends", QJsonValue());
    lapsed.insert("expires", "2024-12-09T11:30:00-08:00");
    QTest::newRow("an expired update of an alert")
        << reply({a("1", "Dense Fog Advisory"), lapsed}) << none;
    // A time that cannot be read counts as none given, and an alert without an end stays in force.
    QTest::newRow("neither end nor expiry readable")
        << reply({a("1", "Flood Warning", R"({"ends": null, "expires": "soon"})")})
        << QStringList{"FLOOD WARNING"};
    // Without ids nothing shows that the two are one message, so both are kept even though they
    // read alike.
    QTest::newRow("no ids") << reply({alert(R"({"event": "Flood Warning"})"),
                                      alert(R"({"event": "Flood Warning"})")})
                            << QStringList{"FLOOD WARNING", "FLOOD WARNING"};
}

// Reads the events back from the page's own heading lines, so that order and repeats are checked
// as well as presence.
void TestAlertChains::chains()
{
    QFETCH(QByteArray, json);
    QFETCH(QStringList, events);
    const std::optional<QByteArray> page = alertsPage("OR", json, kNow);
    QVERIFY(page);
    const QString read = shown(*page);
    QCOMPARE(!saysNoWarnings(read), !events.isEmpty());
    // The line end after the number matters: without it a count of 1 would also match 10 or 12.
    if (!events.isEmpty())
        QVERIFY2(read.contains(QStringLiteral("IN FORCE: %1\r\n").arg(events.size())),
                 qPrintable(read));
    QStringList found;
    for (const QString &line : read.split(QStringLiteral("\r\n")))
        if (line.startsWith(u"...") && line.endsWith(u"...") && !line.contains(u"IN EFFECT"))
            found << line.mid(3, line.size() - 6);
    QCOMPARE(found, events);
    QVERIFY(compactMakesTheSamePage(json, kNow, kNow));
}

// A copy fetched earlier names the time it was fetched; what is in force is reckoned at now.
void TestAlertChains::fetchedEarlier_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<bool>("inForce");
    const QDateTime fetched = kNow.addSecs(-6 * 60);  // 20:00 UTC, 12:00 PM PST
    // The recorded statement ends at 1:00 PM PST. Fifty minutes after the fetch is 12:50 PM, still
    // before it; the 70 minutes of the next row give 1:10 PM.
    QTest::newRow("still in force") << fetched.addSecs(50 * 60) << true;
    QTest::newRow("expired since") << fetched.addSecs(70 * 60) << false;
    QTest::newRow("expired long since") << fetched.addDays(3) << false;
}

void TestAlertChains::fetchedEarlier()
{
    QFETCH(QDateTime, now);
    QFETCH(bool, inForce);
    // Must be the same moment as in fetchedEarlier_data, since the rows are reckoned from it.
    const QDateTime fetched = kNow.addSecs(-6 * 60);
    // The recorded Special Weather Statement expires at 1:00 PM PST, 21:00 UTC.
    const QByteArray json = recorded("alerts-active-json_WA.json");
    // The third argument is when the reply was fetched, the fourth when the page is made.
    const std::optional<QByteArray> page = alertsPage("WA", json, fetched, now);
    QVERIFY(page);
    // simplified() turns line breaks into single blanks, so a text is found wherever the page
    // wraps it.
    const QString read = shown(*page).simplified();
    QCOMPARE(!saysNoWarnings(read), inForce);
    // The search heeds case: the page with alerts writes AS OF, the page without writes as of.
    // Both must give the fetch at 12:00 PM, not the later time of reading.
    QVERIFY2(read.contains(inForce ? "AS OF 12:00 PM PST MON DEC 9 2024"
                                   : "as of 12:00 PM PST MON DEC 9 2024"),
             qPrintable(read));
    QVERIFY(compactMakesTheSamePage(json, fetched, now));
    // Leaving out the last argument must mean the same as a reply fetched at this very moment.
    QCOMPARE(alertsPage("WA", json, now), alertsPage("WA", json, now, now));
}

// Supplies a main without a GUI, so the test needs no display. The .moc include after it is
// required because the Q_OBJECT class is defined in a .cpp.
QTEST_GUILESS_MAIN(TestAlertChains)
#include "tst_alertchains.moc"
