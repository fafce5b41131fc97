// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// The Debian package of a build, made by cpack and unpacked with dpkg -x into a scratch root,
// and read there the way a user's systemd and a menu read it once installed. The root stands
// for /: a path of the package (/usr/bin/nimbrel) is taken below it.
class UnpackedPackage
{
public:
    // How a user manager would start a service: its command, specifiers expanded and the
    // program taken from the package, with the environment, folder and umask it gets.
    struct Service {
        QStringList command;
        QProcessEnvironment environment;
        QString workingDirectory;
        mode_t umask = 0022;
    };

    /// The program this machine lacks for making or unpacking a package, or empty.
    static QString missingProgram();

    /// Packs the build in buildDir with cpack into folder and unpacks it into folder/root.
    bool unpack(const QString &buildDir, const QString &folder, QString *error);
    QString root() const { return m_root; }
    /// Where the package's file at absolute path lies in the scratch root.
    QString filePath(const QString &path) const { return m_root + path; }

    /// The user unit (nimbrel-server.service) from the folder where user managers look for
    /// the units of packages, prepared for a start by a manager whose user has the
    /// environment user (HOME and the XDG folders): its [Service] ExecStart, Environment,
    /// WorkingDirectory and UMask, and the folders of CacheDirectory made as systemd makes
    /// them. Settings that only a real manager could honour (the sandbox) are left out; those
    /// that would change the start in ways not followed here are refused.
    bool prepareService(const QString &unit, const QProcessEnvironment &user, Service *service,
                        QString *error) const;
    /// The command of the package's desktop entry (nimbrel.desktop) as a menu runs it with no
    /// files to open: its Exec line split and its field codes expanded, the program found in
    /// the package's folders of PATH.
    bool menuCommand(const QString &entry, QStringList *command, QString *error) const;

private:
    bool readGroup(const QString &path, const QString &group, QList<QPair<QString, QString>> *keys,
                   QString *error) const;

    QString m_root;
};
