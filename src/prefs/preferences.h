// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

// The settings and the selected cities: one program-wide set, changed in place by the dialogs.
struct Preferences {
    qint16 UpdateInterval = 0;
    qint16 WarningBeep = 0;
    qint16 StartMinimized = 0;
    qint16 AutoUpdate = 0;
    qint16 CityCount = 0;
    // Leading city slots the last successful read filled: CityCount as read, less any city
    // lines missing from the file. The update cycle never walks past it.
    qint16 CitiesRead = 0;
    QString CityName[11];
    QString CityState[11];
    QString CityEntry[11];
};

/// The single program-wide instance.
Preferences &prefs();

/// Parses the bytes of a preference file into p. Fields that cannot be read keep their value.
void parsePreferences(const QByteArray &bytes, Preferences &p);

/// Sets the first CityCount entries of p to name, comma and state code from the cities read;
/// a padded name keeps its blanks ("HOUGHTON  ,MI"). A slot with neither name nor state, which
/// holds no city, gets an empty entry.
void entriesFromNames(Preferences &p);

/// The exact bytes WritePreferences stores for p. Blank entries are left out, and the count on
/// line 2 is that of the entries written.
QByteArray formatPreferences(const Preferences &p);

/// Reads fileName from the program's folder into prefs(); status 0 read, 1 could not open (a
/// FIFO, device or folder of that name counts as one that cannot be opened).
/// Shows "Can't open preference file: " unless FirstRun, and applies the minute timer.
void ReadPreferences(const QString &fileName, qint16 &status);

/// Reads only the city list of fileName into prefs(): CityCount, CitiesRead, CityName and
/// CityState. The settings and the minute timer keep what the Options dialog has set, unsaved
/// choices included. Status and message as ReadPreferences.
void ReadCityList(const QString &fileName, qint16 &status);

/// Stores prefs() into fileName in the program's folder, replacing it atomically (written in
/// place where the folder takes no new file). Shows "Can't open preference file: " when nothing
/// could be opened, "Can't write preference file: " when the bytes could not be stored; the old
/// file is then kept.
void WritePreferences(const QString &fileName);

/// Sets app().Timer1 ticking once a minute, or stops it with its interval at 0. A timer already
/// ticking once a minute is left running, so its minute does not start again. Nothing without a
/// timer.
void setMinuteTimer(bool on);
