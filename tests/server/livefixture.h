// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <optional>

#include <QDateTime>
#include <QObject>
#include <QTest>

#include "live/livedocuments.h"
#include "testupstream.h"

// Two made-up weather services on loopback and a clock that the test moves, as the tests of
// the live pages use them.
class LiveFixture
{
protected:
    /// New upstreams, and the clock at the present whole minute, so that an age reads the same
    /// however long a test takes.
    bool startUpstreams()
    {
        m_awc = std::make_unique<TestUpstream>();
        m_nws = std::make_unique<TestUpstream>();
        QDateTime now = QDateTime::currentDateTimeUtc();
        now.setTime(QTime(now.time().hour(), now.time().minute()));
        m_clock = std::make_shared<QDateTime>(now);
        return m_awc->start() && m_nws->start();
    }

    /// A gateway's settings for these upstreams, without limits, on the test's clock.
    LiveSettings liveSettings() const
    {
        LiveSettings s;
        s.awcBase = m_awc->url();
        s.nwsBase = m_nws->url(QStringLiteral("/nws"));
        s.upstream.contact = QStringLiteral("tests@example.org");
        s.upstream.limits = {0, 1};  // no limit
        s.cache.clock = [clock = m_clock] { return *clock; };
        return s;
    }

    /// The document live makes for path at the clock's time.
    std::optional<Document> livePage(LiveDocuments &live, const QString &path) const
    {
        bool called = false;
        std::optional<Document> out;
        QObject context;
        live.find(path, *m_clock, &context, [&](std::optional<Document> document) {
            called = true;
            out = std::move(document);
        });
        if (!QTest::qWaitFor([&] { return called; }, 30000))
            qWarning("no document for %s", qPrintable(path));
        return out;
    }

    std::unique_ptr<TestUpstream> m_awc;
    std::unique_ptr<TestUpstream> m_nws;
    std::shared_ptr<QDateTime> m_clock;
};
