// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <map>
#include <memory>
#include <optional>

#include <QHash>
#include <QString>

#include "upstream/cacheentry.h"
#include "upstream/cachefile.h"

// The cache folder: one file per key, within a total size. Only files that the gateway's own user
// wrote and nobody else can change are read, and a folder that others can write is not used at
// all: whoever can put a file there could make the gateway serve an all-clear of their own. No
// file is ever opened for writing in place: each copy is written under a new name of its own and
// renamed over the old one, so that a link planted in the folder is replaced, never followed.
// One object per folder is shared by every cache of the process, so that the total counts all.
class CacheFolder
{
public:
    /// The shared object for path, made when no cache holds it yet.
    static std::shared_ptr<CacheFolder> open(const QString &path);

    /// Creates path (mode 0700) when it is missing; false with error when it cannot be made or
    /// must not be used (owned by another user, writable by group or others).
    static bool prepare(const QString &path, QString &error);

    /// The file that holds key's copy below folder.
    static QString fileName(const QString &folder, const QString &key);

    /// False when the folder must not be used; the first time that is found, refusal (if given)
    /// is set to why. A folder that does not exist yet is checked again at the next use.
    bool usable(QString *refusal = nullptr);

    /// The copy of key, when its file is whole and the gateway's own; a file that is neither is
    /// removed.
    std::optional<CacheFile::Contents> load(const QString &key, qint64 maxBytes);

    /// Writes key's copy; false with error when it cannot be written.
    bool store(const QString &key, const CacheEntry &entry, DocumentKind kind, QString &error);

    /// Removes key's copy.
    void remove(const QString &key);

    /// Whether key's copy is held.
    bool holds(const QString &key) const;

    /// Removes the least recently used copies until the files take budget bytes at most, save
    /// keep's and every copy of warnings.
    void trim(qint64 budget, const QString &keep);

    /// The bytes that the files held take.
    qint64 bytes() const { return m_bytes; }

private:
    struct File {
        qint64 size = 0;
        quint64 used = 0;              // the order of use, least recent lowest
        std::optional<bool> warnings;  // unknown until read for a trim
    };
    enum class Trust { Unknown, Trusted, Refused };

    explicit CacheFolder(const QString &path);
    void scan();
    void note(const QString &name, qint64 size, std::optional<bool> warnings);
    void discard(const QString &name);
    void drop(const QString &name);
    bool holdsWarnings(const QString &name) const;
    bool ours(int fd, qint64 *size = nullptr) const;

    QString m_path;
    Trust m_trust = Trust::Unknown;
    QString m_refusal;
    bool m_refusalSaid = false;
    QHash<QString, File> m_files;        // by file name
    std::map<quint64, QString> m_order;  // file names by use
    quint64 m_uses = 0;
    qint64 m_bytes = 0;
};
