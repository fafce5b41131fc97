// SPDX-License-Identifier: GPL-3.0-or-later
#include "prefs/stationplaces.h"

#include <QFile>
#include <QHash>
#include <QStringList>

namespace {

// One table of about 1150 short rows; anything past this is not it.
constexpr qint64 kMaxTableBytes = 1 << 20;

QString key(const QString &stateCode, const QString &name)
{
    // A tab cannot occur inside a column of the table, so no two pairs of code and name share a
    // key.
    return stateCode + QLatin1Char('\t') + name;
}

QHash<QString, StationPlace> readTable()
{
    QHash<QString, StationPlace> table;
    QFile file(QStringLiteral(":/prefs/stationplaces.tsv"));
    // The empty table is kept for the whole run, so every lookup then finds nothing.
    if (!file.open(QIODevice::ReadOnly))
        return table;
    const QString text = QString::fromUtf8(file.read(kMaxTableBytes));

    for (const QStringView line : QStringView(text).split(u'\n')) {
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        // Empty columns are kept by the split, so a row without a state still has six fields.
        const QList<QStringView> f = line.split(u'\t');
        if (f.size() != 6)
            continue;
        // A later row with the same code and name replaces the earlier one.
        table.insert(
            key(f[0].toString(), f[1].toString()),
            StationPlace{f[2].toString(), f[3].toString(), f[4].toString(), f[5].toString()});
    }
    return table;
}

const QHash<QString, StationPlace> &table()
{
    static const QHash<QString, StationPlace> places = readTable();
    return places;
}

}  // namespace

const StationPlace *findStationPlace(const QString &stateCode, const QString &name)
{
    const auto it = table().constFind(key(stateCode, name));
    // The pointer stays valid because the static table is never changed once filled.
    return it == table().constEnd() ? nullptr : &it.value();
}

bool stationPlaceHolds(const StationPlace &place, const QString &needle)
{
    // An empty needle is contained in any text, so it matches every station.
    return place.icao.contains(needle, Qt::CaseInsensitive) ||
           place.town.contains(needle, Qt::CaseInsensitive);
}

QString stationPlaceText(const StationPlace &place, const QString &stateCode,
                         const QString &stateName)
{
    QString out = place.icao + QStringLiteral(", ") + place.name;
    if (!place.state.isEmpty())
        out += QStringLiteral(", ") + place.state;
    // Station state WA under code OR, named Oregon, ends in ", WA (forecasts and warnings of
    // Oregon)".
    if (place.state != stateCode)
        out += QStringLiteral(" (forecasts and warnings of ") + stateName + u')';
    return out;
}
