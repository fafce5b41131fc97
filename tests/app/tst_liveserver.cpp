// SPDX-License-Identifier: GPL-3.0-or-later
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include "app/appstate.h"
#include "app/eventwait.h"
#include "app/form1.h"
#include "filebytes.h"
#include "images/imageproducts.h"
#include "images/viewer.h"
#include "prefs/preferences.h"
#include "serverprocess.h"

// The main window against the real nimbrel-server: a full start-up and all twenty images.
class tst_LiveServer : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void tenCities();
    void everyImage();

private:
    QStringList loggedRequests() const;
    QTemporaryDir m_dir;
    // Declared after m_dir and so destroyed before it: the server object is gone before the
    // directory that holds its log is removed.
    ServerProcess m_server;
};

// Runs once, so both tests share one server, one folder and one request log. The order of the
// tests matters: everyImage counts the lines that tenCities left behind.
void tst_LiveServer::initTestCase()
{
    QVERIFY(m_server.start({"--log", m_dir.filePath("requests.log")}));
    app() = AppState();
    app().folder = m_dir.path();
    app().reportHost = app().imageHost = "127.0.0.1";
    app().port = m_server.port();
    prefs() = Preferences();
}

// Reads the whole log anew on each call. A log that cannot be opened yet gives an empty list,
// which lets the retrying comparison in tenCities go on polling.
QStringList tst_LiveServer::loggedRequests() const
{
    QFile f(m_dir.filePath("requests.log"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(f.readAll()).split('\n', Qt::SkipEmptyParts);
}

void tst_LiveServer::tenCities()
{
    const QList<QPair<QString, QString>> cities = {
        {"BOSTON", "MA"},       {"HARTFORD", "CT"},       {"PROVIDENCE", "RI"}, {"NEWARK", "NJ"},
        {"BURLINGTON", "VT"},   {"CONCORD", "NH"},        {"ANCHORAGE", "AK"},  {"HOUGHTON", "MI"},
        {"DENVER/INT'L", "CO"}, {"LEWISTON\\AUBRN", "ME"}};
    // The second line is the number of city lines that follow, so it must agree with the list
    // above.
    QByteArray ini = " 0  0  0 \r\n 10 \r\n";
    QStringList expected;
    for (const auto &[name, state] : cities) {
        ini += name.toLatin1() + "," + state.toLatin1() + "\r\n";
        // Some states read a neighbour's pages. Hartford, CT asks MA for the hourly page and the
        // forecast but CT for warnings; Newark, NJ asks PA for the hourly page only.
        const QString hourly = state == "CT" || state == "RI"   ? "MA"
                               : state == "NH" || state == "VT" ? "ME"
                               : state == "NJ"                  ? "PA"
                                                                : state;
        const QString forecast = state == "CT" || state == "RI" ? "MA" : state;
        expected << "GET /iwin/" + hourly + "/hourly.html"
                 << "GET /iwin/" + forecast + "/state.html"
                 << "GET /iwin/" + state + "/allwarnings.html";
    }
    QVERIFY(writeFileBytes(programFile("weather.ini"), ini));

    Form1 form;
    form.load();
    // The log is written by another process, hence the retry. Order counts as well: three requests
    // per city, city after city.
    QTRY_COMPARE(loggedRequests(), expected);
    for (int i = 0; i < 10; ++i) {
        const QString name = form.findChild<QLineEdit *>(QString("Text1_%1").arg(i))->text();
        const QString weather = form.findChild<QLineEdit *>(QString("Text2_%1").arg(i))->text();
        // A name found on the page comes padded with blanks, so only its beginning is compared.
        QVERIFY2(name.startsWith(cities.at(i).first.left(14)), qPrintable(name));
        QVERIFY2(weather != "No Report", qPrintable(cities.at(i).first));
    }
    QVERIFY(form.windowTitle().startsWith("Nimbrel 1.1 - Last Updated: "));
    QCOMPARE(form.statusText(), QString("Complete."));
}

void tst_LiveServer::everyImage()
{
    // With no cities, load() sends no request, which the sum at the end relies on.
    QVERIFY(writeFileBytes(programFile("weather.ini"), " 0  0  0 \r\n 0 \r\n"));
    Form1 form;
    form.load();
    for (const ImageProduct &product : imageProducts()) {
        QAction *item = form.findChild<QAction *>(product.objectName);
        QVERIFY(item);
        item->trigger();
        QCOMPARE(form.statusText(), QString("Complete"));
        QFile gif(programFile("temp.gif"));
        QVERIFY(gif.open(QIODevice::ReadOnly));
        // The saved file must equal, byte for byte, a second fetch of the same request made
        // directly by the test.
        QCOMPARE(gif.readAll(),
                 fetch(m_server.port(), product.requestLine.toLatin1() + "\r\n\r\n"));
        // The viewer is looked up among the visible top-level windows. If several were visible,
        // the last one in the list would be compared.
        viewer *shown = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *v = qobject_cast<viewer *>(w); v && v->isVisible())
                shown = v;
        QVERIFY(shown);
        QCOMPARE(shown->windowTitle(), product.title);
    }
    // 30 lines come from the ten cities of tenCities; each of the 20 images then adds one request
    // from the window and one from the direct fetch.
    QCOMPARE(loggedRequests().size(), 30 + 20 + 20);
}

QTEST_MAIN(tst_LiveServer)
#include "tst_liveserver.moc"
