// SPDX-License-Identifier: GPL-3.0-or-later
#include "prefs/preferences.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <utility>

#include <QFile>
#include <QTimer>

#include "base/appstate.h"
#include "base/seams.h"
#include "common/filereplace.h"
#include "common/regularfile.h"
#include "prefs/intervaltext.h"

namespace {

// A hand-edited file can be any size; the reader needs only a dozen lines, so it reads at most
// this much and treats the rest as absent.
constexpr qint64 kMaxPreferenceBytes = 16 * 1024 * 1024;

class FieldReader
{
public:
    explicit FieldReader(const QByteArray &bytes) : m_bytes(bytes) {}

    std::optional<qint16> number()
    {
        skipSpace();
        if (atEnd())
            return std::nullopt;
        const qsizetype start = m_pos;
        while (!atEnd() && !isOneOf(" \t,\r\n"))
            ++m_pos;
        const QByteArray token = m_bytes.mid(start, m_pos - start);
        // The delimiter after a number is a run of blanks or a single comma.
        while (!atEnd() && (peek() == ' ' || peek() == '\t'))
            ++m_pos;
        if (!atEnd() && peek() == ',')
            ++m_pos;
        bool ok = false;
        const double value = token.toDouble(&ok);
        if (!ok || !std::isfinite(value))
            return std::nullopt;
        const double rounded = std::nearbyint(value);  // halves to even, as the integer input does
        if (rounded < -32768.0 || rounded > 32767.0)
            return std::nullopt;
        return static_cast<qint16>(rounded);
    }

    // The city field runs to the first comma, which is consumed, or to the end of its line: a
    // hand-edited line without a comma is a name without a state, not the start of a longer name.
    std::optional<QString> cityField()
    {
        skipSpace();
        if (atEnd()) {
            m_afterCity = AfterCity::Nothing;
            return std::nullopt;
        }
        const qsizetype start = m_pos;
        while (!atEnd() && !isOneOf(",\r\n"))
            ++m_pos;
        const QString field = QString::fromLatin1(m_bytes.mid(start, m_pos - start));
        // A name cut off by the end of the file, as by a write that did not finish, has no state.
        m_afterCity = atEnd()         ? AfterCity::Nothing
                      : peek() == ',' ? AfterCity::Comma
                                      : AfterCity::LineEnd;
        if (m_afterCity == AfterCity::Comma)
            ++m_pos;
        return field;
    }

    // The state field follows its city on the same line and runs to the end of the line or to a
    // comma; the blanks around the code are not part of it.
    std::optional<QString> stateField()
    {
        switch (std::exchange(m_afterCity, AfterCity::Nothing)) {
            case AfterCity::Nothing:
                return std::nullopt;
            case AfterCity::LineEnd:
                return QString();
            case AfterCity::Comma:
                break;
        }
        const qsizetype start = m_pos;
        while (!atEnd() && !isOneOf(",\r\n"))
            ++m_pos;
        const QByteArray field = m_bytes.mid(start, m_pos - start);
        if (!atEnd() && peek() == ',')
            ++m_pos;
        return QString::fromLatin1(field).trimmed();
    }

private:
    bool atEnd() const { return m_pos >= m_bytes.size(); }
    char peek() const { return m_bytes.at(m_pos); }
    bool isOneOf(const char *set) const { return std::strchr(set, peek()) != nullptr; }
    void skipSpace()
    {
        while (!atEnd() && isOneOf(" \t\r\n"))
            ++m_pos;
    }

    const QByteArray &m_bytes;
    qsizetype m_pos = 0;
    enum class AfterCity { Nothing, Comma, LineEnd };
    AfterCity m_afterCity = AfterCity::Nothing;
};

bool needsPadding(const QString &state, const QString &name)
{
    if (state == QLatin1String("SC"))
        return name == QLatin1String("ANDERSON") || name == QLatin1String("FLORENCE") ||
               name == QLatin1String("ORANGEBURG");
    if (state == QLatin1String("WA"))
        return name == QLatin1String("EVERETT");
    if (state == QLatin1String("MI"))
        return name == QLatin1String("HOUGHTON");
    return false;
}

QByteArray numberText(qint16 value)
{
    // As the interval box shows a number, a blank where a minus sign would stand, then one blank.
    return intervalText(value).toLatin1() + ' ';
}

void applyTimer(Preferences &p)
{
    const bool on = p.UpdateInterval != 0;
    setMinuteTimer(on);
    p.AutoUpdate = on ? 1 : 0;
}

// The file's bytes, at most kMaxPreferenceBytes of them, with status 0; or, with status 1 and
// the message unless FirstRun, nothing.
std::optional<QByteArray> readPreferenceFile(const QString &fileName, qint16 &status)
{
    QFile file(programFile(fileName));
    if (!openRegularFile(file, QIODevice::ReadOnly)) {
        if (!app().FirstRun)
            seams::messageBox(QStringLiteral("Can't open preference file: ") + fileName);
        status = 1;
        return std::nullopt;
    }
    status = 0;
    return file.read(qBound<qint64>(0, file.size(), kMaxPreferenceBytes));
}

}  // namespace

Preferences &prefs()
{
    static Preferences p;
    return p;
}

void parsePreferences(const QByteArray &bytes, Preferences &p)
{
    FieldReader in(bytes);
    if (auto v = in.number())
        p.UpdateInterval = *v;
    if (auto v = in.number())
        p.WarningBeep = *v;
    if (auto v = in.number())
        p.StartMinimized = *v;
    if (auto v = in.number())
        p.CityCount = *v;
    if (p.CityCount > 10)
        p.CityCount = 10;
    // A negative count in a hand-edited file would reach the row layout; it means no city.
    if (p.CityCount < 0)
        p.CityCount = 0;
    p.CitiesRead = 0;
    bool filling = true;
    for (int i = 0; i < p.CityCount; ++i) {
        auto name = in.cityField();
        if (name)
            p.CityName[i] = *name;
        auto state = in.stateField();
        if (state)
            p.CityState[i] = *state;
        filling = filling && name && state;
        if (filling)
            p.CitiesRead = qint16(i + 1);
        if (needsPadding(p.CityState[i], p.CityName[i]))
            p.CityName[i] += QLatin1String("  ");
    }
}

void entriesFromNames(Preferences &p)
{
    for (int i = 0; i < p.CityCount && i < 11; ++i)
        p.CityEntry[i] = p.CityName[i].isEmpty() && p.CityState[i].isEmpty()
                             ? QString()
                             : p.CityName[i] + QLatin1Char(',') + p.CityState[i];
}

QByteArray formatPreferences(const Preferences &p)
{
    // A blank entry is no city; stored, it would read back as part of the next one.
    QByteArray cities;
    qint16 count = 0;
    for (int i = 0; i < p.CityCount && i < 11; ++i) {
        if (p.CityEntry[i].trimmed().isEmpty())
            continue;
        cities += p.CityEntry[i].toLatin1() + "\r\n";
        ++count;
    }
    QByteArray out;
    out += numberText(p.UpdateInterval) + numberText(p.WarningBeep) + numberText(p.StartMinimized) +
           "\r\n";
    out += numberText(count) + "\r\n";
    return out + cities;
}

void ReadPreferences(const QString &fileName, qint16 &status)
{
    const std::optional<QByteArray> bytes = readPreferenceFile(fileName, status);
    if (!bytes)
        return;
    parsePreferences(*bytes, prefs());
    applyTimer(prefs());
}

void ReadCityList(const QString &fileName, qint16 &status)
{
    const std::optional<QByteArray> bytes = readPreferenceFile(fileName, status);
    if (!bytes)
        return;
    // Parsed into a copy so that fields the file cannot fill keep their value, as they do in a
    // whole read.
    Preferences read = prefs();
    parsePreferences(*bytes, read);
    Preferences &p = prefs();
    p.CityCount = read.CityCount;
    p.CitiesRead = read.CitiesRead;
    std::copy(std::begin(read.CityName), std::end(read.CityName), std::begin(p.CityName));
    std::copy(std::begin(read.CityState), std::end(read.CityState), std::begin(p.CityState));
}

void WritePreferences(const QString &fileName)
{
    // A folder that takes no new file still has its weather.ini written, as it always had.
    switch (replaceFile(programFile(fileName), formatPreferences(prefs()),
                        LinkHandling::WriteTarget, true)) {
        case FileReplace::Done:
            break;
        case FileReplace::NotOpened:
            seams::messageBox(QStringLiteral("Can't open preference file: ") + fileName);
            break;
        case FileReplace::NotWritten:
            seams::messageBox(QStringLiteral("Can't write preference file: ") + fileName);
            break;
    }
}

void setMinuteTimer(bool on)
{
    QTimer *timer = app().Timer1;
    if (!timer)
        return;
    if (!on) {
        timer->stop();
        timer->setInterval(0);
        return;
    }
    // Interval first: a running QTimer with interval 0 would fire without pause. Only a changed
    // interval is set, as setting it restarts a running timer.
    if (timer->interval() != 60000)
        timer->setInterval(60000);
    if (!timer->isActive())
        timer->start();
}
