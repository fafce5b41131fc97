// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include "live/conversionqueue.h"
#include "live/imagesources.h"
#include "live/livedocuments.h"
#include "serving/documentsource.h"
#include "upstream/documentcache.h"
#include "upstream/upstreamclient.h"

// The twenty weather images of --live: each fetched from the address its source names,
// converted to a GIF of one frame once per version the upstream gives (on a worker thread, see
// ConversionQueue), and served from then on until the source says it is stale. A picture that
// cannot be had is answered with the last good one, else with a picture that says why.
class LiveImages : public QObject, public DocumentSource
{
    Q_OBJECT

public:
    using Log = std::function<void(const QString &line)>;

    static constexpr qint64 kMaxDownloadBytes = 16 * 1024 * 1024;

    /// Fetches what sources name, with the contact, limits and cache folder of settings but
    /// downloads of up to kMaxDownloadBytes, with a client and a cache of its own (the image
    /// hosts are not the pages' hosts).
    LiveImages(const ImageSources &sources, const LiveSettings &settings,
               QObject *parent = nullptr);

    /// Where the upstream client and the cache report backoffs, failures and refused pictures.
    void setLog(const Log &log);
    /// Where the upstream client and the cache report changes of state (see
    /// LiveDocuments::setJournal).
    void setJournal(const Log &journal);

    bool serves(const QString &path) const override;
    void find(const QString &path, const QDateTime &now, QObject *context, Found found) override;

    DocumentCache &cache() { return m_cache; }
    UpstreamClient &client() { return m_client; }
    /// Where the pictures are converted.
    ConversionQueue &queue() { return m_queue; }

    /// Pictures converted so far, or being converted.
    int conversions() const { return m_conversions; }

    /// The picture for path when no source is known: it says, in words, that the map is not
    /// available today. Needs a QGuiApplication, as the text is drawn.
    static QByteArray notAvailablePicture(const QString &path);
    /// The picture for path when it could not be retrieved at when, nor was before, with why.
    static QByteArray failurePicture(const QString &path, const QDateTime &when,
                                     const QString &why);
    /// The picture for path at when: retrieved but waiting to be converted.
    static QByteArray busyPicture(const QString &path, const QDateTime &when);

private:
    struct Converted {
        QByteArray upstream;
        QByteArray gif;
    };
    using Answer = std::function<void(const QByteArray &gif)>;
    // The GIF, or empty and why not; busy when it waits for no more than a free worker.
    using GifDone = std::function<void(const QByteArray &gif, const QString &error, bool busy)>;
    struct Converting {
        QByteArray upstream;
        QList<GifDone> waiting;
    };

    FetchSpec spec(const QString &path, const ImageSource &source, const QDateTime &at);
    bool usable(const QString &key, const QString &path, const QByteArray &upstream);
    void gifFor(const QString &key, const QString &path, const QByteArray &upstream, GifDone done);
    void converted(const QString &key, const QString &path, const QByteArray &upstream,
                   const GifConversion &conversion, const QList<GifDone> &waiting);
    void fetchAnalysis(const QString &path, const ImageSource &source, const QDateTime &now,
                       int back, const QPointer<QObject> &context, Answer answer);
    QByteArray fallback(const QString &path, const QDateTime &now, const QString &why,
                        bool busy = false);
    void forgetOldAnalyses(const QString &path, const ImageSource &source, const QDateTime &now);
    void log(const QString &line) const;

    ImageSources m_sources;
    UpstreamClient m_client;
    DocumentCache m_cache;
    QHash<QString, Converted> m_converted;    // by cache key
    QHash<QString, Converting> m_converting;  // by cache key
    // By cache key: the size and digest of the copy refused.
    QHash<QString, std::pair<qsizetype, QByteArray>> m_refused;
    QHash<QString, QByteArray> m_lastGood;                     // by path
    QHash<QString, QStringList> m_analysisKeys;                // by path, those held
    QHash<QString, QByteArray> m_notAvailable;                 // by path
    QHash<QString, std::pair<QString, QByteArray>> m_failure;  // by path: minute and why, picture
    Log m_log;
    int m_conversions = 0;
    // Last: gone first, so that no conversion ends into the members above once they are gone.
    ConversionQueue m_queue;
};
