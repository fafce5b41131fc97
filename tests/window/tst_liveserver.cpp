// SPDX-License-Identifier: GPL-3.0-or-later
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "base/appstate.h"
#include "base/eventwait.h"
#include "common/imageproducts.h"
#include "filebytes.h"
#include "images/viewer.h"
#include "prefs/preferences.h"
#include "server/madeupweather.h"
#include "server/testupstream.h"
#include "serverprocess.h"
#include "window/form1.h"

namespace {

// The colour the button is drawn in, taken above its caption.
QColor drawnColour(QWidget *button)
{
    // Grabbing renders the widget, so what is compared is the colour the style paints, not the
    // palette entry behind it.
    const QImage image = button->grab().toImage();
    return image.pixelColor(image.width() / 2, 4);
}

}  // namespace

// The main window against the real nimbrel-server: a full start-up and all twenty images.
class tst_LiveServer : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void tenCities();
    void everyImage();
    void gateway();

private:
    QStringList loggedRequests() const;
    // Declared before the server, so destroyed after it: the server's log lies in this folder.
    QTemporaryDir m_dir;
    ServerProcess m_server;
};

// Runs once. The server and its log are shared by the tests, which Qt Test runs in the order
// declared, and everyImage counts on the lines tenCities left in the log.
void tst_LiveServer::initTestCase()
{
    QVERIFY(m_server.start({"--log", m_dir.filePath("requests.log")}));
    app() = AppState();
    app().folder = m_dir.path();
    app().reportHost = app().imageHost = "127.0.0.1";
    app().port = m_server.port();
    prefs() = Preferences();
}

QStringList tst_LiveServer::loggedRequests() const
{
    // Opened anew on each call because the server goes on writing. A file that cannot be opened
    // gives an empty list, so a waiting comparison just tries again.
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
    QByteArray ini = " 0  0  0 \r\n 10 \r\n";
    QStringList expected;
    for (const auto &[name, state] : cities) {
        ini += name.toLatin1() + "," + state.toLatin1() + "\r\n";
        // The state whose hourly page is asked for is not always the city's own: HARTFORD, CT asks
        // for MA, CONCORD, NH for ME and NEWARK, NJ for PA.
        const QString hourly = state == "CT" || state == "RI"   ? "MA"
                               : state == "NH" || state == "VT" ? "ME"
                               : state == "NJ"                  ? "PA"
                                                                : state;
        // The forecast is borrowed by CT and RI only, so NEWARK reads its hourly page from PA but
        // its forecast from NJ.
        const QString forecast = state == "CT" || state == "RI" ? "MA" : state;
        // Hourly, forecast, warnings, city after city: the ten cities make thirty lines, compared
        // in this order.
        expected << "GET /iwin/" + hourly + "/hourly.html"
                 << "GET /iwin/" + forecast + "/state.html"
                 << "GET /iwin/" + state + "/allwarnings.html";
    }
    QVERIFY(writeFileBytes(programFile("weather.ini"), ini));

    Form1 form;
    form.load();
    // The log is written by another process, so its last lines may come a little after the window
    // has its replies.
    QTRY_COMPARE(loggedRequests(), expected);
    for (int i = 0; i < 10; ++i) {
        const QString name = form.findChild<QLineEdit *>(QString("Text1_%1").arg(i))->text();
        const QString weather = form.findChild<QLineEdit *>(QString("Text2_%1").arg(i))->text();
        // The box may hold the name padded with blanks, so only its beginning is compared;
        // LEWISTON\AUBRN fills the fourteen characters exactly.
        QVERIFY2(name.startsWith(cities.at(i).first.left(14)), qPrintable(name));
        QVERIFY2(weather != "No Report", qPrintable(cities.at(i).first));
    }
    QVERIFY(form.windowTitle().startsWith("Nimbrel 1.1 - Last Updated: "));
    QCOMPARE(form.statusText(), QString("Complete."));
}

void tst_LiveServer::everyImage()
{
    // A list of no cities: this start-up must send no report request, or the count at the end is
    // off.
    QVERIFY(writeFileBytes(programFile("weather.ini"), " 0  0  0 \r\n 0 \r\n"));
    Form1 form;
    form.load();
    for (const ImageProduct &product : imageProducts()) {
        QAction *item = form.findChild<QAction *>(product.objectName);
        QVERIFY(item);
        // Nothing waits after this, so the trigger must have fetched and shown the image by the
        // time it returns.
        item->trigger();
        QCOMPARE(form.statusText(), QString("Complete"));
        QFile gif(programFile("temp.gif"));
        QVERIFY(gif.open(QIODevice::ReadOnly));
        // The same request sent past the window gives the bytes to expect. It is logged too, so
        // each image leaves two lines.
        QCOMPARE(gif.readAll(),
                 fetch(m_server.port(), product.requestLine.toLatin1() + "\r\n\r\n"));
        viewer *shown = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *v = qobject_cast<viewer *>(w); v && v->isVisible())
                shown = v;
        QVERIFY(shown);
        QCOMPARE(shown->windowTitle(), product.title);
    }
    // Thirty lines from tenCities, twenty from the menu items and twenty from the direct fetches.
    QCOMPARE(loggedRequests().size(), 30 + 20 + 20);
}

// The main window against nimbrel-server --live against made-up weather services: the rows show
// the METARs converted, a state with an alert in force gets the red W, one without none, and
// one whose warnings could not be fetched none either.
void tst_LiveServer::gateway()
{
    TestUpstream awc;
    TestUpstream nws;
    QVERIFY(awc.start());
    QVERIFY(nws.start());
    serveMadeUpWeather(awc, nws);

    // A second server with its own port; the shared one keeps running beside it.
    ServerProcess gateway;
    QVERIFY(gateway.start({"--live", "--awc-base", awc.url().toString(), "--nws-base",
                           nws.url().toString(), "--cache", m_dir.filePath("cache"), "--contact",
                           "tests@example.org"}));
    app().port = gateway.port();
    QVERIFY(writeFileBytes(programFile("weather.ini"),
                           " 0  0  0 \r\n 3 \r\nNEWARK,NJ\r\nWILMINGTON,DE\r\nBURLINGTON,VT\r\n"));
    Form1 form;
    form.load();
    // Waits in two steps: until the question for Vermont, the last row, has reached the made-up
    // service, then until the window has ended its cycle.
    QTRY_VERIFY_WITH_TIMEOUT(!nws.requestsFor("/alerts/active?area=VT").isEmpty(), 90000);
    QTRY_VERIFY_WITH_TIMEOUT(form.statusText().startsWith("Incomplete"), 30000);
    // Set back before the comparisons, since a failing one leaves the function at once.
    app().port = m_server.port();

    // Boxes 2 to 7, without the city. Trimmed, because the boxes keep the blanks of the page's
    // columns.
    const auto row = [&form](int i) {
        QStringList fields;
        for (int t = 2; t <= 7; ++t)
            fields << form.findChild<QLineEdit *>(QString("Text%1_%2").arg(t).arg(i))
                          ->text()
                          .trimmed();
        return fields;
    };
    QCOMPARE(row(0), QStringList({"CLOUDY", "42", "27", "55", "W12", "30.04"}));
    QCOMPARE(row(1), QStringList({"CLOUDY", "14", "10", "85", "CALM", "29.53"}));
    QCOMPARE(row(2), QStringList({"CLOUDY", "68", "50", "53", "N17", "29.92"}));
    // Only the warnings of Vermont failed.
    QCOMPARE(form.statusText(), QString("Incomplete: warnings of VT could not be fetched"));
    const QColor red(255, 0, 0);
    // An F button carries no warning mark, so its drawn colour is the unmarked one to compare
    // with, whatever the style.
    const QColor plain = drawnColour(form.findChild<QPushButton *>("Command3_0"));
    QCOMPARE(drawnColour(form.findChild<QPushButton *>("Command4_0")), red);
    QCOMPARE(drawnColour(form.findChild<QPushButton *>("Command4_1")), plain);
    // Vermont's W is neither: its warnings are unknown.
    auto *vermont = form.findChild<QPushButton *>("Command4_2");
    QVERIFY(drawnColour(vermont) != red);
    QCOMPARE(vermont->accessibleName(), QString("Warnings for BURLINGTON could not be fetched"));
}

QTEST_MAIN(tst_LiveServer)
#include "tst_liveserver.moc"
