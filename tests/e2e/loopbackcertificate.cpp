// SPDX-License-Identifier: GPL-3.0-or-later
#include "e2e/loopbackcertificate.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

bool LoopbackCertificate::available()
{
    return !QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty();
}

bool LoopbackCertificate::make(const QString &folder, QString *error)
{
    const QString keyFile = QDir(folder).filePath(QStringLiteral("key.pem"));
    const QString certFile = QDir(folder).filePath(QStringLiteral("cert.pem"));
    QProcess p;
    p.start(QStandardPaths::findExecutable(QStringLiteral("openssl")),
            {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
             QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"),
             keyFile, QStringLiteral("-out"), certFile, QStringLiteral("-days"),
             QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
             QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1")});
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *error = QStringLiteral("openssl req failed: ") +
                 QString::fromLocal8Bit(p.readAllStandardError()) + p.errorString();
        return false;
    }
    QFile key(keyFile);
    if (!key.open(QIODevice::ReadOnly)) {
        *error = keyFile + QStringLiteral(": ") + key.errorString();
        return false;
    }
    m_key = QSslKey(key.readAll(), QSsl::Rsa);
    const QList<QSslCertificate> certificates = QSslCertificate::fromPath(certFile);
    if (m_key.isNull() || certificates.size() != 1) {
        *error = QStringLiteral("openssl made no key and certificate that Qt reads");
        return false;
    }
    m_certificate = certificates.first();
    m_fileName = certFile;
    return true;
}
