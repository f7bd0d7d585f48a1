#pragma once

// Which knobs each engine's page shows, in which sections: one page per engine, in engine order.

#include "core/EngineTable.h"

#include <array>
#include <vector>

struct ControlSpec
{
    const char* paramID;
    const char* label;
    bool useCombo = false;
};

struct SectionSpec
{
    const char* title;
    std::vector<ControlSpec> controls;
};

// Both groups are shown, group 1 after group 0.
struct EnginePage
{
    std::array<std::vector<SectionSpec>, 2> groups;
};

// Built on first use.
const std::array<EnginePage, numEngines>& enginePages();

// The section every page ends with.
const SectionSpec& outputSection();
