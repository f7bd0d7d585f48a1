/*
 * Holds the fixed table of knobs and selectors for the engine pages, plus the output section that
 * is kept outside it. The table is built once inside enginePages() and handed out by const
 * reference, so callers share one copy. A page's place in the table is its only link to an engine:
 * no row carries an engine name or number, so rows must be added, moved or removed together with
 * the engine order.
 */
#include "EnginePages.h"

namespace
{
// Names the third field of ControlSpec where it is set. Entries that leave it out keep the
// default, false.
constexpr bool combo = true;

// The braces nest as page, groups, sections, controls. The first row has TAPE with three controls
// in group 0 and CHARACTER with two in group 1. A group may hold several sections, as WARMTH and
// EDGE do in the HARMONICS row.
std::array<EnginePage, numEngines> buildPages()
{
    // Too many rows fail to compile, but too few do not: the array fills the remaining pages with
    // empty groups.
    return { {
        { { { { { "TAPE", { { "taDrive", "DRIVE" }, { "taBias", "BIAS" }, { "taSpeed", "SPEED" } } } },
              { { "CHARACTER", { { "taBump", "HEAD BUMP" }, { "taTone", "TONE" } } } } } } },
        { { { { { "TUBE", { { "tpDrive", "DRIVE" }, { "tpBias", "BIAS" } } } },
              { { "TONE", { { "tpWarmth", "WARMTH" }, { "tpTone", "TONE" } } } } } } },
        { { { { { "POWER", { { "pwDrive", "DRIVE" }, { "pwSag", "SAG" }, { "pwBias", "BIAS" } } } },
              { { "TONE", { { "pwPresence", "PRESENCE" } } } } } } },
        { { { { { "TRANSFORMER", { { "tfDrive", "DRIVE" }, { "tfIron", "IRON" } } } },
              { { "TONE", { { "tfHfLoss", "HF LOSS" } } } } } } },
        { { { { { "CHANNEL", { { "coDrive", "DRIVE" }, { "coDesk", "DESK" } } } },
              { { "CHARACTER", { { "coNoise", "NOISE" }, { "coCrosstalk", "CROSSTALK" } } } } } } },
        { { { { { "HARMONICS",
                  { { "haWarmth", "WARMTH" }, { "haWThd", "W THD" }, { "haBalance", "BALANCE" },
                    { "haEThd", "E THD" }, { "haEdge", "EDGE" }, { "haHardness", "CLIP", combo } } } },
              { { "WARMTH", { { "haWFilter", "W FILTER", combo }, { "haWRoute", "W ROUTE", combo } } },
                { "EDGE", { { "haEFilter", "E FILTER", combo }, { "haERoute", "E ROUTE", combo } } } } } } },
        { { { { { "EXCITER", { { "exAmount", "AMOUNT" }, { "exFreq", "FREQ" } } } },
              { { "HARMONICS", { { "exHarmonics", "EVEN / ODD" } } } } } } },
        { { { { { "OVERDRIVE", { { "odDrive", "DRIVE" }, { "odMode", "MODE" } } } },
              { { "TONE", { { "odTone", "TONE" } } } } } } },
        { { { { { "FUZZ", { { "fzFuzz", "FUZZ" }, { "fzBias", "BIAS" }, { "fzType", "TYPE" } } } },
              { { "TONE", { { "fzTone", "TONE" }, { "fzGate", "GATE" } } } } } } },
        { { { { { "DISTORTION", { { "diDrive", "DRIVE" }, { "diType", "TYPE" } } } },
              { { "TONE", { { "diTight", "TIGHT" }, { "diTone", "TONE" } } } } } } },
        { { { { { "FOLDER", { { "foFold", "FOLD" }, { "foSymmetry", "SYMMETRY" } } } },
              { { "RECTIFIER", { { "foRectify", "RECTIFY" } } } } } } },
        { { { { { "CRUSH", { { "bcBits", "BITS" }, { "bcRate", "RATE" } } } },
              { { "CHARACTER", { { "bcJitter", "JITTER" }, { "bcSmooth", "ANTI-ALIAS" } } } } } } },
        { { { { { "DRIVE",
                  { { "mlLowDrive", "LOW" }, { "mlMidDrive", "MID" }, { "mlHighDrive", "HIGH" },
                    { "mlCharacter", "CHARACTER" } } } },
              { { "BANDS", { { "mlLowX", "LOW X-OVER" }, { "mlHighX", "HIGH X-OVER" }, { "mlSolo", "SOLO" } } } } } } },
        { { { { { "DRIVE", { { "bdDrive", "DRIVE" }, { "bdGrit", "GRIT" } } } },
              { { "SPLIT", { { "bdXover", "CLEAN BELOW" }, { "bdBlend", "BLEND" } } } } } } },
        { { { { { "LO-FI", { { "lfMode", "MODE" }, { "lfAmount", "AMOUNT" }, { "lfDrive", "DRIVE" } } } },
              { { "WEAR", { { "lfNoise", "NOISE" }, { "lfWow", "WOW" } } } } } } },
    } };
}
} // namespace

const std::array<EnginePage, numEngines>& enginePages()
{
    // A local static is initialised once, even if two threads make the first call together, and
    // the reference stays valid until the program shuts down.
    static const auto pages = buildPages();
    return pages;
}

const SectionSpec& outputSection()
{
    // Kept apart from the table so that these three controls need not be repeated in every row.
    static const SectionSpec output { "OUTPUT", { { "width", "WIDTH" }, { "mix", "MIX" }, { "output", "OUTPUT" } } };
    return output;
}
