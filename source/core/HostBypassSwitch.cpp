/*
 * Sends a bypass change to the host's component handler as an edit gesture, reporting whether
 * performEdit was accepted.
 */
#include "HostBypassSwitch.h"

#include <pluginterfaces/vst/ivsteditcontroller.h>

bool HostBypassSwitch::request (bool bypassed) const
{
    if (hostHandler == nullptr)
        return false;
    void* found = nullptr;
    if (hostHandler->queryInterface (Steinberg::Vst::IComponentHandler_iid, &found) != Steinberg::kResultOk || found == nullptr)
        return false;
    auto* handler = static_cast<Steinberg::Vst::IComponentHandler*> (found);
    const bool begun = handler->beginEdit (bypassParameterId) == Steinberg::kResultOk;
    const bool performed = handler->performEdit (bypassParameterId, bypassed ? 1.0 : 0.0) == Steinberg::kResultOk;
    // endEdit must pair with a successful beginEdit; the release below balances the reference
    // queryInterface added.
    if (begun)
        handler->endEdit (bypassParameterId);
    handler->release();
    return performed;
}
