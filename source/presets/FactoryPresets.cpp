/*
 * Holds the built-in presets as one constant table and answers which rows belong to an engine.
 * factoryPresets owns the table and hands out the same reference on each call;
 * presetIndicesForEngine walks that table and returns row numbers rather than copies, so a caller
 * goes back to factoryPresets to read a record. Nothing here applies a preset or checks an id or a
 * value: the rows are plain data, and the code that applies them has to match the ids to real
 * parameters.
 */
#include "FactoryPresets.h"

#include <cstddef>

// The table is a function-local static, so C++ constructs it once, during the first call, and
// makes other threads that arrive meanwhile wait until it is complete. That first call allocates
// memory for the table and for the settings of its records, so it does not belong on a real-time
// audio thread; later calls just return the reference. Building on demand also lets static
// initialisers elsewhere use the bank without depending on the order in which source files are
// initialised.
const std::vector<FactoryPreset>& factoryPresets()
{
    // Ids are plain strings, so a misspelt one still compiles; each must match a parameter id
    // exactly. Most carry their engine's two-letter prefix, while "mix" and "output" are shared by
    // records of several engines. Values are on the control's own scale, not the engine's: Vocal
    // Glow sets tpDrive to 30, although the drive field of TubePreampParams runs from 0 to 1. A
    // name is no unique key, since Vocal Presence appears under both engine 5 and engine 6. Every
    // trim is 0 here; records that need a level change set "output" instead.
    static const std::vector<FactoryPreset> bank {
        // Tape
        { 0, "Mix / Bus",         "Tape Glue",            0.0f, { { "taDrive", 30 }, { "taSpeed", 2 }, { "taBump", 20 } } },
        { 0, "Mix / Master",      "Mastering Deck",       0.0f, { { "taDrive", 20 }, { "taSpeed", 2 }, { "taBump", 15 }, { "taBias", 15 } } },
        { 0, "Drums / Bus",       "Hot Drum Tape",        0.0f, { { "taDrive", 65 }, { "taSpeed", 1 }, { "taBump", 40 }, { "taBias", -20 } } },
        { 0, "Bass / DI",         "Bass to Tape",         0.0f, { { "taDrive", 50 }, { "taSpeed", 1 }, { "taBump", 60 } } },
        { 0, "Vocals / Lead",     "Warm Vocal Tape",      0.0f, { { "taDrive", 35 }, { "taSpeed", 1 }, { "taTone", -15 } } },
        { 0, "FX / Lo-Fi",        "Slow Deck",            0.0f, { { "taDrive", 80 }, { "taSpeed", 0 }, { "taBump", 50 }, { "taBias", -60 }, { "taTone", -30 } } },

        // Tube Preamp
        { 1, "Vocals / Lead",     "Vocal Glow",           0.0f, { { "tpDrive", 30 }, { "tpWarmth", 25 } } },
        { 1, "Vocals / Lead",     "Pushed Vocal",         0.0f, { { "tpDrive", 60 }, { "tpWarmth", 20 }, { "tpTone", 15 } } },
        { 1, "Bass / DI",         "Fat Tube Bass",        0.0f, { { "tpDrive", 55 }, { "tpWarmth", 60 }, { "tpBias", 30 } } },
        { 1, "Keys / Piano",      "Piano Warmth",         0.0f, { { "tpDrive", 25 }, { "tpWarmth", 40 }, { "tpTone", -10 } } },
        { 1, "Drums / Snare",     "Snare Body",           0.0f, { { "tpDrive", 50 }, { "tpBias", 40 } } },
        { 1, "Mix / Bus",         "Gentle Valve",         0.0f, { { "tpDrive", 15 }, { "tpWarmth", 20 } } },

        // Tube Power
        { 2, "Guitar / Electric", "Amp Bloom",            0.0f, { { "pwDrive", 60 }, { "pwSag", 50 } } },
        { 2, "Guitar / Electric", "Cranked Power",        0.0f, { { "pwDrive", 90 }, { "pwSag", 70 }, { "pwPresence", 30 } } },
        { 2, "Bass / Amp",        "Bass Amp Grind",       0.0f, { { "pwDrive", 55 }, { "pwSag", 30 }, { "pwBias", 20 } } },
        { 2, "Keys / Electric",   "Keys Through the Amp", 0.0f, { { "pwDrive", 45 }, { "pwSag", 40 }, { "pwPresence", -20 } } },
        { 2, "FX / Grit",         "Cold Bias Grit",       0.0f, { { "pwDrive", 40 }, { "pwBias", -80 } } },
        { 2, "Drums / Bus",       "Pumping Drums",        0.0f, { { "pwDrive", 50 }, { "pwSag", 90 } } },

        // Transformer
        { 3, "Mix / Master",      "Iron Weight",          0.0f, { { "tfDrive", 25 }, { "tfIron", 60 } } },
        { 3, "Bass / DI",         "Iron Bass",            0.0f, { { "tfDrive", 60 }, { "tfIron", 120 } } },
        { 3, "Drums / Kick",      "Kick Thicken",         0.0f, { { "tfDrive", 70 }, { "tfIron", 90 } } },
        { 3, "Vocals / Lead",     "Vocal Iron",           0.0f, { { "tfDrive", 35 }, { "tfIron", 50 }, { "tfHfLoss", 15 } } },
        { 3, "Mix / Bus",         "Cheap Iron",           0.0f, { { "tfDrive", 50 }, { "tfIron", 150 }, { "tfHfLoss", 60 } } },
        { 3, "Drums / Bus",       "Drum Bus Iron",        0.0f, { { "tfDrive", 45 }, { "tfIron", 80 } } },

        // Console
        { 4, "Mix / Bus",         "Sixties Bus",          0.0f, { { "coDrive", 30 }, { "coDesk", 0 } } },
        { 4, "Mix / Bus",         "Seventies Bus",        0.0f, { { "coDrive", 30 }, { "coDesk", 1 } } },
        { 4, "Mix / Master",      "Eighties Sheen",       0.0f, { { "coDrive", 25 }, { "coDesk", 2 } } },
        { 4, "Mix / Master",      "Nineties Clean",       0.0f, { { "coDrive", 35 }, { "coDesk", 3 } } },
        { 4, "Drums / Bus",       "Hot Desk Drums",       0.0f, { { "coDrive", 70 }, { "coDesk", 1 } } },
        { 4, "Vocals / Lead",     "Valve Channel",        0.0f, { { "coDrive", 40 }, { "coDesk", 0 } } },
        { 4, "FX / Vintage",      "Old Desk Hiss",        0.0f, { { "coDrive", 45 }, { "coDesk", 0 }, { "coNoise", 40 }, { "coCrosstalk", 50 } } },

        // Harmonics
        { 5, "Mix / Master",      "WOW",                  0.0f, { { "haWarmth", 14 }, { "haEdge", 45 }, { "haWThd", 67 }, { "haBalance", 40 },
                                                                  { "haHardness", 1 }, { "haWFilter", 1 }, { "haEFilter", 4 },
                                                                  { "haWRoute", 1 }, { "haERoute", 2 } } },
        { 5, "Mix / Master",      "Warm Master",          0.0f, { { "haWarmth", 25 }, { "haEdge", 10 }, { "output", -3.5f } } },
        { 5, "Mix / Master",      "Edge Master",          0.0f, { { "haWarmth", 10 }, { "haEdge", 35 }, { "haBalance", 30 }, { "output", -2.5f } } },
        { 5, "Mix / Bus",         "Low Mid Warmth",       0.0f, { { "haWarmth", 40 }, { "haWFilter", 2 }, { "output", -4 } } },
        { 5, "Vocals / Lead",     "Vocal Presence",       0.0f, { { "haEdge", 40 }, { "haEFilter", 3 }, { "haBalance", 50 }, { "output", -2 } } },
        { 5, "Bass / DI",         "Bass Weight",          0.0f, { { "haWarmth", 50 }, { "haWFilter", 1 }, { "output", -4.5f } } },
        { 5, "Mix / Bus",         "Wide Edge",            0.0f, { { "haWarmth", 15 }, { "haEdge", 40 }, { "haERoute", 2 }, { "haEFilter", 4 }, { "output", -2.5f } } },

        // Exciter
        { 6, "Vocals / Lead",     "Vocal Air",            0.0f, { { "exAmount", 45 }, { "exFreq", 6000 }, { "exHarmonics", -40 } } },
        { 6, "Vocals / Lead",     "Vocal Presence",       0.0f, { { "exAmount", 55 }, { "exFreq", 2500 }, { "exHarmonics", 0 } } },
        { 6, "Mix / Master",      "Master Sparkle",       0.0f, { { "exAmount", 30 }, { "exFreq", 8000 }, { "exHarmonics", -60 } } },
        { 6, "Drums / Overheads", "Cymbal Shine",         0.0f, { { "exAmount", 50 }, { "exFreq", 7000 }, { "exHarmonics", -20 } } },
        { 6, "Bass / DI",         "Bass Bite",            0.0f, { { "exAmount", 70 }, { "exFreq", 1200 }, { "exHarmonics", 60 } } },
        { 6, "Guitar / Acoustic", "Acoustic Sparkle",     0.0f, { { "exAmount", 50 }, { "exFreq", 5000 }, { "exHarmonics", -30 } } },
        { 6, "FX / Edge",         "Full Excite",          0.0f, { { "exAmount", 100 }, { "exFreq", 3000 }, { "exHarmonics", 50 } } },

        // Overdrive
        { 7, "Guitar / Electric", "Edge of Breakup",      0.0f, { { "odDrive", 25 }, { "odMode", 0 } } },
        { 7, "Guitar / Electric", "Classic Crunch",       0.0f, { { "odDrive", 55 }, { "odMode", 0 }, { "odTone", 10 } } },
        { 7, "Guitar / Electric", "Open Drive",           0.0f, { { "odDrive", 60 }, { "odMode", 2 } } },
        { 7, "Bass / DI",         "Gritty Bass",          0.0f, { { "odDrive", 45 }, { "odMode", 1 }, { "odTone", -20 } } },
        { 7, "Vocals / Effect",   "Driven Vocal",         0.0f, { { "odDrive", 40 }, { "odMode", 2 }, { "odTone", 15 }, { "mix", 50 } } },
        { 7, "Drums / Bus",       "Parallel Drum Drive",  0.0f, { { "odDrive", 70 }, { "odMode", 1 }, { "mix", 35 } } },
        { 7, "Keys / Electric",   "Driven Keys",          0.0f, { { "odDrive", 40 }, { "odMode", 0 }, { "odTone", -10 } } },

        // Fuzz
        { 8, "Guitar / Electric", "Woolly Fuzz",          0.0f, { { "fzFuzz", 60 }, { "fzType", 0 }, { "fzTone", -30 }, { "output", -2.5f } } },
        { 8, "Guitar / Electric", "Bright Fuzz",          0.0f, { { "fzFuzz", 70 }, { "fzType", 1 }, { "fzTone", 20 }, { "output", -3 } } },
        { 8, "Guitar / Electric", "Sputter",              0.0f, { { "fzFuzz", 65 }, { "fzType", 0 }, { "fzBias", -70 } } },
        { 8, "Bass / DI",         "Fuzz Bass",            0.0f, { { "fzFuzz", 55 }, { "fzType", 1 }, { "fzTone", -20 }, { "mix", 60 } } },
        { 8, "Synth / Lead",      "Gated Fuzz Lead",      0.0f, { { "fzFuzz", 80 }, { "fzType", 1 }, { "fzGate", 40 }, { "output", -2.5f } } },
        { 8, "Drums / Bus",       "Fuzz Drums",           0.0f, { { "fzFuzz", 50 }, { "fzType", 0 }, { "mix", 30 } } },

        // Distortion
        { 9, "Guitar / Electric", "Classic Distortion",   0.0f, { { "diDrive", 55 }, { "diType", 0 }, { "diTight", 80 }, { "output", -2.5f } } },
        { 9, "Guitar / Electric", "Metal Rhythm",         0.0f, { { "diDrive", 70 }, { "diType", 2 }, { "diTight", 150 }, { "output", -2.5f } } },
        { 9, "Guitar / Electric", "Hard Lead",            0.0f, { { "diDrive", 75 }, { "diType", 1 }, { "diTight", 100 }, { "diTone", 15 }, { "output", -2 } } },
        { 9, "Drums / Bus",       "Smashed Drums",        0.0f, { { "diDrive", 60 }, { "diType", 1 }, { "mix", 25 } } },
        { 9, "Vocals / Effect",   "Distorted Vocal",      0.0f, { { "diDrive", 50 }, { "diType", 0 }, { "diTight", 200 }, { "diTone", -10 }, { "mix", 60 } } },
        { 9, "Synth / Bass",      "Synth Bass Grit",      0.0f, { { "diDrive", 45 }, { "diType", 0 }, { "diTight", 60 }, { "mix", 50 } } },

        // Fold
        { 10, "Synth / Lead",     "Gentle Fold",          0.0f, { { "foFold", 25 } } },
        { 10, "Synth / Lead",     "Deep Fold",            0.0f, { { "foFold", 60 } } },
        { 10, "Synth / Bass",     "Fold Bass",            0.0f, { { "foFold", 35 }, { "foSymmetry", 30 }, { "mix", 60 } } },
        { 10, "FX / Octave",      "Octave Up",            0.0f, { { "foRectify", 2 } } },
        { 10, "FX / Octave",      "Folded Octave",        0.0f, { { "foFold", 30 }, { "foRectify", 2 } } },
        { 10, "FX / Grit",        "Half Wave",            0.0f, { { "foFold", 20 }, { "foRectify", 1 }, { "mix", 50 } } },

        // Bitcrush
        { 11, "FX / Lo-Fi",       "12-Bit Sampler",       0.0f, { { "bcBits", 12 }, { "bcRate", 26000 }, { "bcSmooth", 1 } } },
        { 11, "FX / Lo-Fi",       "Old Sampler",          0.0f, { { "bcBits", 10 }, { "bcRate", 16000 }, { "bcSmooth", 1 } } },
        { 11, "FX / Lo-Fi",       "8-Bit Game",           0.0f, { { "bcBits", 8 }, { "bcRate", 11000 } } },
        { 11, "FX / Lo-Fi",       "Crushed",              0.0f, { { "bcBits", 4 }, { "bcRate", 6000 }, { "bcJitter", 30 } } },
        { 11, "Drums / Bus",      "Crunchy Drums",        0.0f, { { "bcBits", 8 }, { "bcRate", 18000 }, { "mix", 40 } } },
        { 11, "Vocals / Effect",  "Robot Vocal",          0.0f, { { "bcBits", 6 }, { "bcRate", 4000 }, { "mix", 70 } } },

        // Multiband
        { 12, "Mix / Bus",        "Band Glue",            0.0f, { { "mlLowDrive", 20 }, { "mlMidDrive", 25 }, { "mlHighDrive", 15 }, { "mlCharacter", 0 } } },
        { 12, "Mix / Master",     "Warm Lows Clean Highs", 0.0f, { { "mlLowDrive", 35 }, { "mlMidDrive", 10 }, { "mlCharacter", 1 } } },
        { 12, "Drums / Bus",      "Drum Bus Bands",       0.0f, { { "mlLowDrive", 40 }, { "mlMidDrive", 30 }, { "mlHighDrive", 20 }, { "mlCharacter", 2 } } },
        { 12, "Vocals / Lead",    "Mid Forward",          0.0f, { { "mlMidDrive", 35 }, { "mlLowX", 250 }, { "mlHighX", 5000 }, { "mlCharacter", 1 } } },
        { 12, "Bass / DI",        "Bass Bands",           0.0f, { { "mlLowDrive", 25 }, { "mlMidDrive", 50 }, { "mlLowX", 120 }, { "mlCharacter", 1 } } },
        { 12, "Mix / Bus",        "Air Drive",            0.0f, { { "mlHighDrive", 40 }, { "mlHighX", 6000 }, { "mlCharacter", 0 } } },

        // Bass Drive
        { 13, "Bass / DI",        "Clean Low Grit Top",   0.0f, { { "bdDrive", 45 }, { "bdXover", 120 } } },
        { 13, "Bass / DI",        "Tube Growl",           0.0f, { { "bdDrive", 55 }, { "bdGrit", -70 }, { "bdXover", 100 } } },
        { 13, "Bass / DI",        "Fuzz Bass Split",      0.0f, { { "bdDrive", 65 }, { "bdGrit", 80 }, { "bdXover", 150 }, { "bdBlend", 70 } } },
        { 13, "Synth / Bass",     "808 Bite",             0.0f, { { "bdDrive", 60 }, { "bdGrit", 40 }, { "bdXover", 80 } } },
        { 13, "Synth / Bass",     "Synth Bass Edge",      0.0f, { { "bdDrive", 50 }, { "bdGrit", 20 }, { "bdXover", 200 }, { "bdBlend", 60 } } },
        { 13, "Drums / Kick",     "Kick Beater Drive",    0.0f, { { "bdDrive", 50 }, { "bdXover", 180 }, { "bdBlend", 50 } } },

        // Lo-Fi
        { 14, "FX / Radio",       "AM Radio",             0.0f, { { "lfMode", 0 }, { "lfAmount", 70 }, { "lfDrive", 40 }, { "lfNoise", 20 } } },
        { 14, "FX / Radio",       "Distant Radio",        0.0f, { { "lfMode", 0 }, { "lfAmount", 100 }, { "lfDrive", 60 }, { "lfNoise", 45 }, { "lfWow", 15 } } },
        { 14, "Vocals / Effect",  "Telephone Vocal",      0.0f, { { "lfMode", 1 }, { "lfAmount", 80 }, { "lfDrive", 50 } } },
        { 14, "FX / Vinyl",       "Dusty Vinyl",          0.0f, { { "lfMode", 2 }, { "lfAmount", 60 }, { "lfDrive", 30 }, { "lfNoise", 40 }, { "lfWow", 10 } } },
        { 14, "FX / Tape",        "Worn Cassette",        0.0f, { { "lfMode", 3 }, { "lfAmount", 70 }, { "lfDrive", 35 }, { "lfNoise", 30 }, { "lfWow", 35 } } },
        { 14, "Keys / Electric",  "Cassette Keys",        0.0f, { { "lfMode", 3 }, { "lfAmount", 50 }, { "lfDrive", 20 }, { "lfNoise", 15 }, { "lfWow", 25 } } },
        { 14, "Mix / Bus",        "Lo-Fi Bus",            0.0f, { { "lfMode", 2 }, { "lfAmount", 90 }, { "lfNoise", 10 } } },
    };
    // The 95 records fill positions 0 to 94, so where a new row goes matters. A seventh row at the
    // end of engine 0's group would move Vocal Glow from 6 to 7 and shift everything after it, and
    // a program number saved earlier would then select a different preset. Only a row added after
    // the last one leaves the existing positions alone. The reference returned here, and the text
    // its records point to, stay valid until static objects are destroyed at program exit, so
    // callers may hold on to both.
    return bank;
}

// Maps an engine to its program numbers. Engine 1 gives 6 to 11 and engine 14 gives 88 to 94,
// while -1 or 15 matches no record and gives an empty vector. The argument is compared and never
// used as an index, so no range check is needed before the call.
std::vector<int> presetIndicesForEngine (int engineIndex)
{
    // Bound by reference: a plain auto would copy the whole bank, with the settings vector of each
    // record, on every call.
    const auto& bank = factoryPresets();
    // Starts empty and grows as matches turn up, so the call allocates memory whenever the engine
    // has a record.
    std::vector<int> indices;
    // Walks the whole bank instead of stopping where the engine's group ends. The result therefore
    // stays complete even if a record is appended at the far end to keep the older positions
    // unchanged: a new engine 0 row at position 95 would give 0 to 5 and then 95. Ascending order
    // follows from the direction of the loop, so nothing has to be sorted.
    for (std::size_t i = 0; i < bank.size(); ++i)
        if (bank[i].engine == engineIndex)
            indices.push_back ((int) i);
    // The caller owns this vector, and a slot in it is not itself a program number. For engine 1,
    // slot 2 holds 8, the position of Fat Tube Bass in the bank, so a menu that shows one engine's
    // presets has to translate its row through this vector before it looks up a record.
    return indices;
}
