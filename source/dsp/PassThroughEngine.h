#pragma once

// Placeholder for an engine slot whose model has not been built yet: audio passes unchanged and
// the gain reading stays 0. It keeps the slot's place in the engine table and in every
// "for each engine" test until the real engine replaces it.
struct PassThroughParams
{
    float width = 1.0f;

    static constexpr int numFields = 1;
    static PassThroughParams fromFields (const float* f) { return { f[0] }; }
};

struct PassThroughEngine
{
    float gainReadingDb = 0.0f;

    void prepare (double) {}
    void reset() {}
    void setParameters (const PassThroughParams&) {}
    void process (float*, float*, int) {}
};
