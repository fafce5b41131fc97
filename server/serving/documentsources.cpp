// SPDX-License-Identifier: GPL-3.0-or-later
#include "serving/documentsources.h"

// Routes a path to the first added source that serves it; serves and find share this lookup.
DocumentSource *DocumentSources::sourceOf(const QString &path) const
{
    for (DocumentSource *source : m_sources)
        if (source->serves(path))
            return source;
    return nullptr;
}

bool DocumentSources::serves(const QString &path) const
{
    return sourceOf(path) != nullptr;
}

void DocumentSources::find(const QString &path, const QDateTime &now, QObject *context, Found found)
{
    // With no source for path, found gets nothing, and gets it before find returns.
    if (DocumentSource *source = sourceOf(path))
        source->find(path, now, context, std::move(found));
    else
        found(std::nullopt);
}
