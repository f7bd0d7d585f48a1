#pragma once

// Engine 10: wavefolder. The model is still to be written: the registry holds a pending slot for it
// that passes audio unchanged, while the host, the presets and the renderer already see its
// controls.

#include "EngineContract.h"

struct FoldParams
{
    float fold = 0.0f;      // 0..1
    float symmetry = 0.0f;  // -1..1
    int rectify = 0;        // rectify choice
    float width = 1.0f;     // global width / 100 (0..2)
};

struct FoldDescription
{
    using Params = FoldParams;
    static constexpr EngineInfo info { "Fold", "fo", engineAccent, "Wavefolding and rectifying: synth-style harmonics", 2 };
    static constexpr const char* rectifiers[] = { "Off", "Half", "Full" };
    static constexpr std::array controls { percentControl ("foFold", "Fold", 0),
                                           percentControl ("foSymmetry", "Symmetry", -100),
                                           choiceControl ("foRectify", "Rectify", rectifiers) };
    static constexpr auto fields = std::make_tuple (&Params::fold, &Params::symmetry, &Params::rectify);
};
