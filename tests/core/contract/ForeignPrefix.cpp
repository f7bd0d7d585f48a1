/*
 * One control id starts with "ta" while the inherited info says "pr".
 */
#include "ContractProbe.h"

struct Foreign : ProbeDescription
{
    static constexpr std::array controls { percentControl ("taDrive", "Drive", 0), choiceControl ("prMode", "Mode", modes) };
};
static_assert (checkDescription<Foreign>());
