// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/frmabout.h"

#include <xcb/xcb.h>

#include <QEvent>
#include <QFont>
#include <QFontDatabase>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include "base/modalwindows.h"
#include "base/twips.h"
#include "desktop/appicon.h"

namespace {
using twips::sansFont;
using twips::serifFont;

// Asks the X server and waits for the answer. The 0 means the atom is created if it does not exist
// yet. A failed request gives XCB_ATOM_NONE; the reply is allocated by xcb and has to be freed
// here.
xcb_atom_t internAtom(xcb_connection_t *connection, const char *name)
{
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, static_cast<uint16_t>(qstrlen(name)), name);
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return atom;
}

// Window managers that follow the Motif hints (which the window flags set) leave out minimize
// and maximize; openbox ignores those hints for its buttons and drops iconify only for a
// toolbar's type. So the box names that type first and a dialog's after it, for the others.
// Set before the window is mapped, as the type is read then; nothing on other platforms.
void markUnminimizable(QWidget *box)
{
    // Null when Qt does not run on X11, Wayland for instance, and then the box is left as it is.
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return;
    // The order is the preference: a window manager takes the first type it knows.
    const xcb_atom_t types[] = {internAtom(connection, "_NET_WM_WINDOW_TYPE_TOOLBAR"),
                                internAtom(connection, "_NET_WM_WINDOW_TYPE_DIALOG")};
    const xcb_atom_t property = internAtom(connection, "_NET_WM_WINDOW_TYPE");
    if (property == XCB_ATOM_NONE || types[0] == XCB_ATOM_NONE || types[1] == XCB_ATOM_NONE)
        return;
    // winId() creates the native window if there is none yet, so the property can be set before
    // the box is shown. Format 32 with a count of 2 matches the two atoms in types.
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(box->winId()),
                        property, XCB_ATOM_ATOM, 32, 2, types);
    // xcb only queues the request; flushing sends it now.
    xcb_flush(connection);
}
}  // namespace

// The title bar is asked for without a close button, leaving OK and the keyboard to close the box.
// Children of fraAbout are placed relative to the frame, not to the dialog.
frmAbout::frmAbout(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(QStringLiteral("About Nimbrel"));
    setModal(true);
    setFont(serifFont(8.25, true));
    setFixedSize(twips::rect(0, 0, 7050, 3255).size());

    fraAbout = new QFrame(this);
    fraAbout->setObjectName(QStringLiteral("fraAbout"));
    fraAbout->setFrameShape(QFrame::Box);
    fraAbout->setFrameShadow(QFrame::Sunken);
    fraAbout->setFont(sansFont(8.25, true));
    // A frame without a caption, which a screen reader still announces.
    fraAbout->setAccessibleName(windowTitle());
    fraAbout->setGeometry(twips::rect(240, 120, 6495, 2535));

    Image1 = new QLabel(fraAbout);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(twips::rect(240, 360, 480, 480));
    // Needs the geometry set above, since the icon is drawn at the label's size.
    Image1->setPixmap(appIcon().pixmap(Image1->size()));
    Image1->setAccessibleName(QStringLiteral("Nimbrel"));

    lblAbout = new QLabel(fraAbout);
    lblAbout->setObjectName(QStringLiteral("lblAbout"));
    lblAbout->setGeometry(twips::rect(840, 360, 5535, 615));
    lblAbout->setFont(sansFont(12));
    lblAbout->setStyleSheet(QStringLiteral("color: rgb(0, 0, 255); background: transparent;"));
    lblAbout->setWordWrap(true);

    lbl2About = new QLabel(fraAbout);
    lbl2About->setObjectName(QStringLiteral("lbl2About"));
    lbl2About->setGeometry(twips::rect(240, 1200, 6135, 1215));
    lbl2About->setFont(sansFont(9.75));
    lbl2About->setWordWrap(true);
    lbl2About->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lbl2About->setText(
        QStringLiteral("Released 22 December 2026.\n"
                       "Written by the Nimbrel developers. Nimbrel is free software under the "
                       "GNU General Public License, version 3 or later.\n"
                       "Questions and bug reports: the Nimbrel project's issue tracker."));

    cmdAbout = new QPushButton(QStringLiteral("OK"), this);
    cmdAbout->setObjectName(QStringLiteral("cmdAbout"));
    cmdAbout->setGeometry(twips::rect(360, 2760, 975, 375));
    cmdAbout->setFont(sansFont(8.25, true));
    cmdAbout->setDefault(true);
    connect(cmdAbout, &QPushButton::clicked, this, &QDialog::accept);

    setVersion(QString());
    markUnminimizable(this);
}

// QDialog sends Esc here, so leaving by keyboard gives the same result as OK.
void frmAbout::reject()
{
    accept();
}

// Brings the modal box back if it gets minimized after all, since the main window takes no input
// while it is open.
void frmAbout::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange || !(windowState() & Qt::WindowMinimized))
        return;
    // Once the state change has been handled through.
    QTimer::singleShot(0, this, [this] {
        if (isMinimized() && isVisible())
            raiseModalWindows();
    });
}

// Blocks in exec() until the box is closed, and the box is destroyed on return. The version and
// the place are set before it is shown.
void frmAbout::showAbout(const QString &appVersion, QWidget *parent)
{
    frmAbout box(parent);
    box.setVersion(appVersion);
    box.centreOnScreen();
    box.exec();
}

void frmAbout::setVersion(const QString &appVersion)
{
    lblAbout->setText(QStringLiteral("Nimbrel, Version ") + appVersion + QLatin1Char('\n') +
                      QStringLiteral("Copyright (C) 2026 The Nimbrel developers"));
}

// Centres on the parent's screen, or on the primary one without a parent; with no screen at all
// the box is not moved. A box 470 wide on a 1920 wide screen that starts at 1920 gets 1920 + 960 -
// 235 = 2645 as its left edge.
void frmAbout::centreOnScreen()
{
    QScreen *screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->geometry();
    move(area.left() + area.width() / 2 - width() / 2,
         area.top() + area.height() / 2 - height() / 2);
}
