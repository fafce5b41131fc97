// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/units.h"

#include <cmath>

#include <QRegularExpression>

namespace {

constexpr double kKilometresPerMile = 1.609344;
constexpr double kHectopascalsPerInch = 33.8639;

QString celsius(double fahrenheit)
{
    // lround, so that a value just below freezing never reads "-0".
    return QString::number(std::lround((fahrenheit - 32) * 5 / 9));
}

// The one number of a temperature field; leading blanks give way to a longer number, so that
// the number ends where the page's did.
QString temperatureField(const QString &field)
{
    static const QRegularExpression number(QStringLiteral("-?\\d+(?:\\.\\d+)?"));
    QRegularExpressionMatchIterator it = number.globalMatch(field);
    if (!it.hasNext())
        return field;
    const QRegularExpressionMatch m = it.next();
    if (it.hasNext())
        return field;  // no temperature the page would write
    QString pre = field.left(m.capturedStart());
    QString converted = celsius(m.captured().toDouble());
    if (converted.size() < m.capturedLength())
        converted = converted.rightJustified(m.capturedLength());
    qsizetype extra = converted.size() - m.capturedLength();
    while (extra > 0 && pre.endsWith(u' ')) {
        pre.chop(1);
        --extra;
    }
    return pre + converted + field.mid(m.capturedEnd());
}

// A left-aligned field: the trailing blanks make up for a number that came out shorter or
// longer.
QString keepLength(QString text, qsizetype length)
{
    while (text.size() > length && text.endsWith(u' '))
        text.chop(1);
    return text.size() < length ? text.leftJustified(length) : text;
}

QString windField(const QString &field)
{
    // Direction (or VRB) and speed with its gusts: "NE10", "VRB5", "SW15G25"; CALM has none.
    static const QRegularExpression wind(QStringLiteral("^( *[A-Z]*)(\\d+)(?:G(\\d+))?( *)$"));
    const QRegularExpressionMatch m = wind.match(field);
    if (!m.hasMatch())
        return field;
    const auto kmh = [](const QString &mph) {
        return QString::number(std::lround(mph.toDouble() * kKilometresPerMile));
    };
    QString text = m.captured(1) + kmh(m.captured(2));
    if (m.capturedLength(3) > 0)
        text += u'G' + kmh(m.captured(3));
    return keepLength(text + m.captured(4), field.size());
}

QString pressureField(const QString &field)
{
    // Inches with two decimals and the trend letter: "30.12F". A hundredth of an inch is a third
    // of a hectopascal, so whole hectopascals say as much.
    static const QRegularExpression pressure(QStringLiteral("^( *)(\\d+\\.\\d+)([A-Z]?)( *)$"));
    const QRegularExpressionMatch m = pressure.match(field);
    if (!m.hasMatch())
        return field;
    const QString hpa =
        QString::number(std::lround(m.captured(2).toDouble() * kHectopascalsPerInch));
    return keepLength(m.captured(1) + hpa + m.captured(3) + m.captured(4), field.size());
}

}  // namespace

std::optional<Units> unitsFromName(const QString &name)
{
    if (name.compare(QLatin1String("us"), Qt::CaseInsensitive) == 0)
        return Units::Us;
    if (name.compare(QLatin1String("metric"), Qt::CaseInsensitive) == 0)
        return Units::Metric;
    return std::nullopt;
}

QString rowField(int column, const QString &pageField, Units units)
{
    if (units == Units::Us)
        return pageField;
    switch (column) {
        case 2:
        case 3:
            return temperatureField(pageField);
        case 5:
            return windField(pageField);
        case 6:
            return pressureField(pageField);
        default:
            return pageField;
    }
}

QString temperatureWithUnit(const QString &pageTemperature, Units units)
{
    static const QRegularExpression number(QStringLiteral("-?\\d+(?:\\.\\d+)?"));
    // A field of more than one number is no temperature, and the row leaves it unconverted.
    QRegularExpressionMatchIterator numbers = number.globalMatch(pageTemperature);
    if (!numbers.hasNext() || (numbers.next(), numbers.hasNext()))
        return QString();
    const QString value = rowField(2, pageTemperature, units).trimmed();
    const QRegularExpressionMatch m = number.match(value);
    if (!m.hasMatch())
        return QString();
    return m.captured() + (units == Units::Metric ? QStringLiteral("°C") : QStringLiteral("°F"));
}
