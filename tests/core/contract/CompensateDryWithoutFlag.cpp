/*
 * An engine that defines compensateDry but declares no compensatesDry constant, a mismatch
 * checkEngine has to reject at compile time.
 */
#include "ContractProbe.h"
#include "core/EngineRegistry.h"

struct Engine
{
    using Description = ProbeDescription;
    float gainReadingDb = 0.0f;
    void prepare (double) {}
    void reset() {}
    void setParameters (const ProbeParams&) {}
    void process (float*, float*, int) {}
    void compensateDry (float*, float*, int, double) {}
};
static_assert (engine_contract::checkEngine<Engine>());
