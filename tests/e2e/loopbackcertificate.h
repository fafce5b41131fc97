// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QSslCertificate>
#include <QSslKey>
#include <QString>

// A self-signed certificate for 127.0.0.1 and its key, made with the openssl command for the
// made-up weather services; the certificate's file is what a gateway is told to trust.
class LoopbackCertificate
{
public:
    /// Whether the openssl command is installed.
    static bool available();

    /// Makes the key and certificate in folder.
    bool make(const QString &folder, QString *error);
    QSslKey key() const { return m_key; }
    QSslCertificate certificate() const { return m_certificate; }
    QString fileName() const { return m_fileName; }

private:
    QSslKey m_key;
    QSslCertificate m_certificate;
    QString m_fileName;
};
