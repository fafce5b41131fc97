// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstdint>
#include <cstdlib>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>

namespace {

// A picture that did load fits in the reader's allocation limit and all of its pixels can be
// read, so the sanitizer sees any buffer smaller than the picture claims.
void check(const QImage &image)
{
    if (image.isNull())
        return;
    const qint64 bytes = qint64(image.bytesPerLine()) * image.height();
    if (image.width() <= 0 || image.height() <= 0 ||
        bytes > qint64(QImageReader::allocationLimit()) * 1024 * 1024 ||
        bytes != image.sizeInBytes())
        std::abort();
    const uchar *bits = image.constBits();
    unsigned sum = 0;
    for (qint64 i = 0; i < bytes; ++i)
        sum += bits[i];
    if (sum == 1)  // keeps the loop from being dropped
        std::abort();
}

}  // namespace

// Qt's readers are plugins built without coverage, so the search runs blind inside them: many
// quick runs count most. A low allocation limit keeps each picture small (the program's own
// limit is Qt's default), and the readers' complaints about bad data would only flood the log.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    QImageReader::setAllocationLimit(8);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    return 0;
}

// The bytes as a downloaded temp.gif: first as the viewer reads it (the GIF reader only), then as
// QImage::fromData does with the format named, which lets the other readers try as well. No
// QGuiApplication is needed for either.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "gif");
    reader.setAutoDetectImageFormat(false);
    check(reader.read());
    check(QImage::fromData(reinterpret_cast<const uchar *>(data), int(size), "GIF"));
    return 0;
}
