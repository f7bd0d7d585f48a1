#include "EngineTable.h"
#include "ParamTable.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr std::uint32_t accent = 0xFFFFDF5Eu;
}

const std::array<EngineInfo, numEngines> engineTable { {
    { "Tape",        "ta", accent, "Tape saturation: soft compression, head bump, bias and speed", 0 },
    { "Tube Preamp", "tp", accent, "Triode preamp: warm, mostly even harmonics", 0 },
    { "Tube Power",  "pw", accent, "Push-pull power stage: odd harmonics, sag and presence", 2 },
    { "Transformer", "tf", accent, "Iron saturation that grows in the low end", 0 },
    { "Console",     "co", accent, "Desk channel drive, by decade: subtle glue and colour", 2 },
    { "Harmonics",   "ha", accent, "Corvenne Lumen's warmth and edge harmonics", 0 },
    { "Exciter",     "ex", accent, "Adds harmonics above a frequency: air and presence", 0 },
    { "Overdrive",   "od", accent, "Diode and transistor overdrive: smooth to crunchy", 2 },
    { "Fuzz",        "fz", accent, "Fuzz: gated, splatty, woolly or bright", 2 },
    { "Distortion",  "di", accent, "Hard op-amp and metal distortion with a tight low end", 2 },
    { "Fold",        "fo", accent, "Wavefolding and rectifying: synth-style harmonics", 2 },
    { "Bitcrush",    "bc", accent, "Bit depth and sample rate reduction", 0 },
    { "Multiband",   "ml", accent, "Drive per band: low, mid and high", 2 },
    { "Bass Drive",  "bd", accent, "Drive above a split, the low end left clean", 2 },
    { "Lo-Fi",       "lf", accent, "Radio, telephone, vinyl and cassette wear", 2 },
} };

int engineIndexFromRaw (float rawValue)
{
    return choiceIndexFromRaw (rawValue, numEngines);
}
