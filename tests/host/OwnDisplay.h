#pragma once

// A private X server for the window tests: Xvfb on a display number it picks itself, with its
// screen kept in a file, so a test can read back what really reached the screen, the plug-in's
// own embedded window included. The process's DISPLAY points at it while it runs.
//
// A bare server has none of the window-manager atoms a desktop has. The framework's X code then
// sets a window property through an atom it never found (None) on undecorated windows, as a
// plug-in's embedded window is, and Xlib's default handler ends the process. The server is
// therefore given the usual atoms before any window opens, as a window manager would have, and
// told not to reset when its last client leaves, so they stay.

#include <juce_graphics/juce_graphics.h>

#include <csignal>
#include <cstdlib>
#include <dlfcn.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

class OwnDisplay
{
public:
    static constexpr int screenWidth = 1280, screenHeight = 800;

    // A screen of the given size; the default holds a 100 % editor with room around it.
    explicit OwnDisplay (int width = screenWidth, int height = screenHeight) : size (std::to_string (width) + "x" + std::to_string (height) + "x24")
    {
        folder = juce::File::createTempFile ("xvfb");
        folder.createDirectory();
        // Never display 0: the framework falls back to ":0.0" when DISPLAY is unset, so any other
        // test process would connect to a server there and lose it when this one stops.
        const int first = 100 + int (getpid() % 800);
        for (int number = first; number < first + 50 && ! running(); ++number)
            start (number);
        if (running())
        {
            setenv ("DISPLAY", name.toRawUTF8(), 1);
            if (! internWindowManagerAtoms())
                name = {};
        }
    }

    ~OwnDisplay()
    {
        if (pointerConnection != nullptr)
            closeConnection (pointerConnection);
        if (pid > 0)
        {
            kill (pid, SIGTERM);
            waitpid (pid, nullptr, 0);
        }
        folder.deleteRecursively();
    }

    bool running() const { return name.isNotEmpty(); }

    // Moves the pointer to the point given, as a user's hand on the mouse does. A desktop is never
    // still: the pointer, the window manager and other clients keep events arriving, and an X
    // client's connection wakes its event loop only when something arrives. A bare server sends
    // nothing, so a client whose queued events were read off its connection early (by a reply it
    // waited for) would hold them unhandled; what moves on a real desktop moves here too.
    void movePointerTo (juce::Point<int> where)
    {
        if (pointerConnection == nullptr && ! openPointerConnection())
            return;
        warp (pointerConnection, 0, root (pointerConnection, 0), 0, 0, 0U, 0U, where.x, where.y);
        flush (pointerConnection);
    }
    juce::String displayName() const { return name; }

    // The screen as it is now, read from the server's frame buffer file (XWD format).
    juce::Image screen() const
    {
        juce::MemoryBlock data;
        if (! folder.getChildFile ("Xvfb_screen0").loadFileAsData (data) || data.getSize() < 100)
            return {};
        const auto* bytes = static_cast<const juce::uint8*> (data.getData());
        const auto field = [bytes] (int index) {
            const auto* p = bytes + 4 * index;
            return juce::uint32 (p[0]) << 24 | juce::uint32 (p[1]) << 16 | juce::uint32 (p[2]) << 8 | juce::uint32 (p[3]);
        };
        const auto headerSize = field (0), width = field (4), height = field (5), bitsPerPixel = field (11);
        const auto bytesPerLine = field (12), colours = field (19);
        const size_t start = headerSize + 12 * size_t (colours);
        if (bitsPerPixel != 32 || start + size_t (bytesPerLine) * height > data.getSize())
            return {};

        juce::Image image (juce::Image::RGB, int (width), int (height), false);
        for (juce::uint32 y = 0; y < height; ++y)
            for (juce::uint32 x = 0; x < width; ++x)
            {
                const auto* p = bytes + start + size_t (y) * bytesPerLine + 4 * size_t (x); // little-endian 0x00RRGGBB
                image.setPixelAt (int (x), int (y), juce::Colour (p[2], p[1], p[0]));
            }
        return image;
    }

private:
    // Starts the server on the display number given; it writes the number back once it accepts
    // connections, and closes the pipe unwritten when the number is taken.
    void start (int number)
    {
        int fds[2];
        if (pipe (fds) != 0)
            return;
        const std::string display = ":" + std::to_string (number), fd = std::to_string (fds[1]);
        const std::string& screen = size;
        const std::string dir = folder.getFullPathName().toStdString();
        const char* argv[] = { "Xvfb", display.c_str(), "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
                               "-fbdir", dir.c_str(), "-nolisten", "tcp", "-noreset", nullptr };
        pid_t child = -1;
        if (posix_spawnp (&child, "Xvfb", nullptr, nullptr, const_cast<char**> (argv), environ) != 0)
            child = -1;
        close (fds[1]);
        char digits[16] = {};
        const ssize_t got = child > 0 ? read (fds[0], digits, sizeof (digits) - 1) : -1;
        close (fds[0]);
        if (got > 0)
        {
            pid = child;
            name = ":" + juce::String (digits).trim();
        }
        else if (child > 0)
        {
            kill (child, SIGTERM);
            waitpid (child, nullptr, 0);
        }
    }

    bool internWindowManagerAtoms() const
    {
        void* x11 = dlopen ("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        if (x11 == nullptr)
            return false;
        using Open = void* (*) (const char*);
        using Intern = unsigned long (*) (void*, const char*, int);
        using Close = int (*) (void*);
        auto open = reinterpret_cast<Open> (dlsym (x11, "XOpenDisplay"));
        auto intern = reinterpret_cast<Intern> (dlsym (x11, "XInternAtom"));
        auto close = reinterpret_cast<Close> (dlsym (x11, "XCloseDisplay"));
        void* connection = open != nullptr ? open (name.toRawUTF8()) : nullptr;
        if (connection == nullptr || intern == nullptr || close == nullptr)
            return false;
        for (auto* atom : { "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "WM_STATE", "_NET_WM_PING",
                            "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_STATE", "_MOTIF_WM_HINTS" })
            intern (connection, atom, 0);
        close (connection);
        return true; // the library stays loaded: the framework loads the same one later
    }

    std::string size;
    bool openPointerConnection()
    {
        void* x11 = dlopen ("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        if (x11 == nullptr)
            return false;
        auto open = reinterpret_cast<void* (*) (const char*)> (dlsym (x11, "XOpenDisplay"));
        warp = reinterpret_cast<Warp> (dlsym (x11, "XWarpPointer"));
        root = reinterpret_cast<Root> (dlsym (x11, "XRootWindow"));
        flush = reinterpret_cast<Flush> (dlsym (x11, "XFlush"));
        closeConnection = reinterpret_cast<Flush> (dlsym (x11, "XCloseDisplay"));
        if (open == nullptr || warp == nullptr || root == nullptr || flush == nullptr || closeConnection == nullptr)
            return false;
        pointerConnection = open (name.toRawUTF8());
        return pointerConnection != nullptr;
    }

    using Warp = int (*) (void*, unsigned long, unsigned long, int, int, unsigned, unsigned, int, int);
    using Root = unsigned long (*) (void*, int);
    using Flush = int (*) (void*);
    Warp warp = nullptr;
    Root root = nullptr;
    Flush flush = nullptr, closeConnection = nullptr;
    void* pointerConnection = nullptr;

    juce::File folder;
    pid_t pid = -1;
    juce::String name;
};

// The one server the window tests of a process share: the framework connects to the display it
// first meets and keeps that connection, so a second server in the same process would be one its
// windows never reach. Large enough for the editor at 150 %; stopped at exit.
inline OwnDisplay& processDisplay()
{
    static OwnDisplay display (1920, 1080);
    return display;
}

// Where the editor is on a screen picture: found by its two full-width rules, the header's bottom
// line (row 51) and the line above the knob page (row 352), both 920 pixels of the outline colour.
inline juce::Rectangle<int> findEditorOnScreen (const juce::Image& screen)
{
    const auto outline = juce::Colour (0xFF323850);
    for (int y = 0; y + 301 < screen.getHeight(); ++y)
        for (int x = 0; x + 920 <= screen.getWidth(); ++x)
        {
            if (screen.getPixelAt (x, y) != outline || (x > 0 && screen.getPixelAt (x - 1, y) == outline))
                continue;
            int run = 0;
            while (x + run < screen.getWidth() && screen.getPixelAt (x + run, y) == outline)
                ++run;
            if (run != 920)
                continue;
            bool lower = true;
            for (int i = 0; i < 920 && lower; ++i)
                lower = screen.getPixelAt (x + i, y + 301) == outline;
            if (lower)
                return { x, y - 51, 920, 520 };
        }
    return {};
}

// Where a scaled editor is on a screen picture: the header's bottom rule is the one row of exactly
// its width in the outline colour with the knob page's rule 301 design pixels below.
inline juce::Rectangle<int> findScaledEditorOnScreen (const juce::Image& screen, float scale)
{
    const auto outline = juce::Colour (0xFF323850);
    const int w = int (std::lround (920.0f * scale));
    const int headerRow = int (std::ceil (51.0f * scale)), pageRow = int (std::ceil (352.0f * scale));
    for (int y = 0; y + pageRow - headerRow < screen.getHeight(); ++y)
        for (int x = 0; x + w <= screen.getWidth(); ++x)
        {
            if (screen.getPixelAt (x, y) != outline || (x > 0 && screen.getPixelAt (x - 1, y) == outline))
                continue;
            int run = 0;
            while (x + run < screen.getWidth() && screen.getPixelAt (x + run, y) == outline)
                ++run;
            if (run == w && screen.getPixelAt (x + w / 2, y + pageRow - headerRow) == outline)
                return { x, y - headerRow, w, int (std::lround (520.0f * scale)) };
            x += run;
        }
    return {};
}

inline bool writePng (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    return image.isValid() && out.openedOk() && png.writeImageToStream (image, out);
}
