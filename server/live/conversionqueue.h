// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

#include <QByteArray>
#include <QObject>
#include <QThreadPool>

#include "live/imageconvert.h"

// Pictures converted to GIFs on worker threads, a few at a time, so that a large one never
// holds up the event loop and the clients it serves. Those waiting for a worker are bounded:
// beyond the bound a conversion is refused at once rather than queued.
class ConversionQueue : public QObject
{
    Q_OBJECT

public:
    using Convert =
        std::function<GifConversion(const QByteArray &picture, const QByteArray &comment)>;
    using Done = std::function<void(const GifConversion &converted)>;

    static constexpr int kWorkers = 2;
    static constexpr int kWaiting = 8;

    explicit ConversionQueue(QObject *parent = nullptr);
    /// Waits for the conversions under way (each is bounded by the decoder's limits); those
    /// still waiting are dropped, their done never called.
    ~ConversionQueue() override;

    /// At most workers conversions at a time, and at most waiting more queued for one.
    void setLimits(int workers, int waiting);
    /// What converts, on a worker thread: convertToGif unless set.
    void setConverter(Convert convert);

    /// Converts picture with comment on a worker and gives the result to done on this object's
    /// thread, from its event loop. False, and done never called, when as many conversions
    /// wait already as the bound allows.
    bool convert(const QByteArray &picture, const QByteArray &comment, Done done);

    /// Conversions under way or waiting for a worker.
    int pending() const { return m_pending; }

private:
    QThreadPool m_pool;
    Convert m_convert;
    int m_waiting = kWaiting;
    int m_pending = 0;
};
