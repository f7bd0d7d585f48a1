// The probe as it should be written compiles: the failing probes fail for their one change.
#include "ContractProbe.h"
#include "core/EngineRegistry.h"

struct Engine
{
    using Description = ProbeDescription;
    static constexpr bool preparesWithParams = true;
    static constexpr bool compensatesDry = true;
    float gainReadingDb = 0.0f;
    void prepare (double, const ProbeParams&) {}
    void reset() {}
    void setParameters (const ProbeParams&) {}
    void process (float*, float*, int) {}
    void compensateDry (float*, float*, int, double) {}
};
static_assert (engine_contract::checkEngine<Engine>());
