// SPDX-License-Identifier: GPL-3.0-or-later
#include "prefs/preferences.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTimer>

#include "app/appstate.h"
#include "app/seams.h"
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
        while (!atEnd() && !isOneOf(" ,\r\n"))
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

    // The city field runs to the first comma, which is consumed.
    std::optional<QString> cityField()
    {
        skipSpace();
        if (atEnd())
            return std::nullopt;
        const qsizetype comma = m_bytes.indexOf(',', m_pos);
        const qsizetype end = comma < 0 ? m_bytes.size() : comma;
        const QString field = QString::fromLatin1(m_bytes.mid(m_pos, end - m_pos));
        m_pos = comma < 0 ? end : comma + 1;
        return field;
    }

    // The state field runs to the end of its line or to a comma.
    std::optional<QString> stateField()
    {
        skipSpace();
        if (atEnd())
            return std::nullopt;
        const qsizetype start = m_pos;
        while (!atEnd() && !isOneOf(",\r\n"))
            ++m_pos;
        const QString field = QString::fromLatin1(m_bytes.mid(start, m_pos - start));
        if (!atEnd() && peek() == ',')
            ++m_pos;
        return field;
    }

private:
    bool atEnd() const { return m_pos >= m_bytes.size(); }
    char peek() const { return m_bytes.at(m_pos); }
    bool isOneOf(const char *set) const { return std::strchr(set, peek()) != nullptr; }
    void skipSpace()
    {
        while (!atEnd() && isOneOf(" \r\n"))
            ++m_pos;
    }

    const QByteArray &m_bytes;
    qsizetype m_pos = 0;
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

// QSaveFile links its finished temporary file in as "<name>.XXXXXX" (six letters or digits) and
// then renames it over the file; a writer killed between the two leaves it behind, and every such
// kill would add another. Whole copies, but litter: each write clears what earlier ones left.
void removeLeftOvers(const QString &path)
{
    const QFileInfo target(path);
    QDir folder = target.absoluteDir();
    const QStringList names = folder.entryList({target.fileName() + QStringLiteral(".??????")},
                                               QDir::Files | QDir::Hidden);
    for (const QString &name : names) {
        const QStringView suffix = QStringView(name).right(6);
        if (std::all_of(suffix.begin(), suffix.end(), [](QChar c) {
                return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') ||
                       (c >= u'A' && c <= u'Z');
            }))
            folder.remove(name);
    }
}

// The file's bytes, at most kMaxPreferenceBytes of them, with status 0; or, with status 1 and
// the message unless FirstRun, nothing.
std::optional<QByteArray> readPreferenceFile(const QString &fileName, qint16 &status)
{
    QFile file(programFile(fileName));
    if (!file.open(QIODevice::ReadOnly)) {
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
        p.CityEntry[i] = p.CityName[i] + QLatin1Char(',') + p.CityState[i];
}

QByteArray formatPreferences(const Preferences &p)
{
    QByteArray out;
    out += numberText(p.UpdateInterval) + numberText(p.WarningBeep) + numberText(p.StartMinimized) +
           "\r\n";
    out += numberText(p.CityCount) + "\r\n";
    for (int i = 0; i < p.CityCount && i < 11; ++i)
        out += p.CityEntry[i].toLatin1() + "\r\n";
    return out;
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
    // Written beside the old file and renamed over it, so a failure half-way keeps the old list.
    removeLeftOvers(programFile(fileName));
    QSaveFile file(programFile(fileName));
    if (!file.open(QIODevice::WriteOnly)) {
        seams::messageBox(QStringLiteral("Can't open preference file: ") + fileName);
        return;
    }
    file.write(formatPreferences(prefs()));
    if (!file.commit())
        seams::messageBox(QStringLiteral("Can't open preference file: ") + fileName);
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
