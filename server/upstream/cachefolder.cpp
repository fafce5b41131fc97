// SPDX-License-Identifier: GPL-3.0-or-later
#include "upstream/cachefolder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QUrl>

namespace {

// Keeps cache entries as files in one folder, with a record in memory of their sizes and order of
// use. The first call of usable that finds the folder checks who owns it and who can write to it,
// then scans it to fill the record; load and store go through that check first. Both note the
// files they touch, which moves them to the recently used end of m_order, and trim deletes from
// the other end. m_files, m_order and m_bytes describe the same files, so they are changed
// together, in note and drop.
const QString kSuffix = QStringLiteral(".entry");
const QByteArray kTempPrefix = ".nimbrel-";
const QByteArray kTempSuffix = ".tmp";
// A temporary file this old is left from a writer that died; a younger one may be being written.
constexpr qint64 kTempAgeSeconds = 60;

QString lastError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

QByteArray native(const QString &name)
{
    return QFile::encodeName(name);
}

// Why a folder with these properties must not be used, or nothing.
std::optional<QString> unsafeFolder(const QString &path, const struct stat &st)
{
    if (!S_ISDIR(st.st_mode))
        return path + QStringLiteral(" is not a folder");
    if (st.st_uid != ::geteuid())
        return QStringLiteral("the cache folder %1 belongs to another user (uid %2)")
            .arg(path)
            .arg(st.st_uid);
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return QStringLiteral(
                   "the cache folder %1 can be written by others than its owner "
                   "(mode %2)")
            .arg(path)
            .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'));
    return std::nullopt;
}

// A file that the gateway's own user wrote and that nobody else can change.
bool trustedFile(const struct stat &st)
{
    return S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && !(st.st_mode & (S_IWGRP | S_IWOTH));
}

// Opens name for reading without following a link, when it is a trusted file.
int openTrusted(const QString &name, struct stat &st)
{
    // O_NOFOLLOW makes a link fail with ELOOP, and O_NONBLOCK keeps a FIFO under this name from
    // blocking the open. The checks then use the open descriptor, so the file checked is the file
    // read.
    const int fd =
        ::open(native(name).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return -1;
    if (::fstat(fd, &st) != 0 || !trustedFile(st)) {
        ::close(fd);
        // Set after close, which may change errno. load relies on EPERM to tell a file that failed
        // the check from a missing one.
        errno = EPERM;
        return -1;
    }
    return fd;
}

// At most limit bytes of fd.
QByteArray readAtMost(int fd, qint64 limit)
{
    // The buffer is made limit bytes long at first and cut to what came. A read error ends the
    // loop like the end of the file, so callers must check that the data is complete.
    QByteArray data;
    data.resize(limit);
    qint64 got = 0;
    while (got < limit) {
        const ssize_t n = ::read(fd, data.data() + got, size_t(limit - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    data.resize(got);
    return data;
}

// One write may take only part of the data, so it goes on from where the last one stopped. On
// failure errno is left for the caller to report.
bool writeAll(int fd, const QByteArray &data)
{
    qint64 done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

}  // namespace

CacheFolder::CacheFolder(const QString &path) : m_path(path) {}

// Callers that name the same path while one of them still holds the folder share one object, and
// so one record of sizes and use. The table holds weak pointers, so it keeps no folder alive;
// expired ones are cleared out at each call.
std::shared_ptr<CacheFolder> CacheFolder::open(const QString &path)
{
    static QHash<QString, std::weak_ptr<CacheFolder>> open;
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    for (auto it = open.begin(); it != open.end();)
        it = it->expired() ? open.erase(it) : std::next(it);
    if (std::shared_ptr<CacheFolder> held = open.value(clean).lock())
        return held;
    std::shared_ptr<CacheFolder> made(new CacheFolder(clean));
    open.insert(clean, made);
    return made;
}

bool CacheFolder::prepare(const QString &path, QString &error)
{
    const QString clean = QDir::cleanPath(path);
    const QString parent = QFileInfo(clean).absolutePath();
    // Only the cache's own folder is made private; those above it are made as usual.
    if (!QDir().mkpath(parent) ||
        (::mkdir(native(clean).constData(), 0700) != 0 && errno != EEXIST)) {
        error = QStringLiteral("cannot create the folder ") + path;
        return false;
    }
    // An existing path passes the mkdir above, so what it is, who owns it and its mode are checked
    // here.
    struct stat st;
    if (::stat(native(clean).constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        error = QStringLiteral("cannot create the folder ") + path;
        return false;
    }
    if (const std::optional<QString> unsafe = unsafeFolder(path, st)) {
        error = *unsafe + QStringLiteral(": copies kept there could be replaced by others");
        return false;
    }
    if (::access(native(clean).constData(), W_OK | X_OK) != 0) {
        error = QStringLiteral("cannot write to the folder ") + path;
        return false;
    }
    return true;
}

QString CacheFolder::fileName(const QString &folder, const QString &key)
{
    // Encoding turns a slash in the key into %2F, so a key cannot name a file outside the folder.
    QString name = QString::fromLatin1(QUrl::toPercentEncoding(key));
    // Names stay well within what a file system takes; the key inside tells hashed ones apart.
    if (name.size() > 150)
        name = QString::fromLatin1(
            QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex());
    return folder + u'/' + name + kSuffix;
}

// The verdict is reached once and kept. While the folder is missing it stays Unknown, so a folder
// made later is still checked and scanned.
bool CacheFolder::usable(QString *refusal)
{
    if (m_trust == Trust::Unknown) {
        struct stat st;
        if (::stat(native(m_path).constData(), &st) != 0)
            return true;  // missing: writing fails and says so, and it may be made later
        if (const std::optional<QString> unsafe = unsafeFolder(m_path, st)) {
            m_trust = Trust::Refused;
            m_refusal = *unsafe;
        } else {
            m_trust = Trust::Trusted;
            scan();
        }
    }
    if (m_trust != Trust::Refused)
        return true;
    // The reason is handed out once, to the first caller that asks for it, so that it is not
    // repeated at each use.
    if (refusal && !m_refusalSaid) {
        *refusal = m_refusal;
        m_refusalSaid = true;
    }
    return false;
}

// Rebuilds the record from the files an earlier run left, and clears away entries that fail
// trustedFile and stale temporary files. Files with other names are left alone.
void CacheFolder::scan()
{
    DIR *dir = ::opendir(native(m_path).constData());
    if (!dir)
        return;
    struct Found {
        QString name;
        qint64 size;
        qint64 mtime;
    };
    std::vector<Found> found;
    const int dirFd = ::dirfd(dir);
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    while (const struct dirent *e = ::readdir(dir)) {
        const QByteArray base(e->d_name);
        const bool temp = base.startsWith(kTempPrefix) && base.endsWith(kTempSuffix);
        if (!temp && !base.endsWith(native(kSuffix)))
            continue;
        struct stat st;
        if (::fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        // A temporary file last changed 60 seconds ago stays, one of 61 seconds goes. A link goes
        // at any age, as store creates only regular files.
        if (temp) {
            if (S_ISLNK(st.st_mode) || now - st.st_mtime > kTempAgeSeconds)
                ::unlinkat(dirFd, e->d_name, 0);
        } else if (!trustedFile(st)) {
            ::unlinkat(dirFd, e->d_name, 0);
        } else {
            found.push_back(
                {m_path + u'/' + QFile::decodeName(base), qint64(st.st_size), qint64(st.st_mtime)});
        }
    }
    ::closedir(dir);
    // Noted oldest first, so the modification times stand in for the order of use that was lost
    // with the last run.
    std::sort(found.begin(), found.end(),
              [](const Found &a, const Found &b) { return a.mtime < b.mtime; });
    // The kind is left open here, which spares reading each file; trim looks it up when it needs
    // it.
    for (const Found &f : found)
        note(f.name, f.size, std::nullopt);
}

// Records that name was just used and now has size bytes. An unset warnings means not known, and
// leaves an earlier finding in place.
void CacheFolder::note(const QString &name, qint64 size, std::optional<bool> warnings)
{
    File &file = m_files[name];
    // The old place in m_order must go before used changes, or the file would be listed twice.
    if (file.used != 0)
        m_order.erase(file.used);
    // Only the difference counts: a copy of 100 bytes replaced by one of 140 adds 40.
    m_bytes += size - file.size;
    file.size = size;
    file.used = ++m_uses;
    if (warnings)
        file.warnings = warnings;
    m_order.emplace(file.used, name);
}

void CacheFolder::drop(const QString &name)
{
    const auto it = m_files.constFind(name);
    if (it == m_files.cend())
        return;
    // it is read for both totals before it is erased, which ends its validity.
    m_order.erase(it->used);
    m_bytes -= it->size;
    m_files.erase(it);
}

void CacheFolder::discard(const QString &name)
{
    ::unlink(native(name).constData());
    drop(name);
}

std::optional<CacheFile::Contents> CacheFolder::load(const QString &key, qint64 maxBytes)
{
    if (!usable())
        return std::nullopt;
    const QString name = fileName(m_path, key);
    struct stat st;
    const int fd = openTrusted(name, st);
    // Other errors, such as running out of descriptors, say nothing about the file, so it and its
    // record stay.
    if (fd < 0) {
        // A link, a file of another user or one others may change: not ours, and in the way.
        if (errno == ELOOP || errno == EPERM)
            discard(name);
        else if (errno == ENOENT)
            drop(name);
        return std::nullopt;
    }
    // With maxBytes at 1000, a file above 5096 bytes is not read at all: it becomes empty data,
    // which decode rejects, and so is discarded like a damaged one.
    const qint64 limit = CacheFile::kMaxHead + maxBytes;
    const QByteArray data = st.st_size > limit ? QByteArray() : readAtMost(fd, limit + 1);
    ::close(fd);
    std::optional<CacheFile::Contents> contents = CacheFile::decode(data, key);
    if (!contents) {
        discard(name);
        return std::nullopt;
    }
    note(name, data.size(),
         contents->kind ? std::optional(*contents->kind == DocumentKind::Warnings) : std::nullopt);
    return contents;
}

// Writes the copy under a temporary name, renames it into place and then notes it. It does not
// look at the total size; keeping to a budget is left to trim.
bool CacheFolder::store(const QString &key, const CacheEntry &entry, DocumentKind kind,
                        QString &error)
{
    // Asked without a place for the reason, so this does not use up the one time that usable hands
    // it out.
    if (!usable()) {
        error = m_refusal;
        return false;
    }
    const QString name = fileName(m_path, key);
    const QByteArray data = CacheFile::encode(key, entry, kind);
    // A name of its own, made here: whatever lies in the folder under any other name, a link
    // included, is never opened for writing.
    QString temp;
    int fd = -1;
    // Only a name already taken is worth another try; other errors would come again.
    for (int attempt = 0; attempt < 4 && fd < 0; ++attempt) {
        temp = m_path + u'/' + QString::fromLatin1(kTempPrefix) +
               QString::number(QRandomGenerator::system()->generate64(), 16) +
               QString::fromLatin1(kTempSuffix);
        fd = ::open(native(temp).constData(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        error = lastError();
        return false;
    }
    const bool written = writeAll(fd, data);
    // Saved at once, because close and unlink may overwrite errno.
    const int writeErrno = errno;
    // close stands first in the condition so that the descriptor is released even when writing
    // failed. It can also report a write error of its own.
    if (::close(fd) != 0 || !written) {
        error = written ? lastError() : QString::fromLocal8Bit(std::strerror(writeErrno));
        ::unlink(native(temp).constData());
        return false;
    }
    // Renamed over the old copy, so that a reader (or a restart after a crash) finds the old copy
    // or the new one, never half of one. A file cut short by a power failure fails its length
    // check and reads as absent.
    if (::rename(native(temp).constData(), native(name).constData()) != 0) {
        error = lastError();
        ::unlink(native(temp).constData());
        return false;
    }
    note(name, data.size(), kind == DocumentKind::Warnings);
    return true;
}

void CacheFolder::remove(const QString &key)
{
    discard(fileName(m_path, key));
}

// Answers from the record without touching the disk: a file counts once a scan, load or store has
// noted it.
bool CacheFolder::holds(const QString &key) const
{
    return m_files.contains(fileName(m_path, key));
}

bool CacheFolder::holdsWarnings(const QString &name) const
{
    struct stat st;
    const int fd = openTrusted(name, st);
    if (fd < 0)
        return false;
    // The longest head plus the two line feeds that end it.
    const QByteArray head = readAtMost(fd, CacheFile::kMaxHead + 2);
    ::close(fd);
    return CacheFile::holdsWarnings(head);
}

// Deletes the files unused for longest until the total fits budget, but spares keep's file and
// warnings, so the total may stay above it. With files of 60, 50 and 40 bytes, oldest first, and a
// budget of 100, only the first goes; if that one holds warnings, the second goes instead.
void CacheFolder::trim(qint64 budget, const QString &keep)
{
    const QString kept = fileName(m_path, keep);
    for (auto it = m_order.begin(); m_bytes > budget && it != m_order.end();) {
        // A copy, since discard erases the element of m_order that holds the name.
        const QString name = it->second;
        File &file = m_files[name];
        // Looked up at most once per recorded file, as the answer is kept in the record. A file
        // that cannot be opened counts as no warnings and may be deleted.
        if (!file.warnings)
            file.warnings = holdsWarnings(name);
        if (name == kept || *file.warnings) {
            ++it;
            continue;
        }
        // Moved on first, because discard erases the element it points to.
        ++it;
        discard(name);
    }
}
