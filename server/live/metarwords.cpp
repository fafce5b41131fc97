// SPDX-License-Identifier: GPL-3.0-or-later
#include "live/metarwords.h"

#include <algorithm>

#include <QJsonArray>
#include <QJsonValue>
#include <QRegularExpression>
#include <QStringList>

namespace {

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

}  // namespace

QString metarWeatherWord(const QJsonObject &report, bool day, HourlyLayout layout)
{
    Word w = presentWeather(report.value(QLatin1StringView("wxString")).toString());
    if (w == Word::NotKnown)
        w = skyWord(metarSkyOktas(report), day);
    return wordText(w, layout);
}

int metarCloudOktas(const QJsonObject &report)
{
    int most = -1;
    for (const QJsonValue &layer : report.value(QLatin1StringView("clouds")).toArray())
        most = std::max(most,
                        coverOktas(layer.toObject().value(QLatin1StringView("cover")).toString()));
    if (most < 0)
        most = coverOktas(report.value(QLatin1StringView("cover")).toString());
    return most;
}

int metarRawSkyOktas(const QString &rawOb)
{
    const qsizetype rmk = rawOb.indexOf(QLatin1StringView(" RMK"));
    const QStringList groups = (rmk < 0 ? rawOb : rawOb.left(rmk)).split(u' ', Qt::SkipEmptyParts);
    // Since 2025 the text starts with its type; a station id such as "KSCT" is no sky either.
    qsizetype first = 0;
    if (!groups.isEmpty() &&
        (groups.first().compare(QLatin1StringView("METAR"), Qt::CaseInsensitive) == 0 ||
         groups.first().compare(QLatin1StringView("SPECI"), Qt::CaseInsensitive) == 0))
        ++first;
    first += 2;  // the id and the time
    int most = -1;
    for (qsizetype i = first; i < groups.size(); ++i)
        most = std::max(most, coverOktas(groups.at(i)));
    return most;
}

int metarSkyOktas(const QJsonObject &report)
{
    const int most = metarCloudOktas(report);
    return most >= 0 ? most : metarRawSkyOktas(report.value(QLatin1StringView("rawOb")).toString());
}
