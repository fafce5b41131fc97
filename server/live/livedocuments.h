// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include "serving/documentsource.h"
#include "upstream/documentcache.h"
#include "upstream/upstreamclient.h"

// What --live fetches with.
struct LiveSettings {
    QUrl awcBase = QUrl(QStringLiteral("https://aviationweather.gov"));
    QUrl nwsBase = QUrl(QStringLiteral("https://api.weather.gov"));
    UpstreamOptions upstream;
    CacheOptions cache;
};

// What a page maker gives: the page, and whether it only says that the document could not be
// had (see Document::unavailable), or that there is no such document.
struct LivePage {
    enum class Kind { Page, Unavailable, None };
    LivePage(const QByteArray &page, Kind kind = Kind::Page) : body(page), kind(kind) {}
    LivePage(const char *page) : body(page) {}
    QByteArray body;
    Kind kind = Kind::Page;
};

// The pages of --live, /iwin/XX/hourly.html and the others: each kind is made by the maker
// set for its file name, from upstream documents that it gets through cache().
class LiveDocuments : public QObject, public DocumentSource
{
    Q_OBJECT

public:
    using PageDone = std::function<void(const LivePage &page)>;
    // Makes the page of state at the time now and gives its bytes to done once, at once or
    // later from the event loop; context goes with the client that waits, as in
    // DocumentCache::get.
    using PageMaker = std::function<void(LiveDocuments &live, const QString &state,
                                         const QDateTime &now, QObject *context, PageDone done)>;
    // As PageMaker, for the page of one place of state: city is its catalogue name.
    using PlaceMaker =
        std::function<void(LiveDocuments &live, const QString &state, const QString &city,
                           const QDateTime &now, QObject *context, PageDone done)>;
    using Log = std::function<void(const QString &line)>;

    static constexpr int kMaxIdsPerRequest = 400;

    explicit LiveDocuments(const LiveSettings &settings, QObject *parent = nullptr);

    /// Makes the pages named fileName ("hourly.html") with maker from now on.
    void setPage(const QString &fileName, PageMaker maker);
    /// Makes the place-warnings pages (see warningsPlaceOf) with maker from now on.
    void setPlacePage(PlaceMaker maker) { m_placeMaker = std::move(maker); }
    /// Whether a maker is set for any page.
    bool hasPages() const { return !m_makers.isEmpty() || m_placeMaker; }

    /// Where the upstream client and the cache report backoffs and failures, and the page
    /// makers what they find amiss in the upstream's documents.
    void setLog(const Log &log);
    /// Where the upstream client and the cache report changes of state, once each: a host left
    /// alone or answering again, a document failing or fetched again.
    void setJournal(const Log &journal);
    /// Says line where setLog has it said, if anywhere.
    void log(const QString &line) const;

    bool serves(const QString &path) const override;
    void find(const QString &path, const QDateTime &now, QObject *context, Found found) override;

    DocumentCache &cache() { return m_cache; }
    UpstreamClient &client() { return m_client; }

    /// The latest METARs of ids (at most kMaxIdsPerRequest), kept under key.
    FetchSpec metars(const QString &key, const QStringList &ids) const;
    /// ids in the groups that one request each may ask for, in their order.
    static QList<QStringList> metarBatches(const QStringList &ids);
    /// The alerts in force for state ("WA").
    FetchSpec alerts(const QString &state) const;
    /// The point at latitude, longitude, given to four decimals as the upstream wants it.
    FetchSpec point(double latitude, double longitude) const;
    /// The forecast that a point named by its URL; fetched from the NWS root that the server
    /// was given, whatever host the URL names, and asked again after a 500 as the service
    /// advises.
    FetchSpec forecast(const QUrl &url) const;

    /// Whether body is a JSON object or array: what every upstream document is.
    static bool isJson(const QByteArray &body);

private:
    FetchSpec nwsSpec(const QString &key, DocumentKind kind, const QString &pathAndQuery) const;

    LiveSettings m_settings;
    UpstreamClient m_client;
    DocumentCache m_cache;
    QHash<QString, PageMaker> m_makers;
    PlaceMaker m_placeMaker;
    Log m_log;
};
