// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>

#include "pages/document.h"

// Finds the document for a request path: generated pages and pictures (kept for the hour they
// were made for), or the files below a root folder.
class DocumentStore
{
public:
    /// Generated documents when root is empty, otherwise the files below root.
    explicit DocumentStore(const QString &root = QString());

    /// The document for path at the time now, or nothing for an unknown path.
    std::optional<Document> find(const QString &path, const QDateTime &now);

    /// Every path with a generated document.
    static QStringList generatedPaths();

    /// The canonical file that path names below root, or empty when it names none, is not a
    /// regular file, or would leave root (by "..", a symbolic link, or any other way).
    static QString fileUnderRoot(const QString &root, const QString &path);

private:
    std::optional<Document> generate(const QString &path, const QDateTime &hour) const;
    std::optional<Document> readFile(const QString &path) const;

    bool m_servesFiles;
    QString m_root;  // resolved once; empty when the folder given could not be resolved
    QHash<QString, std::pair<QDateTime, Document>> m_cache;
};
