// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>

#include <QByteArray>
#include <QFile>

// A document the server can answer with: bytes in memory (a generated document is shared with
// the store's cache, not copied), or a file that is read as it is sent.
struct Document {
    QByteArray body;  // the document's bytes, unless file is set
    QByteArray contentType;
    std::shared_ptr<QFile> file;  // open at its start
    qint64 fileSize = 0;          // the file's size when it was opened: what is sent of it
    // A page that only says the document could not be had: a simple request gets nothing, so
    // that the client counts the request as failed; a full one gets it with status 503.
    bool unavailable = false;

    qint64 size() const { return file ? fileSize : body.size(); }
};
