// SPDX-License-Identifier: GPL-3.0-or-later
#include "upstream/upstreamheaders.h"

#include <algorithm>

#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QRegularExpression>

namespace Upstream {

QString duration(qint64 ms)
{
    if (ms < 1000)
        return QStringLiteral("%1 ms").arg(ms);
    // Rounding up carries over at the edges: 119001 ms gives "120 s", 120000 gives "2 min" and
    // 120001 gives "3 min".
    if (ms < 120000)
        return QStringLiteral("%1 s").arg((ms + 999) / 1000);
    return QStringLiteral("%1 min").arg((ms + 59999) / 60000);
}

qint64 maxAgeSeconds(const QByteArray &cacheControl)
{
    // At most ten digits are captured, so the conversion cannot overflow; a longer number is cut
    // to its first ten.
    static const QRegularExpression re(QStringLiteral("(?:^|[,\\s])max-age\\s*=\\s*\"?(\\d{1,10})"),
                                       QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = re.match(QString::fromLatin1(cacheControl));
    return m.hasMatch() ? m.captured(1).toLongLong() : -1;
}

QDateTime httpDate(const QByteArray &text)
{
    QDateTime t = QLocale::c().toDateTime(QString::fromLatin1(text.trimmed()),
                                          QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
    if (!t.isValid())
        return {};
    // The quoted GMT is matched as plain text, so the parsed time counts as local; this relabels
    // it as UTC without shifting the clock reading.
    t.setTimeSpec(Qt::UTC);
    return t;
}

void readProblem(const QByteArray &body, UpstreamReply &reply)
{
    // A body that is not a JSON object gives an empty one, which leaves all three fields empty.
    const QJsonObject o = QJsonDocument::fromJson(body).object();
    const auto text = [&o](const char *key) {
        return o.value(QLatin1StringView(key)).toString().simplified().left(400);
    };
    const QString type = text("type");
    // Without a slash lastIndexOf gives -1, so mid(0) keeps the whole type.
    reply.problemType = type.mid(type.lastIndexOf(u'/') + 1);
    reply.problemTitle = text("title");
    reply.problemDetail = text("detail");
}

qint64 retryAfterMs(const QByteArray &value)
{
    bool ok = false;
    const QByteArray text = value.trimmed();
    const qint64 seconds = text.toLongLong(&ok);
    // Capping at a day before multiplying keeps huge values from overflowing; negative seconds
    // count as none.
    if (ok)
        return seconds > 0 ? std::min(seconds, qint64(24 * 3600)) * 1000 : 0;
    const QDateTime until = httpDate(text);
    return until.isValid() ? std::max<qint64>(0, QDateTime::currentDateTimeUtc().msecsTo(until))
                           : 0;
}

}  // namespace Upstream
