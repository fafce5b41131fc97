// SPDX-License-Identifier: GPL-3.0-or-later
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QScopeGuard>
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
// cities but set no server: the gateway started as the package's user unit starts it, with the
// settings file of the user's own, and the program as the package's menu entry starts it, on a
// desktop. The weather services are made-up ones in this process, serving HTTPS with a
// certificate that only the settings file makes the gateway trust.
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

    QString error;
    UnpackedPackage::Service service;
    QVERIFY2(
        m_package.prepareService(QStringLiteral("nimbrel-server.service"), user, &service, &error),
        qPrintable(error));
    const qsizetype listen = service.command.indexOf(QStringLiteral("--listen"));
    QVERIFY2(listen > 0 && listen + 1 < service.command.size(),
             qPrintable(QStringLiteral("the unit names no --listen address: ") +
                        service.command.join(u' ')));
    const QString address = service.command.at(listen + 1);
    const qsizetype colon = address.lastIndexOf(u':');
    const QHostAddress host(address.left(colon));
    const quint16 port = quint16(address.mid(colon + 1).toUInt());
    QVERIFY2(!host.isNull() && port != 0, qPrintable(address));
    // The unit fixes the port: a program that holds it would answer in the gateway's place.
    {
        QTcpServer probe;
        QVERIFY2(probe.listen(host, port),
                 qPrintable(QStringLiteral("%1, where the installed unit starts the gateway, is "
                                           "taken by another program (%2); see ss -ltnp "
                                           "'sport = :%3'")
                                .arg(address, probe.errorString())
                                .arg(port)));
    }

    QProcess gateway;
    gateway.setProcessEnvironment(service.environment);
    gateway.setWorkingDirectory(service.workingDirectory);
    const mode_t mask = service.umask;
    gateway.setChildProcessModifier([mask] {
        ::umask(mask);
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    });
    gateway.start(service.command.first(), service.command.mid(1));
    const auto stopGateway = qScopeGuard([&gateway] {
        gateway.kill();
        gateway.waitForFinished(5000);
    });
    QVERIFY2(gateway.waitForStarted(10000), qPrintable(gateway.errorString()));
    QByteArray said;
    while (!said.contains('\n') && gateway.waitForReadyRead(20000))
        said += gateway.readAllStandardOutput();
    QVERIFY2(said.trimmed() == "listening on " + address.toLatin1(),
             qPrintable(service.command.join(u' ') + u'\n' + QString::fromLocal8Bit(said) +
                        QString::fromLocal8Bit(gateway.readAllStandardError())));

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
    const QString seen = command.join(u' ') + u'\n' + client.caption() + u'\n' +
                         AccessibilityBus::lines(m_bus.tree(client.pid())).join(u'\n') + u'\n' +
                         QString::fromLocal8Bit(client.process().readAllStandardError()) +
                         QString::fromLocal8Bit(gateway.readAllStandardError());
    QVERIFY2(ended, qPrintable(seen));
    QCOMPARE(window.status, QStringLiteral("Complete."));
    QVERIFY2(window.rows.size() == 2, qPrintable(seen));
    QVERIFY(window.rows.at(0).value(0).startsWith(u"NEWARK"));
    QVERIFY(window.rows.at(1).value(0).startsWith(u"WILMINGTON"));
    QCOMPARE(window.rows.at(0).mid(1), QStringList({"CLOUDY", "42", "27", "55", "W12", "30.04"}));
    QCOMPARE(window.rows.at(1).mid(1), QStringList({"CLOUDY", "14", "10", "85", "CALM", "29.53"}));

    // The gateway told the services the contact of its settings file, and kept what they
    // answered where the unit gives it a cache.
    QVERIFY(!awc.requests.isEmpty() && !nws.requests.isEmpty());
    for (const TestUpstream::Request &request : awc.requests + nws.requests)
        QVERIFY2(request.headers.value("user-agent").contains(kContact.toLatin1()),
                 request.headers.value("user-agent").constData());
    QVERIFY(!QDir(home + QStringLiteral("/.cache/nimbrel-server"))
                 .isEmpty(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot));
    // The program keeps its files in the data folder, nothing beside itself.
    QCOMPARE(QDir(bin).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList({QStringLiteral("nimbrel"), QStringLiteral("nimbrel-server")}));
    QVERIFY(QFile::exists(dataFolder + QStringLiteral("/weather.ini")));
}

QTEST_GUILESS_MAIN(tst_E2eInstalled)
#include "tst_e2e_installed.moc"
