/*
 * Writes two properties on the window over the toolkit's own X11 connection, so nothing here opens
 * or closes a connection. When the toolkit offers no X11 interface, it returns before it touches
 * the window.
 */
#include "WindowSystem.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace {

xcb_atom_t InternAtom(xcb_connection_t* connection, const char* name)
{
    // The 0 lets the server create a name it does not know yet, so XCB_ATOM_NONE means that the
    // request failed.
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    if (reply == nullptr)
        return XCB_ATOM_NONE;
    const xcb_atom_t atom = reply->atom;
    // The reply is allocated by xcb and freed by its caller, so the atom is copied out first.
    std::free(reply);
    return atom;
}

}  // namespace

void DescribeToWindowSystem(QWidget* window, bool owned)
{
    auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (x11 == nullptr || x11->connection() == nullptr)
        return;
    xcb_connection_t* connection = x11->connection();
    // winId() creates the native window if there is none yet, which gives the properties a target
    // before the first show.
    const auto id = static_cast<xcb_window_t>(window->winId());

    // The older icon name is Latin-1 text.
    const QByteArray iconName = window->windowIconText().toLatin1();
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_ICON_NAME, XCB_ATOM_STRING, 8,
                        static_cast<std::uint32_t>(iconName.size()), iconName.constData());

    if (owned) {
        // The toolkit keeps the states it finds when it maps the window.
        static const xcb_atom_t state = InternAtom(connection, "_NET_WM_STATE");
        // Static, so the server is asked once per process; a failed lookup is kept too.
        static const xcb_atom_t skipTaskbar = InternAtom(connection, "_NET_WM_STATE_SKIP_TASKBAR");
        // Appending leaves states already on the window in place.
        if (state != XCB_ATOM_NONE && skipTaskbar != XCB_ATOM_NONE)
            xcb_change_property(connection, XCB_PROP_MODE_APPEND, id, state, XCB_ATOM_ATOM, 32, 1, &skipTaskbar);
    }
}
