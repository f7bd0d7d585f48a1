#pragma once

// An engine's record from its field values in control order, the width last: the way the chain
// fills it, so the tests need no builder of their own per record type.

#include "dsp/EngineContract.h"

#include <tuple>
#include <type_traits>

template <typename Description, typename... Values>
typename Description::Params recordOf (Values... values)
{
    static_assert (sizeof... (Values) == std::tuple_size_v<std::remove_cv_t<decltype (Description::fields)>> + 1,
                   "one value per control, then the width");
    const float fields[] = { float (values)... };
    return recordFrom<Description> (fields);
}
