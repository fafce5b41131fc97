// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <optional>

#include <sys/stat.h>

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include "testupstream.h"
#include "upstream/documentcache.h"
#include "upstream/upstreamclient.h"

namespace cachetest {

using Outcome = CacheResult::Outcome;

inline const QDateTime kStart(QDate(2026, 12, 22), QTime(10, 0), Qt::UTC);
inline const QByteArray kAlerts = "{\"type\": \"FeatureCollection\", \"features\": []}";

inline UpstreamOptions quickUpstream()
{
    UpstreamOptions options;
    options.limits = {0, 1};  // no limit
    options.timeoutMs = 500;
    options.backoffStartMs = 60000;
    return options;
}

inline bool isJsonObject(const QByteArray &body)
{
    return QJsonDocument::fromJson(body).isObject();
}

// A cache file as the gateway writes it.
inline QByteArray cacheFile(const QString &key, const QDateTime &fetched, const QByteArray &body,
                            qint64 expiresMs = -1)
{
    return "nimbrel-server cache 1\nkey " + QUrl::toPercentEncoding(key) + "\nfetched " +
           QByteArray::number(fetched.toMSecsSinceEpoch()) + "\nexpires " +
           QByteArray::number(expiresMs) + "\nlast-modified \netag \nlength " +
           QByteArray::number(body.size()) + "\n\n" + body;
}

inline bool writeFile(const QString &name, const QByteArray &content, mode_t mode = 0600)
{
    QFile file(name);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size() &&
           (file.close(), ::chmod(QFile::encodeName(name).constData(), mode) == 0);
}

inline QByteArray readFile(const QString &name)
{
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline struct stat statOf(const QString &name)
{
    struct stat st {
    };
    ::lstat(QFile::encodeName(name).constData(), &st);
    return st;
}

// A test upstream, a client for it, a folder and a clock that the test sets, for the cache tests.
class DocumentCacheFixture
{
protected:
    /// Made afresh for each test function.
    void setUp()
    {
        m_now = kStart;
        m_folder = std::make_unique<QTemporaryDir>();
        QVERIFY(m_folder->isValid());
        m_upstream = std::make_unique<TestUpstream>();
        QVERIFY(m_upstream->start());
        m_client = std::make_unique<UpstreamClient>(quickUpstream());
    }

    /// Gone after each test function.
    void tearDown()
    {
        m_client.reset();
        m_upstream.reset();
        m_folder.reset();
    }

    /// A cache on m_folder (or memory only) whose clock is m_now, fetching through m_client.
    std::unique_ptr<DocumentCache> makeCache(bool onDisk = true)
    {
        CacheOptions options;
        options.folder = onDisk ? m_folder->path() : QString();
        options.clock = [this] { return m_now; };
        return std::make_unique<DocumentCache>(m_client.get(), options);
    }

    /// What to fetch for key from the test upstream's path of the same name.
    FetchSpec spec(const QString &key, DocumentKind kind = DocumentKind::Warnings) const
    {
        FetchSpec s;
        s.key = key;
        s.kind = kind;
        s.url = m_upstream->url(u'/' + key);
        s.accept = "application/geo+json";
        s.usable = isJsonObject;
        return s;
    }

    /// The result of one get, once it has come.
    std::optional<CacheResult> getNow(DocumentCache &cache, const FetchSpec &s)
    {
        std::optional<CacheResult> result;
        cache.get(s, nullptr, [&result](const CacheResult &r) { result = r; });
        if (!QTest::qWaitFor([&result] { return bool(result); }, 20000))
            return std::nullopt;
        return result;
    }

    QDateTime m_now;
    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<TestUpstream> m_upstream;
    std::unique_ptr<UpstreamClient> m_client;
};

}  // namespace cachetest
