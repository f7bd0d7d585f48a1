#pragma once

// A user's mouse and keys on the private X server, through its XTEST extension: real events that
// travel the way a desktop's do, to whichever window is under the pointer or has the focus.
// The libraries are opened at run time, as OwnDisplay does, so the tests link no X library.

#include <juce_graphics/juce_graphics.h>

#include <dlfcn.h>

class FakeInput
{
public:
    // The focus that follows the pointer, as focusedWindow() reports it.
    static constexpr unsigned long pointerRoot = 1;

    enum : unsigned long { tab = 0xff09, enter = 0xff0d, up = 0xff52, end = 0xff57, shift = 0xffe1 };

    FakeInput()
    {
        x11 = dlopen ("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        xtst = dlopen ("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
        if (x11 == nullptr || xtst == nullptr)
            return;
        open = reinterpret_cast<Open> (dlsym (x11, "XOpenDisplay"));
        closeDisplay = reinterpret_cast<Close> (dlsym (x11, "XCloseDisplay"));
        flush = reinterpret_cast<Flush> (dlsym (x11, "XFlush"));
        keycodeOf = reinterpret_cast<KeycodeOf> (dlsym (x11, "XKeysymToKeycode"));
        motion = reinterpret_cast<Motion> (dlsym (xtst, "XTestFakeMotionEvent"));
        button = reinterpret_cast<Button> (dlsym (xtst, "XTestFakeButtonEvent"));
        key = reinterpret_cast<Key> (dlsym (xtst, "XTestFakeKeyEvent"));
        setFocus = reinterpret_cast<SetFocus> (dlsym (x11, "XSetInputFocus"));
        syncWithServer = reinterpret_cast<Sync> (dlsym (x11, "XSync"));
        getFocus = reinterpret_cast<GetFocus> (dlsym (x11, "XGetInputFocus"));
        if (open != nullptr && closeDisplay != nullptr && flush != nullptr && keycodeOf != nullptr && motion != nullptr
            && button != nullptr && key != nullptr && setFocus != nullptr && syncWithServer != nullptr
            && getFocus != nullptr)
            connection = open (nullptr); // the DISPLAY the private server set
    }

    ~FakeInput()
    {
        if (connection != nullptr)
            closeDisplay (connection);
    }

    bool ready() const { return connection != nullptr; }

    void moveTo (juce::Point<int> screen)
    {
        motion (connection, -1, screen.x, screen.y, 0);
        flush (connection);
    }

    void click (juce::Point<int> screen)
    {
        moveTo (screen);
        button (connection, 1, 1, 0);
        button (connection, 1, 0, 0);
        flush (connection);
    }

    // Keys go to the window under the pointer until a window takes the focus, as with a desktop's
    // focus-follows-mouse; a bare server has no window manager to set any focus of its own.
    void keysFollowPointer()
    {
        setFocus (connection, pointerRoot, 1 /* RevertToPointerRoot */, 0 /* CurrentTime */);
        flush (connection);
    }

    // The window the keys go to now.
    unsigned long focusedWindow()
    {
        unsigned long window = 0;
        int revertTo = 0;
        getFocus (connection, &window, &revertTo);
        return window;
    }

    // Returns once the server has handled every event sent so far and passed on what they caused.
    void sync() { syncWithServer (connection, 0); }

    void press (unsigned long keysym)
    {
        const auto code = keycodeOf (connection, keysym);
        key (connection, code, 1, 0);
        key (connection, code, 0, 0);
        flush (connection);
    }

    void type (const char* text)
    {
        for (const char* c = text; *c != 0; ++c)
            press (static_cast<unsigned char> (*c)); // the keysyms of ASCII digits and letters are their codes
    }

private:
    using Open = void* (*) (const char*);
    using Close = int (*) (void*);
    using Flush = int (*) (void*);
    using KeycodeOf = unsigned char (*) (void*, unsigned long);
    using Motion = int (*) (void*, int, int, int, unsigned long);
    using Button = int (*) (void*, unsigned int, int, unsigned long);
    using Key = int (*) (void*, unsigned int, int, unsigned long);
    using SetFocus = int (*) (void*, unsigned long, int, unsigned long);
    using Sync = int (*) (void*, int);
    using GetFocus = int (*) (void*, unsigned long*, int*);

    void* x11 = nullptr;
    void* xtst = nullptr;
    void* connection = nullptr;
    Open open = nullptr;
    Close closeDisplay = nullptr;
    Flush flush = nullptr;
    KeycodeOf keycodeOf = nullptr;
    Motion motion = nullptr;
    Button button = nullptr;
    Key key = nullptr;
    SetFocus setFocus = nullptr;
    Sync syncWithServer = nullptr;
    GetFocus getFocus = nullptr;
};
