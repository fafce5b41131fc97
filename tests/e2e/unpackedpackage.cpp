// SPDX-License-Identifier: GPL-3.0-or-later
#include "e2e/unpackedpackage.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QStandardPaths>

namespace {

// The limit in milliseconds, four minutes, for one call of run(), be it packing or unpacking.
constexpr int kPackMs = 240000;

QString cpackProgram()
{
    // The cpack of the CMake that configured the build, which the test registration passes on.
    const QString configured = qEnvironmentVariable("NIMBREL_CPACK");
    return configured.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("cpack"))
                                : configured;
}

// Succeeds only on a normal exit with code 0. Otherwise the error holds the command and the
// program's output, both channels merged, or QProcess's own message when it did not start or
// finish in time.
bool run(const QString &program, const QStringList &arguments, QString *error)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, arguments);
    const bool finished = p.waitForFinished(kPackMs);
    if (finished && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
        return true;
    *error = program + u' ' + arguments.join(u' ') + QStringLiteral(" failed: ") +
             (finished ? QString::fromLocal8Bit(p.readAll()) : p.errorString());
    return false;
}

// A unit file's command line split into words as systemd splits it: blanks apart, quotes
// and C escapes taken away.
bool splitUnitWords(const QString &line, QStringList *words, QString *error)
{
    // inWord is kept apart from the word's text so that a pair of quotes with nothing between them
    // still counts as a word, an empty one.
    QString word;
    bool inWord = false;
    QChar quote;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (c == u'\\') {
            if (++i == line.size()) {
                *error = QStringLiteral("a backslash ends the line: ") + line;
                return false;
            }
            const QChar e = line.at(i);
            if (e == u'n')
                word += u'\n';
            else if (e == u't')
                word += u'\t';
            else if (e == u'\\' || e == u'"' || e == u'\'' || e == u' ')
                word += e;
            else {
                *error = QStringLiteral("the escape \\%1 is not followed here: ").arg(e) + line;
                return false;
            }
            inWord = true;
        } else if (!quote.isNull()) {
            // Only the kind of quote that opened it closes it; the other kind is plain text, as
            // the apostrophe in "it's".
            if (c == quote)
                quote = QChar();
            else
                word += c;
        } else if (c == u'"' || c == u'\'') {
            // A quote may open in the middle of a word: A="b c" gives the one word A=b c.
            quote = c;
            inWord = true;
        } else if (c.isSpace()) {
            // A run of blanks ends one word and adds no empty ones.
            if (inWord)
                *words << word;
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (!quote.isNull()) {
        *error = QStringLiteral("a quote is left open: ") + line;
        return false;
    }
    // The last word has no blank after it to end it.
    if (inWord)
        *words << word;
    return true;
}

// An empty variable counts as unset and falls back to the folder below HOME, as the XDG base
// directory rules have it.
QString homeFolder(const QProcessEnvironment &user, const QString &variable, const QString &below)
{
    const QString set = user.value(variable);
    return set.isEmpty() ? user.value(QStringLiteral("HOME")) + u'/' + below : set;
}

// The specifiers of systemd.unit(5) as a user manager expands them, for a unit without an
// instance.
bool expandSpecifiers(const QString &text, const QString &unit, const QProcessEnvironment &user,
                      QString *out, QString *error)
{
    // The unit's name without its suffix: "a.service" gives "a".
    const QString name = unit.left(unit.lastIndexOf(u'.'));
    const QString state =
        homeFolder(user, QStringLiteral("XDG_STATE_HOME"), QStringLiteral(".local/state"));
    const QString tmp = user.value(QStringLiteral("TMPDIR"));
    // Either lookup can return null when the id has no entry; %u or %g is then empty. The ids are
    // those of the test's own process, while the folders come from the environment passed in.
    const passwd *pw = ::getpwuid(::getuid());
    const group *gr = ::getgrgid(::getgid());
    const QHash<QChar, QString> values{
        {u'%', QStringLiteral("%")},
        {u'C', homeFolder(user, QStringLiteral("XDG_CACHE_HOME"), QStringLiteral(".cache"))},
        {u'E', homeFolder(user, QStringLiteral("XDG_CONFIG_HOME"), QStringLiteral(".config"))},
        {u'S', state},
        {u'L', state + QStringLiteral("/log")},
        {u't', user.value(QStringLiteral("XDG_RUNTIME_DIR"))},
        {u'h', user.value(QStringLiteral("HOME"))},
        {u'u', pw ? QString::fromLocal8Bit(pw->pw_name) : QString()},
        {u'U', QString::number(::getuid())},
        {u'g', gr ? QString::fromLocal8Bit(gr->gr_name) : QString()},
        {u'G', QString::number(::getgid())},
        {u'n', unit},
        {u'N', name},
        {u'p', name},
        {u'P', name},
        {u'i', QString()},
        {u'I', QString()},
        {u'T', tmp.isEmpty() ? QStringLiteral("/tmp") : tmp},
        {u'V', tmp.isEmpty() ? QStringLiteral("/var/tmp") : tmp}};
    out->clear();
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) != u'%') {
            *out += text.at(i);
            continue;
        }
        // Steps over the letter, so %% gives one % and is not read twice. A % at the end of the
        // text leaves a null character, which the table lacks, and is refused.
        const QChar s = i + 1 < text.size() ? text.at(++i) : QChar();
        const auto value = values.constFind(s);
        if (value == values.cend()) {
            *error = QStringLiteral("the specifier %%1 is not followed here: ").arg(s) + text;
            return false;
        }
        *out += *value;
    }
    return true;
}

// Where the package's programs are found by name, as PATH finds them once installed.
QStringList binFolders(const QString &root)
{
    // The order counts: a program found in an earlier folder hides one of the same name in a later
    // one.
    QStringList out;
    for (const char *folder : {"/usr/local/bin", "/usr/bin", "/bin"})
        out << root + QLatin1String(folder);
    return out;
}

}  // namespace

// Names the first tool that is not found, or returns an empty string when packing and unpacking
// can go ahead.
QString UnpackedPackage::missingProgram()
{
    if (cpackProgram().isEmpty())
        return QStringLiteral("cpack");
    if (QStandardPaths::findExecutable(QStringLiteral("dpkg-deb")).isEmpty())
        return QStringLiteral("dpkg-deb");
    // cpack finds the package's dependencies with it.
    if (QStandardPaths::findExecutable(QStringLiteral("dpkg-shlibdeps")).isEmpty())
        return QStringLiteral("dpkg-shlibdeps");
    return QString();
}

// Packs the build into the folder, then extracts the result below its "root". It has to succeed
// before the other methods can look up programs, since they search below m_root.
bool UnpackedPackage::unpack(const QString &buildDir, const QString &folder, QString *error)
{
    if (!run(cpackProgram(),
             {QStringLiteral("--config"), buildDir + QStringLiteral("/CPackConfig.cmake"),
              QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("-B"), folder},
             error))
        return false;
    const QStringList debs =
        QDir(folder).entryList({QStringLiteral("nimbrel_*.deb")}, QDir::Files, QDir::Name);
    // Exactly one package may match. One left in the folder by an earlier run counts too, as there
    // would be no telling which to unpack.
    if (debs.size() != 1) {
        *error = QStringLiteral("cpack made these packages in %1: %2").arg(folder, debs.join(u' '));
        return false;
    }
    const QString root = QDir(folder).filePath(QStringLiteral("root"));
    if (!run(QStringLiteral("dpkg-deb"),
             {QStringLiteral("-x"), QDir(folder).filePath(debs.first()), root}, error))
        return false;
    // Set only once the extraction has worked, so a failed call leaves the former value in place.
    m_root = root;
    return true;
}

// Appends the group's keys in file order with repeats kept, because prepareService() needs both:
// an empty ExecStart drops the earlier ones, and Environment may come several times. A file
// without the group gives no keys and no error.
bool UnpackedPackage::readGroup(const QString &path, const QString &group,
                                QList<QPair<QString, QString>> *keys, QString *error) const
{
    QFile file(filePath(path));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *error = QStringLiteral("the package holds no %1: %2").arg(path, file.errorString());
        return false;
    }
    // A unit's line that ends in a backslash goes on in the next one.
    const bool unit = !path.endsWith(u".desktop");
    bool inGroup = false;
    QString pending;
    for (const QString &raw : QString::fromUtf8(file.readAll()).split(u'\n')) {
        QString line = pending + raw;
        pending.clear();
        if (unit && line.endsWith(u'\\')) {
            // The backslash becomes a blank, so the words on either side stay apart:
            // "ExecStart=/bin/a\" followed by "b" reads as "ExecStart=/bin/a b".
            line.chop(1);
            pending = line + u' ';
            continue;
        }
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(u'#') || line.startsWith(u';'))
            continue;
        if (line.startsWith(u'[')) {
            // Any other header ends the group, and the same header further down takes it up again.
            inGroup = line == u'[' + group + u']';
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        // Split at the first equals sign, so "Environment=A=b" has the value "A=b". Lines without
        // a sign, or with nothing before it, are passed over.
        if (inGroup && equals > 0)
            *keys << qMakePair(line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
    }
    return true;
}

// Turns the unit into a command, environment, working directory and umask with which a test can
// start the program without systemd. It also makes the unit's folders on disk. After a failure the
// service may be partly filled and must not be used.
bool UnpackedPackage::prepareService(const QString &unit, const QProcessEnvironment &user,
                                     Service *service, QString *error) const
{
    const QString path = QStringLiteral("/usr/lib/systemd/user/") + unit;
    QList<QPair<QString, QString>> keys;
    if (!readGroup(path, QStringLiteral("Service"), &keys, error))
        return false;
    const QString where = path + QStringLiteral(": ");
    // Keys that would change how the service starts but are not reproduced here. They stop the
    // call with an error, while keys with no branch below are passed over without effect.
    const QStringList refused{QStringLiteral("ExecStartPre"),
                              QStringLiteral("ExecStartPost"),
                              QStringLiteral("ExecCondition"),
                              QStringLiteral("EnvironmentFile"),
                              QStringLiteral("PassEnvironment"),
                              QStringLiteral("UnsetEnvironment"),
                              QStringLiteral("RootDirectory"),
                              QStringLiteral("RootImage"),
                              QStringLiteral("User"),
                              QStringLiteral("Group")};
    // Each of these folders below its root, made at the start with its mode and named in the
    // service's environment.
    struct Folders {
        QString key;
        // A specifier, expanded later against the user's environment: with HOME=/h and no
        // XDG_CACHE_HOME, CacheDirectory=x becomes /h/.cache/x.
        QString root;
        QString variable;
    };
    const QList<Folders> folders{
        {QStringLiteral("CacheDirectory"), QStringLiteral("%C"), QStringLiteral("CACHE_DIRECTORY")},
        {QStringLiteral("StateDirectory"), QStringLiteral("%S"), QStringLiteral("STATE_DIRECTORY")},
        {QStringLiteral("LogsDirectory"), QStringLiteral("%L"), QStringLiteral("LOGS_DIRECTORY")},
        {QStringLiteral("ConfigurationDirectory"), QStringLiteral("%E"),
         QStringLiteral("CONFIGURATION_DIRECTORY")},
        {QStringLiteral("RuntimeDirectory"), QStringLiteral("%t"),
         QStringLiteral("RUNTIME_DIRECTORY")}};

    // Commands and folders are gathered first and handled after the loop, since a later line can
    // still drop a command or set a folder's mode.
    QStringList execStart;
    QHash<QString, QStringList> folderNames;
    QHash<QString, QString> folderModes;
    *service = Service{};
    // The user's environment is the base; the Environment lines and then the folder variables
    // replace entries of the same name.
    service->environment = user;
    service->workingDirectory = user.value(QStringLiteral("HOME"));
    for (const auto &[key, value] : keys) {
        if (refused.contains(key)) {
            *error = where + key + QStringLiteral(" is not followed here");
            return false;
        }
        // The other types tie the start to more than running the command, such as a message from
        // the service or its exit.
        if (key == u"Type" && value != u"simple" && value != u"exec") {
            *error =
                where + QStringLiteral("Type=") + value + QStringLiteral(" is not followed here");
            return false;
        }
        if (key == u"ExecStart") {
            // An empty assignment drops the ones before it.
            if (value.isEmpty())
                execStart.clear();
            else
                execStart << value;
        } else if (key == u"Environment") {
            QStringList words;
            if (!splitUnitWords(value, &words, error))
                return false;
            // The words are split before their specifiers are expanded, so a blank in the user's
            // HOME cannot break one in two.
            for (const QString &word : words) {
                QString expanded;
                if (!expandSpecifiers(word, unit, user, &expanded, error))
                    return false;
                const qsizetype equals = expanded.indexOf(u'=');
                if (equals <= 0) {
                    *error = where + QStringLiteral("Environment without a name: ") + word;
                    return false;
                }
                // Cut at the first equals sign, so A=b=c sets A to "b=c"; of two lines for one
                // name the later wins.
                service->environment.insert(expanded.left(equals), expanded.mid(equals + 1));
            }
        } else if (key == u"WorkingDirectory") {
            // The leading "-" marks a folder that may be missing and is no part of the path; "~"
            // alone stands for the home folder.
            QString folder = value.startsWith(u'-') ? value.mid(1) : value;
            if (folder == u"~")
                folder = QStringLiteral("%h");
            if (!expandSpecifiers(folder, unit, user, &service->workingDirectory, error))
                return false;
        } else if (key == u"UMask") {
            bool ok = false;
            // Read as octal: 0077 is 63.
            service->umask = mode_t(value.toUInt(&ok, 8));
            if (!ok) {
                *error = where + QStringLiteral("UMask=") + value;
                return false;
            }
        } else if (key.endsWith(u"Directory")) {
            // WorkingDirectory ends the same way and has to be caught by its own branch above.
            // Names from several lines add up.
            folderNames[key] += value.split(u' ', Qt::SkipEmptyParts);
        } else if (key.endsWith(u"DirectoryMode")) {
            // Cutting off "Mode" files the value under the folder's own key: CacheDirectoryMode
            // goes to CacheDirectory.
            folderModes[key.chopped(4)] = value;
        }
    }
    if (execStart.size() != 1) {
        *error = where + QStringLiteral("%1 ExecStart lines").arg(execStart.size());
        return false;
    }

    QStringList words;
    if (!splitUnitWords(execStart.first(), &words, error))
        return false;
    // A ";" standing alone separates several commands on one line; a service is started here with
    // just one.
    if (words.isEmpty() || words.contains(QStringLiteral(";"))) {
        *error = where + QStringLiteral("not one command: ") + execStart.first();
        return false;
    }
    // A failure of a command with "-" before it is ignored, which changes nothing for a start;
    // the other prefixes would.
    if (words.first().startsWith(u'-'))
        words.first().remove(0, 1);
    // A word left empty after the "-" is refused here too, because contains() is true for an empty
    // string.
    if (QStringLiteral("@:+!").contains(words.first().left(1))) {
        *error = where + QStringLiteral("the prefix of ") + words.first() +
                 QStringLiteral(" is not followed here");
        return false;
    }
    // The dollar sign is looked for before the expansion, so one that comes from the user's own
    // folders does not count. Each word stays one argument, whatever blanks its expansion brings.
    for (const QString &word : std::as_const(words)) {
        // The manager would put its environment's variables in here.
        if (word.contains(u'$')) {
            *error = where + QStringLiteral("a variable is not followed here: ") + word;
            return false;
        }
        QString expanded;
        if (!expandSpecifiers(word, unit, user, &expanded, error))
            return false;
        service->command << expanded;
    }
    // A reference, so the command's first word is replaced in place. An absolute path goes through
    // filePath(), a bare name is sought in the package's folders and not in the machine's PATH.
    // Paths among the arguments stay as written.
    QString &program = service->command.first();
    program = program.startsWith(u'/')
                  ? filePath(program)
                  : QStandardPaths::findExecutable(program, binFolders(m_root));
    // The error names the word from the unit, as the program is empty when the search found
    // nothing.
    if (program.isEmpty() || !QFileInfo(program).isExecutable()) {
        *error = where + QStringLiteral("the package holds no program ") + words.first();
        return false;
    }

    // Comes last, so a unit refused above leaves no folders behind; a failure in this loop can
    // leave those already made.
    for (const Folders &f : folders) {
        const QStringList names = folderNames.value(f.key);
        if (names.isEmpty())
            continue;
        QString base;
        if (!expandSpecifiers(f.root, unit, user, &base, error))
            return false;
        bool ok = false;
        // Without a mode key the default is 0755, read as octal like the others.
        const uint mode = folderModes.value(f.key, QStringLiteral("0755")).toUInt(&ok, 8);
        if (!ok) {
            *error = where + f.key + QStringLiteral("Mode=") + folderModes.value(f.key);
            return false;
        }
        QStringList made;
        for (const QString &name : names) {
            const QString folder = base + u'/' + name;
            // mkpath() also succeeds for a folder that exists. The chmod then sets the exact mode
            // whatever the test's umask, but on the last folder of the path only: for "a/b" that
            // is b.
            if (!QDir().mkpath(folder) ||
                ::chmod(QFile::encodeName(folder).constData(), mode) != 0) {
                *error = QStringLiteral("cannot make %1 for %2").arg(folder, f.key);
                return false;
            }
            made << folder;
        }
        // Several folders share one variable, parted by colons: the names "a b" give
        // base/a:base/b.
        service->environment.insert(f.variable, made.join(u':'));
    }
    return true;
}

// Builds the command a menu would start for the entry with no file to open. The Exec value is read
// in two passes, string escapes and then quoting, and field codes are replaced as each word ends.
bool UnpackedPackage::menuCommand(const QString &entry, QStringList *command, QString *error) const
{
    const QString path = QStringLiteral("/usr/share/applications/") + entry;
    QList<QPair<QString, QString>> keys;
    if (!readGroup(path, QStringLiteral("Desktop Entry"), &keys, error))
        return false;
    QHash<QString, QString> values;
    // Of a repeated key the last value stays.
    for (const auto &[key, value] : keys)
        values.insert(key, value);
    const QString where = path + QStringLiteral(": ");
    if (values.value(QStringLiteral("Type")) != u"Application" ||
        values.value(QStringLiteral("Hidden")) == u"true" ||
        values.value(QStringLiteral("NoDisplay")) == u"true") {
        *error = where + QStringLiteral("not an application that menus show");
        return false;
    }

    // The escapes of a string value first, then the quoting of the Exec key.
    QString exec;
    const QString raw = values.value(QStringLiteral("Exec"));
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QChar c = raw.at(i);
        // Stays null unless a backslash has a character after it. An escape not listed below keeps
        // its backslash for the quoting pass: within quotes \" arrives there whole, and \\$
        // arrives as \$ and ends as a plain $.
        const QChar e = c == u'\\' && i + 1 < raw.size() ? raw.at(i + 1) : QChar();
        if (e == u's' || e == u'n' || e == u't' || e == u'r' || e == u'\\') {
            exec += e == u's'   ? QChar(u' ')
                    : e == u'n' ? QChar(u'\n')
                    : e == u't' ? QChar(u'\t')
                    : e == u'r' ? QChar(u'\r')
                                : QChar(u'\\');
            ++i;
        } else {
            exec += c;
        }
    }
    command->clear();
    QString word;
    bool inWord = false;
    bool quoted = false;
    // Remembers, after the closing quote, that the word had one; endWord() needs it when the blank
    // arrives.
    bool wasQuoted = false;
    // Adds the finished word to the command, and returns false only for a field code it does not
    // know. It leaves clearing the word and wasQuoted to the loop.
    const auto endWord = [&]() -> bool {
        if (!inWord)
            return true;
        inWord = false;
        // A quoted word goes in as it is: "%f" in quotes is not taken for a field code, and an
        // empty pair of quotes gives an empty argument.
        if (wasQuoted) {
            *command << word;
            return true;
        }
        // A field code stands alone; with no file to open, those of files and URLs go.
        static const QStringList dropped{"%f", "%F", "%u", "%U", "%d",
                                         "%D", "%n", "%N", "%v", "%m"};
        if (dropped.contains(word))
            return true;
        // One code becomes two arguments, or none at all when the entry has no Icon.
        if (word == u"%i") {
            if (values.contains(QStringLiteral("Icon")))
                *command << QStringLiteral("--icon") << values.value(QStringLiteral("Icon"));
            return true;
        }
        if (word.contains(u'%')) {
            QString expanded;
            for (qsizetype i = 0; i < word.size(); ++i) {
                const QChar c = word.at(i);
                // Null for an ordinary character and for a % that ends the word; the latter runs
                // through to the error. 50%% gives 50%, while a file code inside a longer word,
                // such as x%f, is refused.
                const QChar code = c == u'%' && i + 1 < word.size() ? word.at(++i) : QChar();
                if (c != u'%')
                    expanded += c;
                else if (code == u'%')
                    expanded += u'%';
                else if (code == u'c')
                    expanded += values.value(QStringLiteral("Name"));
                else if (code == u'k')
                    expanded += path;
                else {
                    *error = where +
                             QStringLiteral("the field code in %1 is not followed here").arg(word);
                    return false;
                }
            }
            // Replaced only after the loop, which still reads the old text.
            word = expanded;
        }
        *command << word;
        return true;
    };
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        if (quoted) {
            // The backslash makes the next character literal, a quote included; outside quotes it
            // is kept as an ordinary character.
            if (c == u'\\' && i + 1 < exec.size()) {
                word += exec.at(++i);
            } else if (c == u'"') {
                quoted = false;
            } else {
                word += c;
            }
        } else if (c == u'"') {
            // A quote in mid-word marks the whole word as quoted: a"b c" becomes the one word ab
            // c.
            quoted = wasQuoted = inWord = true;
        } else if (c == u' ') {
            if (!endWord())
                return false;
            word.clear();
            wasQuoted = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (quoted) {
        *error = where + QStringLiteral("a quote is left open in Exec=") + raw;
        return false;
    }
    // Ends the last word, which has no blank after it.
    if (!endWord())
        return false;
    // Also reached when Exec holds nothing but dropped field codes. The check has to precede
    // first() below.
    if (command->isEmpty()) {
        *error = where + QStringLiteral("no Exec line");
        return false;
    }

    QString &program = command->first();
    // Keeps the entry's own spelling for the error, since the program is overwritten and is empty
    // after a failed search.
    const QString named = program;
    program = program.contains(u'/') ? filePath(program)
                                     : QStandardPaths::findExecutable(program, binFolders(m_root));
    if (program.isEmpty() || !QFileInfo(program).isExecutable()) {
        *error = where + QStringLiteral("the package holds no program ") + named +
                 QStringLiteral(" in a folder of PATH");
        return false;
    }
    return true;
}
