// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMainWindow>

#include "images/scrolllayout.h"

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QPixmap;
class QScrollBar;

// The image viewer: one downloaded picture at its natural size in a viewport with two scroll
// bars. Bar values are in twips. A bar whose maximum is below 0 (picture smaller than the
// viewport) still has a QScrollBar range of [0, -maximum], the thumb at the start standing for
// the value 0, and moving the thumb towards the end moves the picture right or down into the
// free space, the same way as the thumb moves.
class viewer : public QMainWindow
{
    Q_OBJECT

public:
    explicit viewer(QWidget *parent = nullptr);
    ~viewer() override;

    // Shows the picture in gifPath with title as caption, in the one viewer window, creating it
    // if none is open. Returns nullptr, and leaves an open viewer as it was, when the file is
    // not a picture that can be read.
    static viewer *showPicture(const QString &gifPath, const QString &title);

    // Replaces the picture and lays the window out for it.
    void setPicture(const QPixmap &picture);

    void LayoutViewer();
    void SetupScrollBars();
    void PositionImage();
    // Asks for the number of copies and prints the client area once per copy; a cancelled
    // dialog or a printer error ends it quietly.
    void PrintImage();

    // The current layout in twips (viewport, bars and bar settings).
    const ScrollLayout &scrollLayout() const { return m_layout; }
    // The value a bar's thumb stands for, between 0 and its maximum of either sign.
    int hScrollValue() const;
    int vScrollValue() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void applyLayout(const ScrollLayout &layout);
    QSize pictureTwips() const;

    QWidget *m_clientArea = nullptr;
    QFrame *Picture1 = nullptr;
    QLabel *Image1 = nullptr;
    QScrollBar *HScroll1 = nullptr;
    QScrollBar *VScroll1 = nullptr;
    QLabel *Picture2 = nullptr;
    QMenu *mnuFile = nullptr;
    QAction *mnuPrint = nullptr;
    QAction *mnuClose = nullptr;

    bool ViewerReady = false;
    ScrollLayout m_layout;
};
