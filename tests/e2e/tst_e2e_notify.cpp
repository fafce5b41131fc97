// SPDX-License-Identifier: GPL-3.0-or-later
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "e2e/clientprocess.h"
#include "e2e/desktop.h"
#include "e2e/loggedserver.h"
#include "fakenotifications.h"
#include "privatesessionbus.h"

// The real program on a desktop with a session bus of the test's own: the warnings the
// companion server always has for Colorado come as one notification out of the box, and a click
// on it opens the warnings window.
class tst_E2eNotify : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void notifiesAndOpens();

private:
    Desktop m_desktop;
    LoggedServer m_server;
    PrivateSessionBus m_bus;
    FakeNotifications m_fake;
};

void tst_E2eNotify::initTestCase()
{
    QString error;
    QVERIFY2(m_desktop.start(&error), qPrintable(error));
    QVERIFY(m_server.start());
    QVERIFY2(m_bus.start(&error), qPrintable(error));
    QVERIFY(m_fake.serve(m_bus.address(), QStringLiteral("fake-notifications")));
}

void tst_E2eNotify::cleanupTestCase()
{
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-notifications"));
}

void tst_E2eNotify::notifiesAndOpens()
{
    ClientProcess client(m_desktop);
    QVERIFY(client.writePreferences({"BOSTON,MA", "DENVER/INT'L,CO"}));
    // A config folder without nimbrel.conf: the default, whatever the user's file says.
    QTemporaryDir config;
    QVERIFY(config.isValid());
    QProcessEnvironment env;
    env.insert("DBUS_SESSION_BUS_ADDRESS", m_bus.address());
    env.insert("XDG_CONFIG_HOME", config.path());
    client.addEnvironment(env);
    client.start(m_server.port());

    QTRY_VERIFY_WITH_TIMEOUT(client.windowAfterStartUp() != 0, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(m_fake.sent.size(), 1, 10000);
    const FakeNotifications::Sent &sent = m_fake.sent.first();
    // The alert's name, which the season chooses, and the row it concerns.
    QVERIFY2(QRegularExpression("^[A-Z][a-z]+( [A-Z][a-z]+)*: DENVER/INT'L$")
                 .match(sent.summary)
                 .hasMatch(),
             qPrintable(sent.summary));
    QVERIFY2(sent.body.contains(" IN EFFECT UNTIL "), qPrintable(sent.body));
    QVERIFY(!client.windowTitled("Warnings"));

    QVERIFY(m_fake.invoke(sent.id, "default"));
    QTRY_VERIFY_WITH_TIMEOUT(client.windowTitled("Warnings") != 0, 10000);
    QCOMPARE(m_fake.sent.size(), 1);
}

QTEST_GUILESS_MAIN(tst_E2eNotify)
#include "tst_e2e_notify.moc"
