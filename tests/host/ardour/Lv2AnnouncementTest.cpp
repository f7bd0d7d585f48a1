// The LV2 build tells its host every parameter's value (a patch:Set on its notify port) soon after
// it is instantiated and after a preset: a host that shows the plug-in's properties learns the
// values it starts with, not only the ones that later change. Run in a minimal lilv host, since
// Ardour 7.3 keeps what the plug-in announces away from its own controls.

#include "MinimalLv2Host.h"

TEST (Lv2Announcement, EveryParameterReachesTheHostWithItsValueAfterInstantiation)
{
    MinimalLv2Host host;
    ASSERT_TRUE (host.ready());
    const auto announced = host.announcedInFull();
    ASSERT_EQ (announced.size(), size_t (numParams));
    for (const auto& spec : paramTable())
    {
        const auto found = announced.find (spec.id);
        ASSERT_NE (found, announced.end()) << spec.id;
        EXPECT_NEAR (found->second, spec.defaultValue, 1.0e-4f * std::max (1.0f, spec.end - spec.start)) << spec.id;
    }
}

TEST (Lv2Announcement, EveryParameterReachesTheHostAgainAfterARestore)
{
    // The saved state lives in the first host's world, which therefore outlives its use.
    MinimalLv2Host first;
    ASSERT_TRUE (first.ready());
    first.sendValue ("mix", 42.0f);
    ASSERT_EQ (first.announcedUntil ([] (const auto& announced) { return announced.count ("mix") > 0; }).count ("mix"), 1u);
    std::unique_ptr<LilvState, void (*) (LilvState*)> saved (first.saveState(), lilv_state_free);
    ASSERT_NE (saved, nullptr);

    MinimalLv2Host second;
    ASSERT_TRUE (second.ready());
    const auto initial = second.announcedInFull();
    ASSERT_EQ (initial.count ("mix"), 1u);
    ASSERT_EQ (initial.at ("mix"), 100.0f); // its own default, once
    second.restore (saved.get());
    const auto announced = second.announcedInFull();
    EXPECT_EQ (announced.size(), size_t (numParams));
    ASSERT_EQ (announced.count ("mix"), 1u);
    EXPECT_EQ (announced.at ("mix"), 42.0f);
}
