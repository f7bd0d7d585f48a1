#pragma once

// The framework reads the X server's events when the connection's socket turns readable. Any
// request that waits for a reply (a timer asking where the pointer is, or whether a window is
// minimised) also reads whatever events came in ahead of that reply into Xlib's own queue, where
// no readable socket announces them: a click or a key then waits, unhandled, until the next event
// happens to arrive, which on a still desktop may be never. Called from a UI timer, this hands
// such stranded events to the framework's own handler. Elsewhere than X11 it does nothing.

namespace cvn::ui
{
void handleStrandedWindowEvents();
}
