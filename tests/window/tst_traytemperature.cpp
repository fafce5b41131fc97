// SPDX-License-Identifier: GPL-3.0-or-later
#include <QImage>

#include "cyclefixture.h"
#include "desktop/temperatureicon.h"
#include "desktop/trayicon.h"

// With TrayIcon=temperature, the window's cycle and its W keep the tray's drawn temperature and
// its red dot up to date; without it, the program's icon stays.
class tst_TrayTemperature : public CycleFixture
{
    Q_OBJECT
private slots:
    void init() { freshCycle(); }
    void followsTheCycleAndTheW();
    void iconByDefault();

private:
    static QImage drawn(const Form1 &form)
    {
        return form.findChild<TrayIcon *>()->currentIcon().pixmap(22, 22).toImage().convertToFormat(
            QImage::Format_ARGB32);
    }
};

void tst_TrayTemperature::followsTheCycleAndTheW()
{
    app().trayTemperature = true;
    FakePeer peer;
    serveBostonUnderWarnings(peer);
    Form1 form;
    form.load();
    const QImage marked = temperatureIconImage(QStringLiteral("45°F"), true, 22)
                              .convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(drawn(form), marked);
    // The red W pressed takes the dot away.
    QTest::mouseClick(form.findChild<QPushButton *>("Command4_0"), Qt::LeftButton);
    QCOMPARE(drawn(form), temperatureIconImage(QStringLiteral("45°F"), false, 22)
                              .convertToFormat(QImage::Format_ARGB32));
}

void tst_TrayTemperature::iconByDefault()
{
    FakePeer peer;
    serveBostonUnderWarnings(peer);
    Form1 form;
    form.load();
    QVERIFY(drawn(form) != temperatureIconImage(QStringLiteral("45°F"), true, 22)
                               .convertToFormat(QImage::Format_ARGB32));
}

QTEST_MAIN(tst_TrayTemperature)
#include "tst_traytemperature.moc"
