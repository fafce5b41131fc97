// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QUrl>

// Where one weather image comes from.
struct ImageSource {
    QString path;             // the request path, "/radar/rad_comp.gif"
    qint64 freshSeconds = 0;  // how long a fetched picture is served before asking again
    QString address;          // with {yyyy} {yy} {MM} {dd} {HH}; empty: none is known
    qint64 everySeconds = 0;  // how often the analyses that the address names are made; 0: one

    bool known() const { return !address.isEmpty(); }
    bool timed() const { return everySeconds > 0; }
    /// The time of the analysis back cycles before the latest one at now (only when timed()).
    QDateTime analysis(const QDateTime &now, int back = 0) const;
    /// The address of the analysis at (ignored unless timed()).
    QUrl url(const QDateTime &at = QDateTime()) const;
};

// The table of image sources: a text file of "PATH FRESH ADDRESS [EVERY]" lines (see
// dist/image-sources.conf), so that an address that moves is mended without a new build.
class ImageSources
{
public:
    /// The table in text; nothing, with error naming the line, when a line is wrong.
    static std::optional<ImageSources> parse(const QByteArray &text, QString &error);
    /// The table in fileName, as parse, with the file's name in error.
    static std::optional<ImageSources> load(const QString &fileName, QString &error);

    /// The installed table: nimbrel-server/image-sources.conf in the user's or the system's
    /// data folders, else the copy built into the program.
    static QString defaultFile();

    /// The source of path, or null when the table names none.
    const ImageSource *source(const QString &path) const;

private:
    QHash<QString, ImageSource> m_sources;
};
