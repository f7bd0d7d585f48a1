#pragma once

#include <string>

// The tables a user chooses from, one row per entry, as printed by --list-engines,
// --list-params and --list-presets. Each begins with one header line starting with "#".
std::string engineListing();
std::string paramListing();
std::string presetListing();
