// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/gatewaystarter.h"

#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>
#ifdef Q_OS_LINUX
#include <signal.h>
#include <sys/prctl.h>
#endif

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTimer>

#include "base/eventwait.h"

namespace {

// A local connect is refused or accepted at once; one that hangs means a program holds the
// port without serving it, and a gateway could not bind there either.
constexpr int kConnectWaitMs = 1000;
// At the end a gateway is asked to stop, then made to.
constexpr int kStopWaitMs = 2000;

void say(const QString &line)
{
    std::fputs(qPrintable(QStringLiteral("nimbrel: ") + line + QLatin1Char('\n')), stderr);
    std::fflush(stderr);
}

bool isLocal(const QString &host)
{
    const QString h = host.trimmed();
    return h == u"127.0.0.1" || h.compare(u"localhost", Qt::CaseInsensitive) == 0;
}

QString exitText(const QProcess &process)
{
    return process.exitStatus() == QProcess::CrashExit
               ? QStringLiteral("killed by a signal")
               : QStringLiteral("exit status %1").arg(process.exitCode());
}

}  // namespace

GatewayStarter::GatewayStarter(QObject *parent)
    : QObject(parent),
      m_program(QCoreApplication::applicationDirPath() + QStringLiteral("/nimbrel-server")),
      m_cacheFolder(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                    QStringLiteral("/nimbrel-server"))
{}

// The gateway ends with Nimbrel rather than staying for the next start: nothing supervises it
// once Nimbrel is gone, so a stray one would hold the port unseen, and after an upgrade the old
// program would go on answering the new client. What it fetched stays in its cache folder.
GatewayStarter::~GatewayStarter()
{
    if (!m_process)
        return;
    disconnect(m_process, nullptr, this, nullptr);
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(kStopWaitMs)) {
            m_process->kill();
            m_process->waitForFinished(kStopWaitMs);
        }
    }
}

QStringList GatewayStarter::arguments() const
{
    return {QStringLiteral("--live"), QStringLiteral("--listen"),
            QStringLiteral("127.0.0.1:%1").arg(m_port), QStringLiteral("--cache"), m_cacheFolder};
}

qint64 GatewayStarter::processId() const
{
    return m_process && m_process->state() == QProcess::Running ? m_process->processId() : 0;
}

GatewayStarter::Outcome GatewayStarter::startIfNeeded(const QString &reportHost,
                                                      const QString &imageHost, quint16 port)
{
    if (m_asked)
        return m_outcome;
    m_asked = true;
    if (!isLocal(reportHost) || !isLocal(imageHost) || port != m_port)
        m_outcome = OtherServer;
    else if (const QFileInfo program(m_program); !program.isFile() || !program.isExecutable())
        m_outcome = NotInstalled;
    else if (somethingAnswers(reportHost))
        m_outcome = Answering;
    else
        m_outcome = start();
    return m_outcome;
}

bool GatewayStarter::somethingAnswers(const QString &host) const
{
    QTcpSocket probe;
    bool refused = false;
    bool timedOut = false;
    connect(&probe, &QAbstractSocket::errorOccurred, &probe, [&refused] { refused = true; });
    QTimer deadline;
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, &probe, [&timedOut] { timedOut = true; });
    deadline.start(kConnectWaitMs);
    probe.connectToHost(host.trimmed(), m_port);
    pumpUntil(
        [&] { return refused || timedOut || probe.state() == QAbstractSocket::ConnectedState; });
    const bool answered = probe.state() == QAbstractSocket::ConnectedState;
    probe.abort();
    // A port that neither refuses nor accepts is held: better no gateway than a second one.
    return answered || (!refused && timedOut);
}

GatewayStarter::Outcome GatewayStarter::start()
{
    // Private, as the user unit makes it.
    QDir().mkpath(QFileInfo(m_cacheFolder).absolutePath());
    QDir().mkdir(m_cacheFolder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile::setPermissions(m_cacheFolder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    m_process = new QProcess(this);
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process->setStandardInputFile(QProcess::nullDevice());
    m_process->setWorkingDirectory(QDir::homePath());
    const pid_t parent = ::getpid();
    m_process->setChildProcessModifier([parent] {
        ::umask(077);  // what it writes is the user's alone, as under the unit
#ifdef Q_OS_LINUX
        // Nimbrel ended by a signal takes the gateway with it too.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit(1);
#endif
    });

    bool failedToStart = false;
    bool ended = false;
    bool timedOut = false;
    QByteArray said;
    connect(m_process, &QProcess::errorOccurred, this, [&failedToStart](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            failedToStart = true;
    });
    connect(m_process, &QProcess::finished, this, [&ended] { ended = true; });
    // It prints "listening on ADDR:PORT" once bound, and nothing more.
    connect(m_process, &QProcess::readyReadStandardOutput, this, [this, &said] {
        const QByteArray chunk = m_process->readAllStandardOutput();
        if (!m_listening && said.size() < 256)
            said += chunk;
        if (said.startsWith("listening on ") && said.contains('\n'))
            m_listening = true;
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, this, [&timedOut] { timedOut = true; });
    deadline.start(m_startWaitMs);
    m_process->start(m_program, arguments());
    pumpUntil([&] { return m_listening || failedToStart || ended || timedOut; });
    disconnect(m_process, nullptr, this, nullptr);
    connect(m_process, &QProcess::readyReadStandardOutput, this,
            [this] { m_process->readAllStandardOutput(); });

    const QString command = m_program + u' ' + arguments().join(u' ');
    if (m_listening) {
        connect(m_process, &QProcess::finished, this, &GatewayStarter::childEnded);
        say(QStringLiteral("started the weather gateway: ") + command);
        if (m_process->state() == QProcess::NotRunning)
            childEnded();
        return Started;
    }
    if (failedToStart) {
        say(QStringLiteral("could not start the weather gateway %1: %2")
                .arg(m_program, m_process->errorString()));
    } else if (ended) {
        say(QStringLiteral("the weather gateway %1 ended before it listened (%2)")
                .arg(m_program, exitText(*m_process)));
    } else {
        // The program ending meanwhile is no fault of the gateway's.
        if (!programEnding())
            say(QStringLiteral("the weather gateway %1 did not listen within %2 s; ended it")
                    .arg(m_program, QString::number(m_startWaitMs / 1000.0)));
        m_process->kill();
        m_process->waitForFinished(kStopWaitMs);
    }
    return Failed;
}

void GatewayStarter::childEnded()
{
    // Not started again: a gateway that ends on its own would most likely end again.
    say(QStringLiteral("the weather gateway %1 ended (%2)").arg(m_program, exitText(*m_process)));
}
