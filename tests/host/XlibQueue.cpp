#include "XlibQueue.h"

// The framework's X11 classes are declared only for sources that ask for the X headers.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

int eventsWaitingInXlibQueue()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* symbols = juce::X11Symbols::getInstanceWithoutCreating();
    if (windowSystem == nullptr || symbols == nullptr || windowSystem->getDisplay() == nullptr)
        return 0;
    juce::XWindowSystemUtilities::ScopedXLock lock;
    return symbols->xEventsQueued (windowSystem->getDisplay(), QueuedAlready);
}
