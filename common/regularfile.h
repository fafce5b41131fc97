// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFile>

/// Opens file.fileName() with mode as QFile::open does, but only when the name is a regular file
/// or a symbolic link to one. A FIFO, a device, a socket or a folder fails as a missing file does,
/// at once: the name is opened without waiting for a peer and checked before anything is read or
/// written. WriteOnly creates a missing file unless ExistingOnly is given; Truncate (or WriteOnly
/// alone) empties the file only after the check.
bool openRegularFile(QFile &file, QIODevice::OpenMode mode);
