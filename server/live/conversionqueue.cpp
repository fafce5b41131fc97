// SPDX-License-Identifier: GPL-3.0-or-later
#include "live/conversionqueue.h"

#include <utility>

#include <QMetaObject>

// Runs picture conversions on the object's own thread pool and brings each result back through its
// event loop. The count of unfinished conversions rises in convert and falls in the posted call on
// the object's thread, with no lock, so convert belongs on that thread too.
ConversionQueue::ConversionQueue(QObject *parent)
    : QObject(parent), m_convert([](const QByteArray &picture, const QByteArray &comment) {
          return convertToGif(picture, comment);
      })
{
    m_pool.setMaxThreadCount(kWorkers);
}

ConversionQueue::~ConversionQueue()
{
    m_pool.clear();
    m_pool.waitForDone();
}

void ConversionQueue::setLimits(int workers, int waiting)
{
    m_pool.setMaxThreadCount(std::max(1, workers));
    m_waiting = std::max(0, waiting);
}

void ConversionQueue::setConverter(Convert convert)
{
    m_convert = std::move(convert);
}

bool ConversionQueue::convert(const QByteArray &picture, const QByteArray &comment, Done done)
{
    // With 2 workers and 8 waiting, an eleventh unfinished conversion is refused. A finished one
    // still counts until its posted call has run.
    if (m_pending >= m_pool.maxThreadCount() + m_waiting)
        return false;
    ++m_pending;
    m_pool.start([this, picture, comment, convert = m_convert, done = std::move(done)]() mutable {
        GifConversion converted = convert(picture, comment);
        // Posted to this object: dropped, not delivered, should it be gone by then.
        QMetaObject::invokeMethod(
            this,
            [this, converted = std::move(converted), done = std::move(done)] {
                --m_pending;
                done(converted);
            },
            Qt::QueuedConnection);
    });
    return true;
}
