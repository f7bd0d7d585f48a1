#pragma once

// Engine 5: warmth and edge harmonic generators. The model is still to be written: the registry
// holds a pending slot for it that passes audio unchanged, while the host, the presets and the
// renderer already see its controls.

#include "EngineContract.h"

struct HarmonicsParams
{
    float warmth = 0.0f;     // 0..1
    float warmthThd = 1.0f;  // 0..1
    float balance = 0.0f;    // -1..1
    float edgeThd = 1.0f;    // 0..1
    float edge = 0.0f;       // 0..1
    int hardness = 0;        // clip choice
    int warmthFilter = 0;    // filter choice
    int warmthRoute = 0;     // route choice
    int edgeFilter = 0;      // filter choice
    int edgeRoute = 0;       // route choice
    float width = 1.0f;      // global width / 100 (0..2)
};

struct HarmonicsDescription
{
    using Params = HarmonicsParams;
    static constexpr EngineInfo info { "Harmonics", "ha", engineAccent, "Corvenne Lumen's warmth and edge harmonics", 0 };
    static constexpr const char* clips[] = { "Soft", "Hard" };
    static constexpr const char* filters[] = { "Full", "Low", "Mid", "HiMid", "High" };
    static constexpr const char* routes[] = { "Stereo", "Mid", "Side" };
    static constexpr std::array controls { percentControl ("haWarmth", "Warmth", 0),
                                           percentControl ("haWThd", "W THD", 0, 100),
                                           percentControl ("haBalance", "Balance", -100),
                                           percentControl ("haEThd", "E THD", 0, 100),
                                           percentControl ("haEdge", "Edge", 0),
                                           choiceControl ("haHardness", "Clip", clips),
                                           choiceControl ("haWFilter", "W Filter", filters),
                                           choiceControl ("haWRoute", "W Route", routes),
                                           choiceControl ("haEFilter", "E Filter", filters),
                                           choiceControl ("haERoute", "E Route", routes) };
    static constexpr auto fields = std::make_tuple (&Params::warmth, &Params::warmthThd, &Params::balance,
                                                    &Params::edgeThd, &Params::edge, &Params::hardness,
                                                    &Params::warmthFilter, &Params::warmthRoute,
                                                    &Params::edgeFilter, &Params::edgeRoute);
};
