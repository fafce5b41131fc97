// SPDX-License-Identifier: GPL-3.0-or-later
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "e2e/clientprocess.h"
#include "e2e/desktop.h"

// A bad value in nimbrel.conf, met by a Nimbrel started from a menu: nobody reads its standard
// error there, so the same line shows in a box before the program ends.
class tst_E2eBadSettings : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void badValueShown_data();
    void badValueShown();
    void helpListsTheValues();

private:
    // One desktop serves each data row, and as a member it outlives the ClientProcess that a row
    // creates on it.
    Desktop m_desktop;
};

// A failure here makes Qt Test skip the test functions, so none runs against a desktop that did
// not start.
void tst_E2eBadSettings::initTestCase()
{
    QString error;
    QVERIFY2(m_desktop.start(&error), qPrintable(error));
}

void tst_E2eBadSettings::badValueShown_data()
{
    QTest::addColumn<QByteArray>("conf");
    QTest::addColumn<QString>("line");  // CONF stands for the file's path
    QTest::newRow("units")
        << QByteArray("[General]\nUnits=kelvin\n")
        << "nimbrel: bad value 'kelvin' for key 'Units' in CONF (see nimbrel --help)";
    QTest::newRow("empty host") << QByteArray("[General]\nReportHost=\n")
                                << "nimbrel: empty value for key 'ReportHost' in CONF (see "
                                   "nimbrel --help)";
}

void tst_E2eBadSettings::badValueShown()
{
    QFETCH(QByteArray, conf);
    QFETCH(QString, line);
    QTemporaryDir config;
    QVERIFY(config.isValid());
    const QString path = config.filePath(QStringLiteral("nimbrel/nimbrel.conf"));
    // QFile::open creates the file but not its folder, so the nimbrel folder has to exist first.
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(conf), conf.size());
    // Closing flushes the buffered bytes to disk before the client reads the file.
    file.close();
    // The temporary folder's name is known only now: "in CONF (see" becomes "in
    // <folder>/nimbrel/nimbrel.conf (see".
    line.replace(QStringLiteral("CONF"), path);

    ClientProcess client(m_desktop);
    QVERIFY(client.writePreferences({QStringLiteral("BOSTON,MA")}));
    QProcessEnvironment env;
    // Points the client's settings lookup at the temporary folder, away from the configuration of
    // whoever runs the test.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    client.addEnvironment(env);
    // As the menu entry starts it: no server named on the command line.
    client.startCommand({ClientProcess::binary(), QStringLiteral("--folder"), client.folder()},
                        client.folder());
    quint32 box = 0;
    QTRY_VERIFY_WITH_TIMEOUT((box = client.windowTitled(QStringLiteral("Nimbrel"))) != 0, 20000);
    QVERIFY(client.running());
    // With the box up there must be no main window yet: the bad value stops the start-up before
    // it.
    QCOMPARE(client.mainWindow(), 0u);
    // Return goes to the window with the focus, so the box must have it before the key is sent.
    QTRY_VERIFY_WITH_TIMEOUT(m_desktop.focus(box), 10000);
    m_desktop.key({QStringLiteral("Return")});
    QTRY_VERIFY_WITH_TIMEOUT(!client.running(), 10000);
    QCOMPARE(client.process().exitCode(), 2);
    const QString errors = QString::fromLocal8Bit(client.process().readAllStandardError());
    // The added line feed makes the message match to its end; other output around the line is
    // accepted.
    QVERIFY2(errors.contains(line + QLatin1Char('\n')), qPrintable(errors));
}

void tst_E2eBadSettings::helpListsTheValues()
{
    // Run directly, without the desktop or a preferences file, since this only reads what the
    // program prints.
    QProcess help;
    help.start(ClientProcess::binary(), {QStringLiteral("--help")});
    QVERIFY(help.waitForFinished(10000));
    const QString text = QString::fromLocal8Bit(help.readAllStandardOutput());
    for (const char *key : {"ReportHost=HOST", "ImageHost=HOST", "Port=N", "1 to 65535",
                            "Units=us|metric", "Notify=true|false"})
        QVERIFY2(text.contains(QLatin1String(key)), key);
}

// The test process opens no window itself, so it needs no GUI application object.
QTEST_GUILESS_MAIN(tst_E2eBadSettings)
#include "tst_e2e_badsettings.moc"
