// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

#include "pages/document.h"

// What a connection sends: head first (the status line and headers of a full answer, or a whole
// short answer), then the document's bytes, if it has any.
struct Answer {
    QByteArray head;
    Document document;
};
