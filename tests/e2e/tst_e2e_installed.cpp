// SPDX-License-Identifier: GPL-3.0-or-later
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include "e2e/accessibilitybus.h"
#include "e2e/clientprocess.h"
#include "e2e/desktop.h"
#include "e2e/loopbackcertificate.h"
#include "e2e/mainwindowtext.h"
#include "e2e/unpackedpackage.h"
#include "server/madeupweather.h"
#include "server/testupstream.h"

namespace {

const QString kContact = QStringLiteral("installed-tests@example.org");

}  // namespace

// Nimbrel as its Debian package installs it, for a user with a fresh home folder who has chosen
// cities but set no server and runs no gateway: the program as the package's menu entry starts
// it, on a desktop with no user service manager, so that it starts the gateway beside it as the
// package's user unit would, which reads the settings file of the user's own. The weather services
// are made-up ones in this process, serving HTTPS with a certificate that only the settings file
// makes the gateway trust.
class tst_E2eInstalled : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void firstUpdateFillsRows();

private:
    QTemporaryDir m_tmp;
    UnpackedPackage m_package;
    LoopbackCertificate m_certificate;
    Desktop m_desktop;
    AccessibilityBus m_bus{m_desktop};
};

void tst_E2eInstalled::initTestCase()
{
    QVERIFY(m_tmp.isValid());
    if (const QString missing = UnpackedPackage::missingProgram(); !missing.isEmpty())
        QSKIP(qPrintable(missing + QStringLiteral(" is not installed")));
    if (!LoopbackCertificate::available())
        QSKIP("the openssl command is not installed");
    if (const QString missing = AccessibilityBus::missingProgram(); !missing.isEmpty())
        QSKIP(qPrintable(missing + QStringLiteral(" is not installed")));

    QString error;
    QVERIFY2(m_package.unpack(qEnvironmentVariable("NIMBREL_BIN_DIR"),
                              m_tmp.filePath(QStringLiteral("package")), &error),
             qPrintable(error));
    QVERIFY2(m_certificate.make(m_tmp.path(), &error), qPrintable(error));
    QVERIFY2(m_desktop.start(&error), qPrintable(error));
    QVERIFY2(m_bus.start(&error), qPrintable(error));
}

// The start-up cycle ends with the rows of both cities converted from the services' METARs
// (deg C to deg F, knots to mph, hPa to inches) and every request answered.
void tst_E2eInstalled::firstUpdateFillsRows()
{
    TestUpstream awc;
    TestUpstream nws;
    awc.useTls(m_certificate.key(), m_certificate.certificate());
    nws.useTls(m_certificate.key(), m_certificate.certificate());
    QVERIFY(awc.start() && nws.start());
    serveMadeUpWeather(awc, nws);

    // What the user's session gives both programs: a home folder with the XDG folders below it.
    const QString home = m_tmp.filePath(QStringLiteral("home"));
    const QString bin = m_package.filePath(QStringLiteral("/usr/bin"));
    QProcessEnvironment user;
    user.insert(QStringLiteral("HOME"), home);
    user.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    user.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    user.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    user.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/.local/state"));
    user.insert(QStringLiteral("XDG_RUNTIME_DIR"),
                m_desktop.environment().value(QStringLiteral("XDG_RUNTIME_DIR")));
    if (const passwd *pw = ::getpwuid(::getuid())) {
        user.insert(QStringLiteral("USER"), QString::fromLocal8Bit(pw->pw_name));
        user.insert(QStringLiteral("LOGNAME"), QString::fromLocal8Bit(pw->pw_name));
    }
    user.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    // The package's folder stands where /usr/bin stands on PATH.
    user.insert(QStringLiteral("PATH"), bin + QStringLiteral(":/usr/local/bin:/usr/bin:/bin"));

    const QStringList cities{QStringLiteral("NEWARK,NJ"), QStringLiteral("WILMINGTON,DE")};
    const QString dataFolder = home + QStringLiteral("/.local/share/nimbrel");
    QVERIFY(ClientProcess::writePreferences(dataFolder + QStringLiteral("/weather.ini"), cities));
    QVERIFY(QDir().mkpath(home + QStringLiteral("/.config/nimbrel")));
    QFile conf(home + QStringLiteral("/.config/nimbrel/nimbrel-server.conf"));
    QVERIFY(conf.open(QIODevice::WriteOnly));
    conf.write(
        QStringLiteral("[General]\nContact=%1\nAwcBase=%2\nNwsBase=%3\nCaFile=%4\n")
            .arg(kContact, awc.url().toString(), nws.url().toString(), m_certificate.fileName())
            .toUtf8());
    conf.close();

    // What the package's user unit would start, read for a stand-in cache folder so that the
    // user's own is made by Nimbrel alone: the gateway Nimbrel starts must get the same.
    QString error;
    QProcessEnvironment unitUser = user;
    const QString unitCache = m_tmp.filePath(QStringLiteral("unit-cache"));
    const QString userCache = home + QStringLiteral("/.cache");
    unitUser.insert(QStringLiteral("XDG_CACHE_HOME"), unitCache);
    UnpackedPackage::Service service;
    QVERIFY2(m_package.prepareService(QStringLiteral("nimbrel-server.service"), unitUser, &service,
                                      &error),
             qPrintable(error));
    const QString started = QStringLiteral("nimbrel: started the weather gateway: ") +
                            service.command.join(u' ').replace(unitCache, userCache);
    const qsizetype listen = service.command.indexOf(QStringLiteral("--listen"));
    QVERIFY2(listen > 0 && listen + 1 < service.command.size(),
             qPrintable(QStringLiteral("the unit names no --listen address: ") +
                        service.command.join(u' ')));
    const QString address = service.command.at(listen + 1);
    const qsizetype colon = address.lastIndexOf(u':');
    const QHostAddress host(address.left(colon));
    const quint16 port = quint16(address.mid(colon + 1).toUInt());
    QVERIFY2(!host.isNull() && port != 0, qPrintable(address));
    // Nimbrel starts its gateway only where nothing answers: a program that holds the port
    // would answer in the gateway's place.
    const auto portFree = [&host, port](QString *why) {
        QTcpServer probe;
        if (probe.listen(host, port))
            return true;
        *why = probe.errorString();
        return false;
    };
    QString why;
    QVERIFY2(portFree(&why), qPrintable(QStringLiteral("%1, where the installed unit starts the "
                                                       "gateway, is taken by another program "
                                                       "(%2); see ss -ltnp 'sport = :%3'")
                                            .arg(address, why)
                                            .arg(port)));

    QStringList command;
    QVERIFY2(m_package.menuCommand(QStringLiteral("nimbrel.desktop"), &command, &error),
             qPrintable(error));
    ClientProcess client(m_desktop);
    client.addEnvironment(m_bus.environment());
    client.addEnvironment(user);
    // Launchers start a program in the home folder.
    client.startCommand(command, home);
    // The status ends the cycle, after the caption; read between two looks at the caption, as
    // reading the tree is slow. The gateway asks each weather service at most once a second.
    MainWindowText window;
    QElapsedTimer sinceRead;
    const auto cycleEnded = [&] {
        if (!client.running())
            return true;
        if (client.windowAfterStartUp() == 0 && sinceRead.isValid() && sinceRead.elapsed() < 1000)
            return false;
        sinceRead.start();
        window = MainWindowText::of(m_bus.tree(client.pid()));
        // Every closing line: complete, what failed, the server not reached.
        for (const char16_t *end : {u"Complete", u"Incomplete", u"Could not reach", u"Nimbrel's"})
            if (window.status.startsWith(end))
                return true;
        return false;
    };
    const bool ended = QTest::qWaitFor(cycleEnded, 170000);
    QByteArray clientErr = client.process().readAllStandardError();
    const QString seen = command.join(u' ') + u'\n' + client.caption() + u'\n' +
                         AccessibilityBus::lines(m_bus.tree(client.pid())).join(u'\n') + u'\n' +
                         QString::fromLocal8Bit(clientErr);
    QVERIFY2(ended, qPrintable(seen));
    QCOMPARE(window.status, QStringLiteral("Complete."));
    QVERIFY2(window.rows.size() == 2, qPrintable(seen));
    QVERIFY(window.rows.at(0).value(0).startsWith(u"NEWARK"));
    QVERIFY(window.rows.at(1).value(0).startsWith(u"WILMINGTON"));
    QCOMPARE(window.rows.at(0).mid(1), QStringList({"CLOUDY", "42", "27", "55", "W12", "30.04"}));
    QCOMPARE(window.rows.at(1).mid(1), QStringList({"CLOUDY", "14", "10", "85", "CALM", "29.53"}));

    // The gateway told the services the contact of its settings file, and kept what they
    // answered in the folder the unit would give it, made private as the unit makes it.
    QVERIFY(!awc.requests.isEmpty() && !nws.requests.isEmpty());
    for (const TestUpstream::Request &request : awc.requests + nws.requests)
        QVERIFY2(request.headers.value("user-agent").contains(kContact.toLatin1()),
                 request.headers.value("user-agent").constData());
    const QString gatewayCache = userCache + QStringLiteral("/nimbrel-server");
    const QFileInfoList kept =
        QDir(gatewayCache).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    QVERIFY(!kept.isEmpty());
    const auto mode = [](const QString &path) {
        struct stat st = {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 0777 : 0777;
    };
    QCOMPARE(mode(gatewayCache), 0700u);
    for (const QFileInfo &file : kept)
        QVERIFY2((mode(file.filePath()) & 077) == 0, qPrintable(file.filePath()));

    // Quitting (Esc once nothing is being fetched) ends the gateway with the program.
    const quint32 mainWindow = client.mainWindow();
    QVERIFY(mainWindow != 0);
    QVERIFY(QTest::qWaitFor(
        [&] {
            if (client.running() && m_desktop.focus(mainWindow))
                m_desktop.key({QStringLiteral("Escape")});
            return !client.running();
        },
        20000));
    QCOMPARE(client.process().exitCode(), 0);
    QVERIFY2(QTest::qWaitFor([&] { return portFree(&why); }, 10000), qPrintable(why));
    // Said once, and nothing else went wrong with it.
    clientErr += client.process().readAllStandardError();
    const QStringList said = QString::fromLocal8Bit(clientErr)
                                 .split(u'\n', Qt::SkipEmptyParts)
                                 .filter(QStringLiteral("weather gateway"));
    QVERIFY2(said == QStringList{started}, qPrintable(QString::fromLocal8Bit(clientErr)));

    // The program keeps its files in the data folder, nothing beside itself.
    QCOMPARE(QDir(bin).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList({QStringLiteral("nimbrel"), QStringLiteral("nimbrel-server")}));
    QVERIFY(QFile::exists(dataFolder + QStringLiteral("/weather.ini")));
}

QTEST_GUILESS_MAIN(tst_E2eInstalled)
#include "tst_e2e_installed.moc"
