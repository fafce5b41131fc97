// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/regularfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Opens a descriptor first, checks the file type on that same descriptor, and only then hands it
// to QFile, so the file checked is the file used. When a check or preparation step fails, the
// descriptor is closed here.
bool openRegularFile(QFile &file, QIODevice::OpenMode mode)
{
    const bool reads = mode & QIODevice::ReadOnly;
    const bool writes = mode & QIODevice::WriteOnly;
    const bool appends = mode & QIODevice::Append;
    // Non-blocking only for the open itself: a FIFO would otherwise wait there for its other end.
    int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    flags |= reads && writes ? O_RDWR : writes ? O_WRONLY : O_RDONLY;
    if (writes && !(mode & QIODevice::ExistingOnly))
        flags |= O_CREAT;
    if (writes && (mode & QIODevice::NewOnly))
        flags |= O_EXCL;
    if (appends)
        flags |= O_APPEND;
    const int fd = ::open(QFile::encodeName(file.fileName()).constData(), flags, 0666);
    if (fd < 0)
        return false;
    struct stat st;
    // Emptying waits for the type check; O_TRUNC would act during the open.
    const bool truncates = (mode & QIODevice::Truncate) || (writes && !reads && !appends);
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0 ||
        (truncates && ::ftruncate(fd, 0) != 0)) {
        ::close(fd);
        return false;
    }
    // Truncate and NewOnly are already dealt with and are left out; AutoCloseHandle makes the
    // QFile close the descriptor.
    return file.open(fd, mode & ~(QIODevice::Truncate | QIODevice::NewOnly),
                     QFileDevice::AutoCloseHandle);
}
