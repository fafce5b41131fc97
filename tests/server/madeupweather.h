// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "filebytes.h"
#include "server/testupstream.h"

// A METAR of the Aviation Weather Center's JSON, observed ageSeconds ago.
inline QJsonObject madeUpMetar(const QString &id, double temp, double dewp, int wdir, int wspd,
                               double altim, int ageSeconds = 600)
{
    const QDateTime made = QDateTime::currentDateTimeUtc().addSecs(-ageSeconds);
    return QJsonObject{{"icaoId", id},
                       {"obsTime", double(made.toSecsSinceEpoch())},
                       {"reportTime", made.toString(Qt::ISODateWithMs)},
                       {"temp", temp},
                       {"dewp", dewp},
                       {"wdir", wdir},
                       {"wspd", wspd},
                       {"altim", altim},
                       {"clouds", QJsonArray{QJsonObject{{"cover", "OVC"}, {"base", 2500}}}}};
}

// A made-up weather service's points and forecasts: every point has a forecast of one period.
inline void serveMadeUpForecasts(TestUpstream &nws)
{
    nws.serveOthers([&nws](const TestUpstream::Request &request) {
        if (request.target.startsWith("/points/"))
            return TestUpstream::Response{
                200,
                "{\"properties\": {\"forecast\": \"" +
                    nws.url("/gridpoints/TST/" + request.target.mid(8) + "/forecast").toEncoded() +
                    "\"}}"};
        return TestUpstream::Response{
            200, R"({"properties": {"updateTime": "2026-12-22T09:41:57+00:00", "periods": [
                {"name": "Tonight", "detailedForecast": "Cloudy, low around 20."}]}})"};
    });
}

// Made-up weather services for Newark NJ (KEWR), Wilmington DE (KILG) and Burlington VT (KBTV):
// a METAR for each, an alert in force in New Jersey, none in Delaware, and a gateway error for
// the warnings of Vermont; every point gets a forecast of one period.
inline void serveMadeUpWeather(TestUpstream &awc, TestUpstream &nws)
{
    const QHash<QString, QJsonObject> reports{
        {"KEWR", madeUpMetar("KEWR", 5.6, -2.8, 270, 10, 1017.3)},
        {"KILG", madeUpMetar("KILG", -10.0, -12.0, 0, 0, 1000.0)},
        {"KBTV", madeUpMetar("KBTV", 20.0, 10.0, 360, 15, 1013.2)}};
    awc.serveOthers([reports](const TestUpstream::Request &request) {
        QJsonArray out;
        const QString target = QString::fromLatin1(request.target);
        for (auto it = reports.begin(); it != reports.end(); ++it)
            if (target.contains(it.key()))
                out.append(it.value());
        return TestUpstream::Response{200, QJsonDocument(out).toJson()};
    });
    // The recorded alert, with its expiry moved past the day the test runs: it is in force.
    nws.serve(
        "/alerts/active?area=NJ",
        TestUpstream::Response{200, fileBytes(qEnvironmentVariable("NIMBREL_TEST_DATA") +
                                              "/live/alerts-active-json_WA.json")
                                        .replace("2024-12-09T13:00:00", "2099-12-09T13:00:00")});
    nws.serve("/alerts/active?area=DE",
              TestUpstream::Response{200, R"({"type": "FeatureCollection", "features": []})"});
    nws.serve("/alerts/active?area=VT",
              TestUpstream::Response{200, "<html>502 Bad Gateway</html>"});
    serveMadeUpForecasts(nws);
}
