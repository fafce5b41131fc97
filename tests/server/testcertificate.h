// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QStandardPaths>
#include <QString>

#include "filebytes.h"

// A key and a self-signed certificate for a test upstream on the loopback address.
struct TestCertificate {
    // Both paths are filled in before anything can fail, so a path here does not mean that the
    // file exists.
    QString keyFile;   // PEM
    QString certFile;  // PEM, also what --ca-file takes
    QSslKey key;
    QSslCertificate certificate;
    QString error;  // why there is none: empty when there is one

    // Rests on error alone, which each early return of makeTestCertificate sets. Read key and
    // certificate only after this holds.
    bool ok() const { return error.isEmpty(); }
};

/// Makes folder/NAME-key.pem and folder/NAME-cert.pem with the openssl command, valid for
/// 127.0.0.1 only.
inline TestCertificate makeTestCertificate(const QString &folder, const QString &name)
{
    TestCertificate made;
    made.keyFile = folder + u'/' + name + QStringLiteral("-key.pem");
    made.certFile = folder + u'/' + name + QStringLiteral("-cert.pem");
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (openssl.isEmpty()) {
        made.error = QStringLiteral("the openssl command is not installed");
        return made;
    }
    // Asked before openssl runs, since without a TLS backend the key could not be loaded below and
    // openssl would be blamed for it.
    if (!QSslSocket::supportsSsl()) {
        made.error = QStringLiteral("Qt's TLS backend does not load");
        return made;
    }
    QProcess p;
    // -nodes leaves the key without a passphrase, so QSslKey can load it below. A client that
    // connects to an IP address matches it against the subjectAltName entry, so the CN alone would
    // not do.
    p.start(openssl,
            {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
             QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"),
             made.keyFile, QStringLiteral("-out"), made.certFile, QStringLiteral("-days"),
             QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
             QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1")});
    // waitForFinished is also false when the process never started. The exit code means something
    // only after a normal exit, hence the order of the tests.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        made.error = QStringLiteral("openssl could not make a certificate: ") +
                     QString::fromLocal8Bit(p.readAllStandardError());
        return made;
    }
    // The algorithm must agree with rsa:2048 above, or the key comes out null.
    made.key = QSslKey(fileBytes(made.keyFile), QSsl::Rsa);
    const QList<QSslCertificate> certificates = QSslCertificate::fromData(fileBytes(made.certFile));
    if (made.key.isNull() || certificates.isEmpty()) {
        made.error = QStringLiteral("openssl made no usable key and certificate");
        return made;
    }
    made.certificate = certificates.first();
    return made;
}
