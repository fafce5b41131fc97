// SPDX-License-Identifier: GPL-3.0-or-later
#include "images/viewer.h"

#include <QAction>
#include <QEvent>
#include <QFile>
#include <QFrame>
#include <QImageReader>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPrinter>
#include <QScrollBar>

#include "base/printseam.h"
#include "common/regularfile.h"

namespace {
// Shows one GIF picture in a window with two scroll bars and prints what the window shows.
// showPicture decodes the file and hands it to setPicture; a resize of the client area leads to
// LayoutViewer, which computes a layout in twips that applyLayout puts on the widgets, and
// PositionImage then moves Image1 inside Picture1. m_layout ties these together: its bar lengths
// feed the next layout, and its maxima turn thumb positions into scroll values. ViewerReady holds
// resize layouts back until the constructor has built everything they use.
QPointer<viewer> &openViewer()
{
    // The window deletes itself on close; QPointer then turns null by itself, which is how
    // showPicture knows it must create a new one.
    static QPointer<viewer> instance;
    return instance;
}

// Takes twips and gives pixels: the window's 9105 x 7260 becomes 607 x 484.
QRect designRect(int left, int top, int width, int height)
{
    return twipsToPixels(QRect(left, top, width, height));
}
}  // namespace

viewer::viewer(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("viewer"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Image"));
    const QRect frame = designRect(3300, 2865, 9105, 7260);
    move(frame.topLeft());
    resize(frame.size());

    mnuFile = menuBar()->addMenu(QStringLiteral("&File"));
    mnuFile->setObjectName(QStringLiteral("mnuFile"));
    mnuPrint = mnuFile->addAction(QStringLiteral("&Print"));
    mnuPrint->setObjectName(QStringLiteral("mnuPrint"));
    mnuClose = mnuFile->addAction(QStringLiteral("&Close"));
    mnuClose->setObjectName(QStringLiteral("mnuClose"));
    connect(mnuPrint, &QAction::triggered, this, &viewer::PrintImage);
    connect(mnuClose, &QAction::triggered, this, &viewer::close);

    m_clientArea = new QWidget(this);
    m_clientArea->setObjectName(QStringLiteral("clientArea"));
    setCentralWidget(m_clientArea);
    // The client area is watched rather than the window, because its size is what remains after
    // the menu bar and is what the viewport and bars must fill.
    m_clientArea->installEventFilter(this);

    Picture1 = new QFrame(m_clientArea);
    Picture1->setObjectName(QStringLiteral("Picture1"));
    Picture1->setFrameShape(QFrame::NoFrame);
    Picture1->setAccessibleName(QStringLiteral("Picture"));

    HScroll1 = new QScrollBar(Qt::Horizontal, m_clientArea);
    HScroll1->setObjectName(QStringLiteral("HScroll1"));
    HScroll1->setAccessibleName(QStringLiteral("Scroll the picture sideways"));
    VScroll1 = new QScrollBar(Qt::Vertical, m_clientArea);
    VScroll1->setObjectName(QStringLiteral("VScroll1"));
    VScroll1->setAccessibleName(QStringLiteral("Scroll the picture up and down"));
    // The thumb's position, not the value, places the picture, so that it follows a dragged
    // thumb even where the bar reports the new value only on release.
    connect(HScroll1, &QScrollBar::valueChanged, this, &viewer::PositionImage);
    connect(HScroll1, &QScrollBar::sliderMoved, this, &viewer::PositionImage);
    connect(VScroll1, &QScrollBar::valueChanged, this, &viewer::PositionImage);
    connect(VScroll1, &QScrollBar::sliderMoved, this, &viewer::PositionImage);

    Picture2 = new QLabel(m_clientArea);
    Picture2->setObjectName(QStringLiteral("Picture2"));
    Picture2->setAccessibleName(QStringLiteral("Picture background"));
    Picture2->setGeometry(designRect(0, 0, 8415, 6615));

    // As a child of Picture1 the image is clipped to the viewport, and its position counts from
    // the viewport's corner.
    Image1 = new QLabel(Picture1);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setAccessibleName(QStringLiteral("Weather image"));

    // The design's viewport and bar lengths, from which SetupScrollBars below makes the first
    // layout.
    m_layout.viewport = QRect(120, 120, 8775, 6975);
    m_layout.vBar = QRect(8520, 0, ScrollBarThickness, DesignVScrollLength);
    m_layout.hBar = QRect(0, 6720, DesignHScrollLength, ScrollBarThickness);

    // Picture2 is never shown; only its size and background colour serve, for a blank placeholder
    // of 561 x 441 pixels (8415 x 6615 twips). The placeholder gives pictureTwips a size to work
    // with before a picture is set.
    Picture2->hide();
    QPixmap placeholder(Picture2->size());
    placeholder.fill(Picture2->palette().color(QPalette::Window));
    Image1->setPixmap(placeholder);
    Image1->resize(placeholder.size());
    // Set only once the widgets exist and m_layout holds the design values, since LayoutViewer
    // reads both.
    ViewerReady = true;
    SetupScrollBars();
}

viewer::~viewer() = default;

viewer *viewer::showPicture(const QString &gifPath, const QString &title)
{
    // Only the GIF reader may read the file: the products are GIFs, and a reply that is anything
    // else (a server's error page, junk that a laxer format would take) is no picture.
    QFile file(gifPath);
    if (!openRegularFile(file, QIODevice::ReadOnly))
        return nullptr;
    QImageReader reader(&file, "gif");
    // Naming the format is not enough: with detection on, the reader would go on to try other
    // formats by content.
    reader.setAutoDetectImageFormat(false);
    const QImage image = reader.read();
    if (image.isNull())
        return nullptr;

    QPointer<viewer> &window = openViewer();
    if (!window)
        window = new viewer;
    window->setPicture(QPixmap::fromImage(image));
    window->setWindowTitle(title);
    // show() would leave a minimized window minimized. Restoring it also reaches changeEvent,
    // which makes up for the layout that setPicture skipped.
    if (window->isMinimized())
        window->showNormal();
    else
        window->show();
    window->raise();
    window->activateWindow();
    return window;
}

void viewer::setPicture(const QPixmap &picture)
{
    Image1->setPixmap(picture);
    // No Qt layout manages the label, so it is sized by hand; pictureTwips reads this size, so it
    // must be set before the layout below.
    Image1->resize(picture.deviceIndependentSize().toSize());
    // Without this an open window would keep the previous picture's ranges until it is resized.
    if (isVisible())
        LayoutViewer();
}

void viewer::LayoutViewer()
{
    if (!ViewerReady || isMinimized())
        return;
    const QSize client = m_clientArea->size() * TwipsPerPixel;
    ScrollLayout layout;
    // The bar lengths passed in are those of the previous layout. When there is no room for a
    // viewport, the widgets and m_layout stay as they were.
    if (!layoutViewer(client, pictureTwips(), m_layout.vBar.height(), m_layout.hBar.width(),
                      layout))
        return;
    applyLayout(layout);
}

// Keeps the current viewport and renews only the bars for the picture, whereas LayoutViewer
// derives the viewport from the client area.
void viewer::SetupScrollBars()
{
    applyLayout(setupScrollBars(m_layout.viewport, pictureTwips(), m_layout.vBar.height(),
                                m_layout.hBar.width()));
}

void viewer::PositionImage()
{
    // The picture moves against the value: 300 twips puts it 20 pixels to the left, while -300,
    // possible when the maximum is negative, puts it 20 pixels to the right.
    Image1->move(-twipsToPixels(hScrollValue()), -twipsToPixels(vScrollValue()));
}

int viewer::hScrollValue() const
{
    return valueForPosition(m_layout.horizontal.maximum, HScroll1->sliderPosition());
}

int viewer::vScrollValue() const
{
    return valueForPosition(m_layout.vertical.maximum, VScroll1->sliderPosition());
}

void viewer::PrintImage()
{
    QPrinter printer;
    printer.setDocName(windowTitle());
    const int copies = seams::printDialog(printer, this);
    if (copies < 1)
        return;
    // Taken once, after the dialog, so all copies are alike. It holds the visible part of the
    // picture and the scroll bars, not the whole picture.
    const QPixmap shot = m_clientArea->grab();
    // Each begin and end pair is a print job of its own, so a failure stops the remaining copies
    // but not those already sent.
    for (int copy = 0; copy < copies; ++copy) {
        QPainter painter;
        if (!painter.begin(&printer))
            return;
        // Printed at its size on a 96 dpi screen, shrunk only if that does not fit the page.
        const QRectF page = printer.pageLayout().paintRectPixels(printer.resolution());
        // At 600 dpi a shot 576 pixels wide becomes 576 * 600 / 96 = 3600 dots, or 6 inches.
        QSizeF size = shot.deviceIndependentSize() * (printer.resolution() / 96.0);
        if (size.width() > page.width() || size.height() > page.height())
            size.scale(page.size(), Qt::KeepAspectRatio);
        painter.drawPixmap(QRectF(QPointF(0, 0), size), shot, shot.rect());
        if (!painter.end() || printer.printerState() == QPrinter::Error)
            return;
    }
}

bool viewer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_clientArea && event->type() == QEvent::Resize && ViewerReady)
        LayoutViewer();
    // The event is only observed, and goes on to its normal handling.
    return QMainWindow::eventFilter(watched, event);
}

void viewer::changeEvent(QEvent *event)
{
    // Layouts are skipped while minimized, and restoring need not resize the client area.
    if (event->type() == QEvent::WindowStateChange && !isMinimized())
        LayoutViewer();
    QMainWindow::changeEvent(event);
}

void viewer::applyLayout(const ScrollLayout &layout)
{
    // Must be read before m_layout is replaced, as the old maxima give the thumb positions their
    // meaning. Position 300 under a maximum of -1500 is the value -300; read with a new maximum of
    // 1500 it would count as +300.
    const int hValue = hScrollValue();
    const int vValue = vScrollValue();
    m_layout = layout;
    Picture1->setGeometry(twipsToPixels(layout.viewport));
    VScroll1->setGeometry(twipsToPixels(layout.vBar));
    HScroll1->setGeometry(twipsToPixels(layout.hBar));
    {
        // Without the blockers, setRange and setValue could call PositionImage while one bar has
        // its new settings and the other still its old ones.
        const QSignalBlocker blockH(HScroll1);
        const QSignalBlocker blockV(VScroll1);
        HScroll1->setRange(0, scrollBarRange(layout.horizontal.maximum));
        HScroll1->setPageStep(layout.horizontal.largeChange);
        HScroll1->setSingleStep(layout.horizontal.smallChange);
        // The range has to be set first, because QScrollBar clamps a value to the range it has at
        // that moment.
        HScroll1->setValue(positionForValue(layout.horizontal.maximum, hValue));
        VScroll1->setRange(0, scrollBarRange(layout.vertical.maximum));
        VScroll1->setPageStep(layout.vertical.largeChange);
        VScroll1->setSingleStep(layout.vertical.smallChange);
        VScroll1->setValue(positionForValue(layout.vertical.maximum, vValue));
    }
    // Values that a narrower range clamped must move the picture as a change of value would.
    PositionImage();
}

QSize viewer::pictureTwips() const
{
    // Uses the label's size in device-independent pixels, so 561 pixels wide gives 8415 twips.
    return Image1->size() * TwipsPerPixel;
}
