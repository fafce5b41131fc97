// SPDX-License-Identifier: GPL-3.0-or-later
#include "e2e/loopbackcertificate.h"

#include <QStandardPaths>

#include "server/testcertificate.h"

// Checks that the openssl command can be found, and has a key and certificate made and kept for
// the getters.
bool LoopbackCertificate::available()
{
    return !QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty();
}

bool LoopbackCertificate::make(const QString &folder, QString *error)
{
    const TestCertificate made = makeTestCertificate(folder, QStringLiteral("loopback"));
    if (!made.ok()) {
        *error = made.error;
        return false;
    }
    // Stored after the check, so a failed call leaves the earlier values in place.
    m_key = made.key;
    m_certificate = made.certificate;
    m_fileName = made.certFile;
    return true;
}
