// SPDX-License-Identifier: GPL-3.0-or-later
#include <QTest>

#include "common/requestplan.h"
#include "samples/documentstore.h"
#include "samples/reportpages.h"
#include "serving/requestline.h"

namespace {

const QDateTime kWinter(QDate(2024, 1, 16), QTime(9, 0), Qt::UTC);

// The path the client's request line for city names, as the server reads it.
QString resourceOf(const QString &stateCode, const QString &city)
{
    const QByteArray line = placeWarningsLine(stateCode, city).trimmed().toLatin1();
    return requestResource(parseRequestLine(line).target);
}

}  // namespace

class TestSamplePlaceWarnings : public QObject
{
    Q_OBJECT

private slots:
    void places_data();
    void places();
    void unknownPlaces_data();
    void unknownPlaces();
    void statePagesAsBefore();
};

void TestSamplePlaceWarnings::places_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("city");
    QTest::addColumn<bool>("covered");
    QTest::newRow("Denver, under the warning") << "CO"
                                               << "DENVER/INT'L" << true;
    QTest::newRow("Colorado Springs, not") << "CO"
                                           << "COLORADO SPGS" << false;
    QTest::newRow("a state without warnings") << "MA"
                                              << "BOSTON" << false;
}

// The made-up warning covers some places of a state and not others, and each page lists the rest
// of its state; only the uncovered pages read as "no warnings".
void TestSamplePlaceWarnings::places()
{
    QFETCH(QString, state);
    QFETCH(QString, city);
    QFETCH(bool, covered);
    DocumentStore store;
    const std::optional<Document> d = store.find(resourceOf(state, city), kWinter);
    QVERIFY(d);
    const QString t = QString::fromLatin1(d->body);
    const QString name =
        state == u"CO" ? QStringLiteral("Colorado") : QStringLiteral("Massachusetts");
    QVERIFY2(t.contains(QStringLiteral("<H2>Warnings for ") + city + QStringLiteral("</H2>")), qPrintable(t));
    QVERIFY(t.contains(QStringLiteral("<H3>Elsewhere in ") + name + QStringLiteral("</H3>")));
    QCOMPARE(t.contains(u"not currently available"), !covered);
    QCOMPARE(t.contains(u"HEAVY SNOW IN THE CENTRAL AND NORTHERN MOUNTAINS"), covered);
    if (state == u"CO")
        QVERIFY(t.contains(u"WINTER STORM WARNING IN EFFECT UNTIL"));
}

void TestSamplePlaceWarnings::unknownPlaces_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("city of another state") << "/iwin/CO/placewarnings.html?city=BOSTON";
    QTest::newRow("no query") << "/iwin/CO/placewarnings.html";
    QTest::newRow("unknown state") << "/iwin/XX/placewarnings.html?city=BOSTON";
}

void TestSamplePlaceWarnings::unknownPlaces()
{
    QFETCH(QString, path);
    DocumentStore store;
    QVERIFY(!store.find(path, kWinter));
}

// The state pages are what they were: a query on them is still dropped.
void TestSamplePlaceWarnings::statePagesAsBefore()
{
    DocumentStore store;
    const std::optional<Document> d =
        store.find(requestResource("/iwin/CO/allwarnings.html?city=DENVER"), kWinter);
    QVERIFY(d);
    QCOMPARE(d->body, warningsPage(QStringLiteral("CO"), kWinter));
}

QTEST_GUILESS_MAIN(TestSamplePlaceWarnings)
#include "tst_sampleplacewarnings.moc"
