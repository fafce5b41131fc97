// SPDX-License-Identifier: GPL-3.0-or-later
#include "live/imagesources.h"

#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>

#include "common/imageproducts.h"
#include "common/regularfile.h"

namespace {

// Reads the text table of image sources into a hash keyed by request path, and turns an entry into
// the URL to fetch. load() opens the file and bounds its size, then parse() goes through the lines
// and stops at the first wrong one, so a caller gets a whole table or none. A caller looks an
// entry up with source(), and for a timed entry takes a time from analysis() and hands it to
// url(). Those two do no checks of their own on the interval or the placeholders; they lean on
// what parse() let through.
constexpr qint64 kMaxFile = 256 * 1024;

// "90s", "10m", "3h" in seconds, or -1.
qint64 seconds(const QString &text)
{
    // Six digits at most keep the product far inside qint64: 999999h is 3599996400 seconds, which
    // would already overflow 32 bits. A zero such as 0m does match, so callers have to refuse it
    // themselves.
    static const QRegularExpression re(QStringLiteral("^(\\d{1,6})([smh])$"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return -1;
    const qint64 n = m.captured(1).toLongLong();
    const QChar unit = m.captured(2).at(0);
    return n * (unit == u'h' ? 3600 : unit == u'm' ? 60 : 1);
}

// Matches whatever stands between braces, even nothing, so that parse() can refuse a misspelt name
// instead of leaving it in the address.
const QRegularExpression &placeholder()
{
    static const QRegularExpression re(QStringLiteral("\\{([^}]*)\\}"));
    return re;
}

}  // namespace

// Counts whole cycles since midnight UTC. With everySeconds 21600 at 14:30, since is 52200 and the
// division gives 2, so back 0 is 12:00, back 1 is 06:00 and back 3 is 18:00 of the day before. The
// timed() check also keeps the division from having a zero divisor.
QDateTime ImageSource::analysis(const QDateTime &now, int back) const
{
    if (!timed())
        return {};
    const QDateTime utc = now.toUTC();
    const QDateTime midnight(utc.date(), QTime(0, 0), Qt::UTC);
    const qint64 since = midnight.secsTo(utc);
    return midnight.addSecs((since / everySeconds - back) * everySeconds);
}

// A timed source needs a valid time: an invalid one formats as empty text, and the placeholders
// would simply vanish from the address.
QUrl ImageSource::url(const QDateTime &at) const
{
    if (!timed())
        return QUrl(address);
    const QDateTime t = at.toUTC();
    // The braces are part of the text searched for, so {yy} cannot match inside {yyyy} and the
    // order of the replacements does not matter. For 06:00 on 5 March 2024, {yyyy}{MM}{dd}{HH}
    // becomes 2024030506.
    QString out = address;
    out.replace(QStringLiteral("{yyyy}"), t.toString(QStringLiteral("yyyy")));
    out.replace(QStringLiteral("{yy}"), t.toString(QStringLiteral("yy")));
    out.replace(QStringLiteral("{MM}"), t.toString(QStringLiteral("MM")));
    out.replace(QStringLiteral("{dd}"), t.toString(QStringLiteral("dd")));
    out.replace(QStringLiteral("{HH}"), t.toString(QStringLiteral("HH")));
    return QUrl(out);
}

std::optional<ImageSources> ImageSources::parse(const QByteArray &text, QString &error)
{
    const QStringList paths = productImagePaths();
    ImageSources table;
    const QList<QByteArray> lines = text.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // simplified() turns tabs and runs of blanks into one space and drops a carriage return at
        // the end, so the split below gives no empty fields.
        const QString line = QString::fromUtf8(lines.at(i)).simplified();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        // Blank and comment lines count too, so the number in the error is the one an editor
        // shows.
        const auto wrong = [&error, i](const QString &why) {
            error = QStringLiteral("line %1: %2").arg(i + 1).arg(why);
            return std::nullopt;
        };
        const QStringList fields = line.split(u' ');
        if (fields.size() < 3 || fields.size() > 4)
            return wrong(QStringLiteral("wants PATH FRESH ADDRESS [EVERY]"));
        ImageSource source;
        source.path = fields.at(0);
        if (!paths.contains(source.path))
            return wrong(source.path + QStringLiteral(" is no image the client asks for"));
        if (table.m_sources.contains(source.path))
            return wrong(source.path + QStringLiteral(" is named twice"));
        source.freshSeconds = seconds(fields.at(1));
        // Catches both the -1 of an unreadable time and a plain zero.
        if (source.freshSeconds <= 0)
            return wrong(QStringLiteral("FRESH wants a time such as 10m or 3h, not ") +
                         fields.at(1));
        // With "none" the address stays empty and known() is false, yet the path is still in the
        // table.
        if (fields.at(2) != u"none") {
            source.address = fields.at(2);
            bool timed = false;
            QRegularExpressionMatchIterator it = placeholder().globalMatch(source.address);
            while (it.hasNext()) {
                const QString name = it.next().captured(1);
                if (!QStringList{QStringLiteral("yyyy"), QStringLiteral("yy"), QStringLiteral("MM"),
                                 QStringLiteral("dd"), QStringLiteral("HH")}
                         .contains(name))
                    return wrong(QStringLiteral("unknown placeholder {") + name + u'}');
                timed = true;
            }
            // Braces are not allowed in a strict URL, so a copy with 0 in place of the
            // placeholders is checked; source.address keeps them for url().
            const QUrl url(QString(source.address).replace(placeholder(), QStringLiteral("0")),
                           QUrl::StrictMode);
            const QString scheme = url.scheme().toLower();
            if (!url.isValid() || (scheme != u"http" && scheme != u"https") || url.host().isEmpty())
                return wrong(QStringLiteral("ADDRESS wants an http or https URL or none, not ") +
                             source.address);
            if (timed && fields.size() < 4)
                return wrong(QStringLiteral("an address with a time wants EVERY"));
            if (fields.size() == 4) {
                if (!timed)
                    return wrong(QStringLiteral("EVERY is for an address with a time"));
                // 6h passes, as 86400 divides by 21600. 5h leaves 14400 over and is refused, as
                // are 90m, which is no whole hour, and 48h, which is longer than a day. The -1 of
                // an unreadable time fails the first test.
                source.everySeconds = seconds(fields.at(3));
                // Analyses at the same hours every day.
                if (source.everySeconds < 3600 || source.everySeconds % 3600 != 0 ||
                    86400 % source.everySeconds != 0)
                    return wrong(QStringLiteral("EVERY wants hours that divide a day, not ") +
                                 fields.at(3));
            }
        } else if (fields.size() == 4) {
            return wrong(QStringLiteral("EVERY is for an address with a time"));
        }
        table.m_sources.insert(source.path, source);
    }
    return table;
}

std::optional<ImageSources> ImageSources::load(const QString &fileName, QString &error)
{
    QFile file(fileName);
    // The built-in copy is a resource, which no file descriptor reaches.
    const bool opened = fileName.startsWith(u':') ? file.open(QIODevice::ReadOnly)
                                                  : openRegularFile(file, QIODevice::ReadOnly);
    if (!opened) {
        error = QStringLiteral("cannot read ") + fileName;
        return std::nullopt;
    }
    // Asking for one byte more than the limit tells a file of exactly the limit from a larger one
    // without reading the rest.
    const QByteArray text = file.read(kMaxFile + 1);
    if (text.size() > kMaxFile) {
        error = fileName + QStringLiteral(" is too large for a table of image sources");
        return std::nullopt;
    }
    std::optional<ImageSources> table = parse(text, error);
    if (!table)
        error = fileName + QStringLiteral(", ") + error;
    return table;
}

QString ImageSources::defaultFile()
{
    // locate() gives an empty string when no folder has the file. The leading colon of the
    // fallback is what makes load() open it as a resource.
    const QString installed = QStandardPaths::locate(
        QStandardPaths::GenericDataLocation, QStringLiteral("nimbrel-server/image-sources.conf"));
    return installed.isEmpty() ? QStringLiteral(":/live/image-sources.conf") : installed;
}

// The pointer leads into this table's hash, so it must not be used after the table is gone.
const ImageSource *ImageSources::source(const QString &path) const
{
    const auto it = m_sources.constFind(path);
    return it == m_sources.cend() ? nullptr : &*it;
}
