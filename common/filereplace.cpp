// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/filereplace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Shared by the temporary file's name and the clean-up; the two must agree, or left-overs would
// stay for good.
const QLatin1String kTag(".nimbrel-");

// ASCII only, unlike QChar::isLetterOrNumber, which also accepts letters of other scripts.
bool isTagChar(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// Only regular files of exactly the writer's pattern: ".NAME.nimbrel-" and six letters or digits.
void removeLeftOvers(const QString &folder, const QString &name)
{
    const QString prefix = QLatin1Char('.') + name + kTag;
    QDir dir(folder);
    // The names start with a dot, so they are listed only with QDir::Hidden. The filter is a
    // wildcard: a file name that itself holds * or ? can match strangers, which is why each hit is
    // checked again literally before it is removed.
    const QStringList names =
        dir.entryList({prefix + QStringLiteral("??????")},
                      QDir::Files | QDir::Hidden | QDir::NoSymLinks | QDir::CaseSensitive);
    for (const QString &leftOver : names) {
        const QStringView suffix = QStringView(leftOver).mid(prefix.size());
        if (leftOver.startsWith(prefix) && suffix.size() == 6 &&
            std::all_of(suffix.begin(), suffix.end(), isTagChar))
            dir.remove(leftOver);
    }
}

// pwrite may write less than asked, so the loop goes on from what is done. An interrupted call is
// repeated; a result of 0 counts as failure, which keeps the loop from spinning. Empty input
// succeeds without a call.
bool writeAll(int fd, const QByteArray &bytes, off_t offset)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd, bytes.constData() + done, size_t(bytes.size() - done),
                                   offset + off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// A rename survives a power cut only once its folder is flushed too. Failure is not reported,
// since the new file is already in place.
void syncFolder(const QString &folder)
{
    const int fd =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// The old content stays until the new one has its space: a file that grows gets its blocks
// reserved before the first byte is overwritten. Only a failing device half-way can still tear it.
FileReplace writeInPlace(const QString &path, const QByteArray &bytes)
{
    // Without O_NONBLOCK, opening a FIFO could hang before fstat shows that it is no regular file.
    // O_TRUNC is left out because it would destroy the old content at once.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return FileReplace::NotOpened;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return FileReplace::NotOpened;
    }
    const off_t oldSize = st.st_size;
    const off_t newSize = off_t(bytes.size());
    if (newSize > oldSize && ::posix_fallocate(fd, 0, newSize) != 0) {
        // Whatever the attempt added; the failure is reported either way.
        [[maybe_unused]] const int cut = ::ftruncate(fd, oldSize);
        ::close(fd);
        return FileReplace::NotWritten;
    }
    // A shrinking file is cut only after the new bytes are written: from 250 to 100 bytes, the
    // first 100 are overwritten and then the rest goes.
    bool ok = writeAll(fd, bytes, 0) && (newSize >= oldSize || ::ftruncate(fd, newSize) == 0) &&
              ::fsync(fd) == 0;
    // close stands on the left so that it runs even after a failure; its own error counts as well.
    ok = ::close(fd) == 0 && ok;
    return ok ? FileReplace::Done : FileReplace::NotWritten;
}

}  // namespace

// Writes a temporary file beside the target and renames it over the target, so a reader finds
// either the old content or the whole new one. The same folder keeps the rename within one file
// system. NotOpened means that nothing was written; NotWritten means that a later step failed.
FileReplace replaceFile(const QString &path, const QByteArray &bytes, LinkHandling links,
                        bool inPlaceFallback)
{
    QString target = path;
    if (links == LinkHandling::WriteTarget) {
        QFileInfo info(path);
        // The limit ends a ring of links. The target then stays the path itself, which is still a
        // link and is refused below.
        int depth = 40;
        while (info.isSymLink() && --depth > 0)
            info.setFile(info.symLinkTarget());
        if (depth > 0)
            target = info.filePath();
    }
    const QByteArray targetName = QFile::encodeName(target);
    struct stat st;
    const bool exists = ::lstat(targetName.constData(), &st) == 0;
    if (exists) {
        // A link passes only if it is to be replaced itself; otherwise just regular files pass, so
        // folders and devices are refused.
        if (S_ISLNK(st.st_mode) ? links != LinkHandling::ReplaceLink : !S_ISREG(st.st_mode))
            return FileReplace::NotOpened;
        // rename asks only for write permission on the folder, so without this test a read-only
        // file would be replaced.
        if (S_ISREG(st.st_mode) && ::access(targetName.constData(), W_OK) != 0)
            return FileReplace::NotOpened;
    }

    const QFileInfo info(target);
    const QString folder = info.absolutePath();
    removeLeftOvers(folder, info.fileName());
    QByteArray temporary =
        QFile::encodeName(folder + QStringLiteral("/.") + info.fileName() + kTag) + "XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        // A folder that takes no new files can still hold a writable one; only then, and only if
        // the caller allows it, is the file overwritten directly.
        if (inPlaceFallback && exists && S_ISREG(st.st_mode))
            return writeInPlace(target, bytes);
        return FileReplace::NotOpened;
    }
    // mkostemp creates the file for its owner alone, so the mode is set by hand: the old file's
    // permission bits, or for a new file what the umask leaves, 0644 for a umask of 022.
    mode_t mode = 0;
    if (exists && S_ISREG(st.st_mode)) {
        mode = st.st_mode & 0777;
    } else {
        // The mask can be read only by setting it, so it is put back at once.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    // Flushed before the rename; otherwise a crash could leave the new name on a file whose
    // content never reached the disk.
    bool ok = ::fchmod(fd, mode) == 0 && writeAll(fd, bytes, 0) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(temporary.constData(), targetName.constData()) != 0) {
        ::unlink(temporary.constData());
        return FileReplace::NotWritten;
    }
    syncFolder(folder);
    return FileReplace::Done;
}
