// SPDX-License-Identifier: GPL-3.0-or-later
// A made-up weather service for the live gateway's figures: answers METAR, points, forecast and
// alerts requests in the shapes of the real services, with a fresh report for every station
// asked for, and appends each request's target to the --log file, so that the figures can count
// what the gateway asked; under /images/ the pictures of the image products. With --latency-ms,
// every answer comes that long after its request, as from a service far away. Prints "listening
// on 127.0.0.1:PORT" once bound.
#include <cstdio>

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

#include "server/madeuppictures.h"
#include "server/testupstream.h"

namespace {

using Response = TestUpstream::Response;

QByteArray metars(const QByteArray &target)
{
    const QDateTime made = QDateTime::currentDateTimeUtc().addSecs(-600);
    QJsonArray out;
    const QStringList ids = QUrlQuery(QUrl(QString::fromLatin1(target)).query())
                                .queryItemValue(QStringLiteral("ids"))
                                .split(u',', Qt::SkipEmptyParts);
    for (const QString &id : ids)
        out.append(
            QJsonObject{{"icaoId", id},
                        {"obsTime", double(made.toSecsSinceEpoch())},
                        {"reportTime", made.toString(Qt::ISODateWithMs)},
                        {"temp", 5.6},
                        {"dewp", -2.8},
                        {"wdir", 270},
                        {"wspd", 10},
                        {"altim", 1017.3},
                        {"clouds", QJsonArray{QJsonObject{{"cover", "BKN"}, {"base", 2500}}}}});
    return QJsonDocument(out).toJson(QJsonDocument::Compact);
}

QByteArray forecast()
{
    QJsonArray periods;
    for (const char *name : {"Tonight", "Wednesday", "Wednesday Night", "Thursday",
                             "Thursday Night", "Friday", "Friday Night", "Saturday"})
        periods.append(QJsonObject{{"name", name},
                                   {"detailedForecast",
                                    "Mostly cloudy, with a low around 20. Northwest wind around "
                                    "10 mph, with gusts as high as 20 mph."}});
    return QJsonDocument(
               QJsonObject{{"properties",
                            QJsonObject{{"updateTime",
                                         QDateTime::currentDateTimeUtc().toString(Qt::ISODate)},
                                        {"periods", periods}}}})
        .toJson(QJsonDocument::Compact);
}

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList args = application.arguments();
    const qsizetype at = args.indexOf(QStringLiteral("--log"));
    const qsizetype latencyAt = args.indexOf(QStringLiteral("--latency-ms"));
    bool latencyOk = latencyAt < 0;
    const int latencyMs = latencyAt < 0 ? 0 : args.value(latencyAt + 1).toInt(&latencyOk);
    if (at < 0 || at + 1 >= args.size() || !latencyOk || latencyMs < 0 || latencyMs > 60000) {
        std::fprintf(stderr, "usage: bench_upstream --log FILE [--latency-ms MS]\n");
        return 2;
    }
    QFile log(args.at(at + 1));
    if (!log.open(QIODevice::Append))
        return 1;

    TestUpstream upstream;
    const auto answer = [&upstream, &log](const TestUpstream::Request &request) {
        log.write(request.target + '\n');
        log.flush();
        const QByteArray &t = request.target;
        if (t.startsWith("/api/data/metar?"))
            return Response{200, metars(t)};
        if (t.startsWith("/points/"))
            return Response{
                200, "{\"properties\": {\"forecast\": \"" +
                         upstream
                             .url(QStringLiteral("/gridpoints/TST/") +
                                  QString::fromLatin1(t.mid(8)) + QStringLiteral("/forecast"))
                             .toEncoded() +
                         "\"}}"};
        if (t.startsWith("/gridpoints/"))
            return Response{200, forecast()};
        // /images/radar/rad_comp.gif: the picture the weather service publishes for that image.
        if (t.startsWith("/images/")) {
            const QByteArray picture = recordedShapePicture(QString::fromLatin1(t.mid(7)));
            return picture.isEmpty() ? Response{404, "{}"} : Response{200, picture};
        }
        if (t.startsWith("/alerts/active?area="))
            return Response{200, R"({"type": "FeatureCollection", "features": []})"};
        return Response{404, "{}"};
    };
    upstream.serveOthers([answer, latencyMs](const TestUpstream::Request &request) {
        Response response = answer(request);
        response.delayMs = latencyMs;
        return response;
    });
    if (!upstream.start())
        return 1;
    std::printf("listening on 127.0.0.1:%u\n", unsigned(upstream.serverPort()));
    std::fflush(stdout);
    return application.exec();
}
