// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>

#include "serving/documentsource.h"

// Several sources as one: a path goes to the first that serves it.
class DocumentSources : public DocumentSource
{
public:
    /// Asks source, which must outlive this, after those added before.
    void add(DocumentSource *source) { m_sources << source; }

    bool serves(const QString &path) const override;
    void find(const QString &path, const QDateTime &now, QObject *context, Found found) override;

private:
    DocumentSource *sourceOf(const QString &path) const;

    QList<DocumentSource *> m_sources;
};
