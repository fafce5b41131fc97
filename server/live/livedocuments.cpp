// SPDX-License-Identifier: GPL-3.0-or-later
#include "live/livedocuments.h"

#include <QJsonDocument>
#include <QPointer>
#include <QRegularExpression>

#include "common/requestplan.h"
#include "live/alertspage.h"
#include "live/forecastpage.h"
#include "live/metarpage.h"

namespace {

// Answers requests for live pages by passing them to the maker set for the file name or for
// places, and describes the upstream documents those makers need. find() asks serves() first, then
// calls the maker with a callback that turns its LivePage into a Document. The functions returning
// a FetchSpec fetch nothing themselves; they fill in key, address and checks for the cache. Makers
// have to be set before their pages are served.
const QByteArray kGeoJson = "application/geo+json";

QUrl under(const QUrl &base, const QString &pathAndQuery)
{
    return QUrl(base.toString(QUrl::StripTrailingSlash) + pathAndQuery);
}

}  // namespace

// The cache is given a pointer to m_client, so m_client must stay declared before m_cache: it is
// then built first and destroyed last.
LiveDocuments::LiveDocuments(const LiveSettings &settings, QObject *parent)
    : QObject(parent),
      m_settings(settings),
      m_client(settings.upstream),
      m_cache(&m_client, settings.cache)
{}

void LiveDocuments::setPage(const QString &fileName, PageMaker maker)
{
    m_makers.insert(fileName, std::move(maker));
}

void LiveDocuments::setLog(const Log &log)
{
    m_client.setLog(log);
    m_cache.setLog(log);
    m_log = log;
}

void LiveDocuments::setJournal(const Log &journal)
{
    m_client.setJournal(journal);
    m_cache.setJournal(journal);
}

void LiveDocuments::log(const QString &line) const
{
    // Calling an empty std::function throws, and no log need have been set.
    if (m_log)
        m_log(line);
}

bool LiveDocuments::serves(const QString &path) const
{
    static const QRegularExpression re(QStringLiteral("^/iwin/[A-Z]{2}/([a-z]+\\.html)$"));
    const QRegularExpressionMatch m = re.match(path);
    // A path of this form is decided by m_makers alone; without a maker for its name it is not
    // tried as a place.
    if (m.hasMatch())
        return m_makers.contains(m.captured(1));
    return m_placeMaker && warningsPlaceOf(path).has_value();
}

void LiveDocuments::find(const QString &path, const QDateTime &now, QObject *context, Found found)
{
    if (!serves(path)) {
        found(std::nullopt);
        return;
    }
    // A maker may answer after the waiting client has gone; the guard then drops the answer. A
    // null context looks just like one that has gone, so found would not be called for it.
    QPointer<QObject> guard(context);
    const PageDone done = [guard, found](const LivePage &page) {
        if (!guard)
            return;
        if (page.kind == LivePage::Kind::None) {
            found(std::nullopt);
            return;
        }
        Document document;
        document.body = page.body;
        // The maker's bytes go out unconverted, so they must already be in this encoding.
        document.contentType = "text/html; charset=ISO-8859-1";
        document.unavailable = page.kind == LivePage::Kind::Unavailable;
        found(std::move(document));
    };
    // The offsets rest on the pattern in serves(): in /iwin/WA/hourly.html the state starts at 6
    // and the file name at 9.
    if (const std::optional<WarningsPlace> place = warningsPlaceOf(path))
        m_placeMaker(*this, place->stateCode, place->city, now, context, done);
    else
        m_makers[path.mid(9)](*this, path.mid(6, 2), now, context, done);
}

FetchSpec LiveDocuments::metars(const QString &key, const QStringList &ids) const
{
    FetchSpec spec;
    spec.key = key;
    spec.kind = DocumentKind::Observations;
    spec.url = under(m_settings.awcBase, QStringLiteral("/api/data/metar?ids=%1&format=json")
                                             .arg(ids.mid(0, kMaxIdsPerRequest).join(u',')));
    spec.accept = "application/json";
    spec.usable = isJson;
    // Reports of stations not asked for are no use to any page.
    const QStringList asked = ids.mid(0, kMaxIdsPerRequest);
    // The set is held by value, as the function may run after ids is gone. It has the same first
    // kMaxIdsPerRequest ids as the URL; longer lists have to go through metarBatches().
    spec.compact = [wanted = QSet<QString>(asked.cbegin(), asked.cend())](const QByteArray &body) {
        return compactMetars(body, wanted);
    };
    return spec;
}

QList<QStringList> LiveDocuments::metarBatches(const QStringList &ids)
{
    // 950 ids give groups of 400, 400 and 150; an empty list gives no group.
    QList<QStringList> batches;
    for (qsizetype i = 0; i < ids.size(); i += kMaxIdsPerRequest)
        batches << ids.mid(i, kMaxIdsPerRequest);
    return batches;
}

FetchSpec LiveDocuments::nwsSpec(const QString &key, DocumentKind kind,
                                 const QString &pathAndQuery) const
{
    FetchSpec spec;
    spec.key = key;
    spec.kind = kind;
    spec.url = under(m_settings.nwsBase, pathAndQuery);
    // Without it the NWS has been seen to answer with stale copies.
    spec.accept = kGeoJson;
    spec.usable = isJson;
    return spec;
}

FetchSpec LiveDocuments::alerts(const QString &state) const
{
    FetchSpec spec = nwsSpec(QStringLiteral("alerts/") + state, DocumentKind::Warnings,
                             QStringLiteral("/alerts/active?area=") + state);
    spec.compact = [](const QByteArray &body) { return compactAlerts(body); };
    return spec;
}

FetchSpec LiveDocuments::point(double latitude, double longitude) const
{
    const QString path = pointsPath(latitude, longitude);
    // mid(8) cuts the length of "/points/", so the key does not have that part twice.
    return nwsSpec(QStringLiteral("points/") + path.mid(8), DocumentKind::Point, path);
}

FetchSpec LiveDocuments::forecast(const QUrl &url) const
{
    // Fully encoded, so that escapes in the path survive being put into a new URL. The query joins
    // both address and key, which keeps forecasts differing only in their query apart in the
    // cache.
    QString pathAndQuery = url.path(QUrl::FullyEncoded);
    if (url.hasQuery())
        pathAndQuery += u'?' + url.query(QUrl::FullyEncoded);
    FetchSpec spec =
        nwsSpec(QStringLiteral("forecast") + pathAndQuery, DocumentKind::Forecast, pathAndQuery);
    // The gridpoint forecasts answer 500 now and then; asked again they generally answer.
    spec.retries = 2;
    return spec;
}

bool LiveDocuments::isJson(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    // An empty body fails to parse and is refused, while {} and [] pass: the form is checked, not
    // the content.
    return error.error == QJsonParseError::NoError && (document.isObject() || document.isArray());
}
