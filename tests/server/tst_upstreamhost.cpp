// SPDX-License-Identifier: GPL-3.0-or-later
#include <algorithm>

#include <QTest>

#include "upstream/upstreamhost.h"

// The politeness towards one host on a clock the test sets: the token bucket, the bound in
// flight, and the backoffs.
class TestUpstreamHost : public QObject
{
    Q_OBJECT

private slots:
    void bucket_data();
    void bucket();
    void inFlightAndProbing();
    void backoffs();
    void addressesInARow();
};

void TestUpstreamHost::bucket_data()
{
    QTest::addColumn<double>("perSecond");
    QTest::addColumn<int>("burst");
    QTest::addColumn<QList<qint64>>("sentAt");  // each sent as soon as it may, from these times
    QTest::addColumn<QList<qint64>>("expected");
    QTest::newRow("the burst at once, then the pace")
        << 2.0 << 3 << QList<qint64>{0, 0, 0, 0, 0} << QList<qint64>{0, 0, 0, 500, 1000};
    QTest::newRow("one at a time")
        << 1.0 << 1 << QList<qint64>{0, 0, 0} << QList<qint64>{0, 1000, 2000};
    QTest::newRow("a quiet while fills it again, no more than the burst")
        << 2.0 << 2 << QList<qint64>{0, 0, 10000, 10000, 10000}
        << QList<qint64>{0, 0, 10000, 10000, 10500};
    QTest::newRow("no limit") << 0.0 << 1 << QList<qint64>{0, 0, 0} << QList<qint64>{0, 0, 0};
}

void TestUpstreamHost::bucket()
{
    QFETCH(double, perSecond);
    QFETCH(int, burst);
    QFETCH(QList<qint64>, sentAt);
    QFETCH(QList<qint64>, expected);
    UpstreamHost host({perSecond, burst}, 1000, 8000, 0);
    qint64 now = 0;
    for (qsizetype i = 0; i < sentAt.size(); ++i) {
        now = std::max(now, sentAt.at(i));
        const qint64 at = host.readyAt(now);
        QCOMPARE(at, expected.at(i));
        now = at;
        host.sent(now);
        host.ended();
    }
}

// No more in flight than the burst; after a backoff, one at a time until one is answered.
void TestUpstreamHost::inFlightAndProbing()
{
    UpstreamHost host({100, 2}, 1000, 8000, 0);
    host.sent(0);
    host.sent(0);
    QCOMPARE(host.readyAt(100), -1);
    host.ended();
    QCOMPARE(host.readyAt(100), 100);
    host.ended();
    QCOMPARE(host.hostFailed(0, 100), 1000);
    QCOMPARE(host.readyAt(500), 1100);
    QCOMPARE(host.readyAt(1100), 1100);
    host.sent(1100);
    QCOMPARE(host.readyAt(1100), -1);  // the one probing
    host.ended();
    QVERIFY(host.answered(QStringLiteral("/a"), true));
    host.sent(1200);
    QCOMPARE(host.readyAt(1200), 1200);
}

void TestUpstreamHost::backoffs()
{
    UpstreamHost host({0, 1}, 1000, 4000, 0);
    QCOMPARE(host.hostFailed(0, 0), 1000);
    // Others in flight that fail meanwhile do not lengthen it, but a Retry-After does.
    QCOMPARE(host.hostFailed(0, 500), 500);
    QCOMPARE(host.hostFailed(2000, 500), 2000);
    QCOMPARE(host.hostHeldUntil(600), 2500);
    QCOMPARE(host.hostFailed(0, 2500), 2000);  // doubled
    QCOMPARE(host.hostFailed(0, 5000), 4000);  // at its limit
    QCOMPARE(host.hostFailed(60000, 9000), 4000);
    QVERIFY(host.answered(QStringLiteral("/a"), true));
    QCOMPARE(host.hostFailed(0, 20000), 1000);

    qint64 hostWait = -1;
    QCOMPARE(host.addressFailed(QStringLiteral("/b"), false, 0, 30000, hostWait), 1000);
    QCOMPARE(hostWait, 0);
    QCOMPARE(host.addressHeldUntil(QStringLiteral("/b"), 30500), 31000);
    QCOMPARE(host.addressHeldUntil(QStringLiteral("/c"), 30500), 0);
    QCOMPARE(host.hostHeldUntil(30500), 0);
    QCOMPARE(host.addressFailed(QStringLiteral("/b"), false, 0, 31000, hostWait), 2000);
    QCOMPARE(host.addressFailed(QStringLiteral("/b"), false, 3000, 40000, hostWait), 4000);
    // Answered, but not as that address: it keeps its backoff's length.
    host.answered(QStringLiteral("/b"), false);
    QCOMPARE(host.addressFailed(QStringLiteral("/b"), false, 0, 50000, hostWait), 4000);
    host.answered(QStringLiteral("/b"), true);
    QCOMPARE(host.addressFailed(QStringLiteral("/b"), false, 0, 60000, hostWait), 1000);
}

// Three different addresses failing bare in a row back off the host; a problem document or an
// answer between them breaks the row.
void TestUpstreamHost::addressesInARow()
{
    UpstreamHost host({0, 1}, 1000, 4000, 0);
    qint64 hostWait = -1;
    host.addressFailed(QStringLiteral("/a"), true, 0, 0, hostWait);
    host.addressFailed(QStringLiteral("/b"), true, 0, 0, hostWait);
    host.addressFailed(QStringLiteral("/c"), false, 0, 0, hostWait);
    QCOMPARE(hostWait, 0);
    host.addressFailed(QStringLiteral("/d"), true, 0, 0, hostWait);
    host.addressFailed(QStringLiteral("/e"), true, 0, 0, hostWait);
    host.answered(QStringLiteral("/x"), true);
    host.addressFailed(QStringLiteral("/f"), true, 0, 0, hostWait);
    host.addressFailed(QStringLiteral("/f"), true, 0, 2000, hostWait);
    host.addressFailed(QStringLiteral("/g"), true, 0, 2000, hostWait);
    QCOMPARE(hostWait, 0);
    QCOMPARE(host.hostHeldUntil(2000), 0);
    host.addressFailed(QStringLiteral("/h"), true, 0, 2000, hostWait);
    QCOMPARE(hostWait, 1000);
    QCOMPARE(host.hostHeldUntil(2500), 3000);
}

QTEST_GUILESS_MAIN(TestUpstreamHost)
#include "tst_upstreamhost.moc"
