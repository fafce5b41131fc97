// SPDX-License-Identifier: GPL-3.0-or-later
#include "live/stationtable.h"

#include <QFile>
#include <QtDebug>

namespace {

// The data lines of a table, with their line numbers: comments and blank lines skipped.
QList<std::pair<int, QList<QByteArray>>> dataLines(const QByteArray &text)
{
    QList<std::pair<int, QList<QByteArray>>> lines;
    int number = 0;
    for (const QByteArray &raw : text.split('\n')) {
        ++number;
        // A carriage return left in place would become part of the last field and spoil a number
        // there.
        const QByteArray line = raw.endsWith('\r') ? raw.chopped(1) : raw;
        if (line.trimmed().isEmpty() || line.startsWith('#'))
            continue;
        // Empty fields are kept by the split, so a row with an empty note still has its seven
        // fields as long as the tab is there.
        lines.append({number, line.split('\t')});
    }
    return lines;
}

// Both limits are themselves allowed, so 90 and -90 pass for a latitude. The value is written even
// when the text is refused, so callers must look at the result first.
bool toCoordinate(const QByteArray &text, double limit, double *value)
{
    bool ok = false;
    *value = text.toDouble(&ok);
    return ok && *value >= -limit && *value <= limit;
}

// A file that cannot be opened is logged here and then looks like a table without rows, which
// parse accepts without an error.
QByteArray readResource(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning("station table: cannot read %s", qPrintable(path));
        return {};
    }
    return file.readAll();
}

}  // namespace

const StationTable &StationTable::builtIn()
{
    // Built on the first call and kept until the program ends, so pointers that find returns from
    // this table stay good.
    static const StationTable table = [] {
        QString error;
        StationTable t = parse(readResource(QStringLiteral(":/live/stations.tsv")),
                               readResource(QStringLiteral(":/live/forecastplaces.tsv")), &error);
        if (!error.isEmpty())
            qWarning("station table: %s", qPrintable(error));
        return t;
    }();
    return table;
}

StationTable StationTable::parse(const QByteArray &stations, const QByteArray &places,
                                 QString *error)
{
    StationTable table;
    // A bad line throws away all rows read so far: callers get a whole table or an empty one,
    // never a part.
    const auto fail = [error](const char *file, int line, const char *what) {
        if (error)
            *error = QStringLiteral("%1 line %2: %3")
                         .arg(QLatin1String(file))
                         .arg(line)
                         .arg(QLatin1String(what));
        return StationTable();
    };

    // state, name, icao ("-" for none), lat, lon, alternates ("-" or ids with commas), note
    for (const auto &[number, f] : dataLines(stations)) {
        if (f.size() != 7)
            return fail("stations", number, "not seven fields");
        const QString code = QString::fromUtf8(f[0]);
        StationEntry e;
        e.name = QString::fromUtf8(f[1]);
        e.note = QString::fromUtf8(f[6]);
        if (code.isEmpty() || e.name.isEmpty())
            return fail("stations", number, "no state or no name");
        // With "-" the position fields are not looked at, and the entry keeps an empty icao and a
        // position of 0, 0.
        if (f[2] != "-") {
            e.icao = QString::fromUtf8(f[2]);
            if (e.icao.size() != 4 || !toCoordinate(f[3], 90, &e.latitude) ||
                !toCoordinate(f[4], 180, &e.longitude))
                return fail("stations", number, "a station without a valid id and position");
        }
        if (f[5] != "-") {
            // An empty field splits into one empty id and is refused for its length, so a row
            // without alternates must say "-".
            for (const QByteArray &id : f[5].split(',')) {
                if (id.size() != 4 || id == f[2])
                    return fail("stations", number, "an alternate that is no other station's id");
                e.alternates.append(QString::fromUtf8(id));
            }
            if (!e.hasStation())
                return fail("stations", number, "alternates without a station");
        }
        // This must come before the append below: operator[] creates the state's list, after which
        // contains would be true and the state would be missing from states().
        if (!table.m_entries.contains(code))
            table.m_order.append(code);
        table.m_entries[code].append(e);
    }

    // state, name, lat, lon
    for (const auto &[number, f] : dataLines(places)) {
        // Places are neither sorted nor matched against the stations, so their order is the
        // file's, and a state found only here is not listed by states().
        ForecastPlace p;
        if (f.size() != 4 || !toCoordinate(f[2], 90, &p.latitude) ||
            !toCoordinate(f[3], 180, &p.longitude))
            return fail("forecast places", number, "not a state, a name and a position");
        p.name = QString::fromUtf8(f[1]);
        table.m_places[QString::fromUtf8(f[0])].append(p);
    }
    if (error)
        error->clear();
    return table;
}

// The name must match exactly, case included. The pointer leads into the table's own list, so it
// lasts only while the table lives unchanged.
const StationEntry *StationTable::find(const QString &stateCode, const QString &name) const
{
    const auto it = m_entries.constFind(stateCode);
    if (it == m_entries.constEnd())
        return nullptr;
    for (const StationEntry &e : *it)
        if (e.name == name)
            return &e;
    return nullptr;
}
