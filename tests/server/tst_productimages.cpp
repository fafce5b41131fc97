// SPDX-License-Identifier: GPL-3.0-or-later
#include <QImage>
#include <QTest>

#include "common/imageproducts.h"
#include "samples/documentstore.h"
#include "samples/productimages.h"

// Checks the generated weather maps: the paths on offer match the client's product table, each
// picture decodes at its declared size and changes with the hour, and the document store hands out
// the same bytes as the generator. The time is passed to the drawing call, so a picture can be
// made again and compared byte for byte.
class TestProductImages : public QObject
{
    Q_OBJECT

private slots:
    void pathsAreTheProductTable();
    void pictures_data();
    void pictures();
    void sizesSpanTheViewer();
    void servedFromTheStore();
};

void TestProductImages::pathsAreTheProductTable()
{
    QStringList expected;
    // Four characters are the length of "GET ", so what remains of the request line is the path.
    // The comparison below then checks the order of the paths as well as their names.
    for (const ImageProduct &p : imageProducts())
        expected << p.requestLine.mid(4);
    QCOMPARE(expected.size(), 20);
    QCOMPARE(productImagePaths(), expected);
    QCOMPARE(productImageTitle(QStringLiteral("/upper_air/ua_300_comp.gif")),
             QStringLiteral("300 MB Map"));
    QVERIFY(productImageGif(QStringLiteral("/radar/none.gif"), QDateTime::currentDateTimeUtc())
                .isEmpty());
    QVERIFY(!productImageSize(QStringLiteral("/radar/none.gif")).isValid());
}

void TestProductImages::pictures_data()
{
    QTest::addColumn<QString>("path");
    for (const QString &p : productImagePaths())
        QTest::newRow(qPrintable(p)) << p;
}

void TestProductImages::pictures()
{
    QFETCH(QString, path);
    const QDateTime when(QDate(2024, 1, 16), QTime(9, 10), Qt::UTC);
    const QByteArray gif = productImageGif(path, when);
    QVERIFY(gif.startsWith("GIF89a"));
    const QImage img = QImage::fromData(gif, "GIF");
    QVERIFY(!img.isNull());
    QCOMPARE(img.size(), productImageSize(path));
    // Not a blank picture: the title bar and the map differ.
    QVERIFY(img.pixel(2, 2) != img.pixel(img.width() / 2, img.height() / 2) ||
            img.pixel(2, 2) != img.pixel(img.width() / 3, img.height() * 2 / 3));

    // 09:10 plus 40 minutes is 09:50, still in the same hour and so the same bytes; a full hour
    // later, at 10:10, the picture must differ.
    QCOMPARE(productImageGif(path, when.addSecs(40 * 60)), gif);
    QVERIFY(productImageGif(path, when.addSecs(3600)) != gif);
}

// The viewer's viewport is about 580 x 450 pixels.
void TestProductImages::sizesSpanTheViewer()
{
    // The flags are gathered over all pictures, since each case needs just one picture to show it.
    // The last two are for pictures that overflow the viewport in one direction only.
    bool smaller = false, larger = false, widerOnly = false, tallerOnly = false;
    for (const QString &p : productImagePaths()) {
        const QSize s = productImageSize(p);
        smaller = smaller || (s.width() < 580 && s.height() < 450);
        larger = larger || (s.width() >= 1600 && s.height() >= 1200);
        widerOnly = widerOnly || (s.width() > 580 && s.height() < 450);
        tallerOnly = tallerOnly || (s.width() < 580 && s.height() > 450);
    }
    QVERIFY(smaller);
    QVERIFY(larger);
    QVERIFY(widerOnly);
    QVERIFY(tallerOnly);
}

void TestProductImages::servedFromTheStore()
{
    DocumentStore store;
    const QDateTime when(QDate(2024, 7, 9), QTime(22, 0), Qt::UTC);
    const std::optional<Document> doc = store.find(QStringLiteral("/surface/sfc_ne.gif"), when);
    QVERIFY(doc);
    QCOMPARE(doc->contentType, QByteArray("image/gif"));
    QCOMPARE(doc->body, productImageGif(QStringLiteral("/surface/sfc_ne.gif"), when));
}

QTEST_MAIN(TestProductImages)
#include "tst_productimages.moc"
