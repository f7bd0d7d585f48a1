/*
 * Drive is paired with the int mode, Mode with the float drive.
 */
#include "ContractProbe.h"

struct Swapped : ProbeDescription
{
    static constexpr auto fields = std::make_tuple (&ProbeParams::mode, &ProbeParams::drive);
};
static_assert (checkDescription<Swapped>());
