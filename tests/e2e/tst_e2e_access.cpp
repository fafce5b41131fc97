// SPDX-License-Identifier: GPL-3.0-or-later
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "common/hourlyparser.h"
#include "common/units.h"
#include "e2e/accessibilitybus.h"
#include "e2e/clientprocess.h"
#include "e2e/desktop.h"
#include "e2e/loggedserver.h"

namespace {

const AccessibleNode *named(const QList<AccessibleNode> &tree, const QString &role,
                            const QString &name)
{
    for (const AccessibleNode &node : tree)
        if (node.role == role && node.name == name)
            return &node;
    return nullptr;
}

}  // namespace

// What a screen reader gets from the main window after a cycle, read over AT-SPI from the real
// nimbrel against the sample nimbrel-server: each box and button says what it is and for which
// city, the W of a state with warnings in force says so, and the units show in the rows and in
// the descriptions.
class tst_E2eAccess : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void namesAfterACycle_data();
    void namesAfterACycle();

private:
    Desktop m_desktop;
    AccessibilityBus m_bus{m_desktop};
    LoggedServer m_server;
};

void tst_E2eAccess::initTestCase()
{
    if (const QString missing = AccessibilityBus::missingProgram(); !missing.isEmpty())
        QSKIP(qPrintable(missing + QStringLiteral(" is not installed")));
    QString error;
    QVERIFY2(m_desktop.start(&error), qPrintable(error));
    QVERIFY2(m_bus.start(&error), qPrintable(error));
    QVERIFY(m_server.start());
}

void tst_E2eAccess::namesAfterACycle_data()
{
    QTest::addColumn<QByteArray>("settings");  // nimbrel.conf, none when empty
    QTest::addColumn<bool>("metric");
    QTest::addColumn<QString>("temperatureTip");
    QTest::addColumn<QString>("pressureTip");
    QTest::newRow("page's units") << QByteArray() << false << "Temperature (Deg F)"
                                  << "Pressure (inches of Hg)";
    QTest::newRow("metric") << QByteArray("[General]\nUnits=metric\n") << true
                            << "Temperature (Deg C)"
                            << "Pressure (hPa)";
}

void tst_E2eAccess::namesAfterACycle()
{
    QFETCH(QByteArray, settings);
    QFETCH(bool, metric);
    QFETCH(QString, temperatureTip);
    QFETCH(QString, pressureTip);

    QTemporaryDir config;
    QVERIFY(config.isValid());
    if (!settings.isEmpty()) {
        QVERIFY(QDir(config.path()).mkpath(QStringLiteral("nimbrel")));
        QFile file(config.filePath(QStringLiteral("nimbrel/nimbrel.conf")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(settings), settings.size());
    }
    ClientProcess client(m_desktop);
    client.addEnvironment(m_bus.environment());
    QProcessEnvironment own;
    own.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    client.addEnvironment(own);
    QVERIFY(
        client.writePreferences({QStringLiteral("DENVER/INT'L,CO"), QStringLiteral("BOSTON,MA")}));
    client.start(m_server.port());
    QTRY_VERIFY_WITH_TIMEOUT(client.windowAfterStartUp() != 0, 30000);

    // The W of Colorado, whose page holds a warning in force, is the last name to be set.
    QList<AccessibleNode> tree;
    const QString denverWarnings = QStringLiteral("Warnings for DENVER/INT'L, in force");
    QTRY_VERIFY_WITH_TIMEOUT(
        named(tree = m_bus.tree(client.pid()), QStringLiteral("push button"), denverWarnings),
        20000);
    const QStringList dump = AccessibilityBus::lines(tree);
    qInfo("%s", qPrintable(dump.join(u'\n')));

    const QStringList kinds = {QStringLiteral("City"),
                               QStringLiteral("Weather"),
                               QStringLiteral("Temperature"),
                               QStringLiteral("Dew point"),
                               QStringLiteral("Relative humidity"),
                               QStringLiteral("Wind"),
                               QStringLiteral("Pressure")};
    const struct {
        QString city;
        QString state;
        bool warned;
    } cities[] = {{QStringLiteral("DENVER/INT'L"), QStringLiteral("CO"), true},
                  {QStringLiteral("BOSTON"), QStringLiteral("MA"), false}};
    for (const auto &c : cities) {
        // What the row shows is the page's line, in the units of the settings.
        const HourlyResult page =
            parseHourlyPage(m_server.fetch(QStringLiteral("/iwin/%1/hourly.html").arg(c.state)),
                            c.city, HourlyLayout::Standard);
        QVERIFY2(page.found, qPrintable(c.city));
        for (int k = 0; k < kinds.size(); ++k) {
            const QString name = kinds.at(k) + QStringLiteral(", ") + c.city;
            const AccessibleNode *box = named(tree, QStringLiteral("text"), name);
            QVERIFY2(box, qPrintable(name + u'\n' + dump.join(u'\n')));
            QCOMPARE(box->text, rowField(k, page.fields[k], metric ? Units::Metric : Units::Us));
            if (k == 2)
                QCOMPARE(box->description, temperatureTip);
            if (k == 6)
                QCOMPARE(box->description, pressureTip);
        }
        QVERIFY2(
            named(tree, QStringLiteral("push button"), QStringLiteral("Forecast for ") + c.city),
            qPrintable(c.city));
        const QString warnings = QStringLiteral("Warnings for ") + c.city;
        QVERIFY2(named(tree, QStringLiteral("push button"),
                       c.warned ? warnings + QStringLiteral(", in force") : warnings),
                 qPrintable(c.city));
        QVERIFY(!named(tree, QStringLiteral("push button"),
                       c.warned ? warnings : warnings + QStringLiteral(", in force")));
    }
    if (metric) {
        // The converted rows differ from the page where it has values.
        const AccessibleNode *pressure =
            named(tree, QStringLiteral("text"), QStringLiteral("Pressure, BOSTON"));
        QVERIFY(pressure && !pressure->text.contains(u'.'));
    }
}

QTEST_GUILESS_MAIN(tst_E2eAccess)
#include "tst_e2e_access.moc"
