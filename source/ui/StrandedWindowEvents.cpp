#include "StrandedWindowEvents.h"

// The framework's X11 classes are declared only for sources that ask for the X headers.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#if JUCE_LINUX || JUCE_BSD
 #include <vector>
 #if JUCE_MAJOR_VERSION >= 8
  #include <juce_events/native/juce_EventLoopInternal_linux.h>
 #else
  #include <juce_events/native/juce_linux_EventLoopInternal.h>
 #endif
#endif

namespace cvn::ui
{
void handleStrandedWindowEvents()
{
   #if JUCE_LINUX || JUCE_BSD
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* symbols = juce::X11Symbols::getInstanceWithoutCreating();
    if (windowSystem == nullptr || symbols == nullptr || windowSystem->getDisplay() == nullptr)
        return;
    // The handler takes the display's lock itself and returns at once when Xlib holds no event.
    juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (symbols->xConnectionNumber (windowSystem->getDisplay()));
   #endif
}
} // namespace cvn::ui
