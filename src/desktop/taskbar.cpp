// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/taskbar.h"

#include <algorithm>

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWidget>

namespace {
xcb_atom_t internAtom(xcb_connection_t *connection, const char *name)
{
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, static_cast<uint16_t>(qstrlen(name)), name);
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    xcb_atom_t atom = XCB_ATOM_NONE;
    if (reply)
        atom = reply->atom;
    free(reply);
    return atom;
}

// The fields of the ICCCM WM_HINTS property that matter here.
constexpr uint32_t kStateHint = 1u << 1;
constexpr uint32_t kNormalState = 1;
constexpr uint32_t kHintsFields = 9;

xcb_connection_t *x11Connection()
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}
}  // namespace

void hideFromTaskbar(QWidget *window)
{
    xcb_connection_t *connection = x11Connection();
    if (!connection)
        return;
    const xcb_atom_t state = internAtom(connection, "_NET_WM_STATE");
    const xcb_atom_t skip = internAtom(connection, "_NET_WM_STATE_SKIP_TASKBAR");
    if (state == XCB_ATOM_NONE || skip == XCB_ATOM_NONE)
        return;
    // Qt keeps the states it finds on an unmapped window and adds its own; a window manager
    // may drop them when the window is withdrawn, so callers set it again before each show.
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE,
                        static_cast<xcb_window_t>(window->winId()), state, XCB_ATOM_ATOM, 32, 1,
                        &skip);
    xcb_flush(connection);
}

void showNormalNextTime(QWidget *window)
{
    xcb_connection_t *connection = x11Connection();
    if (!connection)
        return;
    const auto id = static_cast<xcb_window_t>(window->winId());
    const xcb_get_property_cookie_t cookie =
        xcb_get_property(connection, 0, id, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 0, kHintsFields);
    xcb_get_property_reply_t *reply = xcb_get_property_reply(connection, cookie, nullptr);
    if (!reply)
        return;
    // Without the property, or without its state, the window manager maps the window normally.
    const int count = reply->format == 32 ? xcb_get_property_value_length(reply) / 4 : 0;
    if (count >= 3) {
        uint32_t hints[kHintsFields] = {};
        std::copy_n(static_cast<const uint32_t *>(xcb_get_property_value(reply)),
                    std::min<int>(count, kHintsFields), hints);
        if ((hints[0] & kStateHint) && hints[2] != kNormalState) {
            hints[2] = kNormalState;
            xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_HINTS,
                                XCB_ATOM_WM_HINTS, 32, std::min<int>(count, kHintsFields), hints);
            xcb_flush(connection);
        }
    }
    free(reply);
}
