#pragma once

// A minimal engine the contract probes change one thing at a time; each probe must fail to compile
// with the contract's own message.

#include "dsp/EngineContract.h"

struct ProbeParams
{
    float drive = 0.0f;
    int mode = 0;
    float width = 1.0f;
};

struct ProbeDescription
{
    using Params = ProbeParams;
    static constexpr EngineInfo info { "Probe", "pr", engineAccent, "", 0 };
    static constexpr const char* modes[] = { "A", "B" };
    static constexpr std::array controls { percentControl ("prDrive", "Drive", 0), choiceControl ("prMode", "Mode", modes) };
    static constexpr auto fields = std::make_tuple (&Params::drive, &Params::mode);
};
