// SPDX-License-Identifier: GPL-3.0-or-later
#include "live/liveimages.h"

#include <QCryptographicHash>
#include <QFont>
#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QPointer>

#include "common/imageproducts.h"
#include "live/imageconvert.h"
#include "live/picturelayout.h"
#include "pages/gifencoder.h"

namespace {

// Turns a request for a weather picture into a GIF document. find picks the source for the path,
// fetchAnalysis gets the upstream copy through the cache, which asks usable whether a copy will
// do, and gifFor hands out the GIF made from those bytes, joins a conversion under way or queues a
// new one. When a fetch or conversion fails, a timed source is tried once more for the analysis
// before, and then fallback gives the last good GIF or a drawn notice. What belongs to one
// analysis is kept by cache key, and what must outlive it by path.
const QByteArray kAccept = "image/gif, image/png, image/jpeg";
constexpr auto kDigest = QCryptographicHash::Sha256;

// The settings come by value, so the caller's own stay as they were. The client and the cache get
// the same limit, 16 * 1024 * 1024 = 16777216 bytes.
LiveSettings forImages(LiveSettings settings)
{
    settings.upstream.maxBytes = LiveImages::kMaxDownloadBytes;
    settings.cache.maxBytes = LiveImages::kMaxDownloadBytes;
    return settings;
}

QString stamp(const QDateTime &when)
{
    // The C locale keeps day and month names English whatever the server's locale is. 09:07 UTC on
    // 5 March 2024 gives "09:07 UTC TUE 5 MAR 2024".
    return QLocale::c()
        .toString(when.toUTC(), QStringLiteral("HH:mm 'UTC' ddd d MMM yyyy"))
        .toUpper();
}

QFont font(int pixels, bool bold = false)
{
    QFont f(QStringLiteral("DejaVu Sans"));
    // Pixels, not points: the layout in notice is in pixels and must not change with the screen's
    // resolution.
    f.setPixelSize(pixels);
    f.setBold(bold);
    // Few colours, so that the GIF's palette holds them exactly.
    f.setStyleStrategy(QFont::NoAntialias);
    return f;
}

// A notice in the size and manner of the pictures it stands for: the title (and the time, if
// any) in the top bar, the words below.
QByteArray notice(const QString &path, const QString &time, const QStringList &paragraphs)
{
    // These two with black and white are the colours painted below, and the same four form the
    // palette given to encodeGif. A colour added to the drawing has to be added there too.
    const QRgb paper = qRgb(240, 240, 220), ink = qRgb(40, 40, 40);
    QImage img(640, 480, QImage::Format_RGB32);
    img.fill(paper);
    QPainter p(&img);
    p.fillRect(QRect(0, 0, img.width(), 30), Qt::black);
    p.setPen(Qt::white);
    p.setFont(font(16, true));
    const QRect bar(8, 0, img.width() - 16, 30);
    p.drawText(bar, Qt::AlignVCenter | Qt::AlignLeft, productImageTitle(path));
    if (!time.isEmpty())
        p.drawText(bar, Qt::AlignVCenter | Qt::AlignRight, time);
    p.setPen(QColor(ink));
    QRect text(40, 90, img.width() - 80, img.height() - 120);
    for (qsizetype i = 0; i < paragraphs.size(); ++i) {
        p.setFont(font(i == 0 ? 22 : 16, i == 0));
        // Measured with the font and flags that drawText uses next, so the font has to be set
        // first and the two sets of flags kept alike.
        const QRect used = p.boundingRect(text, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                                          paragraphs.at(i));
        p.drawText(text, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, paragraphs.at(i));
        // Moves the top edge only; the bottom of the text area stays. A first paragraph 26 pixels
        // high fills rows 90 to 115, as bottom() is the last row, and the next one starts at 115 +
        // 24 = 139.
        text.setTop(used.bottom() + 24);
    }
    // Painting has to be over before the encoder reads the image; the painter would otherwise stay
    // active until the function returns.
    p.end();
    return encodeGif(img, {qRgb(0, 0, 0), qRgb(255, 255, 255), paper, ink},
                     productImageTitle(path).toLatin1());
}

}  // namespace

// The cache is given the address of m_client, so m_client has to stay declared before m_cache:
// members are built in that order and destroyed in the reverse one.
LiveImages::LiveImages(const ImageSources &sources, const LiveSettings &settings, QObject *parent)
    : QObject(parent),
      m_sources(sources),
      m_client(forImages(settings).upstream),
      m_cache(&m_client, forImages(settings).cache)
{}

void LiveImages::setLog(const Log &log)
{
    m_log = log;
    m_client.setLog(log);
    m_cache.setLog(log);
}

void LiveImages::setJournal(const Log &journal)
{
    // Passed on without keeping a copy, unlike the log: this class writes no journal lines of its
    // own.
    m_client.setJournal(journal);
    m_cache.setJournal(journal);
}

void LiveImages::log(const QString &line) const
{
    // Calling an empty std::function throws, so lines written before setLog, or after an empty one
    // was set, are dropped.
    if (m_log)
        m_log(line);
}

bool LiveImages::serves(const QString &path) const
{
    return productImagePaths().contains(path);
}

FetchSpec LiveImages::spec(const QString &path, const ImageSource &source, const QDateTime &at)
{
    FetchSpec spec;
    // A timed source gets a key for each analysis hour, ending for instance in "@2024030512", so
    // that analyses do not replace one another in the cache. Other sources have one key per path,
    // whatever at is.
    spec.key = QStringLiteral("image") + path;
    if (source.timed())
        spec.key += u'@' + at.toString(QStringLiteral("yyyyMMddHH"));
    spec.kind = DocumentKind::Image;
    spec.freshSeconds = source.freshSeconds;
    spec.url = source.url(at);
    spec.accept = kAccept;
    // The check below outlives this local spec, so it takes its own copy of the key. It also holds
    // this, and so must not be run once this object is gone.
    const QString key = spec.key;
    spec.usable = [this, key, path](const QByteArray &body) { return usable(key, path, body); };
    return spec;
}

// Bytes already converted are usable, and bytes whose conversion failed are not. Unknown bytes are
// judged by their layout alone, so true is provisional for them: the conversion may still fail,
// and converted then records the refusal.
bool LiveImages::usable(const QString &key, const QString &path, const QByteArray &upstream)
{
    // Cheap, on the event loop: the cache asks it of every copy it is about to give.
    if (const auto it = m_converted.constFind(key);
        it != m_converted.cend() && it->upstream == upstream)
        return true;
    // The size is compared first, so that the digest is computed only when the lengths agree. No
    // line is logged here, as converted logged the refusal when it made the entry.
    if (const auto it = m_refused.constFind(key);
        it != m_refused.cend() && it->first == upstream.size() &&
        it->second == QCryptographicHash::hash(upstream, kDigest))
        return false;
    const PictureLayout layout = PictureLayout::read(upstream);
    if (!layout.ok()) {
        log(QStringLiteral("the picture for %1 (%2) is refused: %3").arg(path, key, layout.error));
        return false;
    }
    return true;
}

void LiveImages::gifFor(const QString &key, const QString &path, const QByteArray &upstream,
                        GifDone done)
{
    // The bytes are compared as well as the key, because one key can carry a newer version of the
    // picture after a fetch.
    if (const auto it = m_converted.constFind(key);
        it != m_converted.cend() && it->upstream == upstream) {
        done(it->gif, {}, false);
        return;
    }
    if (const auto it = m_converting.find(key); it != m_converting.end()) {
        if (it->upstream == upstream) {
            it->waiting << std::move(done);
            return;
        }
    }
    // A new version while the one before converts is converted beside it, its callers apart.
    const bool shared = !m_converting.contains(key);
    // The entry goes in before the queue is asked, so that the end of the conversion finds its
    // callers. If version A is converting for two callers when version B comes, the entry stays
    // A's, and B's conversion answers its own caller only.
    if (shared)
        m_converting.insert(key, {upstream, {done}});
    const bool queued = m_queue.convert(
        upstream, productImageTitle(path).toLatin1(),
        [this, key, path, upstream, shared, done](const GifConversion &conversion) {
            // take removes the entry before any caller is answered, so a caller that asks again at
            // once does not join a conversion that has ended.
            converted(key, path, upstream, conversion,
                      shared ? m_converting.take(key).waiting : QList<GifDone>{done});
        });
    if (!queued) {
        const QString why =
            QStringLiteral("%1 pictures are being converted already").arg(m_queue.pending());
        log(QStringLiteral("the picture for %1 (%2) waits: %3").arg(path, key, why));
        // The entry has to go here too, or later requests would wait for a conversion that was
        // never queued. The true marks the failure as busy, which keeps fetchAnalysis from trying
        // an older analysis.
        for (const GifDone &waiting : shared ? m_converting.take(key).waiting : QList{done})
            waiting({}, why, true);
        return;
    }
    ++m_conversions;
}

void LiveImages::converted(const QString &key, const QString &path, const QByteArray &upstream,
                           const GifConversion &conversion, const QList<GifDone> &waiting)
{
    if (conversion.ok()) {
        // The maps are brought up to date before the callers run, since a caller may come back
        // into this class.
        m_converted.insert(key, {upstream, conversion.gif});
        m_refused.remove(key);
    } else {
        log(QStringLiteral("the picture for %1 (%2) is refused: %3")
                .arg(path, key, conversion.error));
        // Never the last good copy: the next failure would serve it. The same bytes fetched
        // again are not usable, so that the cache waits before it asks for them once more.
        m_cache.forget(key);
        m_refused.insert(key, {upstream.size(), QCryptographicHash::hash(upstream, kDigest)});
    }
    for (const GifDone &done : waiting)
        done(conversion.gif, conversion.error, false);
}

void LiveImages::find(const QString &path, const QDateTime &now, QObject *context, Found found)
{
    if (!serves(path)) {
        found(std::nullopt);
        return;
    }
    // A path that is served gets a GIF document even on failure, as the notices go through here
    // too; only an unknown path gets nullopt.
    const auto answer = [found](const QByteArray &gif) {
        Document document;
        document.body = gif;
        document.contentType = "image/gif";
        found(std::move(document));
    };
    const ImageSource *source = m_sources.source(path);
    if (!source || !source->known()) {
        // This notice carries no time, so one drawing per path serves for good.
        auto it = m_notAvailable.find(path);
        if (it == m_notAvailable.end())
            it = m_notAvailable.insert(path, notAvailablePicture(path));
        answer(*it);
        return;
    }
    if (source->timed())
        forgetOldAnalyses(path, *source, now);
    QPointer<QObject> guard(context);
    // The answer is dropped once context is destroyed. A context is therefore required on this
    // route, while the answers above do not look at it.
    fetchAnalysis(path, *source, now, 0, guard, [guard, answer](const QByteArray &gif) {
        if (guard)
            answer(gif);
    });
}

void LiveImages::fetchAnalysis(const QString &path, const ImageSource &source, const QDateTime &now,
                               int back, const QPointer<QObject> &context, Answer answer)
{
    const FetchSpec fetch = spec(path, source, source.analysis(now, back));
    // The caller may have gone while the picture converted.
    if (back > 0 && !context)
        return;
    // Failed fetches and failed conversions both end here. back goes from 0 to 1 and no further,
    // and a source that is not timed goes straight to fallback. The captures copy path, source and
    // now, which come by reference and may be gone when the result arrives.
    const auto failed = [=, this](const QString &why, bool busy) {
        // The latest analysis is published some time after its hour.
        if (source.timed() && back == 0 && !busy) {
            fetchAnalysis(path, source, now, 1, context, answer);
            return;
        }
        answer(fallback(path, now, why, busy));
    };
    m_cache.get(fetch, context.data(), [=, this](const CacheResult &result) {
        if (!result.hasCopy()) {
            failed(result.error, false);
            return;
        }
        gifFor(fetch.key, path, result.body,
               [=, this](const QByteArray &gif, const QString &why, bool busy) {
                   if (gif.isEmpty()) {
                       failed(why, busy);
                       return;
                   }
                   // Kept by path, so it survives when its analysis is forgotten. The analysis
                   // before the latest counts as good too.
                   m_lastGood.insert(path, gif);
                   answer(gif);
               });
    });
}

QByteArray LiveImages::fallback(const QString &path, const QDateTime &now, const QString &why,
                                bool busy)
{
    if (const auto it = m_lastGood.constFind(path); it != m_lastGood.cend())
        return *it;
    if (busy)
        return busyPicture(path, now);
    // The notice prints both the minute and the cause, so both decide whether it can be used
    // again. Requests at 09:07:05 and 09:07:50 with the same cause share one drawing; one at
    // 09:08:00 gets a new one.
    const QString minute = stamp(now) + u'\n' + why;
    auto it = m_failure.find(path);
    if (it == m_failure.end() || it->first != minute)
        it = m_failure.insert(path, {minute, failurePicture(path, now, why)});
    return it->second;
}

void LiveImages::forgetOldAnalyses(const QString &path, const ImageSource &source,
                                   const QDateTime &now)
{
    const QString latest = spec(path, source, source.analysis(now, 0)).key;
    const QString before = spec(path, source, source.analysis(now, 1)).key;
    QStringList &held = m_analysisKeys[path];
    // An empty list yields a null string here, so the first call for a path goes on to the
    // clean-up.
    if (held.value(0) == latest)
        return;
    // A new analysis is the latest: those older than the one before it go, with the ones a run
    // of the server some time ago left on disk.
    QStringList old = held;
    // Reaches two days back: with an analysis every 21600 seconds, 172800 / 21600 = 8, so analyses
    // 2 to 8 are listed. everySeconds must not be zero for a timed source.
    for (qint64 back = 2; back <= 2 * 86400 / source.everySeconds; ++back)
        old << spec(path, source, source.analysis(now, int(back))).key;
    for (const QString &key : std::as_const(old)) {
        if (key == latest || key == before)
            continue;
        // The copy, its GIF and its refusal go together. m_lastGood is left alone, so fallback
        // still has a picture to give.
        m_cache.forget(key);
        m_converted.remove(key);
        m_refused.remove(key);
    }
    // The latest has to come first, as the test above compares the first entry.
    held = {latest, before};
}

QByteArray LiveImages::notAvailablePicture(const QString &path)
{
    return notice(path, QString(),
                  {QStringLiteral("This map is not available today."),
                   QStringLiteral("No weather service that this gateway knows of publishes it "
                                  "any more. Should one do so again, its address goes into the "
                                  "gateway's table of image sources.")});
}

QByteArray LiveImages::busyPicture(const QString &path, const QDateTime &when)
{
    // Drawn anew for each call, as fallback keeps no copy of it.
    return notice(path, stamp(when),
                  {QStringLiteral("This picture is not ready yet."),
                   QStringLiteral("The weather service has given it, and the gateway is "
                                  "converting other pictures just now."),
                   QStringLiteral("It is ready when it is asked for again.")});
}

QByteArray LiveImages::failurePicture(const QString &path, const QDateTime &when,
                                      const QString &why)
{
    // Reached through fallback only when the path has no last good picture, which is what "nor
    // before" tells the reader.
    return notice(
        path, stamp(when),
        {QStringLiteral("This picture could not be retrieved."),
         QStringLiteral("The weather service did not give it at %1, nor before.").arg(stamp(when)),
         why, QStringLiteral("It is asked for again at the next update.")});
}
