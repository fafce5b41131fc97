// SPDX-License-Identifier: GPL-3.0-or-later
#include "live/metarpage.h"

#include <algorithm>
#include <cmath>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QRegularExpression>

#include "live/solarposition.h"
#include "stationweather.h"

namespace {

constexpr double kMphPerKnot = 1.150779;
constexpr double kInchesPerHectopascal = 0.0295300;
// A report stamped this far ahead of the page's clock is taken as is; beyond, it is bogus.
constexpr int kMetarMaxAheadSeconds = 15 * 60;
constexpr int kTrendWindowSeconds = 3 * 3600;

// The weather words in rising order of what a reader most needs to know; the sky words come
// first, so any present weather outranks them.
enum class Word {
    NotKnown,
    Sunny,
    MostlySunny,
    PartlySunny,
    Clear,
    Fair,
    PartlyCloudy,
    MostlyCloudy,
    Cloudy,
    Haze,
    Smoke,
    Fog,
    Drizzle,
    LightRain,
    Rain,
    HeavyRain,
    LightSnow,
    Snow,
    HeavySnow,
    Sleet,
    FreezingDrizzle,
    FreezingRain,
    Thunderstorm,
};

// The standard page has nine columns for the word, the Alaska page fifteen.
QString wordText(Word w, HourlyLayout layout)
{
    struct Words {
        const char *standard;
        const char *alaska;
    };
    static constexpr Words words[] = {
        {"N/A", "N/A"},
        {"SUNNY", "SUNNY"},
        {"MOSUNNY", "MOSTLY SUNNY"},
        {"PTSUNNY", "PARTLY SUNNY"},
        {"CLEAR", "CLEAR"},
        {"FAIR", "FAIR"},
        {"PTCLDY", "PARTLY CLOUDY"},
        {"MOCLDY", "MOSTLY CLOUDY"},
        {"CLOUDY", "CLOUDY"},
        {"HAZE", "HAZE"},
        {"SMOKE", "SMOKE"},
        {"FOG", "FOG"},
        {"DRIZZLE", "DRIZZLE"},
        {"LGT RAIN", "LIGHT RAIN"},
        {"RAIN", "RAIN"},
        {"HVY RAIN", "HEAVY RAIN"},
        {"LGT SNOW", "LIGHT SNOW"},
        {"SNOW", "SNOW"},
        {"HVY SNOW", "HEAVY SNOW"},
        {"SLEET", "SLEET"},
        {"FRZ DRZL", "FREEZING DRZL"},
        {"FRZ RAIN", "FREEZING RAIN"},
        {"TSTORM", "THUNDERSTORM"},
    };
    const Words &e = words[int(w)];
    return QString::fromLatin1(layout == HourlyLayout::Alaska ? e.alaska : e.standard);
}

Word byIntensity(QChar intensity, Word light, Word moderate, Word heavy)
{
    return intensity == u'-' ? light : intensity == u'+' ? heavy : moderate;
}

// One METAR weather group ("-FZRA", "TSRA", "BR", "VCSH") as a word, NotKnown when it says
// nothing the column shows. Groups in the vicinity are not at the station, except thunder,
// which is heard there.
Word groupWord(QString group)
{
    QChar intensity;
    if (group.startsWith(u'-') || group.startsWith(u'+')) {
        intensity = group.at(0);
        group.remove(0, 1);
    }
    const bool vicinity = group.startsWith(QLatin1StringView("VC"));
    if (vicinity)
        group.remove(0, 2);
    QStringList codes;
    for (qsizetype i = 0; i + 1 < group.size(); i += 2)
        codes << group.mid(i, 2);
    const auto has = [&codes](const char *code) { return codes.contains(QLatin1StringView(code)); };
    if (has("TS") || has("FC"))
        return Word::Thunderstorm;
    if (vicinity)
        return Word::NotKnown;
    if (has("FZ") && (has("RA") || has("UP")))
        return Word::FreezingRain;
    if (has("FZ") && has("DZ"))
        return Word::FreezingDrizzle;
    if (has("PL") || has("GR") || has("GS"))
        return Word::Sleet;
    const bool lifted = has("BL") || has("DR");
    if (has("SN") && !lifted)
        return byIntensity(intensity, Word::LightSnow, Word::Snow, Word::HeavySnow);
    if (has("SG") || has("IC"))
        return Word::LightSnow;
    if (has("RA") || has("UP"))
        return byIntensity(intensity, Word::LightRain, Word::Rain, Word::HeavyRain);
    if (has("DZ"))
        return Word::Drizzle;
    if (has("FG") || has("BR"))
        return Word::Fog;
    if (has("FU") || has("VA"))
        return Word::Smoke;
    // Snow, dust or sand lifted by the wind, and dust in the air, hide the distance as haze does.
    if (lifted || has("HZ") || has("DU") || has("SA") || has("PY") || has("SS") || has("DS") ||
        has("PO"))
        return Word::Haze;
    return Word::NotKnown;
}

Word presentWeather(const QString &wxString)
{
    Word w = Word::NotKnown;
    for (const QString &group : wxString.split(u' ', Qt::SkipEmptyParts))
        w = std::max(w, groupWord(group.toUpper()));
    return w;
}

// 0 clear to 4 overcast; -1 when the cover is not a known word.
int coverOktas(const QString &cover)
{
    static const QRegularExpression layer(
        QStringLiteral("^(FEW|SCT|BKN|OVC|VV)[0-9/]{0,3}(CB|TCU|///)?$"));
    const QString c = cover.toUpper();
    if (c == u"CLR" || c == u"SKC" || c == u"CAVOK" || c == u"NCD" || c == u"NSC")
        return 0;
    if (c == u"OVX")
        return 4;
    const QRegularExpressionMatch m = layer.match(c);
    if (!m.hasMatch())
        return -1;
    const QString kind = m.captured(1);
    return kind == u"FEW" ? 1 : kind == u"SCT" ? 2 : kind == u"BKN" ? 3 : 4;
}

// The body of a raw METAR, the remarks cut off.
QString reportBody(const QString &rawOb)
{
    const qsizetype rmk = rawOb.indexOf(QLatin1StringView(" RMK"));
    return rmk < 0 ? rawOb : rawOb.left(rmk);
}

// The most that any layer covers: the clouds list, else the raw report's sky groups.
int skyOktas(const QJsonObject &report)
{
    int most = -1;
    for (const QJsonValue &layer : report.value(QLatin1StringView("clouds")).toArray())
        most = std::max(most,
                        coverOktas(layer.toObject().value(QLatin1StringView("cover")).toString()));
    if (most < 0)
        most = coverOktas(report.value(QLatin1StringView("cover")).toString());
    if (most < 0) {
        const QStringList groups =
            reportBody(report.value(QLatin1StringView("rawOb")).toString()).split(u' ');
        // The first two groups are the id and the time; a station id such as "KSCT" is no sky.
        for (qsizetype i = 2; i < groups.size(); ++i)
            most = std::max(most, coverOktas(groups.at(i)));
    }
    return most;
}

Word skyWord(int oktas, bool day)
{
    switch (oktas) {
        case 0:
            return day ? Word::Sunny : Word::Clear;
        case 1:
            return day ? Word::MostlySunny : Word::Fair;
        case 2:
            return day ? Word::PartlySunny : Word::PartlyCloudy;
        case 3:
            return Word::MostlyCloudy;
        case 4:
            return Word::Cloudy;
    }
    return Word::NotKnown;
}

// A finite number, or one written as text ("12", "-3.5"); nothing for null, junk and the rest.
std::optional<double> numberOf(const QJsonValue &v)
{
    double d = 0;
    if (v.isDouble()) {
        d = v.toDouble();
    } else if (v.isString()) {
        bool ok = false;
        d = v.toString().trimmed().toDouble(&ok);
        if (!ok)
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    if (!std::isfinite(d))
        return std::nullopt;
    return d;
}

std::optional<double> inRange(std::optional<double> v, double low, double high)
{
    if (v && (*v < low || *v > high))
        return std::nullopt;
    return v;
}

std::optional<QDateTime> reportTime(const QJsonObject &report)
{
    if (const std::optional<double> t =
            inRange(numberOf(report.value(QLatin1StringView("obsTime"))), 0, 1e11))
        return QDateTime::fromSecsSinceEpoch(qint64(*t), Qt::UTC);
    const QDateTime d = QDateTime::fromString(
        report.value(QLatin1StringView("reportTime")).toString(), Qt::ISODate);
    if (d.isValid())
        return d.toUTC();
    return std::nullopt;
}

std::optional<double> altimeterOf(const QJsonObject &report)
{
    const std::optional<double> v = numberOf(report.value(QLatin1StringView("altim")));
    if (!v)
        return std::nullopt;
    // Older replies gave inches.
    if (*v >= 25 && *v <= 33)
        return *v / kInchesPerHectopascal;
    return inRange(v, 850, 1100);
}

QString fahrenheit(double celsius)
{
    return QString::number(std::lround(celsius * 1.8 + 32));
}

QString compassPoint(double degrees)
{
    static const char *const points[] = {"N", "NE", "E", "SE", "S", "SW", "W", "NW"};
    const int i = int(std::lround(std::fmod(std::fmod(degrees, 360) + 360, 360) / 45.0)) % 8;
    return QString::fromLatin1(points[i]);
}

QString windText(const QJsonObject &report)
{
    const std::optional<double> speed =
        inRange(numberOf(report.value(QLatin1StringView("wspd"))), 0, 300);
    if (!speed)
        return {};
    const long mph = std::lround(*speed * kMphPerKnot);
    if (mph == 0)
        return QStringLiteral("CALM");
    const QJsonValue dir = report.value(QLatin1StringView("wdir"));
    QString out;
    if (dir.isString() && dir.toString().trimmed().toUpper() == u"VRB")
        out = QStringLiteral("VRB");
    else if (const std::optional<double> d = inRange(numberOf(dir), 0, 360))
        out = compassPoint(*d);
    out += QString::number(mph);
    const std::optional<double> gust =
        inRange(numberOf(report.value(QLatin1StringView("wgst"))), 0, 400);
    if (gust && *gust > *speed)
        out += u'G' + QString::number(std::lround(*gust * kMphPerKnot));
    return out;
}

// The trend letter of the remarks' pressure-tendency group 5appp: a of 0 to 3 rising, 4 steady,
// 5 to 8 falling, and no change at all steady whatever a says.
QChar tendencyLetter(const QString &rawOb)
{
    static const QRegularExpression group(QStringLiteral("(?:^| )5([0-8])([0-9]{3})(?= |$)"));
    const qsizetype rmk = rawOb.indexOf(QLatin1StringView(" RMK "));
    if (rmk < 0)
        return {};
    const QRegularExpressionMatch m = group.match(rawOb, rmk + 4);
    if (!m.hasMatch())
        return {};
    const int a = m.captured(1).toInt();
    if (m.captured(2).toInt() == 0 || a == 4)
        return u'S';
    return a < 4 ? u'R' : u'F';
}

QString pressureText(const QJsonObject &report, const QDateTime &time,
                     const std::optional<AltimeterReading> &earlier)
{
    const std::optional<double> hpa = altimeterOf(report);
    if (!hpa)
        return {};
    const QString inches = QString::number(*hpa * kInchesPerHectopascal, 'f', 2);
    if (earlier && earlier->time.isValid() && earlier->time < time &&
        earlier->time.secsTo(time) <= kTrendWindowSeconds) {
        // The trend is what the page shows: a change too small to move the hundredths is none.
        const QString before =
            QString::number(earlier->hectopascals * kInchesPerHectopascal, 'f', 2);
        const double change = inches.toDouble() - before.toDouble();
        return inches + (change > 0.001 ? u'R' : change < -0.001 ? u'F' : u'S');
    }
    const QChar letter = tendencyLetter(report.value(QLatin1StringView("rawOb")).toString());
    return letter.isNull() ? inches : inches + letter;
}

struct Report {
    QJsonObject object;
    QDateTime time;
};

// The reports of json by station id, newest first; nothing for junk.
std::optional<QHash<QString, QList<Report>>> reportsById(const QByteArray &json)
{
    QHash<QString, QList<Report>> out;
    if (json.trimmed().isEmpty())
        return out;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return std::nullopt;
    for (const QJsonValue &v : doc.array()) {
        const QJsonObject o = v.toObject();
        const QString id = o.value(QLatin1StringView("icaoId")).toString().trimmed().toUpper();
        const std::optional<QDateTime> t = reportTime(o);
        if (id.isEmpty() || !t)
            continue;
        out[id] << Report{o, *t};
    }
    for (QList<Report> &list : out)
        std::stable_sort(list.begin(), list.end(),
                         [](const Report &a, const Report &b) { return a.time > b.time; });
    return out;
}

QString heading(const QString &region, const QDateTime &now)
{
    return QStringLiteral(
               "METAR OBSERVATIONS OF THE AVIATION WEATHER CENTER\nLATEST REPORTS AS OF ") +
           stateClockText(region, now, true);
}

}  // namespace

HourlyFields metarFields(const QJsonObject &report, double latitude, double longitude,
                         HourlyLayout layout, const QDateTime &now,
                         const std::optional<AltimeterReading> &earlier)
{
    HourlyFields f;
    const std::optional<QDateTime> time = reportTime(report);
    if (!time || time->secsTo(now) > kMetarMaxAgeSeconds ||
        now.secsTo(*time) > kMetarMaxAheadSeconds) {
        f.available = false;
        return f;
    }
    Word w = presentWeather(report.value(QLatin1StringView("wxString")).toString());
    if (w == Word::NotKnown)
        w = skyWord(skyOktas(report), isDaytime(latitude, longitude, *time));
    f.weather = wordText(w, layout);

    const std::optional<double> t =
        inRange(numberOf(report.value(QLatin1StringView("temp"))), -90, 65);
    const std::optional<double> td =
        inRange(numberOf(report.value(QLatin1StringView("dewp"))), -100, 65);
    if (t)
        f.temperature = fahrenheit(*t);
    if (td)
        f.dewPoint = fahrenheit(*td);
    if (t && td)
        f.humidity = QString::number(relativeHumidityPercent(*t, *td));
    f.wind = windText(report);
    f.pressure = pressureText(report, *time, earlier);
    return f;
}

std::optional<QByteArray> metarHourlyPage(const QString &region, const QList<LiveStation> &stations,
                                          const QByteArray &json, const QDateTime &now,
                                          const QHash<QString, AltimeterReading> &earlier,
                                          QStringList *farAway)
{
    Q_UNUSED(farAway);
    const std::optional<QHash<QString, QList<Report>>> reports = reportsById(json);
    if (!reports)
        return std::nullopt;
    const HourlyLayout layout = hourlyLayoutFor(region);
    QList<HourlyRow> rows;
    for (const HourlyStation &s : catalogueStations(region)) {
        HourlyRow row{s, {}};
        row.fields.available = false;
        const auto live = std::find_if(
            stations.begin(), stations.end(),
            [&s](const LiveStation &l) { return l.stateCode == s.stateCode && l.name == s.name; });
        const QString id = live == stations.end() ? QString() : live->icaoId.trimmed().toUpper();
        const QList<Report> own = id.isEmpty() ? QList<Report>() : reports->value(id);
        if (!own.isEmpty()) {
            std::optional<AltimeterReading> before;
            // The newest older report of the same reply that has an altimeter, else the caller's.
            for (qsizetype i = 1; i < own.size() && !before; ++i)
                if (const std::optional<double> hpa = altimeterOf(own.at(i).object);
                    hpa && own.at(i).time < own.first().time)
                    before = AltimeterReading{own.at(i).time, *hpa};
            if (!before && earlier.contains(id))
                before = earlier.value(id);
            row.fields = metarFields(own.first().object, live->latitude, live->longitude, layout,
                                     now, before);
        }
        rows << row;
    }
    return hourlyDocument(region, heading(region, now), rows,
                          QStringLiteral("no report in the 90 minutes before that time, or no "
                                         "reporting station."));
}

QByteArray metarFailurePage(const QString &region, const QDateTime &now)
{
    QList<HourlyRow> rows;
    for (const HourlyStation &s : catalogueStations(region))
        rows << HourlyRow{s, HourlyFields{false, {}, {}, {}, {}, {}, {}}};
    return hourlyDocument(region,
                          QStringLiteral("METAR OBSERVATIONS COULD NOT BE RETRIEVED\nAS OF ") +
                              stateClockText(region, now, true),
                          rows, QStringLiteral("the observations could not be retrieved."));
}

QHash<QString, AltimeterReading> metarAltimeters(const QByteArray &json)
{
    QHash<QString, AltimeterReading> out;
    const std::optional<QHash<QString, QList<Report>>> reports = reportsById(json);
    if (!reports)
        return out;
    for (auto it = reports->cbegin(); it != reports->cend(); ++it) {
        for (const Report &r : it.value()) {
            if (const std::optional<double> hpa = altimeterOf(r.object)) {
                out.insert(it.key(), AltimeterReading{r.time, *hpa});
                break;
            }
        }
    }
    return out;
}

void rememberAltimeters(QHash<QString, AltimeterHistory> &history, const QByteArray &json,
                        const QSet<QString> &stations)
{
    const QHash<QString, AltimeterReading> newest = metarAltimeters(json);
    for (auto it = newest.cbegin(); it != newest.cend(); ++it) {
        if (!stations.contains(it.key()))
            continue;
        const auto kept = history.find(it.key());
        if (kept == history.end()) {
            history.insert(it.key(), AltimeterHistory{it.value(), std::nullopt});
        } else if (it.value().time > kept->newest.time) {
            kept->before = kept->newest;
            kept->newest = it.value();
        }
    }
}

QHash<QString, AltimeterReading> earlierAltimeters(const QHash<QString, AltimeterHistory> &history)
{
    QHash<QString, AltimeterReading> out;
    for (auto it = history.cbegin(); it != history.cend(); ++it)
        if (it.value().before)
            out.insert(it.key(), *it.value().before);
    return out;
}

QByteArray compactMetars(const QByteArray &json)
{
    return json;
}
