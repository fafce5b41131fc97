// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstdint>
#include <cstdlib>

#include <QByteArray>
#include <QImage>

#include "live/imageconvert.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    return 0;
}

// The bytes as a weather service's picture: refused with why, or a GIF of one frame within the
// size served that Qt's reader takes back.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const GifConversion converted = convertToGif(bytes);
    if (!converted.ok()) {
        if (converted.error.isEmpty())
            std::abort();
        return 0;
    }
    const QImage shown = QImage::fromData(converted.gif, "GIF");
    if (shown.size() != converted.size || shown.width() > maxServedSize().width() ||
        shown.height() > maxServedSize().height())
        std::abort();
    return 0;
}
