// SPDX-License-Identifier: GPL-3.0-or-later
#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include "e2e/clientprocess.h"
#include "e2e/desktop.h"
#include "e2e/loggedserver.h"

// "/D" on the command line: one entry in ERRORLOG.TXT for every request, after whatever the
// file held before, and nothing else: a desktop without a session bus, where warnings in force
// cannot be shown as notifications, is said on standard error instead.
class tst_E2eErrorLog : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void entries_data();
    void entries();

private:
    Desktop m_desktop;
    LoggedServer m_server;
};

void tst_E2eErrorLog::initTestCase()
{
    QString error;
    QVERIFY2(m_desktop.start(&error), qPrintable(error));
    QVERIFY(m_server.start());
}

void tst_E2eErrorLog::entries_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("before");  // the file before the run; empty: no file
    QTest::addColumn<bool>("logged");
    QTest::addColumn<QString>("city");
    QTest::addColumn<QStringList>("requests");
    const QString hartford = QStringLiteral("HARTFORD,CT");
    const QStringList connecticut{QStringLiteral("GET /iwin/MA/hourly.html"),
                                  QStringLiteral("GET /iwin/MA/state.html"),
                                  QStringLiteral("GET /iwin/CT/allwarnings.html")};
    QTest::newRow("/D, an existing log")
        << QStringList{QStringLiteral("/D")}
        << QByteArray("1/2/26 9:00:00 AM\tSendData (100): GET /old\r\n\r\n\r\n\xe9\x00 no CR LF",
                      50)
        << true << hartford << connecticut;
    QTest::newRow("/d, no log yet")
        << QStringList{QStringLiteral("/d")} << QByteArray() << true << hartford << connecticut;
    QTest::newRow("no switch") << QStringList() << QByteArray() << false << hartford << connecticut;
    // The sample server's Colorado page is always in force, and this desktop has no bus.
    QTest::newRow("/D, warnings in force, no session bus")
        << QStringList{QStringLiteral("/D")} << QByteArray() << true
        << QStringLiteral("DENVER/INT'L,CO")
        << QStringList{QStringLiteral("GET /iwin/CO/hourly.html"),
                       QStringLiteral("GET /iwin/CO/state.html"),
                       QStringLiteral("GET /iwin/CO/allwarnings.html")};
}

void tst_E2eErrorLog::entries()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, before);
    QFETCH(bool, logged);
    QFETCH(QString, city);
    QFETCH(QStringList, requests);
    ClientProcess client(m_desktop);
    QVERIFY(client.writePreferences({city}));
    QFile log(client.filePath(QStringLiteral("ERRORLOG.TXT")));
    if (!before.isEmpty()) {
        QVERIFY(log.open(QIODevice::WriteOnly));
        QCOMPARE(log.write(before), before.size());
        log.close();
    }
    client.start(m_server.port(), arguments);
    quint32 window = 0;
    QTRY_VERIFY_WITH_TIMEOUT((window = client.windowAfterStartUp()) != 0, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(m_desktop.focus(window), 10000);
    m_desktop.key({QStringLiteral("Escape")});
    QTRY_VERIFY_WITH_TIMEOUT(!client.running(), 10000);
    const QByteArray errors = client.process().readAllStandardError();
    if (city.endsWith(QLatin1String(",CO")))
        QVERIFY2(errors.contains("nimbrel: no desktop notifications: no session bus"),
                 errors.constData());

    if (!logged) {
        QVERIFY(!log.exists());
        return;
    }
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray content = log.readAll();
    QVERIFY(content.startsWith(before));
    // Date and time, TAB, the message (the request line and the two CR LF that were sent),
    // CR LF.
    const QRegularExpression entry(QStringLiteral(
        "\\G[^\\t\\r\\n]+\\tSendData \\(100\\): (GET [^\\r\\n]*)\\r\\n\\r\\n\\r\\n"));
    const QString added = QString::fromLatin1(content.mid(before.size()));
    QStringList lines;
    qsizetype at = 0;
    for (QRegularExpressionMatch m = entry.match(added); m.hasMatch(); m = entry.match(added, at)) {
        lines << m.captured(1);
        at = m.capturedEnd();
    }
    QCOMPARE(at, added.size());
    QCOMPARE(lines, requests);
}

QTEST_GUILESS_MAIN(tst_E2eErrorLog)
#include "tst_e2e_errorlog.moc"
