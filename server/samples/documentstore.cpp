// SPDX-License-Identifier: GPL-3.0-or-later
#include "samples/documentstore.h"

#include <utility>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include "common/requestplan.h"
#include "pages/stateclock.h"
#include "samples/productimages.h"
#include "samples/reportpages.h"
#include "samples/stationweather.h"

namespace {

// Answers a request path with a document in one of two modes, fixed when the store is built: pages
// and pictures made on demand, or files below a root folder. For made documents, find rounds the
// time down to the hour, tries the cache and otherwise has generate build the document. File mode
// bypasses the cache and opens the file on each request. In both modes a path that names nothing
// gives an empty optional.
const QByteArray kHtml = "text/html; charset=ISO-8859-1";

QByteArray contentTypeOf(const QString &path)
{
    // Only the last suffix counts, in either letter case: "map.GIF" is image/gif, and a name
    // without a suffix falls through to octet-stream.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == u"html" || suffix == u"htm")
        return kHtml;
    if (suffix == u"gif")
        return "image/gif";
    if (suffix == u"png")
        return "image/png";
    if (suffix == u"jpg" || suffix == u"jpeg")
        return "image/jpeg";
    if (suffix == u"txt")
        return "text/plain; charset=ISO-8859-1";
    return "application/octet-stream";
}

QByteArray indexPage()
{
    QByteArray body =
        "<HTML>\n<HEAD>\n<TITLE>nimbrel-server</TITLE>\n</HEAD>\n<BODY>\n"
        "<H2>nimbrel-server</H2>\n<UL>\n";
    for (const QString &p : DocumentStore::generatedPaths())
        body += "<LI><A HREF=\"" + p.toLatin1() + "\">" + p.toLatin1() + "</A>\n";
    return body + "</UL>\n</BODY>\n</HTML>\n";
}

Document inMemory(QByteArray body, const QByteArray &contentType)
{
    Document doc;
    doc.body = std::move(body);
    doc.contentType = contentType;
    return doc;
}

// root with every link resolved, or empty when it names no folder.
QString resolvedRoot(const QString &root)
{
    const QString base = root.isEmpty() ? QString() : QFileInfo(root).canonicalFilePath();
    return !base.isEmpty() && QFileInfo(base).isDir() ? base : QString();
}

// fileUnderRoot for a root that resolvedRoot has already resolved.
QString fileBelow(const QString &base, const QString &path)
{
    // An empty base marks a root that could not be resolved; without this test the candidate would
    // start at the top of the file system.
    if (base.isEmpty() || !path.startsWith(u'/') || path.contains(QChar(0)))
        return {};
    QStringList kept;
    // Empty parts are dropped, so "/a//b" names the same file as "/a/b".
    for (const QString &segment : path.split(u'/', Qt::SkipEmptyParts)) {
        if (segment == u"." || segment == u"..")
            return {};
        kept << segment;
    }
    QString candidate = base + u'/' + kept.join(u'/');
    if (QFileInfo(candidate).isDir())
        candidate += QStringLiteral("/index.html");
    // Resolving every link first, then comparing with the resolved root, also catches links
    // that lead out of it.
    const QString real = QFileInfo(candidate).canonicalFilePath();
    // The closing slash keeps a sibling out: with base "/srv/web", the file "/srv/website/x" must
    // not count as below it.
    const QString prefix = base.endsWith(u'/') ? base : base + u'/';
    if (real.isEmpty() || !real.startsWith(prefix))
        return {};
    // Regular files only: a pipe or a device could block or never end.
    const QFileInfo info(real);
    if (!info.isFile())
        return {};
    return real;
}

}  // namespace

// A root that cannot be resolved still selects file mode, with m_root empty, so lookups find
// nothing instead of falling back to generated pages.
DocumentStore::DocumentStore(const QString &root)
    : m_servesFiles(!root.isEmpty()), m_root(resolvedRoot(root))
{}

QStringList DocumentStore::generatedPaths()
{
    QStringList out;
    for (const QString &r : hourlyRegions())
        out << QStringLiteral("/iwin/") + r + QStringLiteral("/hourly.html");
    for (const QString &r : forecastRegions())
        out << QStringLiteral("/iwin/") + r + QStringLiteral("/state.html");
    for (const QString &r : warningRegions())
        out << QStringLiteral("/iwin/") + r + QStringLiteral("/allwarnings.html");
    out << productImagePaths();
    return out;
}

std::optional<Document> DocumentStore::find(const QString &path, const QDateTime &now)
{
    if (m_servesFiles)
        return readFile(path);
    const QDateTime hour = startOfHour(now);
    const auto hit = m_cache.constFind(path);
    // An entry from another hour is passed over here and overwritten below, so a path holds one
    // document at a time.
    if (hit != m_cache.constEnd() && hit->first == hour)
        return hit->second;
    std::optional<Document> doc = generate(path, hour);
    // Misses are not stored, so requests for unknown paths do not grow the cache.
    if (doc)
        m_cache.insert(path, {hour, *doc});
    return doc;
}

std::optional<Document> DocumentStore::generate(const QString &path, const QDateTime &hour) const
{
    if (path == u"/" || path == u"/index.html")
        return inMemory(indexPage(), kHtml);
    if (const std::optional<WarningsPlace> place = warningsPlaceOf(path)) {
        const std::optional<QByteArray> page =
            placeWarningsPage(place->stateCode, place->city, hour);
        return page ? std::optional(inMemory(*page, kHtml)) : std::nullopt;
    }
    const QStringList parts = path.split(u'/');
    // "/iwin/MA/hourly.html" splits into "", "iwin", "MA" and "hourly.html". A path of this shape
    // with an unknown region or page ends at the nullopt below, without trying the pictures.
    if (parts.size() == 4 && parts.at(0).isEmpty() && parts.at(1) == u"iwin") {
        const QString &region = parts.at(2);
        const QString &page = parts.at(3);
        if (page == u"hourly.html" && hourlyRegions().contains(region))
            return inMemory(hourlyPage(region, hour), kHtml);
        if (page == u"state.html" && forecastRegions().contains(region))
            return inMemory(statePage(region, hour), kHtml);
        if (page == u"allwarnings.html" && warningRegions().contains(region))
            return inMemory(warningsPage(region, hour), kHtml);
        return std::nullopt;
    }
    if (productImagePaths().contains(path)) {
        const QByteArray gif = productImageGif(path, hour);
        if (!gif.isEmpty())
            return inMemory(gif, "image/gif");
    }
    return std::nullopt;
}

QString DocumentStore::fileUnderRoot(const QString &root, const QString &path)
{
    return fileBelow(resolvedRoot(root), path);
}

std::optional<Document> DocumentStore::readFile(const QString &path) const
{
    const QString file = fileBelow(m_root, path);
    if (file.isEmpty())
        return std::nullopt;
    // The open file travels in the document, and shared ownership keeps it open while a copy of
    // the document still holds it.
    auto f = std::make_shared<QFile>(file);
    if (!f->open(QIODevice::ReadOnly))
        return std::nullopt;
    // The size is told before the file is sent, so what it gains meanwhile is not sent.
    const qint64 size = f->size();
    Document doc;
    // The type follows the resolved file, so for a symbolic link the target's suffix decides, not
    // the requested one.
    doc.contentType = contentTypeOf(file);
    doc.file = std::move(f);
    doc.fileSize = size;
    return doc;
}
