// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// One catalogue entry tied to its METAR station, or to none (icao empty).
struct StationEntry {
    QString name;
    QString icao;
    double latitude = 0;
    double longitude = 0;
    QString note;            // how the station was chosen, or why there is none
    QStringList alternates;  // near stations that may report when the first does not

    bool hasStation() const { return !icao.isEmpty(); }
};

// One of a state's main forecast places: a catalogue name and where to ask for its forecast.
struct ForecastPlace {
    QString name;
    double latitude = 0;
    double longitude = 0;
};

// The catalogue entries of each state tied to METAR stations, and each state's main forecast
// places, read from the tab-separated tables kept with the server's sources.
class StationTable
{
public:
    /// The tables built into the server (stations.tsv and forecastplaces.tsv).
    static const StationTable &builtIn();

    /// Reads a station table and a forecast place table; on a malformed line, an empty table
    /// and, in error, the line and what is wrong with it.
    static StationTable parse(const QByteArray &stations, const QByteArray &places,
                              QString *error = nullptr);

    /// The state codes in the order of their first row.
    QStringList states() const { return m_order; }

    /// The entries of the state, in catalogue order (repeats kept).
    QList<StationEntry> entries(const QString &stateCode) const
    {
        return m_entries.value(stateCode);
    }

    /// The first entry of the state named name, or nullptr.
    const StationEntry *find(const QString &stateCode, const QString &name) const;

    /// The state's main forecast places, largest first.
    QList<ForecastPlace> forecastPlaces(const QString &stateCode) const
    {
        return m_places.value(stateCode);
    }

    bool isEmpty() const { return m_order.isEmpty(); }

private:
    QStringList m_order;
    QHash<QString, QList<StationEntry>> m_entries;
    QHash<QString, QList<ForecastPlace>> m_places;
};
