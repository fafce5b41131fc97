// SPDX-License-Identifier: GPL-3.0-or-later
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include "common/statecatalogue.h"
#include "live/alertspage.h"
#include "live/failurecause.h"
#include "madeupalerts.h"
#include "samples/reportpages.h"

// Turns made-up and recorded replies into warnings pages with alertsPage and reads them back
// through shown, as the client would see them, to check wording, order, line length and control
// characters. Replies that cannot be understood must give no page at all, which is different from
// a page saying that nothing is in force. The pages and sentences for a failed fetch are checked
// as well, down to which of several failures is reported. The slots share no state, and kNow
// stands in for the clock, so the times in the expected texts are fixed.
class TestAlertsPage : public QObject
{
    Q_OBJECT

private slots:
    void failureCauses_data();
    void failureCauses();
    void page_data();
    void page();
    void recordedReply();
    void severityOrder();
    void clientReading_data();
    void clientReading();
    void controlCharacters_data();
    void controlCharacters();
    void junk_data();
    void junk();
    void failurePage_data();
    void failurePage();
};

// The texts in shownInOrder are written on one line because page() closes up white space before it
// looks for them. Those in notShown are sought in the text with its line breaks.
void TestAlertsPage::page_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QStringList>("shownInOrder");  // texts the page shows, in this order
    QTest::addColumn<QStringList>("notShown");
    const QStringList none;
    // An empty list of alerts is a good reply: it makes a page that says so, unlike the replies in
    // junk_data.
    QTest::newRow("nothing in force")
        << reply({})
        << QStringList{"Warnings for Oregon are not currently available.",
                       "as of 12:06 PM PST MON DEC 9 2024"}
        << QStringList{"IN FORCE:"};
    // The second text is a single long string, so the parts of an alert must follow one another
    // exactly, from heading to advice, with nothing in between.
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
    // Neither the label nor the word null may be left behind when there is no advice to give.
    QTest::newRow("no instruction") << reply({alert(R"({"instruction": null})")})
                                    << QStringList{"* WHERE"} << QStringList{"What to do", "null"};
    // The alert's expiry takes the place of the missing end, so the page says 4:00 AM and the
    // usual 10:00 AM is gone.
    QTest::newRow("expiry when no end is given")
        << reply({alert(R"({"ends": null})")}) << QStringList{"Until 4:00 AM PST TUE DEC 10 2024"}
        << QStringList{"10:00 AM PST TUE"};
    // Built without alert(), so no other field is there to help. The event is a number and gives
    // way to ALERT, the list in areaDesc is passed over, and with neither end nor expiry the alert
    // runs until further notice. The headline alone is enough to keep it.
    QTest::newRow("fields missing or of the wrong type")
        << reply(
               {QJsonObject{{"event", 5}, {"headline", "Flood Watch"}, {"areaDesc", QJsonArray()}}})
        << QStringList{"IN FORCE: 1", "...ALERT... Flood Watch Until further notice"}
        << QStringList{"not currently available", "Issued by", "Severity:"};
    // The client takes these words for a page without warnings. In the description the line break
    // between CURRENTLY and AVAILABLE is kept, so the phrase with plain blanks does not occur. The
    // instruction has it on one line and is reworded to "not available at present".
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
    // A bare < could be taken for the start of a tag when the page is converted, so it is spelt
    // out. Dash, quotes and ellipsis become their plain ASCII forms.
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
    QVERIFY(compactMakesTheSamePage(json, kNow, kNow));
    // Checked before simplified(), which would take away the line breaks that are measured here.
    for (const QString &line : shown(*page).split(QStringLiteral("\r\n")))
        QVERIFY2(line.size() <= 68, qPrintable(line));
    const QString text = shown(*page).simplified();
    // Each search starts where the last match ended, so the texts must come in order and one
    // stretch of the page cannot serve for two of them.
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

// Runs a recorded reply through the page, then through the compact form that is kept of it.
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
    // Text from the end of the description, which shows that it was not cut off.
    QVERIFY(text.contains("lift this afternoon."));
    QVERIFY(!text.contains("What to do"));

    // The compact form has to give the same page byte for byte and yet take less than half the
    // room of the reply.
    const QByteArray compact = compactAlerts(recorded("alerts-active-json_WA.json"));
    QCOMPARE(alertsPage("WA", compact, kNow), page);
    QVERIFY2(compact.size() < recorded("alerts-active-json_WA.json").size() / 2,
             qPrintable(QString::number(compact.size())));
}

void TestAlertsPage::severityOrder()
{
    // The position in this list becomes the event's name, so "EVENT 2" is the Extreme one and the
    // expected order can be read off directly.
    const QStringList severities = {"Minor", "Unknown", "Extreme", "Moderate", "Severe", "Minor"};
    QList<QJsonObject> alerts;
    for (qsizetype i = 0; i < severities.size(); ++i)
        alerts << alert(QJsonDocument(QJsonObject{{"severity", severities.at(i)},
                                                  {"event", QStringLiteral("Event %1").arg(i)}})
                            .toJson());
    // value() throws when there is no page, so a refused reply fails the test here.
    const QString text = shown(alertsPage("OR", reply(alerts), kNow).value());
    // Equal severities keep the order of the reply.
    const QStringList expected = {"EVENT 2", "EVENT 4", "EVENT 3", "EVENT 0", "EVENT 5", "EVENT 1"};
    qsizetype from = 0;
    for (const QString &e : expected) {
        // The dots on both sides tie the match to the event's heading, so the name elsewhere in
        // the alert does not count.
        const qsizetype at = text.indexOf(QStringLiteral("...") + e + QStringLiteral("..."), from);
        QVERIFY2(at >= 0, qPrintable(e));
        from = at;
    }
    QVERIFY(text.contains("IN FORCE: 6"));
}

// The words of no warnings hidden in an alert's text in ways that only the client's own reading
// brings out: it drops CR, keeps only Latin-1, and searches without regard to case.
void TestAlertsPage::clientReading_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    // Each of the 8 fields is crossed with each of the 18 variants below, which makes 144 rows,
    // because a field that reached the page by another route could let the words through.
    const QStringList fields = {"description", "headline",   "NWSheadline", "areaDesc",
                                "instruction", "senderName", "severity",    "event"};
    // Most variants do not contain the phrase as they stand. Take the CR out of "Not Curr\rently
    // Available", for example, and a search without regard to case finds it.
    const QList<std::pair<const char *, QString>> variants = {
        {"CR before the last word", QStringLiteral("not currently \ravailable")},
        {"CR after the first word", QStringLiteral("not\r currently available")},
        {"CR inside a word", QStringLiteral("Not Curr\rently Available")},
        {"dotless i", QStringLiteral("Not Currently Ava\u0131lable")},
        {"dotted capital I", QStringLiteral("NOT CURRENTLY AVA\u0130LABLE")},
        {"Cyrillic a", QStringLiteral("not currently \u0430vailable")},
        {"Kelvin sign and long s", QStringLiteral("\u212Aeep \u017Fafe: not currently available")},
        {"y with diaeresis", QStringLiteral("not currentl\u00FF available")},
        {"fullwidth letters", QStringLiteral("\uFF4E\uFF4F\uFF54 currently available")},
        {"combining accent", QStringLiteral("not currently avai\u0301lable")},
        {"zero-width space", QStringLiteral("not currently\u200B available")},
        {"soft hyphen", QStringLiteral("not currently avail\u00ADable")},
        {"bell", QStringLiteral("not currently\a available")},
        {"escape", QStringLiteral("not curr\u001Bently available")},
        {"NUL", QStringLiteral("not currently") + QChar(0) + QStringLiteral(" available")},
        {"DEL", QStringLiteral("not currently av\u007Failable")},
        {"C1 control", QStringLiteral("not currently \u009Bavailable")},
        {"upper case", QStringLiteral("NOT CURRENTLY AVAILABLE")},
    };
    for (const QString &field : fields)
        for (const auto &[name, text] : variants)
            QTest::newRow(qPrintable(field + u' ' + QLatin1StringView(name))) << field << text;
}

// Puts the text in one field of an otherwise ordinary alert and checks that the page is not
// mistaken for one without warnings.
void TestAlertsPage::clientReading()
{
    QFETCH(QString, field);
    QFETCH(QString, text);
    QJsonObject p = alert();
    // This field is not a property of its own: it sits in parameters, as a list of texts.
    if (field == u"NWSheadline")
        p.insert("parameters", QJsonObject{{"NWSheadline", QJsonArray{text}}});
    else
        p.insert(field, text);
    const QByteArray json = reply({p});
    const std::optional<QByteArray> page = alertsPage("OR", json, kNow);
    QVERIFY(page);
    const QString read = shown(*page);
    QVERIFY2(!saysNoWarnings(read), qPrintable(read));
    // The alert must still be counted, so dropping it is no way to pass the check above.
    QVERIFY(read.contains("IN FORCE: 1"));
    // Looks at the page itself and not at the shown text, since the conversion drops some control
    // characters and would hide them.
    QVERIFY(onlyLineEndsAndTabs(*page));
    QVERIFY(compactMakesTheSamePage(json, kNow, kNow));
}

// Line ends of every kind are the client's line breaks; other control characters are gone.
void TestAlertsPage::controlCharacters_data()
{
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("read");  // as the client reads it
    // CR LF is one line break, not two.
    QTest::newRow("CR LF") << QStringLiteral("Snow\r\nthen rain") << "Snow\r\nthen rain";
    QTest::newRow("bare CR") << QStringLiteral("Snow\rthen rain") << "Snow\r\nthen rain";
    // The first CR has no LF of its own and counts as a break, then CR LF makes another, which
    // leaves an empty line.
    QTest::newRow("CR CR LF") << QStringLiteral("Snow\r\r\nthen rain") << "Snow\r\n\r\nthen rain";
    QTest::newRow("line and paragraph separators")
        << QStringLiteral("Snow\u2028then rain\u2029then sleet")
        << "Snow\r\nthen rain\r\nthen sleet";
    QTest::newRow("next line, vertical tab, form feed")
        << QStringLiteral("Snow\u0085then rain\vthen sleet\fthen ice")
        << "Snow\r\nthen rain\r\nthen sleet\r\nthen ice";
    // Only the control characters go. The escape is removed but the "[31m" after it is ordinary
    // text and stays.
    QTest::newRow("bell, escape, NUL, DEL")
        << QStringLiteral("Sn\aow \u001B[31mthen") + QChar(0) + QStringLiteral(" ra\u007Fin")
        << "Snow [31mthen rain";
    // U+0085 lies in this range too, but as the next-line character it makes a line break in the
    // row above instead of vanishing.
    QTest::newRow("C1 controls") << QStringLiteral("Sn\u0080ow\u009F then rain")
                                 << "Snow then rain";
    QTest::newRow("tab kept") << QStringLiteral("Snow\tthen rain") << "Snow\tthen rain";
    // Letters within Latin-1 stay as they are. The others get a plain equivalent where there is
    // one: the Kelvin sign becomes K, the ligature fi and the accented o a bare o. What has none
    // becomes a question mark.
    QTest::newRow("outside Latin-1")
        << QStringLiteral("\u00C9t\u00E9: Kelvin \u212A, \uFB01rst, \u0151, \u4E00")
        << "\u00C9t\u00E9: Kelvin K, first, o, ?";
}

void TestAlertsPage::controlCharacters()
{
    QFETCH(QString, description);
    QFETCH(QString, read);
    const std::optional<QByteArray> page =
        alertsPage("OR", reply({alert(jsonOf({{"description", description}}))}), kNow);
    QVERIFY(page);
    QVERIFY(onlyLineEndsAndTabs(*page));
    // Sought in the text as it is, without simplified(), because the line breaks are what is being
    // compared.
    QVERIFY2(shown(*page).contains(read), qPrintable(shown(*page)));
}

// Replies from which no page may be made. Reading them as an empty list would tell people that
// nothing is in force when that is not known.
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
    // Valid JSON and an object, but with no features, so an error document is not read as a reply
    // without alerts.
    QTest::newRow("a problem reply")
        << QByteArray(R"({"correlationId": "1b2c", "title": "Unexpected Problem", "type": )"
                      R"("https://api.weather.test/problems/UnexpectedProblem", "status": 500, )"
                      R"("detail": "An unexpected problem has occurred."})");
    // Must come back as refused, however deep the nesting, and not use up the stack.
    QTest::newRow("nested deep") << QByteArray(100000, '{');
    // The length is given because the bytes contain NULs; without it the array would end after the
    // first three.
    QTest::newRow("binary") << QByteArray("\x1f\x8b\x08\x00\x00\x00", 6);
    // One unreadable alert among good ones refuses the whole reply, since a page without it could
    // leave out a warning.
    QTest::newRow("properties empty") << reply({alert(), QJsonObject()});
    QTest::newRow("properties a list")
        << QByteArray(R"({"features": [{"type": "Feature", "properties": []}]})");
    QTest::newRow("no properties") << QByteArray(R"({"features": [{"type": "Feature"}]})");
    // Either of the two would do, as the headline alone does in page_data. With both null there is
    // nothing to call the alert by.
    QTest::newRow("neither event nor headline")
        << reply({alert(), alert(R"({"event": null, "headline": null})")});
    // The escapes stand in a raw string, so the JSON parser decodes them. Blanks and control
    // characters are then all there is, and this counts as having neither field.
    QTest::newRow("event and headline that read as nothing")
        << reply({alert(R"({"event": " \r\u0007", "headline": "\u0000\t"})")});
}

void TestAlertsPage::junk()
{
    QFETCH(QByteArray, json);
    QVERIFY(!alertsPage("WA", json, kNow));
    // Kept as it came, so that it is still refused.
    QCOMPARE(compactAlerts(json), json);
}

// One row for each entry of the catalogue, so a new entry is covered without a change here.
void TestAlertsPage::failurePage_data()
{
    QTest::addColumn<QString>("code");
    for (const StateEntry &e : StateCatalogue())
        QTest::newRow(qPrintable(e.code)) << e.code;
}

void TestAlertsPage::failurePage()
{
    QFETCH(QString, code);
    // A default CacheResult carries no particular cause, and the page must still be complete.
    const QString text = shown(alertsFailurePage(code, kNow, CacheResult{}));
    QVERIFY(!saysNoWarnings(text));
    // The line end belongs to the text sought, so the sentence has to finish its line even with
    // the longest name.
    QVERIFY(text.contains(QStringLiteral("The warnings for ") + stateDisplayName(code) +
                          QStringLiteral(" could not be retrieved.\r\n")));
    // Only the date is looked for, so the check does not depend on the hour or the time zone that
    // the page gives.
    QVERIFY(text.simplified().contains(" DEC 9 2024 "));
    for (const QString &line : text.split(QStringLiteral("\r\n")))
        QVERIFY2(line.size() <= 68, qPrintable(line));
}

// A status of 0 means that no HTTP answer came, and then the error text tells the causes apart.
// With a status, 429 and 403 read as refusals and the other failures as errors, while 200 means
// that an answer came but was of no use.
void TestAlertsPage::failureCauses_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("said");
    const auto row = [](const char *name, int status, const char *error, const char *said) {
        QTest::newRow(name) << status << QString::fromLatin1(error) << QString::fromLatin1(said);
    };
    row("refused connection", 0, "Connection refused", "could not be reached.");
    row("no such host", 0, "Host api.weather.test not found", "could not be reached.");
    row("TLS", 0, "SSL handshake failed", "could not be reached.");
    // This row and the next give two wordings of a time-out, and both must lead to the same
    // sentence.
    row("time-out", 0, "no whole answer within 20 s", "did not answer in time.");
    row("the wait's end", 0, "no answer from the upstream within 20 s", "did not answer in time.");
    // Here no request went out, so the page must not say that the service failed to answer this
    // time. The next row words the same state differently.
    row("behind a backoff", 0, "not asked yet: the upstream is left alone after a failure",
        "was not asked again, as it had failed just before.");
    row("queued too long", 0, "not asked: upstream api.weather.test backing off (2 min more)",
        "was not asked again, as it had failed just before.");
    row("429", 429, "answered 429 Too Many Requests", "refused our requests (HTTP 429).");
    row("403", 403, "answered 403 Forbidden", "refused our requests (HTTP 403).");
    row("500", 500, "answered 500 Internal Server Error", "answered with an error (HTTP 500).");
    row("503", 503, "answered 503 Service Unavailable", "answered with an error (HTTP 503).");
    row("404", 404, "answered 404 Not Found", "answered with an error (HTTP 404).");
    row("cut short", 200, "the answer was cut short (Connection closed)", "gave no usable answer.");
    row("not usable", 200, "the answer from http://h/x is not usable", "gave no usable answer.");
}

// A failure page names the cause in the service's terms, and only what happened: a service that
// was never reached did not give an unusable answer.
void TestAlertsPage::failureCauses()
{
    QFETCH(int, status);
    QFETCH(QString, error);
    QFETCH(QString, said);
    CacheResult failed;
    failed.status = status;
    failed.error = error;
    // The time and the name are passed as finished text, so the whole sentence can be compared,
    // from "At" to the row's ending.
    QCOMPARE(failureSentence(QStringLiteral("the National Weather Service"),
                             QStringLiteral("9:05 AM EST MON DEC 9 2024"), failed),
             QStringLiteral("At 9:05 AM EST MON DEC 9 2024 the National Weather Service ") + said);
    // The same ending must reach the page itself. simplified() is needed because the sentence may
    // be wrapped there.
    const QString text = shown(alertsFailurePage("MA", kNow, failed)).simplified();
    QVERIFY2(text.contains(QStringLiteral(" the National Weather Service ") + said),
             qPrintable(text));
    QVERIFY(!saysNoWarnings(text));

    // Of several, the one that says most: a refusal over an error over no answer at all.
    CacheResult unreached;
    unreached.error = QStringLiteral("Connection refused");
    CacheResult refused;
    refused.status = 429;
    CacheResult error500;
    error500.status = 500;
    // The refusal stands neither first nor last in the list, so it has to be picked by its weight
    // and not by its place.
    QCOMPARE(tellingFailure({unreached, error500, refused, unreached}).status, 429);
    QCOMPARE(tellingFailure({unreached, error500}).status, 500);
    CacheResult fetched;
    fetched.outcome = CacheResult::Outcome::Fetched;
    fetched.status = 429;  // a success is no failure, whatever it carries
    // Only unreached has an error text, so comparing it shows which of the two was chosen.
    QCOMPARE(tellingFailure({fetched, unreached}).error, QStringLiteral("Connection refused"));
}

QTEST_GUILESS_MAIN(TestAlertsPage)
#include "tst_alertspage.moc"
