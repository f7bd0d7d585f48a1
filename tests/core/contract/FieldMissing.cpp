/*
 * One field against two inherited controls: mode has no entry.
 */
#include "ContractProbe.h"

struct Short : ProbeDescription
{
    static constexpr auto fields = std::make_tuple (&ProbeParams::drive);
};
static_assert (checkDescription<Short>());
