// SPDX-License-Identifier: GPL-3.0-or-later
#include <QDir>
#include <QImage>
#include <QTest>

#include "desktop/appicon.h"

// dist/icons/nimbrel-48.png is this code's drawing; to make it again after a change, run this
// test with NIMBREL_WRITE_ICON=1.
class tst_AppIcon : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void sizes_data();
    void sizes();
    void committedPngIsTheDrawing();

private:
    QString m_png;
};

namespace {
// Pixels of the icon that are mostly opaque and close to the given colour family.
int countPixels(const QImage &image, bool (*matches)(const QColor &))
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor colour = image.pixelColor(x, y);
            if (colour.alpha() > 200 && matches(colour))
                ++count;
        }
    }
    return count;
}

bool isSunColour(const QColor &colour)
{
    return colour.red() > 220 && colour.green() > 140 && colour.blue() < 90;
}

bool isCloudColour(const QColor &colour)
{
    return colour.red() > 190 && colour.green() > 190 && colour.blue() > 200;
}

bool isOutlineColour(const QColor &colour)
{
    return colour.red() < 120 && colour.green() < 130 && colour.blue() < 150;
}
}  // namespace

void tst_AppIcon::initTestCase()
{
    m_png = QDir::cleanPath(qEnvironmentVariable("NIMBREL_TEST_DATA") +
                            QStringLiteral("/../../dist/icons/nimbrel-48.png"));
    if (qEnvironmentVariableIntValue("NIMBREL_WRITE_ICON") == 1)
        QVERIFY(appIconImage(48).save(m_png));
}

void tst_AppIcon::sizes_data()
{
    QTest::addColumn<int>("size");
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        QTest::addRow("%d", size) << size;
}

void tst_AppIcon::sizes()
{
    QFETCH(int, size);
    const QIcon icon = appIcon();
    QVERIFY(icon.availableSizes().contains(QSize(size, size)));
    const QImage image = icon.pixmap(QSize(size, size)).toImage();
    QCOMPARE(image.size(), QSize(size, size));

    // Sun, cloud and the cloud's outline each keep a visible share of the icon at every size,
    // and the corners stay transparent so the icon sits on any panel.
    const int area = size * size;
    QVERIFY2(countPixels(image, isSunColour) > area / 14,
             qPrintable(QString::number(countPixels(image, isSunColour))));
    QVERIFY2(countPixels(image, isCloudColour) > area / 10,
             qPrintable(QString::number(countPixels(image, isCloudColour))));
    QVERIFY2(countPixels(image, isOutlineColour) > area / 40,
             qPrintable(QString::number(countPixels(image, isOutlineColour))));
    QCOMPARE(image.pixelColor(0, size - 1).alpha(), 0);
    QCOMPARE(image.pixelColor(size - 1, 0).alpha(), 0);
}

void tst_AppIcon::committedPngIsTheDrawing()
{
    const QImage committed(m_png);
    QVERIFY2(!committed.isNull(), qPrintable(m_png));
    const QImage drawn = appIconImage(48).convertToFormat(QImage::Format_ARGB32);
    const QImage stored = committed.convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(stored.size(), drawn.size());
    // Anti-aliasing may differ by a shade between builds of the painter.
    int differing = 0;
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 48; ++x) {
            const QRgb a = drawn.pixel(x, y);
            const QRgb b = stored.pixel(x, y);
            if (qAbs(qRed(a) - qRed(b)) > 8 || qAbs(qGreen(a) - qGreen(b)) > 8 ||
                qAbs(qBlue(a) - qBlue(b)) > 8 || qAbs(qAlpha(a) - qAlpha(b)) > 8)
                ++differing;
        }
    }
    QVERIFY2(differing <= 20, qPrintable(QString::number(differing)));
}

QTEST_MAIN(tst_AppIcon)
#include "tst_appicon.moc"
