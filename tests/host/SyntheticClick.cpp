/*
 * Sends a left press and release straight to the deepest window under a root-window point, over a
 * short-lived X connection of its own. Xlib is loaded at run time: its functions are looked up
 * first, then the window tree is walked down from the root, and the two events are built and sent
 * to the window where the walk ended.
 */
#include "SyntheticClick.h"

#include <dlfcn.h>

#include <X11/Xlib.h>

namespace
{
struct Xlib
{
    void* library = dlopen ("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    template <typename Function>
    Function get (const char* name) const
    {
        // A missing library and a missing symbol both give null, so the caller's single check of
        // the pointers covers both.
        return library != nullptr ? reinterpret_cast<Function> (dlsym (library, name)) : nullptr;
    }
};

XButtonEvent buttonEvent (Display* display, Window root, Window window, int x, int y, int rootX, int rootY, bool press)
{
    XButtonEvent e {};
    e.type = press ? ButtonPress : ButtonRelease;
    e.display = display;
    e.window = window;
    e.root = root;
    e.subwindow = 0;
    e.time = CurrentTime;
    e.x = x;
    e.y = y;
    e.x_root = rootX;
    e.y_root = rootY;
    // X reports the button state from just before the event: nothing held at the press, button 1
    // held at the release.
    e.state = press ? 0u : unsigned (Button1Mask);
    e.button = Button1;
    e.same_screen = True;
    return e;
}
} // namespace

bool clickOnDisplay (int x, int y)
{
    const Xlib x11;
    auto open = x11.get<Display* (*) (const char*)> ("XOpenDisplay");
    auto close = x11.get<int (*) (Display*)> ("XCloseDisplay");
    auto defaultRoot = x11.get<Window (*) (Display*)> ("XDefaultRootWindow");
    auto translate = x11.get<Bool (*) (Display*, Window, Window, int, int, int*, int*, Window*)> ("XTranslateCoordinates");
    auto send = x11.get<Status (*) (Display*, Window, Bool, long, XEvent*)> ("XSendEvent");
    auto flush = x11.get<int (*) (Display*)> ("XFlush");
    if (open == nullptr || close == nullptr || defaultRoot == nullptr || translate == nullptr || send == nullptr || flush == nullptr)
        return false;
    Display* display = open (nullptr);
    if (display == nullptr)
        return false;

    // Down the window tree to the deepest window under the point.
    const Window root = defaultRoot (display);
    Window window = root, child = 0;
    int localX = x, localY = y;
    for (int depth = 0; depth < 32; ++depth)
    {
        int nextX = 0, nextY = 0;
        // Gives the point in this window's own coordinates and the child under it, 0 at the
        // deepest. For a window at root (100, 50), the point (130, 70) becomes (30, 20).
        if (! translate (display, root, window, x, y, &nextX, &nextY, &child))
            break;
        localX = nextX;
        localY = nextY;
        if (child == 0)
            break;
        window = child;
    }
    // Still at the root means bare background: nothing is sent. True means a window was found, not
    // that it handled the click.
    const bool found = window != root;
    if (found)
        for (const bool press : { true, false })
        {
            XEvent event {};
            event.xbutton = buttonEvent (display, root, window, localX, localY, x, y, press);
            send (display, window, True, press ? ButtonPressMask : ButtonReleaseMask, &event);
        }
    flush (display);
    close (display);
    return found;
}
