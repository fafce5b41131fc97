// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <optional>

#include <QDateTime>
#include <QString>

#include "pages/document.h"

class QObject;

// Documents that take time to find, such as pages made from what the weather services send:
// the server answers the clients that ask for them once they are there, serving others
// meanwhile.
class DocumentSource
{
public:
    using Found = std::function<void(std::optional<Document> document)>;

    virtual ~DocumentSource() = default;

    /// Whether path names one of this source's documents; the server answers other paths from
    /// its store.
    virtual bool serves(const QString &path) const = 0;

    /// Finds the document for path at the time now and gives it (or nothing, for an unknown
    /// path) to found once, at once or later from the event loop; found is not called once
    /// context has been destroyed.
    virtual void find(const QString &path, const QDateTime &now, QObject *context, Found found) = 0;
};
