// SPDX-License-Identifier: GPL-3.0-or-later
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "e2e/accessibilitybus.h"
#include "e2e/clientprocess.h"
#include "e2e/desktop.h"
#include "e2e/loggedserver.h"
#include "e2e/mainwindowtext.h"

// Warnings=place with the sample server, whose Colorado warning covers Denver and not Colorado
// Springs: the two rows of one state ask for their own places, and only Denver's W is red.
class tst_E2ePlaceWarnings : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void oneCityOfAState_data();
    void oneCityOfAState();

private:
    Desktop m_desktop;
    // Built from m_desktop, so it has to stay declared below it: members are initialised in the
    // order of declaration and destroyed in reverse.
    AccessibilityBus m_bus{m_desktop};
    LoggedServer m_server;
};

void tst_E2ePlaceWarnings::initTestCase()
{
    // A skip in initTestCase() skips the test functions as well, so a machine without the program
    // reports no failure.
    if (const QString missing = AccessibilityBus::missingProgram(); !missing.isEmpty())
        QSKIP(qPrintable(missing + QStringLiteral(" is not installed")));
    QString error;
    QVERIFY2(m_desktop.start(&error), qPrintable(error));
    QVERIFY2(m_bus.start(&error), qPrintable(error));
    QVERIFY(m_server.start());
}

void tst_E2ePlaceWarnings::oneCityOfAState_data()
{
    QTest::addColumn<QByteArray>("conf");
    QTest::addColumn<QStringList>("warnings");  // the W's names, in row order
    QTest::addColumn<QStringList>("requests");  // the warnings requests sent
    // The city travels percent-encoded in the query: the slash of DENVER/INT'L becomes %2F, its
    // apostrophe %27, and the blank in COLORADO SPGS %20.
    QTest::newRow("place")
        << QByteArray("[General]\nWarnings=place\n")
        << QStringList{QStringLiteral("Warnings for DENVER/INT'L, in force"),
                       QStringLiteral("Warnings for COLORADO SPGS")}
        << QStringList{QStringLiteral("GET /iwin/CO/placewarnings.html?city=DENVER%2FINT%27L"),
                       QStringLiteral("GET /iwin/CO/placewarnings.html?city=COLORADO%20SPGS")};
    // The specified behaviour: the state's page, in force for both rows.
    QTest::newRow("state") << QByteArray("[General]\nWarnings=state\n")
                           << QStringList{QStringLiteral("Warnings for DENVER/INT'L, in force"),
                                          QStringLiteral("Warnings for COLORADO SPGS, in force")}
                           << QStringList{QStringLiteral("GET /iwin/CO/allwarnings.html"),
                                          QStringLiteral("GET /iwin/CO/allwarnings.html")};
}

void tst_E2ePlaceWarnings::oneCityOfAState()
{
    QFETCH(QByteArray, conf);
    QFETCH(QStringList, warnings);
    QFETCH(QStringList, requests);
    QTemporaryDir config;
    QVERIFY(config.isValid());
    QVERIFY(QDir().mkpath(config.filePath(QStringLiteral("nimbrel"))));
    QFile file(config.filePath(QStringLiteral("nimbrel/nimbrel.conf")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The whole text has to be written and the file closed before the client starts, or it could
    // read a configuration that is still in the buffer.
    QCOMPARE(file.write(conf), conf.size());
    file.close();

    // Both data rows share one server and its log keeps growing, so the requests of this run are
    // those after this count.
    const qsizetype before = m_server.requestLines().size();
    ClientProcess client(m_desktop);
    QProcessEnvironment env = m_bus.environment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    client.addEnvironment(env);
    QVERIFY(client.writePreferences(
        {QStringLiteral("DENVER/INT'L,CO"), QStringLiteral("COLORADO SPGS,CO")}));
    client.start(m_server.port());
    QStringList names;
    // Polls until the W's names match exactly, order and "in force" included. The list lives
    // outside the lambda so that a timeout can print the names last read.
    const bool ended = QTest::qWaitFor(
        [&] {
            if (client.windowAfterStartUp() == 0)
                return false;
            // Each poll reads the tree afresh; without this the names of earlier polls would pile
            // up and never match.
            names.clear();
            for (const AccessibleNode &node : m_bus.tree(client.pid()))
                if (node.role == u"push button" && node.name.startsWith(u"Warnings for "))
                    names << node.name;
            return names == warnings;
        },
        30000);
    QVERIFY2(ended, qPrintable(names.join(u'\n')));
    QStringList sent;
    // The filter matches both allwarnings.html and placewarnings.html, and leaves the client's
    // other requests out of the comparison.
    for (const QString &line : m_server.requestLines().mid(before))
        if (line.contains(u"warnings.html"))
            sent << line;
    QCOMPARE(sent, requests);

    // Denver's W opens its place's page: what is in force there, then the rest of the state. The
    // picture is the README's.
    const MainWindowText window = MainWindowText::of(m_bus.tree(client.pid()));
    // first() below needs a list that is not empty.
    QVERIFY(!window.warningButtons.isEmpty());
    m_desktop.moveMouse(QPoint(0, 0));
    m_desktop.click(window.warningButtons.first().center());
    quint32 report = 0;
    QTRY_VERIFY_WITH_TIMEOUT((report = client.windowTitled(QStringLiteral("Warnings"))) != 0,
                             10000);
    QString text;
    // The lambda is called inside the macro's expression, so each retry reads the tree again. The
    // text it finds stays in the outer variable for the check after it.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            for (const AccessibleNode &node : m_bus.tree(client.pid()))
                if (node.role == u"text" && node.text.contains(u"DENVER/INT'L"))
                    text = node.text;
            return !text.isEmpty();
        }(),
        10000);
    // The comparison works both ways: the "place" row needs the heading and the "state" row must
    // not have it. The QByteArray makes it compare the tag's characters, not pointers.
    QVERIFY2(
        text.contains(u"Elsewhere in Colorado") == (QTest::currentDataTag() == QByteArray("place")),
        qPrintable(text));
    // The tag in the name keeps the rows from overwriting each other: place-warnings-place.png and
    // place-warnings-state.png, in the current folder.
    const QString picture =
        QDir::current().filePath(QStringLiteral("place-warnings-") +
                                 QLatin1String(QTest::currentDataTag()) + QStringLiteral(".png"));
    QVERIFY(m_desktop.grab(m_desktop.geometry(report)).save(picture));
    qInfo("picture: %s", qPrintable(picture));
}

QTEST_GUILESS_MAIN(tst_E2ePlaceWarnings)
#include "tst_e2e_placewarnings.moc"
