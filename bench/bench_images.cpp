// SPDX-License-Identifier: GPL-3.0-or-later
// Each image product's picture, in the shape its weather service publishes it, converted to the
// GIF of one frame that the live gateway serves: the time of a conversion and the GIF's size.
#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include "live/imageconvert.h"
#include "live/liveimages.h"
#include "samples/productimages.h"
#include "server/madeuppictures.h"

namespace {

void convert(benchmark::State &state, const QString &path)
{
    const QByteArray picture = recordedShapePicture(path);
    QByteArray gif;
    for (auto _ : state) {
        gif = picture.isEmpty() ? LiveImages::notAvailablePicture(path)
                                : convertToGif(picture, productImageTitle(path).toLatin1()).gif;
        benchmark::DoNotOptimize(gif);
    }
    if (gif.isEmpty())
        state.SkipWithError("no GIF");
    state.counters["upstream_bytes"] = double(picture.size());
    state.counters["gif_bytes"] = double(gif.size());
    state.SetBytesProcessed(qint64(state.iterations()) * picture.size());
}

}  // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The notice pictures draw text.
    QGuiApplication application(argc, argv);
    for (const QString &path : productImagePaths())
        benchmark::RegisterBenchmark(qPrintable(path), convert, path)
            ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
