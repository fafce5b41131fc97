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

// The nodes of the first window (a child of the application) whose name starts with title, the
// window first; empty while there is none.
QList<AccessibleNode> windowNodes(const QList<AccessibleNode> &tree, const QString &title)
{
    QList<AccessibleNode> out;
    for (qsizetype i = 0; i < tree.size() && out.isEmpty(); ++i) {
        if (tree.at(i).depth != 1 || !tree.at(i).name.startsWith(title))
            continue;
        out << tree.at(i);
        for (qsizetype k = i + 1; k < tree.size() && tree.at(k).depth > 1; ++k)
            out << tree.at(k);
    }
    return out;
}

// What a screen reader cannot use: a control without a name, or one whose role says nothing or
// the wrong thing (the program has no check boxes). Containers, which only group what they
// hold, need no name of their own.
QStringList faults(const QList<AccessibleNode> &nodes)
{
    static const QStringList containers = {QStringLiteral("filler"), QStringLiteral("panel"),
                                           QStringLiteral("menu bar"),
                                           QStringLiteral("popup menu")};
    static const QStringList wrong = {QStringLiteral("unknown"), QStringLiteral("invalid"),
                                      QStringLiteral("check box"), QString()};
    QStringList out;
    for (const AccessibleNode &node : nodes) {
        if (wrong.contains(node.role))
            out << QStringLiteral("role: ") + node.line();
        else if (!containers.contains(node.role) && node.name.trimmed().isEmpty())
            out << QStringLiteral("no name: ") + node.line();
    }
    return out;
}

}  // namespace

// What a screen reader gets from the main window after a cycle, read over AT-SPI from the real
// nimbrel against the sample nimbrel-server: each box and button says what it is and for which
// city, the W of a state with warnings in force says so, and the units show in the rows and in
// the descriptions. Then every window the program opens (main window, Options, city picker,
// about box, report window, viewer): each control in it has a name and a role that fits, the
// Options buttons being radio buttons.
class tst_E2eAccess : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void namesAfterACycle_data();
    void namesAfterACycle();
    void everyWindowNamed();

private:
    // Waits until the window whose name starts with title is in the tree and holds what
    // ready checks; returns its nodes, empty when it did not come.
    QList<AccessibleNode> waitForWindow(
        qint64 pid, const QString &title,
        const std::function<bool(const QList<AccessibleNode> &)> &ready = {});
    // Checks the window's nodes and prints them; known names what is known to be missing.
    void check(const QList<AccessibleNode> &window, const char *known = nullptr);
    bool press(const QList<AccessibleNode> &nodes, const QString &role, const QString &name);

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

QList<AccessibleNode> tst_E2eAccess::waitForWindow(
    qint64 pid, const QString &title,
    const std::function<bool(const QList<AccessibleNode> &)> &ready)
{
    QList<AccessibleNode> window;
    const bool came = QTest::qWaitFor(
        [&] {
            window = windowNodes(m_bus.tree(pid), title);
            return !window.isEmpty() && window.first().states.contains(QStringLiteral("showing")) &&
                   (!ready || ready(window));
        },
        20000);
    return came ? window : QList<AccessibleNode>();
}

void tst_E2eAccess::check(const QList<AccessibleNode> &window, const char *known)
{
    QVERIFY(!window.isEmpty());
    const QStringList dump = AccessibilityBus::lines(window);
    qInfo("%s", qPrintable(dump.join(u'\n')));
    const QStringList found = faults(window);
    if (known)
        QEXPECT_FAIL("", known, Continue);
    QVERIFY2(found.isEmpty(), qPrintable(found.join(u'\n')));
}

bool tst_E2eAccess::press(const QList<AccessibleNode> &nodes, const QString &role,
                          const QString &name)
{
    const AccessibleNode *node = named(nodes, role, name);
    return node && m_bus.press(*node);
}

void tst_E2eAccess::everyWindowNamed()
{
    ClientProcess client(m_desktop);
    client.addEnvironment(m_bus.environment());
    QVERIFY(client.writePreferences({QStringLiteral("BOSTON,MA")}));
    client.start(m_server.port());
    quint32 main = 0;
    QTRY_VERIFY_WITH_TIMEOUT((main = client.windowAfterStartUp()) != 0, 30000);
    const qint64 pid = client.pid();
    const QString nimbrel = QStringLiteral("Nimbrel 1.1");
    const QString push = QStringLiteral("push button");

    const QList<AccessibleNode> form1 = waitForWindow(pid, nimbrel, [&](const auto &nodes) {
        return named(nodes, push, QStringLiteral("Forecast for BOSTON")) != nullptr;
    });
    check(form1);

    // Options, from the File menu.
    QTRY_VERIFY_WITH_TIMEOUT(m_desktop.focus(main), 10000);
    m_desktop.key({QStringLiteral("alt+f")});
    QTRY_VERIFY_WITH_TIMEOUT(!m_desktop.visibleTransients(pid, main).isEmpty(), 10000);
    m_desktop.key({QStringLiteral("o")});
    const QList<AccessibleNode> options = waitForWindow(pid, QStringLiteral("Options"));
    check(options);
    for (const char *option : {"AutomaticUpdate", "Manual Upate", "True", "False",
                               "Warning Beep On", "Warning Beep Off"})
        QVERIFY2(named(options, QStringLiteral("radio button"), QString::fromLatin1(option)),
                 option);
    const AccessibleNode *manual =
        named(options, QStringLiteral("radio button"), QStringLiteral("Manual Upate"));
    QVERIFY(manual->states.contains(QStringLiteral("checked")));
    QVERIFY(named(options, QStringLiteral("text"), QStringLiteral("Interval (Min)")));

    // The city picker, from its button there.
    QVERIFY(press(options, push, QStringLiteral("Select Cities")));
    const QList<AccessibleNode> picker = waitForWindow(pid, QStringLiteral("Nimbrel Preferences"));
    check(picker);
    QVERIFY(named(picker, push, QStringLiteral("Move Up")));
    QVERIFY(named(picker, push, QStringLiteral("Move Down")));
    QVERIFY(named(picker, QStringLiteral("list"), QStringLiteral("List of Selected Cities")));
    QVERIFY(
        named(picker, QStringLiteral("tree"), QStringLiteral("List of Cities to Select")) ||
        named(picker, QStringLiteral("tree table"), QStringLiteral("List of Cities to Select")));
    QVERIFY(press(picker, push, QStringLiteral("Cancel")));
    QTRY_VERIFY_WITH_TIMEOUT(
        windowNodes(m_bus.tree(pid), QStringLiteral("Nimbrel Preferences")).isEmpty(), 10000);
    QVERIFY(press(options, push, QStringLiteral("Return")));
    QTRY_VERIFY_WITH_TIMEOUT(windowNodes(m_bus.tree(pid), QStringLiteral("Options")).isEmpty(),
                             10000);

    // The about box, from the Help menu.
    QTRY_VERIFY_WITH_TIMEOUT(m_desktop.focus(main), 10000);
    m_desktop.key({QStringLiteral("alt+h")});
    QTRY_VERIFY_WITH_TIMEOUT(!m_desktop.visibleTransients(pid, main).isEmpty(), 10000);
    m_desktop.key({QStringLiteral("a")});
    const QList<AccessibleNode> about = waitForWindow(pid, QStringLiteral("About Nimbrel"));
    check(about);
    QVERIFY(press(about, push, QStringLiteral("OK")));
    QTRY_VERIFY_WITH_TIMEOUT(
        windowNodes(m_bus.tree(pid), QStringLiteral("About Nimbrel")).isEmpty(), 10000);

    // The report window, from a city's forecast button.
    QStringList before;
    for (const AccessibleNode &node : m_bus.tree(pid))
        if (node.depth == 1)
            before << node.name;
    QVERIFY(press(form1, push, QStringLiteral("Forecast for BOSTON")));
    QString reportTitle;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            for (const AccessibleNode &node : m_bus.tree(pid))
                if (node.depth == 1 && !before.contains(node.name) &&
                    node.states.contains(QStringLiteral("showing"))) {
                    reportTitle = node.name;
                    return true;
                }
            return false;
        }(),
        20000);
    const QList<AccessibleNode> report = waitForWindow(pid, reportTitle);
    check(report);
    QVERIFY(press(report, push, QStringLiteral("Close")));

    // The viewer, from the Weather Images menu.
    QTRY_VERIFY_WITH_TIMEOUT(m_desktop.focus(main), 10000);
    quint32 level = main;
    for (const char *key : {"alt+i", "r"}) {
        m_desktop.key({QString::fromLatin1(key)});
        QList<quint32> menus;
        QTRY_VERIFY_WITH_TIMEOUT(!(menus = m_desktop.visibleTransients(pid, level)).isEmpty(),
                                 10000);
        level = menus.first();
    }
    m_desktop.key({QStringLiteral("n")});
    check(waitForWindow(pid, QStringLiteral("National Composite Radar image")));
}

QTEST_GUILESS_MAIN(tst_E2eAccess)
#include "tst_e2e_access.moc"
