// SPDX-License-Identifier: GPL-3.0-or-later
#include "upstream/cachefile.h"

#include <array>
#include <utility>

#include <QList>
#include <QUrl>

namespace {

// Writes a cache entry as text lines followed by the raw body, and reads it back only if the whole
// file is consistent. encode and decode mirror each other: both use the names in kKinds, and the
// recorded length must match the bytes after the blank line. decode and holdsWarnings share head
// and field, but holdsWarnings needs no body, so it also works on just the start of a file.
const QByteArray kMagic = "nimbrel-server cache 1";

constexpr std::array<std::pair<DocumentKind, const char *>, 5> kKinds{{
    {DocumentKind::Observations, "observations"},
    {DocumentKind::Warnings, "warnings"},
    {DocumentKind::Forecast, "forecast"},
    {DocumentKind::Point, "point"},
    {DocumentKind::Image, "image"},
}};

// Makes an upstream's header value fit for one head line: a line break in it would start another
// field or end the head early, and the cut at 1024 bytes keeps the head short enough to be read
// back.
QByteArray oneLine(const QByteArray &value)
{
    QByteArray out = value.left(1024);
    out.replace('\r', ' ').replace('\n', ' ');
    return out;
}

// The value of "name value" in the head, or nothing.
std::optional<QByteArray> field(const QList<QByteArray> &lines, const QByteArray &name)
{
    for (const QByteArray &line : lines) {
        if (line == name)
            return QByteArray();
        if (line.startsWith(name + ' '))
            return line.mid(name.size() + 1);
    }
    return std::nullopt;
}

// The head's lines, when data starts with a head of this format.
std::optional<QList<QByteArray>> head(const QByteArray &data, qsizetype &end)
{
    // The first blank line ends the head, so blank lines in the body do no harm. end is left at
    // the first of the two line feeds.
    end = data.indexOf("\n\n");
    if (end < 0 || end > CacheFile::kMaxHead)
        return std::nullopt;
    QList<QByteArray> lines = data.left(end).split('\n');
    if (lines.value(0) != kMagic)
        return std::nullopt;
    return lines;
}

}  // namespace

QByteArray CacheFile::encode(const QString &key, const CacheEntry &entry, DocumentKind kind)
{
    QByteArray out = kMagic + '\n';
    out += "key " + QUrl::toPercentEncoding(key) + '\n';
    for (const auto &[k, name] : kKinds) {
        if (k == kind)
            out += QByteArray("kind ") + name + '\n';
    }
    out += "fetched " + QByteArray::number(entry.fetched.toMSecsSinceEpoch()) + '\n';
    // -1 stands for a copy without an expiry; decode then leaves expires invalid, which freshAt
    // takes as fresh for good.
    out += "expires " +
           QByteArray::number(entry.expires.isValid() ? entry.expires.toMSecsSinceEpoch() : -1) +
           '\n';
    out += "last-modified " + oneLine(entry.lastModified) + '\n';
    out += "etag " + oneLine(entry.etag) + '\n';
    out += "length " + QByteArray::number(entry.body.size()) + "\n\n";
    return out + entry.body;
}

std::optional<CacheFile::Contents> CacheFile::decode(const QByteArray &data, const QString &key)
{
    qsizetype end = 0;
    const std::optional<QList<QByteArray>> lines = head(data, end);
    if (!lines)
        return std::nullopt;
    const auto storedKey = field(*lines, "key");
    const auto fetched = field(*lines, "fetched");
    const auto expires = field(*lines, "expires");
    const auto length = field(*lines, "length");
    // The key is compared too, as a file name may be only a hash of it.
    if (!storedKey || QString::fromUtf8(QByteArray::fromPercentEncoding(*storedKey)) != key ||
        !fetched || !expires || !length)
        return std::nullopt;
    bool okFetched = false;
    bool okExpires = false;
    bool okLength = false;
    Contents contents;
    CacheEntry &entry = contents.entry;
    entry.fetched = QDateTime::fromMSecsSinceEpoch(fetched->toLongLong(&okFetched), Qt::UTC);
    const qint64 expiresMs = expires->toLongLong(&okExpires);
    const qint64 size = length->toLongLong(&okLength);
    // With end at 200 and a length of 50, data must have exactly 252 bytes; both a cut and an
    // overlong file are refused.
    if (!okFetched || !okExpires || !okLength || size < 0 || data.size() - end - 2 != size)
        return std::nullopt;
    if (expiresMs >= 0)
        entry.expires = QDateTime::fromMSecsSinceEpoch(expiresMs, Qt::UTC);
    entry.lastModified = field(*lines, "last-modified").value_or(QByteArray());
    entry.etag = field(*lines, "etag").value_or(QByteArray());
    entry.body = data.mid(end + 2);
    // A missing or unknown kind does not make the copy unusable; it just stays unset.
    if (const auto kind = field(*lines, "kind")) {
        for (const auto &[k, name] : kKinds) {
            if (*kind == name)
                contents.kind = k;
        }
    }
    return contents;
}

bool CacheFile::holdsWarnings(const QByteArray &data)
{
    qsizetype end = 0;
    const std::optional<QList<QByteArray>> lines = head(data, end);
    return lines && field(*lines, "kind") == QByteArray("warnings");
}
