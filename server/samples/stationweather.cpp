// SPDX-License-Identifier: GPL-3.0-or-later
#include "samples/stationweather.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "common/requestplan.h"
#include "common/statecatalogue.h"
#include "pages/pageframe.h"
#include "pages/stateclock.h"

namespace {

// The values index the amplitude tables in stateConditions and stateOutlook, so their order must
// match those tables.
enum class Dryness { Humid, Semi, Arid };

// One row per state. The two means must differ, because observeStation divides by their difference
// when it blends the Alaska shifts.
struct StateClimate {
    const char *code;
    int january;  // mean temperature of the coldest month, degrees F
    int july;     // mean temperature of the warmest month
    Dryness dryness;
};

// Rough state-wide means; stations vary around them.
constexpr StateClimate kClimates[] = {
    {"AL", 46, 81, Dryness::Humid}, {"AZ", 54, 92, Dryness::Arid},  {"AR", 40, 82, Dryness::Humid},
    {"CA", 50, 74, Dryness::Semi},  {"CO", 28, 72, Dryness::Arid},  {"CT", 28, 74, Dryness::Humid},
    {"DE", 34, 77, Dryness::Humid}, {"FL", 60, 83, Dryness::Humid}, {"GA", 45, 81, Dryness::Humid},
    {"ID", 27, 70, Dryness::Arid},  {"IL", 24, 75, Dryness::Humid}, {"IN", 27, 75, Dryness::Humid},
    {"IA", 20, 75, Dryness::Humid}, {"KS", 30, 80, Dryness::Semi},  {"KY", 34, 78, Dryness::Humid},
    {"LA", 52, 83, Dryness::Humid}, {"ME", 18, 68, Dryness::Humid}, {"MD", 34, 77, Dryness::Humid},
    {"MA", 29, 73, Dryness::Humid}, {"MI", 23, 71, Dryness::Humid}, {"MN", 12, 72, Dryness::Humid},
    {"MS", 47, 82, Dryness::Humid}, {"MO", 31, 79, Dryness::Humid}, {"MT", 21, 68, Dryness::Arid},
    {"NE", 24, 76, Dryness::Semi},  {"NJ", 32, 77, Dryness::Humid}, {"NV", 34, 78, Dryness::Arid},
    {"NH", 20, 70, Dryness::Humid}, {"NM", 36, 77, Dryness::Arid},  {"NY", 24, 72, Dryness::Humid},
    {"NC", 41, 79, Dryness::Humid}, {"ND", 10, 70, Dryness::Semi},  {"OH", 28, 74, Dryness::Humid},
    {"OK", 38, 83, Dryness::Semi},  {"OR", 40, 66, Dryness::Humid}, {"PA", 29, 74, Dryness::Humid},
    {"RI", 30, 73, Dryness::Humid}, {"SC", 46, 81, Dryness::Humid}, {"SD", 17, 73, Dryness::Semi},
    {"TN", 39, 79, Dryness::Humid}, {"TX", 48, 84, Dryness::Semi},  {"UT", 28, 77, Dryness::Arid},
    {"VT", 18, 69, Dryness::Humid}, {"VA", 36, 77, Dryness::Humid}, {"WA", 38, 66, Dryness::Humid},
    {"WV", 32, 73, Dryness::Humid}, {"WI", 17, 71, Dryness::Humid}, {"WY", 22, 68, Dryness::Arid},
    {"AK", 8, 57, Dryness::Humid},
};

// Searches the table from the top and returns a reference into it, which stays valid for the whole
// run.
const StateClimate &climateOf(const QString &code)
{
    for (const StateClimate &c : kClimates)
        if (code == QLatin1StringView(c.code))
            return c;
    // The row is picked by position, at present MA with 29 and 73. Inserting or removing rows
    // above it changes the fallback.
    return kClimates[18];  // an unknown code gets a temperate climate
}

// A stable hash (qHash is seeded per process, and the values must not change between runs).
quint64 fnv1a(const QByteArray &key)
{
    quint64 h = 1469598103934665603ULL;
    for (const char c : key) {
        // The cast keeps the result the same on platforms where char is signed and where it is
        // not; bytes above 127 would otherwise be sign-extended.
        h ^= quint8(c);
        // Unsigned arithmetic wraps at 64 bits, so the overflow here is well defined and part of
        // the hash.
        h *= 1099511628211ULL;
    }
    // Mix the high bits down, FNV alone leaves the low bits of similar keys alike.
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    return h;
}

// A number in [0, 1) that depends only on the parts of the key.
double unit(const QString &a, const QString &b, const QString &c)
{
    // The separators keep the parts apart: "AB" with "C" and "A" with "BC" would otherwise give
    // one key. Changing how a key is built changes the weather drawn from it.
    const QByteArray key = a.toUtf8() + '|' + b.toUtf8() + '|' + c.toUtf8();
    // The shift leaves 53 bits, as many as a double holds exactly, so the quotient cannot round up
    // to 1. Code that scales it, such as int(unit * 8), relies on that to stay within 0 to 7.
    return double(fnv1a(key) >> 11) / double(1ULL << 53);
}

// Does not clamp t, and from may be the larger end, as with most of the Alaska shifts.
double lerp(double from, double to, double t)
{
    return from + (to - from) * t;
}

// The order must match the table in weatherWords, which is indexed by the value.
enum class Weather {
    Sunny,
    Clear,
    PartlyCloudy,
    MostlyCloudy,
    Cloudy,
    Fog,
    IceFog,
    Haze,
    LightRain,
    Rain,
    Drizzle,
    Showers,
    Thunderstorm,
    LightSnow,
    Snow,
    Flurries,
    FreezingRain,
    Sleet,
    RainAndSnow,
};

// Standard page words fit in nine columns, so column 24, which the temperature shares with
// the weather, stays blank; the Alaska words fit its fifteen.
QString weatherWords(Weather w, bool alaska)
{
    struct Words {
        const char *standard;
        const char *alaska;
    };
    static constexpr Words words[] = {
        {"SUNNY", "SUNNY"},
        {"CLEAR", "CLEAR"},
        {"PTCLDY", "PARTLY CLOUDY"},
        {"MOCLDY", "MOSTLY CLOUDY"},
        {"CLOUDY", "CLOUDY"},
        {"FOG", "FOG"},
        {"FOG", "ICE FOG"},
        {"HAZE", "HAZE"},
        {"LGT RAIN", "LIGHT RAIN"},
        {"RAIN", "RAIN"},
        {"DRIZZLE", "DRIZZLE"},
        {"SHOWERS", "RAIN SHOWERS"},
        {"TSTORM", "THUNDERSTORM"},
        {"LGT SNOW", "LIGHT SNOW"},
        {"SNOW", "SNOW"},
        {"FLURRIES", "FLURRIES"},
        {"FRZ RAIN", "FREEZING RAIN"},
        {"SLEET", "SLEET"},
        {"RAIN/SNOW", "RAIN AND SNOW"},
    };
    const Words &e = words[int(w)];
    return QString::fromLatin1(alaska ? e.alaska : e.standard);
}

// May to September. This steers thunderstorms, haze and how dry the air is, but not the
// temperature, which follows the curve of seasonalMean.
bool isSummer(const QDate &d)
{
    return d.month() >= 5 && d.month() <= 9;
}

// The weather shared by stations and forecasts. Temperatures are in degrees F, and amplitude is
// the swing to one side of the mean, not the full range of a day.
struct Conditions {
    double seasonalMean = 0;
    double anomaly = 0;
    double amplitude = 0;
    double cloudiness = 0;  // 0 clear ... 1 overcast, for the six-hour block
    bool wet = false;       // a rain or snow spell over the state in this block
    int windDirection = 0;  // 0 north, 1 northeast ... 7 northwest
    double pressure = 30.0;
};

double seasonalMean(const StateClimate &c, const QDate &d)
{
    // The phase is 0 on January 15, where the cosine is 1 and the result is the January mean; half
    // a year later it is the July mean. For CO, with 28 and 72, that gives 28, then 50 in
    // mid-April and 72 in mid-July.
    const double phase = 2 * std::numbers::pi * (d.dayOfYear() - 15) / 365.25;
    return (c.january + c.july) / 2.0 - (c.july - c.january) / 2.0 * std::cos(phase);
}

// The share of six-hour blocks that turn wet, compared with a draw in stateConditions.
double precipitationChance(Dryness d)
{
    switch (d) {
        case Dryness::Humid:
            return 0.25;
        case Dryness::Semi:
            return 0.15;
        case Dryness::Arid:
            return 0.07;
    }
    return 0.15;
}

// The state-wide weather of one six-hour block of the local day.
Conditions stateConditions(const StateClimate &c, const QDate &day, int block)
{
    // The weather of a spell is shared by the states of one hourly page, so its lines agree.
    const QString code = hourlyRegionFor(QString::fromLatin1(c.code));
    const QString date = day.toString(Qt::ISODate);
    const QString part = date + u'/' + QString::number(block);
    Conditions k;
    k.seasonalMean = seasonalMean(c, day);
    // Keyed by the date without the block, so the departure, from -7 up to just under 7 degrees,
    // holds for the whole local day.
    k.anomaly = (unit(code, date, QStringLiteral("anomaly")) - 0.5) * 14;
    k.cloudiness = unit(code, part, QStringLiteral("sky"));
    // States of one region share the draw but not the limit: a draw of 0.2 is wet for a humid
    // state and dry for a semi-arid one. If an arid state is wet, the humid ones of its region are
    // too.
    k.wet = unit(code, part, QStringLiteral("wet")) < precipitationChance(c.dryness);
    k.windDirection = int(unit(code, part, QStringLiteral("wind")) * 8);
    // Ranges from 29.7 to 30.3, and a wet block lowers it by 0.25.
    k.pressure =
        30.0 + (unit(code, part, QStringLiteral("pressure")) - 0.5) * 0.6 - (k.wet ? 0.25 : 0.0);
    const double amplitude[] = {7, 10, 13};
    // Rain or thick cloud halves the daily swing, so an arid state goes from 13 to 6.5 degrees.
    k.amplitude = amplitude[int(c.dryness)] * (k.wet || k.cloudiness > 0.8 ? 0.5 : 1.0);
    return k;
}

// Alaska is too big for one mean: the catalogue lists its stations by region (the Arctic and
// the west coast, the interior, the southwest, the south coast, the panhandle, then Yukon and
// Siberia), and each region shifts the January and July means.
struct Shift {
    double january;
    double july;
};

// Goes by the position of the name in the catalogue, so adding, removing or moving an Alaska entry
// there means adjusting the bounds below. A name that is not found gets no shift.
Shift alaskaShift(const QString &name)
{
    const StateEntry *alaska = findStateByName(QStringLiteral("ALASKA"));
    const qsizetype i = alaska ? alaska->cities.indexOf(name) : -1;
    if (i < 0)
        return {0, 0};
    // The bounds are exclusive and tested upwards: entry 15 is the last of the first group, and
    // entry 16 gets -12 in January and +4 in July.
    if (i < 16)
        return {-20, -12};
    if (i < 30)
        return {-12, 4};
    if (i < 47)
        return {5, -3};
    if (i < 62)
        return {8, 0};
    if (i < 70)
        return {20, 0};
    return {-10, 0};
}

// Mountain stations run colder than the state around them.
bool isHighStation(const QString &name)
{
    // Matched anywhere in the name and in upper case only; "EL PASO" does not contain "PASS" and
    // so is not a high station.
    static const char *const marks[] = {"MTN", "PASS", "MT WASHINGTON", "8000", "9600"};
    for (const char *m : marks)
        if (name.contains(QLatin1StringView(m)))
            return true;
    return false;
}

int relativeHumidity(int temperatureF, int dewPointF)
{
    // Dividing by 1.8 converts to Celsius in floating point, so no fraction is lost: 50 F becomes
    // 10 C.
    return relativeHumidityPercent((temperatureF - 32) / 1.8, (dewPointF - 32) / 1.8);
}

// Both tables are indexed by windDirection, 0 to 7 clockwise from north: the short forms for
// observations, the names for the outlook.
const char *const kPoints[] = {"N", "NE", "E", "SE", "S", "SW", "W", "NW"};
const char *const kPointNames[] = {"NORTH", "NORTHEAST", "EAST", "SOUTHEAST",
                                   "SOUTH", "SOUTHWEST", "WEST", "NORTHWEST"};

}  // namespace

// Takes the shared weather from stateConditions and varies it with draws for the station, in a
// fixed order: temperature first, then the weather it allows, then a dew point that suits both.
// Nothing is stored, so equal arguments give equal reports.
StationObservation observeStation(const QString &stateCode, const QString &name,
                                  const QDateTime &when)
{
    const StateClimate &c = climateOf(stateCode);
    const QDateTime hour = startOfHour(when);
    const QString hourKey = hour.toString(QStringLiteral("yyyyMMddhh"));
    const QString site = stateCode + u'/' + name;
    const bool alaska = stateCode == u"AK";
    // Each label gives its own number for this station and hour. Draws do not depend on the order
    // of the calls, so a new label leaves the others unchanged, while reusing one repeats its
    // number.
    const auto draw = [&](const char *what) {
        return unit(site, hourKey, QString::fromLatin1(what));
    };

    // Standard time follows the sun, which is what the daily cycle needs.
    const QDateTime solar = hour.toOffsetFromUtc(stateStandardOffsetHours(stateCode) * 3600);
    const int localHour = solar.time().hour();
    const QDate day = solar.date();
    // The division gives blocks 0 to 3; hours 12 to 17 are block 2.
    const Conditions k = stateConditions(c, day, localHour / 6);
    const bool daytime = localHour >= 7 && localHour < 19;
    const bool summer = isSummer(day);

    StationObservation o;
    // About 4 in 100 reports are marked missing. The rest of the observation is still filled in,
    // so callers must look at the flag.
    o.available = draw("report") >= 0.04;

    // The key has no hour in it, so a station keeps its offset of up to 3 degrees either way for
    // good.
    double siteOffset =
        (unit(site, QString(), QStringLiteral("site")) - 0.5) * 6 - (isHighStation(name) ? 14 : 0);
    if (alaska) {
        const Shift shift = alaskaShift(name);
        // Is 1 when the seasonal mean equals January's and 0 when it equals July's. Halfway, at
        // 32.5 for means of 8 and 57, it is 0.5, and shifts of -20 and -12 blend to -16.
        const double winterness = (k.seasonalMean - c.july) / double(c.january - c.july);
        siteOffset += lerp(shift.july, shift.january, winterness);
    }
    // Peaks at 15:00 and is lowest at 03:00 standard time: with an amplitude of 7, plus 7 and
    // minus 7 degrees.
    const double diurnal = k.amplitude * std::cos(2 * std::numbers::pi * (localHour - 15) / 24.0);
    o.temperature =
        std::clamp(int(std::lround(k.seasonalMean + k.anomaly + diurnal + siteOffset)), -60, 120);

    const double s = draw("sky");
    // In a wet spell about 70 in 100 stations report rain or snow, otherwise about 3, so
    // neighbours can differ within one spell.
    const bool precipitating = k.wet ? s < 0.7 : s < 0.03;
    const double intensity = draw("intensity");
    Weather w = Weather::Cloudy;
    if (precipitating) {
        // The rounded temperature picks the kind and intensity the form: 0.5 gives snow at 25
        // degrees, rain and snow at 30 and rain at 50. A draw of 0.3 at 80 on a summer day gives a
        // thunderstorm, otherwise light rain.
        if (o.temperature <= 28)
            w = intensity < 0.45   ? Weather::LightSnow
                : intensity < 0.75 ? Weather::Snow
                                   : Weather::Flurries;
        else if (o.temperature <= 34)
            w = intensity < 0.4   ? Weather::FreezingRain
                : intensity < 0.7 ? Weather::RainAndSnow
                                  : Weather::Sleet;
        else if (summer && daytime && o.temperature >= 75 && intensity < 0.4)
            w = Weather::Thunderstorm;
        else
            w = intensity < 0.4    ? Weather::LightRain
                : intensity < 0.65 ? Weather::Rain
                : intensity < 0.85 ? Weather::Showers
                                   : Weather::Drizzle;
    } else {
        // Reuses the draw that ruled out precipitation. In a wet spell it is at least 0.7 here, so
        // the station is cloudier than the state by 0.08 or more before clamping.
        const double cover = std::clamp(k.cloudiness + (s - 0.5) * 0.4, 0.0, 1.0);
        const double mist = draw("mist");
        // Fog and haze are tested before the cover bands, since they replace the sky words. They
        // can share one draw because fog needs night and haze needs day.
        if (!daytime && cover > 0.6 && c.dryness == Dryness::Humid && mist < 0.15)
            w = o.temperature < -10 ? Weather::IceFog : Weather::Fog;
        else if (summer && daytime && mist < 0.06)
            w = Weather::Haze;
        else if (cover < 0.2)
            w = daytime ? Weather::Sunny : Weather::Clear;
        else if (cover < 0.45)
            w = Weather::PartlyCloudy;
        else if (cover < 0.7)
            w = Weather::MostlyCloudy;
        else
            w = Weather::Cloudy;
    }
    o.weather = weatherWords(w, alaska);

    double depression = 10;
    const double d = draw("dew");
    if (precipitating || w == Weather::Fog || w == Weather::IceFog) {
        // Keeps the dew point within 1.5 degrees of the temperature in fog and within 3.5 in rain
        // or snow, before rounding, so the humidity comes out high.
        depression = w == Weather::Fog || w == Weather::IceFog ? d * 1.5 : d * 3.5;
    } else {
        switch (c.dryness) {
            case Dryness::Humid:
                depression = lerp(summer ? 4 : 5, summer ? 14 : 16, d);
                break;
            case Dryness::Semi:
                depression = lerp(6, 22, d);
                break;
            case Dryness::Arid:
                depression = lerp(summer ? 18 : 10, summer ? 42 : 26, d);
                break;
        }
    }
    // The depression is not negative and the floor lies below the lowest temperature of -60, so
    // the dew point cannot exceed the temperature.
    o.dewPoint = std::max(o.temperature - int(std::lround(depression)), -70);
    o.humidity = relativeHumidity(o.temperature, o.dewPoint);

    const double calm = draw("calm");
    // Truncation gives 3 to 13 in humid states, 5 to 19 in semi-arid and 3 to 19 in arid ones,
    // before the 4 added in a wet spell.
    int speed = int(lerp(c.dryness == Dryness::Semi ? 5 : 3, c.dryness == Dryness::Humid ? 14 : 20,
                         draw("speed"))) +
                (k.wet ? 4 : 0);
    if (calm < (daytime ? 0.06 : 0.2)) {
        o.wind = QStringLiteral("CALM");
    } else if (speed <= 5 && draw("variable") < 0.3) {
        o.wind = QStringLiteral("VRB") + QString::number(speed);
    } else {
        const int turn = int(draw("veer") * 4);
        // A quarter of the draws turn the wind one point back, a quarter one point on, and half
        // keep it. Adding 7 modulo 8 steps back without going negative: north, 0, becomes 7,
        // northwest.
        const int dir = (k.windDirection + (turn == 0 ? 7 : turn == 3 ? 1 : 0)) % 8;
        o.wind = QString::fromLatin1(kPoints[dir]) + QString::number(speed);
        // Gusts lie 6 to 14 above the speed, as in "SW18G27".
        if (speed >= 14 && draw("gust") < 0.5)
            o.wind += u'G' + QString::number(speed + 6 + int(draw("gusts") * 9));
    }

    const double pressure = std::clamp(
        k.pressure + (unit(site, QString(), QStringLiteral("barometer")) - 0.5) * 0.06, 29.2, 30.8);
    // Keyed by state instead of station, so the stations of a state agree on the tendency. The 0.2
    // taken off in a wet spell raises the share of falling pressure from 33 to 53 in 100.
    const double trend = unit(stateCode, hourKey, QStringLiteral("tendency")) - (k.wet ? 0.2 : 0);
    o.pressure = QString::number(pressure, 'f', 2) + (trend < 0.33   ? u'F'
                                                      : trend < 0.66 ? u'S'
                                                                     : u'R');
    return o;
}

// Draws on the same stateConditions as observeStation, so the forecast for a date fits the
// observations reported on it.
StateOutlook stateOutlook(const QString &stateCode, const QDate &date)
{
    const StateClimate &c = climateOf(stateCode);
    const Conditions afternoon = stateConditions(c, date, 2);
    const Conditions night = stateConditions(c, date, 0);
    StateOutlook o;
    const double fullAmplitude[] = {7, 10, 13};
    const double mean = afternoon.seasonalMean + afternoon.anomaly;
    o.high = int(std::lround(mean + afternoon.amplitude));
    // Uses the full amplitude, since the one in afternoon may be halved for cloud alone. For a
    // humid state with a mean of 70, a clear dry day gives 77 and 63, a wet one 74 and 66.
    o.low = int(std::lround(mean - (afternoon.wet ? 0.6 : 1.0) * fullAmplitude[int(c.dryness)]));
    const double cover = afternoon.cloudiness;
    // The same bounds as for the cover in observeStation, so both name a given cloudiness alike.
    o.sky = cover < 0.2    ? QStringLiteral("SUNNY")
            : cover < 0.45 ? QStringLiteral("PARTLY CLOUDY")
            : cover < 0.7  ? QStringLiteral("MOSTLY CLOUDY")
                           : QStringLiteral("CLOUDY");
    if (afternoon.wet || night.wet) {
        // Snow needs a high at or below freezing; a high of 40 with a low of 28 gives rain and
        // snow.
        o.precipitation = o.high <= 32  ? QStringLiteral("SNOW")
                          : o.low <= 30 ? QStringLiteral("RAIN AND SNOW")
                                        : QStringLiteral("RAIN");
        // Both blocks wet give 70, the afternoon alone 50 and the night alone 30.
        o.chance = afternoon.wet && night.wet ? 70 : afternoon.wet ? 50 : 30;
    }
    o.windFrom = QString::fromLatin1(kPointNames[afternoon.windDirection]);
    // Gives 5 to 14; the upper figure is 5 more, or 10 more with a wet afternoon.
    o.windLow = 5 + int(unit(stateCode, date.toString(Qt::ISODate), QStringLiteral("breeze")) * 10);
    o.windHigh = o.windLow + 5 + (afternoon.wet ? 5 : 0);
    return o;
}
