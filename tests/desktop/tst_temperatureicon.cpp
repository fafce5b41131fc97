// SPDX-License-Identifier: GPL-3.0-or-later
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QWidget>

#include "base/appstate.h"
#include "common/units.h"
#include "desktop/appicon.h"
#include "desktop/temperatureicon.h"
#include "desktop/trayicon.h"

// The temperature in the tray, judged from the drawn pixels: every digit whole inside the
// plate, large enough to read, light on dark, the plate apart from light and dark panels, the
// red dot only while a warning is marked; and the tray showing it only when asked to.
class tst_TemperatureIcon : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void drawn_data();
    void drawn();
    void warningMark_data();
    void warningMark();
    void noTemperature();
    void iconSizes();
    void trayUsesItOnlyWithTheSetting();
    void screenshotTable();
};

namespace {

const QColor kPanels[] = {QColor(0xff, 0xff, 0xff), QColor(0xef, 0xef, 0xef),
                          QColor(0x80, 0x80, 0x80), QColor(0x30, 0x30, 0x30), QColor(0, 0, 0)};

qreal luminance(const QColor &colour)
{
    const auto channel = [](qreal c) {
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) +
           0.0722 * channel(colour.blueF());
}

// The contrast ratio of two opaque colours, from 1 (alike) to 21 (black on white).
qreal contrast(const QColor &a, const QColor &b)
{
    const qreal la = luminance(a);
    const qreal lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QImage onPanel(const QImage &icon, const QColor &panel)
{
    QImage out(icon.size(), QImage::Format_RGB32);
    out.fill(panel);
    QPainter painter(&out);
    painter.drawImage(0, 0, icon);
    return out;
}

bool isRed(const QColor &c)
{
    return c.alpha() > 150 && c.red() > 170 && c.green() < 100 && c.blue() < 100;
}

int redPixels(const QImage &image, const QRect &area)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            count += isRed(image.pixelColor(x, y));
    return count;
}

// The text's ink: the pixels that differ from the plate drawn with no temperature.
QRect inkBounds(const QImage &image, const QImage &plate)
{
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != plate.pixel(x, y))
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

// The digits' columns: runs of columns holding ink brighter than half way to the text colour.
int inkRuns(const QImage &image, const QRect &ink)
{
    int runs = 0;
    bool inRun = false;
    for (int x = ink.left(); x <= ink.right(); ++x) {
        bool any = false;
        for (int y = ink.top(); y <= ink.bottom(); ++y)
            any = any || qGray(image.pixel(x, y)) > 150;
        runs += any && !inRun;
        inRun = any;
    }
    return runs;
}

}  // namespace

void tst_TemperatureIcon::init()
{
    app().trayTemperature = false;
    app().units = Units::Us;
}

void tst_TemperatureIcon::drawn_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("temperature");
    const QStringList fields{"-40", "-9", "0", "7", "32", "45", "88", "99", "100", "111", "120"};
    for (int size : {16, 22, 24}) {
        for (Units units : {Units::Us, Units::Metric}) {
            for (const QString &field : fields) {
                const QString t = temperatureWithUnit(field, units);
                QTest::addRow("%d px %s", size, qPrintable(t)) << size << t;
            }
        }
    }
}

void tst_TemperatureIcon::drawn()
{
    QFETCH(int, size);
    QFETCH(QString, temperature);
    const QImage image = temperatureIconImage(temperature, false, size);
    QCOMPARE(image.size(), QSize(size, size));
    const QString number = temperature.left(temperature.indexOf(QChar(0xb0)));
    QVERIFY(temperatureIconText(temperature, false, size).startsWith(number));

    // Every digit whole: the ink keeps a pixel of plate from the rim on all four sides, is
    // tall enough to read, and shows one column run per character drawn.
    const QRect ink = inkBounds(image, temperatureIconImage(QString(), false, size));
    const QString info = QStringLiteral("ink %1,%2 %3x%4 drawn \"%5\"")
                             .arg(ink.x())
                             .arg(ink.y())
                             .arg(ink.width())
                             .arg(ink.height())
                             .arg(temperatureIconText(temperature, false, size));
    QVERIFY2(
        ink.left() >= 2 && ink.top() >= 2 && ink.right() <= size - 3 && ink.bottom() <= size - 3,
        qPrintable(info));
    QVERIFY2(ink.height() >= size * 0.4, qPrintable(info));
    QVERIFY2(ink.width() >= number.size() * ink.height() / 3, qPrintable(info));
    // Digits of one pixel apart still count as one run at 16 px, so each character shows at
    // least as a run of its own at the larger sizes.
    if (size >= 22) {
        QVERIFY2(inkRuns(image, ink) >= temperatureIconText(temperature, false, size).size(),
                 qPrintable(info + QStringLiteral(" runs %1").arg(inkRuns(image, ink))));
    }

    // Light text on its own dark plate: the plate where no ink is, the text at the ink's
    // brightest.
    const QColor plate = image.pixelColor(size / 2, 2);
    QColor text = plate;
    for (int y = ink.top(); y <= ink.bottom(); ++y)
        for (int x = ink.left(); x <= ink.right(); ++x)
            if (qGray(image.pixel(x, y)) > qGray(text.rgb()))
                text = image.pixelColor(x, y);
    QVERIFY2(contrast(text, plate) >= 7, qPrintable(QString::number(contrast(text, plate))));

    // The plate reads on every panel: at the middle of each edge, the rim or the plate just
    // inside it stands apart from the panel.
    for (const QColor &panel : kPanels) {
        const QImage shown = onPanel(image, panel);
        const QPoint edges[][2] = {{{size / 2, 0}, {size / 2, 1}},
                                   {{size / 2, size - 1}, {size / 2, size - 2}},
                                   {{0, size / 2}, {1, size / 2}},
                                   {{size - 1, size / 2}, {size - 2, size / 2}}};
        for (const auto &edge : edges) {
            const qreal best = std::max(contrast(shown.pixelColor(edge[0]), panel),
                                        contrast(shown.pixelColor(edge[1]), panel));
            QVERIFY2(best >= 3, qPrintable(panel.name() + QStringLiteral(" %1").arg(best)));
        }
    }
}

void tst_TemperatureIcon::warningMark_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("temperature");
    for (int size : {16, 22, 24})
        for (const QString &t :
             {QStringLiteral("-40°F"), QStringLiteral("7°C"), QStringLiteral("120°F")})
            QTest::addRow("%d px %s", size, qPrintable(t)) << size << t;
}

void tst_TemperatureIcon::warningMark()
{
    QFETCH(int, size);
    QFETCH(QString, temperature);
    const int dot = size * 2 / 5;
    const QRect corner(size - dot, 0, dot, dot);
    const QRect whole(0, 0, size, size);
    const QImage plain = temperatureIconImage(temperature, false, size);
    const QImage marked = temperatureIconImage(temperature, true, size);
    QCOMPARE(redPixels(plain, whole), 0);
    QVERIFY2(redPixels(marked, corner) >= 4,
             qPrintable(QString::number(redPixels(marked, corner))));
    // The dot stays in its corner, and the digits stay whole beside it.
    QCOMPARE(redPixels(marked, whole), redPixels(marked, corner));
    const QRect ink = inkBounds(marked, temperatureIconImage(QString(), true, size));
    QVERIFY(ink.left() >= 2 && ink.top() >= 2 && ink.right() <= size - 3 &&
            ink.bottom() <= size - 3);
    QVERIFY(ink.height() >= size * 0.4);
}

void tst_TemperatureIcon::noTemperature()
{
    // A field that holds no temperature writes nothing, and the tray then shows the program
    // icon, never an empty plate.
    for (const QString &field : {QString(), QStringLiteral("NA"), QStringLiteral("M")})
        QVERIFY(temperatureIconText(temperatureWithUnit(field, Units::Us), true, 16).isEmpty());
    app().trayTemperature = true;
    QWidget window;
    TrayIcon tray(&window);
    tray.showTemperature(QString(), true);
    QCOMPARE(
        tray.currentIcon().pixmap(QSize(22, 22)).toImage().convertToFormat(QImage::Format_ARGB32),
        appIconImage(22).convertToFormat(QImage::Format_ARGB32));
}

void tst_TemperatureIcon::iconSizes()
{
    const QIcon icon = temperatureIcon(QStringLiteral("72°F"), true);
    for (int size : {16, 22, 24, 32, 48}) {
        QVERIFY(icon.availableSizes().contains(QSize(size, size)));
        QCOMPARE(icon.pixmap(QSize(size, size)).toImage().convertToFormat(QImage::Format_ARGB32),
                 temperatureIconImage(QStringLiteral("72°F"), true, size)
                     .convertToFormat(QImage::Format_ARGB32));
    }
}

void tst_TemperatureIcon::trayUsesItOnlyWithTheSetting()
{
    const auto image = [](const QIcon &icon) {
        return icon.pixmap(QSize(24, 24)).toImage().convertToFormat(QImage::Format_ARGB32);
    };
    const auto drawn = [](const QString &t, bool mark) {
        return temperatureIconImage(t, mark, 24).convertToFormat(QImage::Format_ARGB32);
    };
    const QIcon program = appIcon();
    const QDateTime now = QDateTime::currentDateTime();
    QWidget window;

    // The default: the icon the window gave, whatever the rows show.
    TrayIcon plain(&window);
    plain.add(program, QStringLiteral("Updating..."));
    plain.setReading(0, QStringLiteral("DENVER"), QStringLiteral("SUNNY"), QStringLiteral("45"),
                     now);
    plain.showFirstTemperature(true);
    plain.showTemperature(QStringLiteral("45°F"), true);
    QCOMPARE(plain.currentIcon().cacheKey(), program.cacheKey());

    app().trayTemperature = true;
    TrayIcon tray(&window);
    tray.add(program, QStringLiteral("Updating..."));
    QCOMPARE(tray.currentIcon().cacheKey(), program.cacheKey());
    tray.setReading(1, QStringLiteral("AURORA"), QStringLiteral("CLOUDY"), QStringLiteral("50"),
                    now);
    tray.showFirstTemperature(false);
    QCOMPARE(tray.currentIcon().cacheKey(), program.cacheKey());  // row 0 shows nothing yet
    tray.setReading(0, QStringLiteral("DENVER"), QStringLiteral("SUNNY"), QStringLiteral("45"),
                    now);
    tray.showFirstTemperature(true);
    QCOMPARE(image(tray.currentIcon()), drawn(QStringLiteral("45°F"), true));
    tray.showFirstTemperature(false);  // the W pressed
    QCOMPARE(image(tray.currentIcon()), drawn(QStringLiteral("45°F"), false));
    app().units = Units::Metric;
    tray.showFirstTemperature(false);
    QCOMPARE(image(tray.currentIcon()), drawn(QStringLiteral("7°C"), false));
    // Out of the tray and back, the temperature stays.
    tray.remove();
    tray.add(program, QStringLiteral("Updating..."));
    QCOMPARE(image(tray.currentIcon()), drawn(QStringLiteral("7°C"), false));

    tray.setMarker(0, QStringLiteral("DENVER"), QStringLiteral("Fetch Failed"));
    tray.showFirstTemperature(false);
    QCOMPARE(tray.currentIcon().cacheKey(), program.cacheKey());
    tray.setReading(0, QStringLiteral("DENVER"), QStringLiteral("SUNNY"), QStringLiteral("45"),
                    now);
    tray.clearRows();
    tray.showFirstTemperature(false);
    QCOMPARE(tray.currentIcon().cacheKey(), program.cacheKey());
}

// Every size down, temperatures across, each with and without the dot; the light panel above
// the dark one. Magnified four times, pixel for pixel, beside it at its own size.
void tst_TemperatureIcon::screenshotTable()
{
    const QStringList temperatures{"-40°F", "7°F",   "72°F", "120°F",
                                   "-40°C", "-18°C", "7°C",  "49°C"};
    const QList<int> sizes{16, 22, 24, 32, 48};
    const int cell = 56;
    const int columns = int(temperatures.size()) * 2;
    QImage table(columns * cell, 2 * int(sizes.size()) * cell, QImage::Format_RGB32);
    QPainter painter(&table);
    int row = 0;
    for (const QColor &panel : {QColor(0xef, 0xef, 0xef), QColor(0x2b, 0x2b, 0x2b)}) {
        painter.fillRect(0, row * cell, table.width(), int(sizes.size()) * cell, panel);
        for (int size : sizes) {
            for (int c = 0; c < columns; ++c) {
                const QImage icon = temperatureIconImage(temperatures.at(c / 2), c % 2 == 1, size);
                painter.drawImage((c * cell) + (cell - size) / 2, row * cell + (cell - size) / 2,
                                  icon);
            }
            ++row;
        }
    }
    painter.end();
    const QString shot = QDir::current().absoluteFilePath("tray-temperature-icons.png");
    QVERIFY(table.save(shot));
    qInfo("screenshot: %s", qPrintable(shot));
    const QString large = QDir::current().absoluteFilePath("tray-temperature-icons-x4.png");
    QVERIFY(
        table.scaled(table.size() * 4, Qt::IgnoreAspectRatio, Qt::FastTransformation).save(large));
    qInfo("screenshot: %s", qPrintable(large));
}

QTEST_MAIN(tst_TemperatureIcon)
#include "tst_temperatureicon.moc"
