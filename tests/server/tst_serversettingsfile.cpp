// SPDX-License-Identifier: GPL-3.0-or-later
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "serversettingsfile.h"

// Writes a small settings file for each table row, loads it with ServerSettingsFile and checks
// what applyRequestLimits() makes of it. requestLimits_data() supplies the file text and the
// expected result, and requestLimits() runs once per row. A row ends in one of three ways: limits
// for a host, no entry for that host, or an error that names the file and the key.
class TestServerSettingsFile : public QObject
{
    Q_OBJECT

private slots:
    void requestLimits_data();
    void requestLimits();
};

void TestServerSettingsFile::requestLimits_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("host");  // as the limits name it
    QTest::addColumn<double>("perSecond");
    QTest::addColumn<int>("burst");
    QTest::addColumn<QString>("error");  // a part of it; empty: none
    // With an empty file the built-in values stand: 2 requests a second and a burst of 10 for the
    // service's host, 1 and 1 for others.
    QTest::newRow("nothing: the service's own")
        << QByteArray() << "api.weather.test" << 2.0 << 10 << "";
    QTest::newRow("nothing: any other host") << QByteArray() << "cdn.example.org" << 1.0 << 1 << "";
    QTest::newRow("[General] for every host")
        << QByteArray("[General]\nRequestsPerSecond=1\nBurst=1\n") << "api.weather.test" << 1.0 << 1
        << "";
    // Keys are applied one by one: the rate becomes 0.5 while the host's built-in burst of 10
    // stays.
    QTest::newRow("[General] rate alone") << QByteArray("[General]\nRequestsPerSecond=0.5\n")
                                          << "api.weather.test" << 0.5 << 10 << "";
    QTest::newRow("[General] for a host not named")
        << QByteArray("[General]\nBurst=4\n") << "cdn.example.org" << 1.0 << 4 << "";
    // The burst of 5 comes from the host's section, and the rate of 1, which that section leaves
    // out, from [General].
    QTest::newRow("a host's own section over [General]")
        << QByteArray("[General]\nRequestsPerSecond=1\nBurst=1\n[api.weather.test]\nBurst=5\n")
        << "api.weather.test" << 1.0 << 5 << "";
    // The section is written in mixed case but the limits are looked up under the lower-case name.
    QTest::newRow("a section for a new host")
        << QByteArray("[Radar.Example.org]\nRequestsPerSecond=3\n") << "radar.example.org" << 3.0
        << 1 << "";
    QTest::newRow("with its port") << QByteArray("[127.0.0.1:8080]\nRequestsPerSecond=4\nBurst=6\n")
                                   << "127.0.0.1:8080" << 4.0 << 6 << "";
    // The rate of 4 is the section's own; the burst of 10 is taken from the entry for the same
    // host without a port.
    QTest::newRow("with its port, from the host's")
        << QByteArray("[api.weather.test:8443]\nRequestsPerSecond=4\n") << "api.weather.test:8443"
        << 4.0 << 10 << "";
    // A burst of 0 is no real limit here: it tells requestLimits() to expect no entry under this
    // name.
    QTest::newRow("other sections are not hosts")
        << QByteArray("[Cache]\nFolder=/tmp\n") << "cache" << 0.0 << 0 << "";
    // Host, rate and burst are fillers in these rows, because the test returns once it has checked
    // the error.
    const auto bad = [](const char *name, const char *file, const char *error) {
        QTest::newRow(name) << QByteArray(file) << QString() << 0.0 << 0
                            << QString::fromLatin1(error);
    };
    bad("rate 0", "[General]\nRequestsPerSecond=0\n", ": RequestsPerSecond wants a number");
    bad("rate not a number", "[General]\nRequestsPerSecond=fast\n", "RequestsPerSecond wants");
    bad("rate too high", "[api.weather.test]\nRequestsPerSecond=1000\n",
        ": api.weather.test/RequestsPerSecond wants a number of requests a second");
    bad("burst 0", "[General]\nBurst=0\n", ": Burst wants a whole number from 1 to 100, not 0");
    bad("burst a fraction", "[api.weather.test]\nBurst=2.5\n",
        ": api.weather.test/Burst wants a whole number");
}

// The limits a file gives over the built-in ones, or the key whose value is no good.
void TestServerSettingsFile::requestLimits()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, host);
    QFETCH(double, perSecond);
    QFETCH(int, burst);
    QFETCH(QString, error);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString name = dir.filePath(QStringLiteral("nimbrel-server.conf"));
    QFile out(name);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(file);
    // Closing flushes the text to disk before ServerSettingsFile opens the same path.
    out.close();
    const ServerSettingsFile settings(name);
    QVERIFY2(settings.warning().isEmpty(), qPrintable(settings.warning()));

    UpstreamOptions options;
    // Only the service's host starts with an entry of its own; other hosts depend on
    // options.limits.
    options.hostLimits = {{QStringLiteral("api.weather.test"), kNwsLimits}};
    QString why;
    const bool ok = settings.applyRequestLimits(options, why);
    if (!error.isEmpty()) {
        QVERIFY(!ok);
        QVERIFY2(why.startsWith(name) && why.contains(error), qPrintable(why));
        return;
    }
    QVERIFY2(ok, qPrintable(why));
    if (burst == 0) {
        QVERIFY(!options.hostLimits.contains(host));
        return;
    }
    // A host without an entry falls back to the general limits, which is how [General] with
    // Burst=4 gives cdn.example.org a rate of 1 and a burst of 4.
    const UpstreamLimits limits = options.hostLimits.value(host, options.limits);
    QCOMPARE(limits.requestsPerSecond, perSecond);
    QCOMPARE(limits.burst, burst);
}

QTEST_GUILESS_MAIN(TestServerSettingsFile)
#include "tst_serversettingsfile.moc"
