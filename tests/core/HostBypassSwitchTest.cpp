// The bypass switch asks the host for its own bypass as one gesture, and says when it could not.

#include "support/FakeComponentHandler.h"
#include "core/HostBypassSwitch.h"

#include <gtest/gtest.h>

namespace
{
using Edit = FakeComponentHandler::Edit;
// Packs the four characters into one 32-bit id with 'b' in the top byte, giving 0x62797073.
constexpr Steinberg::Vst::ParamID byps = ('b' << 24) | ('y' << 16) | ('p' << 8) | 's';
} // namespace

TEST (HostBypassSwitch, AsksForTheHostsBypassParameterAsOneGestureEachWay)
{
    // Checked at compile time, so an id that differs from these four characters stops the build.
    static_assert (HostBypassSwitch::bypassParameterId == byps);
    FakeComponentHandler host;
    HostBypassSwitch bypass;
    bypass.useHostHandler (&host);
    ASSERT_TRUE (bypass.available());
    EXPECT_TRUE (bypass.request (true));
    EXPECT_TRUE (bypass.request (false));
    // The recorded value matters for perform alone: 1.0 switches bypass on and 0.0 switches it
    // off. The begin and end entries are expected with 0.0.
    const std::vector<Edit> expected { { "begin", byps, 0.0 }, { "perform", byps, 1.0 }, { "end", byps, 0.0 },
                                       { "begin", byps, 0.0 }, { "perform", byps, 0.0 }, { "end", byps, 0.0 } };
    EXPECT_EQ (host.edits, expected);
    EXPECT_EQ (host.references, 0) << "every reference the lookup took is given back";
}

TEST (HostBypassSwitch, SaysSoWhenTheHostRefusesOrOffersNoHandler)
{
    FakeComponentHandler refusing;
    refusing.refusesEdits = true;
    HostBypassSwitch bypass;
    bypass.useHostHandler (&refusing);
    EXPECT_FALSE (bypass.request (true));
    // Exactly two calls are recorded and the last is perform, so no end follows the refusal.
    ASSERT_EQ (refusing.edits.size(), 2u) << "no begun gesture is left open, none ended unbegun";
    EXPECT_EQ (refusing.edits.back().what, "perform");

    FakeComponentHandler withoutTheInterface;
    withoutTheInterface.offersTheInterface = false;
    // The same switch moves to another handler here. Its empty log shows that the request gave up
    // before attempting an edit.
    bypass.useHostHandler (&withoutTheInterface);
    EXPECT_FALSE (bypass.request (true));
    EXPECT_TRUE (withoutTheInterface.edits.empty());

    // A null handler is accepted and leaves the switch unavailable, so a request reports failure.
    bypass.useHostHandler (nullptr);
    EXPECT_FALSE (bypass.available());
    EXPECT_FALSE (bypass.request (true));
}
