// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QByteArray>
#include <QString>

#include "upstream/cacheentry.h"

// The format of one cache file: a head of "name value" lines (the magic first), a blank line,
// the body. Files written before the kind was kept read as they are, of unknown kind.
namespace CacheFile {

/// The longest head that is read.
constexpr qint64 kMaxHead = 4096;

/// What a file holds.
struct Contents {
    CacheEntry entry;
    std::optional<DocumentKind> kind;
};

/// The file for key's copy.
QByteArray encode(const QString &key, const CacheEntry &entry, DocumentKind kind);

/// The copy that data holds for key, or nothing when data is damaged or of another key.
std::optional<Contents> decode(const QByteArray &data, const QString &key);

/// Whether the head at the start of data says that the copy is of warnings.
bool holdsWarnings(const QByteArray &data);

}  // namespace CacheFile
