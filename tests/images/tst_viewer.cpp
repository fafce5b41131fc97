// SPDX-License-Identifier: GPL-3.0-or-later
#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPrinter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTemporaryDir>
#include <QTest>

#include "base/printseam.h"
#include "filebytes.h"
#include "images/gifwriter.h"
#include "images/scrolllayout.h"
#include "images/viewer.h"

namespace {
// Blue with a one-pixel red frame, so the picture's edges can be found on the screen.
QImage framedPicture(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QPainter painter(&image);
    painter.setPen(Qt::red);
    // drawRect() with a one-pixel pen covers one pixel more than the size given, so the - 1 keeps
    // the right and bottom lines on the image's last column and row.
    painter.drawRect(0, 0, size.width() - 1, size.height() - 1);
    return image;
}

// Collects the viewers among the application's top-level widgets. Hidden ones are listed too, so a
// window that was created but not shown still counts.
QList<viewer *> openViewers()
{
    QList<viewer *> found;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *window = qobject_cast<viewer *>(widget))
            found << window;
    }
    return found;
}

// Asks the style where a part of the bar lies, in the bar's own coordinates, so that mouse tests
// can aim at it whatever the style. The option is filled by hand from the bar's present state; the
// result is out of date once the thumb moves.
QRect scrollBarPart(QScrollBar *bar, QStyle::SubControl part)
{
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.orientation = bar->orientation();
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = bar->sliderPosition();
    option.sliderValue = bar->value();
    option.singleStep = bar->singleStep();
    option.pageStep = bar->pageStep();
    option.upsideDown = bar->invertedAppearance();
    // Styles read the direction from this flag as well as from the orientation, and initFrom()
    // does not set it.
    if (bar->orientation() == Qt::Horizontal)
        option.state |= QStyle::State_Horizontal;
    return bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, part, bar);
}
}  // namespace

// Drives real viewer windows through their widgets. Most tests call open(), which writes a new GIF
// and passes it to viewer::showPicture(), then fetch the child widgets by object name and compare
// them with the window's scrollLayout(). Two units meet here: bar values, steps and layouts are in
// twips, widget geometry is in pixels, with TwipsPerPixel between them. The bars themselves count
// from 0 upwards, while scrollLayout() and hScrollValue() are negative for a picture smaller than
// the viewport.
class tst_Viewer : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void loadState();
    void layoutFillsClientArea_data();
    void layoutFillsClientArea();
    void largerScrollsExactlyToEdges();
    void smallerSlidesWithinFreeSpace();
    void viewportSizedPictureCannotMove();
    void trackAndArrowClicks();
    void draggedThumbMovesPicture();
    void resizeLaysOutAgain();
    void newPictureInOpenViewer();
    void newPictureInMinimizedViewer();
    void tinyWindowKeepsLastLayout();
    void unreadableFileKeepsViewer_data();
    void unreadableFileKeepsViewer();
    void unreadableFileOpensNothing();
    void closeDestroysWindow();
    void cancelledPrintDialog();

private:
    QString writeGif(QSize size);
    viewer *open(QSize size, const QString &title = QStringLiteral("Test Map"));
    template <typename T>
    static T *child(viewer *window, const char *name)
    {
        // The type and the name must both match; otherwise the result is null.
        return window->findChild<T *>(QString::fromLatin1(name));
    }

    // Holds the pictures for the whole run and removes them when the test object is destroyed.
    QTemporaryDir m_dir;
    // Numbers the files, temp1.gif, temp2.gif and so on, so that no picture overwrites an earlier
    // one.
    int m_files = 0;
};

QString tst_Viewer::writeGif(QSize size)
{
    const QString path = m_dir.filePath(QStringLiteral("temp%1.gif").arg(++m_files));
    // A failed write is reported as an empty path.
    if (!writeFileBytes(path, encodeGif(framedPicture(size))))
        return {};
    return path;
}

viewer *tst_Viewer::open(QSize size, const QString &title)
{
    viewer *window = viewer::showPicture(writeGif(size), title);
    // The geometry checks need a window that is really on the screen. If it does not appear in
    // time the caller gets null, and cleanup() still deletes the window.
    if (window && !QTest::qWaitForWindowExposed(window))
        return nullptr;
    return window;
}

void tst_Viewer::cleanup()
{
    // Runs after each test and each data row, failed ones included. showPicture() reuses an open
    // viewer, so one left behind would carry its size and scroll positions into the next test.
    qDeleteAll(openViewers());
    // The handler set by cancelledPrintDialog() refers to that test's local variables and must not
    // outlive it.
    seams::setPrintDialog({});
}

void tst_Viewer::loadState()
{
    // Built directly and not shown, so the checks see the state the constructor leaves, before any
    // picture is loaded.
    viewer window;
    QCOMPARE(window.windowTitle(), QStringLiteral("Image"));
    QCOMPARE(window.pos(), QPoint(220, 191));
    QCOMPARE(window.size(), QSize(607, 484));
    QVERIFY(child<QLabel>(&window, "Picture2")->isHidden());
    QVERIFY(child<QFrame>(&window, "Picture1"));
    // Being a child of Picture1, the picture is clipped to the viewport, and its position is
    // relative to the viewport's corner.
    QCOMPARE(child<QLabel>(&window, "Image1")->parentWidget(), child<QFrame>(&window, "Picture1"));
    QCOMPARE(child<QMenu>(&window, "mnuFile")->title(), QStringLiteral("&File"));
    QCOMPARE(child<QAction>(&window, "mnuPrint")->text(), QStringLiteral("&Print"));
    QCOMPARE(child<QAction>(&window, "mnuClose")->text(), QStringLiteral("&Close"));
    QCOMPARE(child<QScrollBar>(&window, "HScroll1")->value(), 0);
    QCOMPARE(child<QScrollBar>(&window, "VScroll1")->value(), 0);
    // Set up at the load for the design viewport and the blank placeholder picture.
    QCOMPARE(window.scrollLayout().horizontal.smallChange, qint16(71));
    QCOMPARE(window.scrollLayout().vertical.smallChange, qint16(57));
    QCOMPARE(window.scrollLayout().horizontal.maximum, qint16(-360));
    QCOMPARE(window.scrollLayout().vertical.maximum, qint16(-360));
}

void tst_Viewer::layoutFillsClientArea_data()
{
    QTest::addColumn<QSize>("picture");
    // The window starts 607 by 484 pixels, so the first picture overflows it both ways and the
    // second leaves free space both ways.
    QTest::newRow("larger") << QSize(1000, 800);
    QTest::newRow("smaller") << QSize(120, 90);
}

void tst_Viewer::layoutFillsClientArea()
{
    QFETCH(QSize, picture);
    viewer *window = open(picture);
    QVERIFY(window);
    QCOMPARE(window->windowTitle(), QStringLiteral("Test Map"));
    // The central widget excludes the menu bar, so its height is less than the window's.
    const QSize client = window->centralWidget()->size();
    // 200 twips, which round to 13 pixels.
    const int bar = twipsToPixels(ScrollBarThickness);
    const QRect viewport(0, 0, client.width() - bar, client.height() - bar);
    QCOMPARE(child<QFrame>(window, "Picture1")->geometry(), viewport);
    auto *hBar = child<QScrollBar>(window, "HScroll1");
    auto *vBar = child<QScrollBar>(window, "VScroll1");
    QCOMPARE(vBar->geometry(), QRect(viewport.width(), 0, bar, viewport.height()));
    QCOMPARE(hBar->geometry(), QRect(0, viewport.height(), viewport.width(), bar));
    QVERIFY(hBar->isVisible());
    QVERIFY(vBar->isVisible());
    // The label has the picture's own size, so the picture is neither scaled nor centred.
    QCOMPARE(child<QLabel>(window, "Image1")->geometry(), QRect(QPoint(0, 0), picture));
    // The load placed the bars along the design viewport (8775 x 6975), and the first layout
    // takes its small changes from those lengths.
    QCOMPARE(hBar->singleStep(), 88);
    // 6975 / 100 = 69.75 gives 70, as 87.75 gives 88 across.
    QCOMPARE(vBar->singleStep(), 70);
    // The page is worked out in twips from the full 200, not from the rounded 13 pixels. A client
    // 607 pixels wide gives 9105 - 200 = 8905.
    QCOMPARE(hBar->pageStep(), client.width() * TwipsPerPixel - ScrollBarThickness);
    QCOMPARE(vBar->pageStep(), client.height() * TwipsPerPixel - ScrollBarThickness);
}

void tst_Viewer::largerScrollsExactlyToEdges()
{
    viewer *window = open(QSize(1000, 800));
    QVERIFY(window);
    auto *picture1 = child<QFrame>(window, "Picture1");
    auto *image1 = child<QLabel>(window, "Image1");
    auto *hBar = child<QScrollBar>(window, "HScroll1");
    auto *vBar = child<QScrollBar>(window, "VScroll1");
    // The bar takes 13 pixels, or 195 twips, of its nominal 200. The viewport on the screen is
    // therefore 5 twips wider than the one in the layout, and the - 5 makes up for it.
    QCOMPARE(hBar->maximum(), 1000 * TwipsPerPixel - (picture1->width() * 15 - 5));
    QCOMPARE(image1->pos(), QPoint(0, 0));

    hBar->setValue(hBar->maximum());
    vBar->setValue(vBar->maximum());
    QCOMPARE(window->hScrollValue(), hBar->maximum());
    // right() is the last column inside the label, so it must equal the viewport's last column,
    // width - 1.
    QCOMPARE(image1->geometry().right(), picture1->width() - 1);
    QCOMPARE(image1->geometry().bottom(), picture1->height() - 1);
    // A further step or page at the end must not pull the picture's edge into view past the
    // viewport's.
    hBar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    vBar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    QCOMPARE(image1->geometry().right(), picture1->width() - 1);
    QCOMPARE(image1->geometry().bottom(), picture1->height() - 1);

    // The red frame of the picture lies on the viewport's far edges; the window's client area
    // shows it right next to the bars.
    const QImage shown = picture1->grab().toImage();
    // Red on the last pixel and blue one further in show that the frame is neither cut off nor
    // short of the edge. The coordinates count image pixels, so the test expects a device pixel
    // ratio of 1.
    QCOMPARE(QColor(shown.pixel(picture1->width() - 1, picture1->height() - 1)), QColor(Qt::red));
    QCOMPARE(QColor(shown.pixel(picture1->width() - 2, picture1->height() - 2)), QColor(Qt::blue));
}

void tst_Viewer::smallerSlidesWithinFreeSpace()
{
    viewer *window = open(QSize(200, 150));
    QVERIFY(window);
    auto *picture1 = child<QFrame>(window, "Picture1");
    auto *image1 = child<QLabel>(window, "Image1");
    auto *hBar = child<QScrollBar>(window, "HScroll1");
    auto *vBar = child<QScrollBar>(window, "VScroll1");
    QCOMPARE(image1->pos(), QPoint(0, 0));
    QVERIFY(window->scrollLayout().horizontal.maximum < 0);
    QVERIFY(window->scrollLayout().vertical.maximum < 0);

    // Moving a thumb towards the far end moves the picture the same way, into the free space.
    hBar->setValue(hBar->maximum() / 2);
    QVERIFY(image1->x() > 0);
    // The bar counts upwards, but the scroll value carries the sign of the layout's maximum.
    QCOMPARE(window->hScrollValue(), -(hBar->maximum() / 2));
    hBar->setValue(hBar->maximum());
    vBar->setValue(vBar->maximum());
    // The layout stores 16-bit numbers and QCOMPARE wants both sides of one type, hence the cast.
    QCOMPARE(window->hScrollValue(), int(window->scrollLayout().horizontal.maximum));
    QCOMPARE(image1->geometry().right(), picture1->width() - 1);
    QCOMPARE(image1->geometry().bottom(), picture1->height() - 1);
    hBar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    QCOMPARE(image1->geometry().right(), picture1->width() - 1);
    // The two bars go back in different ways, one by value and one by slider action, and both must
    // end at 0.
    hBar->setValue(0);
    vBar->triggerAction(QAbstractSlider::SliderToMinimum);
    QCOMPARE(image1->pos(), QPoint(0, 0));
}

void tst_Viewer::viewportSizedPictureCannotMove()
{
    // The first picture serves just to learn the viewport's size, which depends on the window and
    // not on the picture. The second is then made to that size and must land in the same window.
    viewer *window = open(QSize(50, 50));
    QVERIFY(window);
    const QSize viewport = child<QFrame>(window, "Picture1")->size();
    QCOMPARE(viewer::showPicture(writeGif(viewport), QStringLiteral("Same size")), window);
    auto *image1 = child<QLabel>(window, "Image1");
    auto *hBar = child<QScrollBar>(window, "HScroll1");
    auto *vBar = child<QScrollBar>(window, "VScroll1");
    // The 200-twip bars leave a viewport a third of a pixel short of whole pixels, so the
    // ranges are a few twips wide: too little to move the picture by a pixel.
    QVERIFY(hBar->maximum() < TwipsPerPixel / 2);
    QVERIFY(vBar->maximum() < TwipsPerPixel / 2);
    for (QAbstractSlider::SliderAction action :
         {QAbstractSlider::SliderSingleStepAdd, QAbstractSlider::SliderPageStepAdd,
          QAbstractSlider::SliderToMaximum}) {
        // Even at the end the offset is about 5 twips, a third of a pixel, which rounds to 0, so
        // the label must stay at the origin.
        hBar->triggerAction(action);
        vBar->triggerAction(action);
        QCOMPARE(image1->geometry(), QRect(QPoint(0, 0), viewport));
    }
}

void tst_Viewer::trackAndArrowClicks()
{
    // Large enough for a page and a step without reaching the end. With a client 607 pixels wide
    // the range is 22500 - 8905 = 13595, and the two clicks add up to about 9000.
    viewer *window = open(QSize(1500, 1200));
    QVERIFY(window);
    auto *image1 = child<QLabel>(window, "Image1");
    auto *hBar = child<QScrollBar>(window, "HScroll1");
    const int large = window->scrollLayout().horizontal.largeChange;
    const int small = window->scrollLayout().horizontal.smallChange;

    // The stretch of track beyond the thumb; a click there moves on by one page.
    const QRect track = scrollBarPart(hBar, QStyle::SC_ScrollBarAddPage);
    // A style may lack this part, and then there would be nothing to click.
    QVERIFY(!track.isEmpty());
    QTest::mouseClick(hBar, Qt::LeftButton, {}, track.center());
    QCOMPARE(hBar->value(), large);
    // A larger value moves the picture left, hence the minus sign.
    QCOMPARE(image1->x(), -twipsToPixels(large));

    const QRect arrow = scrollBarPart(hBar, QStyle::SC_ScrollBarAddLine);
    QVERIFY(!arrow.isEmpty());
    QTest::mouseClick(hBar, Qt::LeftButton, {}, arrow.center());
    QCOMPARE(hBar->value(), large + small);
    // The total is converted in one go. Adding up separately rounded moves could drift by a pixel.
    QCOMPARE(image1->x(), -twipsToPixels(large + small));
}

void tst_Viewer::draggedThumbMovesPicture()
{
    viewer *window = open(QSize(1500, 1200));
    QVERIFY(window);
    auto *image1 = child<QLabel>(window, "Image1");
    auto *vBar = child<QScrollBar>(window, "VScroll1");
    const QRect thumb = scrollBarPart(vBar, QStyle::SC_ScrollBarSlider);
    QVERIFY(!thumb.isEmpty());

    QTest::mousePress(vBar, Qt::LeftButton, {}, thumb.center());
    QTest::mouseMove(vBar, thumb.center() + QPoint(0, 20));
    // Confirms that the press caught the thumb and that the button is still down, so the movement
    // checked next happens during the drag and not on release.
    QVERIFY(vBar->isSliderDown());
    const int whileDragged = image1->y();
    QVERIFY(whileDragged < 0);
    // The picture must follow the current value, not merely move in the right direction.
    QCOMPARE(whileDragged, -twipsToPixels(window->vScrollValue()));
    QTest::mouseMove(vBar, thumb.center() + QPoint(0, 60));
    QVERIFY(image1->y() < whileDragged);
    QTest::mouseRelease(vBar, Qt::LeftButton, {}, thumb.center() + QPoint(0, 60));
    // Letting go must leave the picture where the value says, without a jump.
    QCOMPARE(image1->y(), -twipsToPixels(vBar->value()));
}

void tst_Viewer::resizeLaysOutAgain()
{
    viewer *window = open(QSize(1500, 1200));
    QVERIFY(window);
    auto *hBar = child<QScrollBar>(window, "HScroll1");
    auto *vBar = child<QScrollBar>(window, "VScroll1");
    auto *picture1 = child<QFrame>(window, "Picture1");
    // Read before resizing, because the next layout takes its small changes from these lengths and
    // then replaces them.
    const int hLength = window->scrollLayout().hBar.width();
    const int vLength = window->scrollLayout().vBar.height();

    // Wider but lower, so one run covers growing and shrinking.
    window->resize(window->size() + QSize(110, -70));
    const QSize client = window->centralWidget()->size();
    // The layout may arrive with later events, so this waits for it; the checks below rely on
    // that. 13 is the bar's thickness in pixels.
    QTRY_COMPARE(picture1->width(), client.width() - 13);
    QCOMPARE(picture1->height(), client.height() - 13);
    QCOMPARE(vBar->geometry().left(), picture1->width());
    QCOMPARE(hBar->geometry().top(), picture1->height());
    QCOMPARE(hBar->width(), picture1->width());
    QCOMPARE(vBar->height(), picture1->height());
    const int viewportWidth = client.width() * TwipsPerPixel - ScrollBarThickness;
    const int viewportHeight = client.height() * TwipsPerPixel - ScrollBarThickness;
    QCOMPARE(hBar->pageStep(), viewportWidth);
    QCOMPARE(vBar->pageStep(), viewportHeight);
    // The picture, 22500 twips wide, less the new viewport. It is larger than the viewport both
    // ways, so the ranges stay positive.
    QCOMPARE(hBar->maximum(), 1500 * TwipsPerPixel - viewportWidth);
    QCOMPARE(vBar->maximum(), 1200 * TwipsPerPixel - viewportHeight);
    // The small change is a hundredth of the bar's length before this layout.
    QCOMPARE(hBar->singleStep(), nearestEven(hLength, 100));
    QCOMPARE(vBar->singleStep(), nearestEven(vLength, 100));
}

void tst_Viewer::newPictureInOpenViewer()
{
    viewer *window = open(QSize(1000, 800), QStringLiteral("First"));
    QVERIFY(window);
    auto *hBar = child<QScrollBar>(window, "HScroll1");
    auto *vBar = child<QScrollBar>(window, "VScroll1");
    auto *image1 = child<QLabel>(window, "Image1");
    // Both bars are moved away from 0, so that the test can tell a value that was kept or cut back
    // from one that was reset.
    hBar->setValue(hBar->maximum());
    vBar->setValue(300);
    // Taken before the change; the window keeps its size, so the value still holds afterwards.
    const int viewportHeight = window->scrollLayout().viewport.height();

    // The new picture is still wider than the viewport but now lower than it, so the two
    // directions take different paths.
    QCOMPARE(viewer::showPicture(writeGif(QSize(800, 300)), QStringLiteral("Second")), window);
    QCOMPARE(openViewers().size(), 1);
    QCOMPARE(window->windowTitle(), QStringLiteral("Second"));
    QCOMPARE(image1->size(), QSize(800, 300));
    QCOMPARE(hBar->maximum(), 800 * TwipsPerPixel - window->scrollLayout().viewport.width());
    // 300 pixels are 4500 twips, less than the viewport. The bar gets the free space as a positive
    // range, and the layout keeps the same number with a minus sign.
    QCOMPARE(vBar->maximum(), viewportHeight - 300 * TwipsPerPixel);
    QCOMPARE(window->scrollLayout().vertical.maximum, 300 * TwipsPerPixel - viewportHeight);
    // The horizontal value is cut back to the new range; the vertical one no longer lies
    // between 0 and the new, negative maximum and goes back to 0.
    QCOMPARE(hBar->value(), hBar->maximum());
    QCOMPARE(vBar->value(), 0);
    QCOMPARE(image1->pos(), QPoint(-twipsToPixels(hBar->maximum()), 0));
    // Cut back to the new maximum, the picture's right edge still meets the viewport's.
    QCOMPARE(image1->geometry().right(), child<QFrame>(window, "Picture1")->width() - 1);
}

void tst_Viewer::newPictureInMinimizedViewer()
{
    viewer *window = open(QSize(1000, 800), QStringLiteral("First"));
    QVERIFY(window);
    window->showMinimized();
    // Window states may change only after the event loop has run, so both this and the restore
    // below are waited for.
    QTRY_VERIFY(window->isMinimized());
    QCOMPARE(viewer::showPicture(writeGif(QSize(1400, 900)), QStringLiteral("Second")), window);
    QTRY_VERIFY(!window->isMinimized());
    auto *hBar = child<QScrollBar>(window, "HScroll1");
    // The range has to match the client area after the restore, which may be laid out a little
    // later than the state change.
    QTRY_COMPARE(hBar->maximum(),
                 1400 * TwipsPerPixel -
                     (window->centralWidget()->width() * TwipsPerPixel - ScrollBarThickness));
}

void tst_Viewer::tinyWindowKeepsLastLayout()
{
    viewer *window = open(QSize(1000, 800));
    QVERIFY(window);
    auto *hBar = child<QScrollBar>(window, "HScroll1");
    auto *vBar = child<QScrollBar>(window, "VScroll1");
    // A copy, so that the comparison below is with the layout as it was.
    const ScrollLayout before = window->scrollLayout();

    // A client area no larger than the bars leaves no viewport: the layout is skipped.
    window->centralWidget()->resize(10, 13);
    // 10 and 13 pixels are 150 and 195 twips, both short of the 200 a bar needs.
    QCOMPARE(window->scrollLayout().viewport, before.viewport);
    QCOMPARE(window->scrollLayout().horizontal, before.horizontal);
    // The bars keep usable steps although no layout took place.
    QVERIFY(hBar->pageStep() >= 1 && hBar->singleStep() >= 1);
    QVERIFY(vBar->pageStep() >= 1 && vBar->singleStep() >= 1);

    // Just room for a 1-pixel viewport: tiny steps, but never 0.
    window->centralWidget()->resize(14, 14);
    QCOMPARE(child<QFrame>(window, "Picture1")->size(), QSize(1, 1));
    // 14 * 15 - 200 = 10 twips, which round to the single pixel checked above.
    QCOMPARE(hBar->pageStep(), 10);
    QVERIFY(hBar->singleStep() >= 1);
    hBar->setValue(hBar->maximum());
    // Scrolled to the end, the one visible column is the picture's last: the offset of 15000 - 10
    // twips rounds to 999 pixels, and 1000 - 999 - 1 = 0.
    QCOMPARE(child<QLabel>(window, "Image1")->geometry().right(), 0);

    // With room again the layout works as before: 300 - 13 = 287 and 200 - 13 = 187.
    window->centralWidget()->resize(300, 200);
    QCOMPARE(child<QFrame>(window, "Picture1")->size(), QSize(287, 187));
    QCOMPARE(hBar->maximum(), 1000 * TwipsPerPixel - (300 * TwipsPerPixel - ScrollBarThickness));
}

void tst_Viewer::unreadableFileKeepsViewer_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("empty reply") << QByteArray();
    QTest::newRow("error page") << QByteArray("<html><body>404 Not Found</body></html>\r\n");
    // A correct signature with nothing behind it, so checking the first bytes alone would not be
    // enough to refuse it.
    QTest::newRow("header only") << QByteArray("GIF89a");
}

void tst_Viewer::unreadableFileKeepsViewer()
{
    QFETCH(QByteArray, content);
    viewer *window = open(QSize(400, 300), QStringLiteral("Good"));
    QVERIFY(window);
    auto *hBar = child<QScrollBar>(window, "HScroll1");
    // Moved off 0, so that a reset caused by the failed load would be noticed.
    hBar->setValue(100);
    const QRect imageBefore = child<QLabel>(window, "Image1")->geometry();

    const QString path = m_dir.filePath(QStringLiteral("bad.gif"));
    QVERIFY(writeFileBytes(path, content));
    // Null reports the failure even though a viewer is open. The checks below make sure that its
    // title, picture, position and visibility have not changed.
    QCOMPARE(viewer::showPicture(path, QStringLiteral("Bad")), nullptr);
    QCOMPARE(openViewers(), QList<viewer *>{window});
    QCOMPARE(window->windowTitle(), QStringLiteral("Good"));
    QCOMPARE(child<QLabel>(window, "Image1")->geometry(), imageBefore);
    QCOMPARE(hBar->value(), 100);
    QVERIFY(window->isVisible());
}

void tst_Viewer::unreadableFileOpensNothing()
{
    // With no viewer open, a failed load must not leave one behind, not even a hidden one.
    QCOMPARE(viewer::showPicture(m_dir.filePath(QStringLiteral("missing.gif")), "Missing"),
             nullptr);
    QVERIFY(openViewers().isEmpty());
}

void tst_Viewer::closeDestroysWindow()
{
    // QPointer turns null when the window is destroyed; a plain pointer would be left dangling and
    // could not be tested.
    QPointer<viewer> first = open(QSize(1000, 800), QStringLiteral("First"));
    QVERIFY(first);
    // Not 0, so that the second viewer starting at 0 shows that it is a new window and inherited
    // nothing.
    child<QScrollBar>(first, "HScroll1")->setValue(500);
    child<QAction>(first, "mnuClose")->trigger();
    // The destruction may wait for the event loop, so this keeps processing events until it has
    // happened.
    QTRY_VERIFY(first.isNull());

    viewer *second = open(QSize(1000, 800), QStringLiteral("Second"));
    QVERIFY(second);
    QCOMPARE(openViewers().size(), 1);
    QCOMPARE(child<QScrollBar>(second, "HScroll1")->value(), 0);
    QCOMPARE(child<QLabel>(second, "Image1")->pos(), QPoint(0, 0));
}

void tst_Viewer::cancelledPrintDialog()
{
    viewer *window = open(QSize(300, 200), QStringLiteral("850 MB Map"));
    QVERIFY(window);
    int dialogs = 0;
    QString docName;
    // The handler takes the place of the print dialog, which would otherwise wait for a user. It
    // counts the calls and notes the document name as it stands when the dialog would open.
    seams::setPrintDialog([&](QPrinter &printer, QWidget *parent) {
        ++dialogs;
        docName = printer.docName();
        if (parent != window)
            return -1;
        // 0 equals QDialog::Rejected, the result of cancelling.
        return 0;
    });
    child<QAction>(window, "mnuPrint")->trigger();
    QCOMPARE(dialogs, 1);
    // The name has to be set before the dialog runs, as the handler reads it there; it is the
    // title given to showPicture().
    QCOMPARE(docName, QStringLiteral("850 MB Map"));
    // Cancelling must leave the window open with its title unchanged.
    QVERIFY(window->isVisible());
    QCOMPARE(window->windowTitle(), QStringLiteral("850 MB Map"));
}

// Widgets need a full QApplication, which this macro creates before running the tests.
QTEST_MAIN(tst_Viewer)
#include "tst_viewer.moc"
