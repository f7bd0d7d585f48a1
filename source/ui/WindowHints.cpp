/*
 * Reaches Xlib at run time and writes a window's size hints over a display connection of its own.
 * Each call turns the content's limits into outer sizes in physical pixels, sends them and
 * flushes. If the library, one of its functions, the display or the window handle is missing, it
 * returns false and sends nothing; builds for other platforms always return false.
 */
#include "WindowHints.h"

#if JUCE_LINUX || JUCE_BSD
 #include <dlfcn.h>
#endif

namespace windowhints
{
#if JUCE_LINUX || JUCE_BSD
namespace
{
// The layout of Xlib's XSizeHints, which the library is reached without linking to.
struct SizeHints
{
    long flags;
    int x, y, width, height, minWidth, minHeight, maxWidth, maxHeight, widthInc, heightInc;
    struct
    {
        int x, y;
    } minAspect, maxAspect;
    int baseWidth, baseHeight, winGravity;
};

constexpr long pMinSize = 1L << 4, pMaxSize = 1L << 5, pAspect = 1L << 7, pBaseSize = 1L << 8;

struct X11
{
    using Open = void* (*) (const char*);
    using SetHints = void (*) (void*, unsigned long, SizeHints*);
    using Flush = int (*) (void*);

    void* library = dlopen ("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    Open open = library != nullptr ? reinterpret_cast<Open> (dlsym (library, "XOpenDisplay")) : nullptr;
    SetHints setHints = library != nullptr ? reinterpret_cast<SetHints> (dlsym (library, "XSetWMNormalHints")) : nullptr;
    Flush flush = library != nullptr ? reinterpret_cast<Flush> (dlsym (library, "XFlush")) : nullptr;
    // Opened only once all three functions are found, so a display that isn't null also proves the
    // function pointers callable.
    void* display = open != nullptr && setHints != nullptr && flush != nullptr ? open (nullptr) : nullptr;
};

X11& x11()
{
    static X11 instance; // one connection for the process, left to the system at exit
    return instance;
}
} // namespace

bool tellSizeRange (juce::ComponentPeer& peer, juce::Rectangle<int> windowBounds, juce::Rectangle<int> contentBounds,
                    juce::Point<int> minimum, juce::Point<int> maximum)
{
    auto& x = x11();
    auto window = reinterpret_cast<unsigned long> (peer.getNativeHandle());
    if (x.display == nullptr || window == 0)
        return false;
    const double scale = peer.getPlatformScaleFactor();
    const auto physical = [scale] (int v) { return int (std::lround (double (v) * scale)); };
    // What surrounds the content becomes the base size: with a window 630 high, content 600 high
    // and scale 1.5, it is 45 pixels, and a minimum content height of 400 gives a minHeight of
    // 645.
    const int baseWidth = physical (windowBounds.getWidth() - contentBounds.getWidth());
    const int baseHeight = physical (windowBounds.getHeight() - contentBounds.getHeight());

    SizeHints hints {};
    hints.flags = pMinSize | pMaxSize | pAspect | pBaseSize;
    hints.baseWidth = baseWidth;
    hints.baseHeight = baseHeight;
    hints.minWidth = baseWidth + physical (minimum.x);
    hints.minHeight = baseHeight + physical (minimum.y);
    hints.maxWidth = baseWidth + physical (maximum.x);
    hints.maxHeight = baseHeight + physical (maximum.y);
    // Equal lower and upper ratios fix the shape. Only the ratio counts, so the values need no
    // scaling.
    hints.minAspect = { minimum.x, minimum.y };
    hints.maxAspect = { minimum.x, minimum.y };
    x.setHints (x.display, window, &hints);
    // Xlib buffers requests, so without this the hints could wait unsent.
    x.flush (x.display);
    return true;
}
#else
bool tellSizeRange (juce::ComponentPeer&, juce::Rectangle<int>, juce::Rectangle<int>, juce::Point<int>, juce::Point<int>)
{
    return false;
}
#endif
} // namespace windowhints
