// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

/// How replaceFile ended.
enum class FileReplace {
    Done,       ///< the file holds the new bytes, on disk
    NotOpened,  ///< nothing could be opened for writing, or the name is no regular file
    NotWritten  ///< a write, flush or rename failed; the old file is as it was
};

/// What replaceFile does with a name that is a symbolic link.
enum class LinkHandling {
    WriteTarget,  ///< the link stays and its target gets the new bytes (a file the user linked)
    ReplaceLink   ///< the link itself is replaced by a regular file (a file the program owns)
};

/// Stores bytes as the whole content of path. They go to a new file of the program's own beside
/// it (".NAME.nimbrel-XXXXXX"), are flushed to disk, and only then is that file renamed over
/// path, so a failure at any step keeps the old file whole. Such files left by an earlier writer
/// that was killed are removed first; no other name is touched. A file that exists keeps its
/// permission bits; one that the user may not write is not replaced.
///
/// With inPlaceFallback, a folder where no new file can be made gets the bytes written into the
/// existing file instead; its old content is kept when the space for the new one cannot be had.
FileReplace replaceFile(const QString &path, const QByteArray &bytes, LinkHandling links,
                        bool inPlaceFallback);
