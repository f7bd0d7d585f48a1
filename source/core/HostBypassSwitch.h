#pragma once

// The editor's bypass button switches the host's own bypass. The VST3 client owns that parameter
// (a saved project knows it by its ID and keeps its value in the client's part of the state), so
// the plug-in cannot set it as one of its own: it asks the host instead, through the component
// handler the host gave it, as one begin/perform/end gesture that the host records as automation.
// Elsewhere (LV2, standalone) no handler comes, and the button stays a light that follows the host.

namespace Steinberg
{
class FUnknown;
}

class HostBypassSwitch
{
public:
    // The ID the VST3 client gives the bypass parameter it adds ('byps'); projects rely on it.
    static constexpr unsigned int bypassParameterId = 0x62797073;

    // Message thread. Not reference-counted: the client's controller holds the handler while it
    // is set, and the editor (the one caller) closes before the host takes it away.
    void useHostHandler (Steinberg::FUnknown* handler) { hostHandler = handler; }

    bool available() const { return hostHandler != nullptr; }

    // Message thread: asks the host to bypass (or not). False when there is no host to ask or it
    // refused the change.
    bool request (bool bypassed) const;

private:
    Steinberg::FUnknown* hostHandler = nullptr;
};
