/*
 * Turns the engine, parameter and preset tables into plain text, one line per entry. Each listing
 * builds its rows, header first, and hands them to one shared routine that measures the columns
 * before it writes a line. Nothing is printed here; the caller gets the text.
 */
#include "Listings.h"

#include "RenderOptions.h"

#include "core/EngineTable.h"
#include "core/ParamTable.h"
#include "presets/FactoryPresets.h"
#include "dsp/ExactCompare.h"

#include <algorithm>
#include <vector>

namespace
{
using Row = std::vector<std::string>;

// Columns padded to their widest cell; the last column is left as it is.
std::string aligned (const std::vector<Row>& rows)
{
    std::vector<size_t> widths;
    for (const auto& row : rows)
        for (size_t c = 0; c < row.size(); ++c)
        {
            // Grows as longer rows turn up, so rows need not have the same number of cells.
            widths.resize (std::max (widths.size(), c + 1));
            widths[c] = std::max (widths[c], row[c].size());
        }

    std::string text;
    for (const auto& row : rows)
    {
        std::string line;
        // Two spaces part the columns: "0" under "# index" gets 7 - 1 + 2 = 8 spaces.
        for (size_t c = 0; c < row.size(); ++c)
            line += c + 1 < row.size() ? row[c] + std::string (widths[c] - row[c].size() + 2, ' ') : row[c];
        // An empty last cell would otherwise leave the padding of the cell before it at the end of
        // the line.
        while (! line.empty() && line.back() == ' ')
            line.pop_back();
        text += line + "\n";
    }
    return text;
}

std::string rangeOf (const ParamSpec& spec)
{
    std::vector<std::string> notes;
    if (spec.logarithmic)
        notes.push_back ("log");
    if (spec.kind == ParamKind::floating && spec.interval > 0.0f)
        notes.push_back ("step " + numberText (spec.interval));
    // A skew of exactly 1 adds no note, and without notes the loop below adds no brackets.
    if (! isExactly (spec.skew, 1.0f))
        notes.push_back ("skew " + numberText (spec.skew));

    std::string range = numberText (spec.start) + " .. " + numberText (spec.end);
    for (size_t i = 0; i < notes.size(); ++i)
        range += (i == 0 ? " (" : ", ") + notes[i] + (i + 1 == notes.size() ? ")" : "");
    return range;
}

// The number before each choice is its position in spec.choices, from 0. Booleans get fixed text
// and their choices are not looked at.
std::string choicesOf (const ParamSpec& spec)
{
    if (spec.kind == ParamKind::boolean)
        return "0 Off, 1 On";
    std::string list;
    for (size_t i = 0; i < spec.choices.size(); ++i)
        list += (i == 0 ? "" : ", ") + std::to_string (i) + " " + spec.choices[i];
    return list;
}
} // namespace

std::string engineListing()
{
    std::vector<Row> rows { { "# index", "name", "oversampling", "description" } };
    for (int e = 0; e < numEngines; ++e)
    {
        const auto& info = engineTable[size_t (e)];
        rows.push_back ({ std::to_string (e), info.name, oversamplingName (info.recommendedOversampling), info.description });
    }
    return aligned (rows);
}

std::string paramListing()
{
    std::vector<Row> rows { { "# ID", "name", "range", "default", "unit", "choices" } };
    for (const auto& spec : paramTable())
    {
        const bool listed = spec.kind != ParamKind::floating;
        const std::string defaultText = numberText (spec.defaultValue)
                                        + (listed ? " (" + valueToText (spec, spec.defaultValue) + ")" : "");
        // A missing unit shows as "-" so that the column is not blank in the middle of a row;
        // missing choices stand last and can stay empty.
        rows.push_back ({ spec.id, spec.name, rangeOf (spec), defaultText, spec.label.empty() ? "-" : spec.label,
                          listed ? choicesOf (spec) : "" });
    }
    return aligned (rows);
}

std::string presetListing()
{
    std::vector<Row> rows { { "# index", "engine / category / name" } };
    for (size_t i = 0; i < factoryPresets().size(); ++i)
        rows.push_back ({ std::to_string (i), presetTitle (int (i)) });
    return aligned (rows);
}
