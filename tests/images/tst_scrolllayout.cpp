// SPDX-License-Identifier: GPL-3.0-or-later
#include <QTest>

#include "images/scrolllayout.h"

// Checks the arithmetic behind the viewer's scroll bars without opening a window: rounding to the
// nearest even number, the initial bar setup, the layout for a given client area, the mapping
// between bar positions and signed scroll values, and the conversion from twips to pixels. Most
// tests are table driven, with a _data function that supplies the rows for the test of the same
// name. A picture smaller than its viewport gives a negative maximum, and that sign runs through
// the layout and mapping tests. This overload lets QCOMPARE print the three settings when a
// comparison fails.
char *toString(const ScrollBarSettings &bar)
{
    return QTest::toString(QStringLiteral("max %1, large %2, small %3")
                               .arg(bar.maximum)
                               .arg(bar.largeChange)
                               .arg(bar.smallChange));
}

class tst_ScrollLayout : public QObject
{
    Q_OBJECT

private slots:
    void nearestEven_data();
    void nearestEven();
    void loadSetup();
    void layout_data();
    void layout();
    void noRoom_data();
    void noRoom();
    void barMapping_data();
    void barMapping();
    void pixels_data();
    void pixels();
    void adjacentRectsStayAdjacent();
};

void tst_ScrollLayout::nearestEven_data()
{
    QTest::addColumn<qint64>("numerator");
    QTest::addColumn<qint64>("denominator");
    QTest::addColumn<int>("expected");
    // 56.55 and 70.95 round the ordinary way, to 57 and 71.
    QTest::newRow("design VScroll1") << qint64(5655) << qint64(100) << 57;
    QTest::newRow("design HScroll1") << qint64(7095) << qint64(100) << 71;
    // An exact half goes to the even neighbour: 56.5 down to 56, but 57.5 up to 58. The next two
    // rows lie 0.01 either side of the half.
    QTest::newRow("half to even below") << qint64(5650) << qint64(100) << 56;
    QTest::newRow("half to even above") << qint64(5750) << qint64(100) << 58;
    QTest::newRow("just below half") << qint64(5649) << qint64(100) << 56;
    QTest::newRow("just above half") << qint64(5651) << qint64(100) << 57;
    QTest::newRow("zero half") << qint64(50) << qint64(100) << 0;
    // The same rule holds below zero: -1.5 becomes -2 and -0.5 becomes 0, while -1.49 is nearer to
    // -1.
    QTest::newRow("negative half to even") << qint64(-150) << qint64(100) << -2;
    QTest::newRow("negative half to zero") << qint64(-50) << qint64(100) << 0;
    QTest::newRow("negative") << qint64(-149) << qint64(100) << -1;
}

void tst_ScrollLayout::nearestEven()
{
    QFETCH(qint64, numerator);
    QFETCH(qint64, denominator);
    QFETCH(int, expected);
    // The leading :: is needed because the test slot of the same name hides the free function.
    QCOMPARE(::nearestEven(numerator, denominator), expected);
}

void tst_ScrollLayout::loadSetup()
{
    // The load sets the bars up for the design viewport and the blank placeholder picture.
    const ScrollLayout layout = setupScrollBars(QRect(120, 120, 8775, 6975), QSize(8415, 6615),
                                                DesignVScrollLength, DesignHScrollLength);
    QCOMPARE(layout.viewport, QRect(120, 120, 8775, 6975));
    // The maximum is picture minus viewport: 6615 - 6975 = -360 here and 8415 - 8775 = -360
    // across. The large change is the viewport's own length.
    QCOMPARE(layout.vertical, (ScrollBarSettings{-360, 6975, 57}));
    QCOMPARE(layout.horizontal, (ScrollBarSettings{-360, 8775, 71}));
    // The bars begin where the viewport ends, 120 + 8775 = 8895 and 120 + 6975 = 7095, and are 200
    // twips thick.
    QCOMPARE(layout.vBar, QRect(8895, 120, 200, 6975));
    QCOMPARE(layout.hBar, QRect(120, 7095, 8775, 200));
}

void tst_ScrollLayout::layout_data()
{
    QTest::addColumn<QSize>("client");
    QTest::addColumn<QSize>("picture");
    // The lengths are those the bars had before this layout; a hundredth of them becomes the small
    // change.
    QTest::addColumn<int>("vLength");
    QTest::addColumn<int>("hLength");
    QTest::addColumn<QSize>("viewport");
    QTest::addColumn<ScrollBarSettings>("vertical");
    QTest::addColumn<ScrollBarSettings>("horizontal");

    const QSize client(9000, 6750);
    // The client area less one 200-twip bar in each direction.
    const QSize viewport(8800, 6550);
    // 12000 - 6550 = 5450 down and 15000 - 8800 = 6200 across.
    QTest::newRow("larger") << client << QSize(15000, 12000) << 5655 << 7095 << viewport
                            << ScrollBarSettings{5450, 6550, 57}
                            << ScrollBarSettings{6200, 8800, 71};
    // The same subtraction goes negative: 3000 - 6550 = -3550 and 4500 - 8800 = -4300.
    QTest::newRow("smaller") << client << QSize(4500, 3000) << 5655 << 7095 << viewport
                             << ScrollBarSettings{-3550, 6550, 57}
                             << ScrollBarSettings{-4300, 8800, 71};
    QTest::newRow("equal") << client << viewport << 5655 << 7095 << viewport
                           << ScrollBarSettings{0, 6550, 57} << ScrollBarSettings{0, 8800, 71};
    // A second layout takes the small changes from the lengths the first one gave the bars.
    QTest::newRow("resize after first layout")
        << QSize(12000, 9000) << QSize(15000, 12000) << 6550 << 8800 << QSize(11800, 8800)
        << ScrollBarSettings{3200, 8800, 66} << ScrollBarSettings{3200, 11800, 88};
    // Lengths of 5650 and 5750 give exact halves, 56.5 and 57.5, which go to 56 and 58.
    QTest::newRow("shrink halves to even")
        << QSize(6000, 4000) << QSize(4500, 3000) << 5650 << 5750 << QSize(5800, 3800)
        << ScrollBarSettings{-800, 3800, 56} << ScrollBarSettings{-1300, 5800, 58};
    // The viewport is 1 by 15 twips. Hundredths of 30 and 49 round to 0, so the small changes are
    // raised to 1.
    QTest::newRow("tiny window") << QSize(201, 215) << QSize(4500, 3000) << 30 << 49 << QSize(1, 15)
                                 << ScrollBarSettings{2985, 15, 1} << ScrollBarSettings{4499, 1, 1};
    // The differences of 38450 and 51200 exceed 16 bits and are cut to 32767.
    QTest::newRow("huge picture") << client << QSize(60000, 45000) << 5655 << 7095 << viewport
                                  << ScrollBarSettings{32767, 6550, 57}
                                  << ScrollBarSettings{32767, 8800, 71};
    // The large changes are cut as well, from 35800 and 40000. The lower limit is -32767 rather
    // than -32768, so its magnitude still fits 16 bits.
    QTest::newRow("huge window") << QSize(40200, 36000) << QSize(1500, 1500) << 5655 << 7095
                                 << QSize(40000, 35800) << ScrollBarSettings{-32767, 32767, 57}
                                 << ScrollBarSettings{-32767, 32767, 71};
    // 32767 is reached exactly, without cutting, and the height is a single twip over the
    // viewport.
    QTest::newRow("16-bit edge") << client << QSize(8800 + 32767, 6551) << 5655 << 7095 << viewport
                                 << ScrollBarSettings{1, 6550, 57}
                                 << ScrollBarSettings{32767, 8800, 71};
}

void tst_ScrollLayout::layout()
{
    QFETCH(QSize, client);
    QFETCH(QSize, picture);
    QFETCH(int, vLength);
    QFETCH(int, hLength);
    QFETCH(QSize, viewport);
    QFETCH(ScrollBarSettings, vertical);
    QFETCH(ScrollBarSettings, horizontal);

    ScrollLayout layout;
    QVERIFY(layoutViewer(client, picture, vLength, hLength, layout));
    QCOMPARE(layout.viewport, QRect(QPoint(0, 0), viewport));
    QCOMPARE(layout.vertical, vertical);
    QCOMPARE(layout.horizontal, horizontal);
    // The bars fill the right and bottom strips, leaving the corner empty.
    QCOMPARE(layout.vBar, QRect(viewport.width(), 0, 200, viewport.height()));
    QCOMPARE(layout.hBar, QRect(0, viewport.height(), viewport.width(), 200));
    // QRect::right() and bottom() name the last coordinate inside, hence the + 1 to reach the
    // client's edge.
    QCOMPARE(layout.vBar.right() + 1, client.width());
    QCOMPARE(layout.hBar.bottom() + 1, client.height());
}

void tst_ScrollLayout::noRoom_data()
{
    QTest::addColumn<QSize>("client");
    QTest::newRow("empty") << QSize(0, 0);
    // A client exactly as wide as the bar leaves a viewport of width 0, which is refused. One
    // direction without room is enough.
    QTest::newRow("bar width") << QSize(200, 5000);
    QTest::newRow("bar height") << QSize(5000, 200);
    QTest::newRow("narrower than a bar") << QSize(150, 5000);
    QTest::newRow("negative") << QSize(-1, -1);
}

void tst_ScrollLayout::noRoom()
{
    QFETCH(QSize, client);
    ScrollLayout layout;
    // A recognisable value, to show that a refused layout leaves the caller's struct untouched.
    layout.viewport = QRect(0, 0, 1234, 567);
    QVERIFY(!layoutViewer(client, QSize(4500, 3000), 5655, 7095, layout));
    QCOMPARE(layout.viewport, QRect(0, 0, 1234, 567));
}

void tst_ScrollLayout::barMapping_data()
{
    // The range is the maximum without its sign, positions run from 0 to the range, and values
    // carry the sign back. With a maximum of -300, position 120 stands for value -120.
    QTest::addColumn<qint16>("maximum");
    QTest::addColumn<int>("range");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("value");
    QTest::newRow("larger, start") << qint16(500) << 500 << 0 << 0;
    QTest::newRow("larger, end") << qint16(500) << 500 << 500 << 500;
    QTest::newRow("smaller, start") << qint16(-300) << 300 << 0 << 0;
    QTest::newRow("smaller, middle") << qint16(-300) << 300 << 120 << -120;
    QTest::newRow("smaller, end") << qint16(-300) << 300 << 300 << -300;
    QTest::newRow("equal") << qint16(0) << 0 << 0 << 0;
    QTest::newRow("16-bit low") << qint16(-32767) << 32767 << 32767 << -32767;
}

void tst_ScrollLayout::barMapping()
{
    QFETCH(qint16, maximum);
    QFETCH(int, range);
    QFETCH(int, position);
    QFETCH(int, value);
    QCOMPARE(scrollBarRange(maximum), range);
    // Checked in both directions, so the two functions must be inverses for these rows.
    QCOMPARE(valueForPosition(maximum, position), value);
    QCOMPARE(positionForValue(maximum, value), position);
}

void tst_ScrollLayout::pixels_data()
{
    QTest::addColumn<int>("twips");
    QTest::addColumn<int>("pixels");
    // With 15 twips to a pixel, 200 / 15 = 13.3 gives 13. As 15 is odd, no whole number of twips
    // falls on an exact half; 7 and 8 are the nearest on either side.
    QTest::newRow("bar thickness") << 200 << 13;
    QTest::newRow("exact") << 150 << 10;
    QTest::newRow("below half") << 7 << 0;
    QTest::newRow("above half") << 8 << 1;
    QTest::newRow("negative below half") << -7 << 0;
    QTest::newRow("negative above half") << -8 << -1;
    QTest::newRow("negative bar thickness") << -200 << -13;
}

void tst_ScrollLayout::pixels()
{
    QFETCH(int, twips);
    QFETCH(int, pixels);
    QCOMPARE(twipsToPixels(twips), pixels);
}

void tst_ScrollLayout::adjacentRectsStayAdjacent()
{
    ScrollLayout layout;
    // The viewport is 9105 - 200 = 8905 twips wide, or 593.67 pixels. The edge it shares with the
    // bar falls inside a pixel, so both rectangles must round it alike or a gap or overlap
    // appears.
    QVERIFY(layoutViewer(QSize(607 * 15, 440 * 15), QSize(9000, 9000), 5655, 7095, layout));
    const QRect viewport = twipsToPixels(layout.viewport);
    const QRect vBar = twipsToPixels(layout.vBar);
    const QRect hBar = twipsToPixels(layout.hBar);
    QCOMPARE(vBar.left(), viewport.right() + 1);
    QCOMPARE(hBar.top(), viewport.bottom() + 1);
    // The outer edges are whole pixels, 9105 / 15 = 607 and 6600 / 15 = 440, and must survive the
    // rounding exactly.
    QCOMPARE(vBar.right() + 1, 607);
    QCOMPARE(hBar.bottom() + 1, 440);
    QCOMPARE(hBar.width(), viewport.width());
    QCOMPARE(vBar.height(), viewport.height());
}

// The functions work on plain rectangles and sizes, so no GUI application is needed.
QTEST_GUILESS_MAIN(tst_ScrollLayout)
#include "tst_scrolllayout.moc"
