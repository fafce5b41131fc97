// SPDX-License-Identifier: GPL-3.0-or-later
#include <chrono>
#include <thread>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include "base/appstate.h"
#include "filebytes.h"
#include "killwritelists.h"
#include "prefs/preferences.h"

// weather.ini against a writer killed with SIGKILL at random moments of its rewriting loop: the
// file always reads as one whole list, and no temporary file is left to pile up.
class tst_KillWrite : public QObject
{
    Q_OBJECT
private slots:
    void killedWriter();
    void writeClearsLeftOvers();
};

namespace {

QByteArray stored(int which)
{
    return formatPreferences(killWriteList(which));
}

// The list the bytes read as: 0 or 1, or -1 for neither.
int readsAs(const QByteArray &bytes)
{
    Preferences read;
    parsePreferences(bytes, read);
    for (int which = 0; which < 2; ++which) {
        Preferences expected;
        parsePreferences(stored(which), expected);
        bool same = read.UpdateInterval == expected.UpdateInterval &&
                    read.WarningBeep == expected.WarningBeep &&
                    read.StartMinimized == expected.StartMinimized &&
                    read.CityCount == expected.CityCount && read.CitiesRead == expected.CityCount;
        for (int i = 0; same && i < expected.CityCount; ++i)
            same = read.CityName[i] == expected.CityName[i] &&
                   read.CityState[i] == expected.CityState[i];
        if (same)
            return which;
    }
    return -1;
}

}  // namespace

void tst_KillWrite::killedWriter()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("weather.ini");
    QVERIFY(writeFileBytes(path, stored(0)));
    // The lists must be told apart by the reader, or the check below would prove nothing.
    QCOMPARE(readsAs(stored(0)), 0);
    QCOMPARE(readsAs(stored(1)), 1);
    QCOMPARE(readsAs(stored(1).left(stored(1).size() / 2)), -1);

    QRandomGenerator random(QRandomGenerator::global()->generate());
    int seen[2] = {0, 0};
    int mostLeftOver = 0;
    for (int kill = 0; kill < 300; ++kill) {
        QProcess writer;
        writer.start(PREFSWRITER, {dir.path()});
        QVERIFY2(writer.waitForStarted(), qPrintable(writer.errorString()));
        // Half the kills land while the writer may still be starting or on its first store.
        if (kill % 2 == 0)
            QVERIFY2(writer.waitForReadyRead(10000), writer.readAllStandardError().constData());
        std::this_thread::sleep_for(std::chrono::microseconds(random.bounded(8000)));
        writer.kill();
        QVERIFY(writer.waitForFinished(10000));
        QVERIFY2(writer.exitStatus() == QProcess::CrashExit,
                 writer.readAllStandardError().constData());

        QVERIFY2(QFile::exists(path), qPrintable(QString("kill %1").arg(kill)));
        const QByteArray bytes = fileBytes(path);
        const int which = readsAs(bytes);
        QVERIFY2(which >= 0, qPrintable(QString("kill %1: torn file\n").arg(kill) + bytes));
        QCOMPARE(bytes, stored(which));
        ++seen[which];

        QStringList others = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
        others.removeAll("weather.ini");
        mostLeftOver = qMax(mostLeftOver, int(others.size()));
        QVERIFY2(others.size() <= 1, qPrintable(others.join(", ")));
    }
    // Both lists were caught on disk, so the kills did fall amid the rewriting.
    QVERIFY(seen[0] > 0 && seen[1] > 0);
    qInfo("kills: %d with the first list on disk, %d with the second; at most %d other file",
          seen[0], seen[1], mostLeftOver);
}

void tst_KillWrite::writeClearsLeftOvers()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    app().folder = dir.path();
    // Only the writer's own pattern goes; a user's copies of any name stay.
    const QStringList planted{".weather.ini.nimbrel-aAMNMn",  ".weather.ini.nimbrel-Q7x2Lb",
                              ".weather.ini.nimbrel-1234567", ".weather.ini.nimbrel-ab-cde",
                              ".WEATHER.INI.nimbrel-aAMNMn",  ".other.ini.nimbrel-aAMNMn",
                              "weather.ini.aAMNMn",           "weather.ini.bak"};
    for (const QString &name : planted)
        QVERIFY(writeFileBytes(dir.filePath(name), stored(1)));
    prefs() = killWriteList(0);
    WritePreferences("weather.ini");
    QDir folder(dir.path());
    QCOMPARE(folder.entryList(QDir::Files | QDir::Hidden, QDir::Name),
             (QStringList{".WEATHER.INI.nimbrel-aAMNMn", ".other.ini.nimbrel-aAMNMn",
                          ".weather.ini.nimbrel-1234567", ".weather.ini.nimbrel-ab-cde",
                          "weather.ini", "weather.ini.aAMNMn", "weather.ini.bak"}));
    QCOMPARE(fileBytes(dir.filePath("weather.ini")), stored(0));
}

QTEST_GUILESS_MAIN(tst_KillWrite)
#include "tst_killwrite.moc"
