/*
 * Reads and requests window frame sizes through X11 properties and client messages. A caller sends
 * requestFrameExtents, watches property changes with isFrameExtentsProperty, then reads the value
 * with toldFrameExtents. Built without X11 support, the request does nothing and the reading is
 * empty.
 */
#include "platform/linux/desktop/WindowManagerFrame.h"

#include <algorithm>

#ifdef GDK_WINDOWING_X11
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#endif

namespace wendlow {
namespace {

constexpr const char* kFrameExtents = "_NET_FRAME_EXTENTS";
constexpr const char* kRequestFrameExtents = "_NET_REQUEST_FRAME_EXTENTS";

#ifdef GDK_WINDOWING_X11
// Null, destroyed and non-X11 windows all answer false, so the X11 calls after this check have a
// real X window to name.
bool onX11(GdkWindow* window) {
    return window && GDK_IS_X11_DISPLAY(gdk_window_get_display(window)) && !gdk_window_is_destroyed(window);
}

// Rounds up: 5 device pixels at scale 2 give 2 plus 1 for the remainder, so 3. The scale must be
// at least 1.
int logical(unsigned long devicePixels, int scale) {
    const unsigned long pixels = devicePixels / static_cast<unsigned long>(scale) +
                                 (devicePixels % static_cast<unsigned long>(scale) != 0 ? 1 : 0);
    // The cap of 65536 keeps an absurd property value within int.
    return static_cast<int>(std::min(pixels, 1UL << 16));
}
#endif

}  // namespace

// Atoms are interned, so comparing them is enough.
bool isFrameExtentsProperty(GdkAtom property) { return property == gdk_atom_intern_static_string(kFrameExtents); }

std::optional<FrameExtents> toldFrameExtents(GdkWindow* window) {
#ifdef GDK_WINDOWING_X11
    if (!onX11(window)) return std::nullopt;
    GdkDisplay* display = gdk_window_get_display(window);
    Atom actualType = None;
    int actualFormat = 0;
    unsigned long items = 0;
    unsigned long bytesLeft = 0;
    unsigned char* data = nullptr;
    // The X window can vanish on the server at any time; untrapped, the resulting X error would
    // end the program.
    gdk_x11_display_error_trap_push(display);
    const int status = XGetWindowProperty(gdk_x11_display_get_xdisplay(display), gdk_x11_window_get_xid(window),
                                          gdk_x11_get_xatom_by_name_for_display(display, kFrameExtents), 0, 4, False,
                                          XA_CARDINAL, &actualType, &actualFormat, &items, &bytesLeft, &data);
    // The pop stands first so that it runs whatever the status is.
    const bool failed = gdk_x11_display_error_trap_pop(display) != 0 || status != Success;
    std::optional<FrameExtents> extents;
    // A property not yet set comes back with no type and no items, and so gives an empty result.
    if (!failed && data && actualType == XA_CARDINAL && actualFormat == 32 && items == 4) {
        // Xlib hands 32-bit items over as longs.
        const auto* sides = reinterpret_cast<const unsigned long*>(data);
        const int scale = std::max(1, gdk_window_get_scale_factor(window));
        // Filled by position, in the property's order: left, right, top, bottom.
        extents = FrameExtents{logical(sides[0], scale), logical(sides[1], scale), logical(sides[2], scale),
                               logical(sides[3], scale)};
    }
    // Xlib can allocate a buffer even for an empty property, so it is freed whether or not the
    // checks passed.
    if (data) XFree(data);
    return extents;
#else
    (void)window;
    return std::nullopt;
#endif
}

void requestFrameExtents(GdkWindow* window) {
#ifdef GDK_WINDOWING_X11
    if (!onX11(window)) return;
    GdkScreen* screen = gdk_window_get_screen(window);
    if (!gdk_x11_screen_supports_net_wm_hint(screen, gdk_atom_intern_static_string(kRequestFrameExtents))) return;
    GdkDisplay* display = gdk_window_get_display(window);
    Display* xdisplay = gdk_x11_display_get_xdisplay(display);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = gdk_x11_window_get_xid(window);
    event.xclient.message_type = gdk_x11_get_xatom_by_name_for_display(display, kRequestFrameExtents);
    event.xclient.format = 32;
    gdk_x11_display_error_trap_push(display);
    // Sent to the root window, where the window manager listens with these masks; the event itself
    // names the window meant.
    XSendEvent(xdisplay, gdk_x11_window_get_xid(gdk_screen_get_root_window(screen)), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
    gdk_x11_display_error_trap_pop_ignored(display);
#else
    (void)window;
#endif
}

}  // namespace wendlow
