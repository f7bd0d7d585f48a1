/*
 * Turns the argument list into a ParseResult, looking up engine, preset and parameter names in
 * their tables on the way so that later code works with indices and clamped values. parseArguments
 * makes one pass over the arguments, hands options that take a value to applyValueOption, and
 * checks how the options combine once the pass is over. Helpers report failure by filling
 * result.error, and an empty error means success, so the pass stops at the first bad argument.
 * Batch settings live in an optional that the first batch option creates, and its presence decides
 * how --name and the file arguments are read. The lookups at the end also serve the renderer and
 * the listings.
 */
#include "RenderOptions.h"

#include "core/EngineTable.h"
#include "core/ParamTable.h"
#include "presets/FactoryPresets.h"
#include "dsp/ExactCompare.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <utility>

namespace
{
// Only lowers case, so spaces and hyphens still count. Presets, choices and parameter IDs are
// matched this way, engines by the looser folded().
std::string lowered (std::string_view text)
{
    std::string out (text);
    // The cast to unsigned char matters: std::tolower is undefined for negative values, which
    // bytes above 127 become where char is signed.
    for (auto& c : out)
        c = char (std::tolower ((unsigned char) c));
    return out;
}

// Case and the separators people type differently ("lofi", "Lo-Fi", "tube_preamp") don't matter.
std::string folded (std::string_view text)
{
    // Both sides of a comparison must be folded. "Lo-Fi" and "lo fi" both give "lofi".
    std::string out;
    for (const char c : text)
        if (c != ' ' && c != '-' && c != '_')
            out += char (std::tolower ((unsigned char) c));
    return out;
}

// Accepts digits alone, so a sign, a space or a decimal point gives nothing. Callers can therefore
// take the result as zero or more and check just the upper limit when zero is allowed.
std::optional<long> parseWhole (std::string_view text)
{
    // Nine digits is at most 999999999, which fits a 32-bit long, so std::stol below cannot throw
    // for overflow. Longer text is treated as not a number.
    if (text.empty() || text.size() > 9 || ! std::all_of (text.begin(), text.end(), [] (char c) { return std::isdigit ((unsigned char) c); }))
        return std::nullopt;
    return std::stol (std::string (text));
}

// A finite decimal number, with an optional leading '+' (people write "+3" for decibels).
std::optional<double> parseNumber (std::string_view text)
{
    // std::from_chars does not accept a leading '+', so it is removed first.
    if (! text.empty() && text.front() == '+')
        text.remove_prefix (1);
    double value = 0.0;
    // from_chars ignores the locale, so the decimal separator is a point whatever the system uses.
    const auto [end, error] = std::from_chars (text.data(), text.data() + text.size(), value);
    // Requiring the parse to reach the end rejects "50%" and "2x", which would otherwise pass as
    // 50 and 2. The finite check is needed because from_chars also reads "inf" and "nan".
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || ! std::isfinite (value))
        return std::nullopt;
    return value;
}

std::string quoted (std::string_view text) { return "\"" + std::string (text) + "\""; }

// Joins the table's names with commas for the unknown-engine message, so the list follows
// engineTable.
std::string engineNameList()
{
    std::string names;
    for (const auto& e : engineTable)
        names += (names.empty() ? "" : ", ") + std::string (e.name);
    return names;
}

// Takes a bank index, a preset's name or its full title. Nothing is returned on failure, and then
// error says why. The caller passes result.error, so a failed lookup also ends the parsing.
std::optional<int> findPreset (std::string_view text, std::string& error)
{
    const auto& bank = factoryPresets();
    // Text of one to nine digits is always taken as an index. One past the end is an error here
    // and is not tried as a name.
    if (const auto index = parseWhole (text))
    {
        if (*index < long (bank.size()))
            return int (*index);
        error = "no preset " + std::string (text) + " (the bank has 0 to " + std::to_string (bank.size() - 1) + ")";
        return std::nullopt;
    }

    std::vector<int> matches;
    // The two tests are joined by "or", so a preset is added at most once even if both its name
    // and its title match.
    for (size_t i = 0; i < bank.size(); ++i)
        if (lowered (bank[i].name) == lowered (text) || lowered (presetTitle (int (i))) == lowered (text))
            matches.push_back (int (i));

    // A name shared by several presets is refused instead of taking the first. The message lists
    // each match with its index and title, so the user can repeat the command with something
    // unique.
    if (matches.size() == 1)
        return matches.front();
    if (matches.empty())
        error = "unknown preset " + quoted (text) + " (see --list-presets)";
    else
    {
        error = "preset " + quoted (text) + " is ambiguous:";
        for (size_t m = 0; m < matches.size(); ++m)
            error += (m == 0 ? " " : ", ") + std::to_string (matches[m]) + " (" + presetTitle (matches[m]) + ")";
        error += "; give its index";
    }
    return std::nullopt;
}

// Returns the position in the "oversample" parameter's choice list, which is the value configure()
// later sets.
std::optional<int> findOversampling (std::string_view text)
{
    // findParam must know "oversample": its result is used as an index without a check.
    const auto& choices = paramTable()[size_t (findParam ("oversample"))].choices;
    for (size_t i = 0; i < choices.size(); ++i)
        if (lowered (choices[i]) == lowered (text))
            return int (i);
    return std::nullopt;
}

// A choice also takes its name, a switch also "on"/"off"; everything else must be a number.
std::optional<double> parseParamValue (const ParamSpec& spec, std::string_view text)
{
    // Numbers are tried first, so for a choice "2" means index 2. "2x" fails as a number because
    // of the trailing x and goes on to the name search.
    if (const auto v = parseNumber (text))
        return v;
    if (spec.kind == ParamKind::choice)
        for (size_t i = 0; i < spec.choices.size(); ++i)
            if (lowered (spec.choices[i]) == lowered (text))
                return double (i);
    // Words become 1 and 0, the same values a switch takes as numbers.
    if (spec.kind == ParamKind::boolean)
    {
        const auto word = lowered (text);
        if (word == "on" || word == "true")
            return 1.0;
        if (word == "off" || word == "false")
            return 0.0;
    }
    return std::nullopt;
}

// Gives text such as "0 .. 100 %", leaving out the unit and its space when the parameter has no
// label.
std::string rangeText (const ParamSpec& spec)
{
    std::string range = numberText (spec.start) + " .. " + numberText (spec.end);
    if (! spec.label.empty())
        range += " " + spec.label;
    return range;
}

// Resolves one ID=VALUE pair and appends it to the assignments. A malformed pair, an unknown ID or
// an unreadable value sets the error; a value out of range is clamped with a warning and still
// counts as success.
bool parseAssignment (std::string_view text, ParseResult& result)
{
    // Splits at the first '=', so any later one belongs to the value. A '=' in first place means
    // the ID is missing.
    const auto equals = text.find ('=');
    if (equals == std::string_view::npos || equals == 0)
    {
        result.error = "--set needs ID=VALUE, got " + quoted (text);
        return false;
    }
    const auto id = text.substr (0, equals);
    const auto valueText = text.substr (equals + 1);
    const auto index = findParamById (id);
    if (! index)
    {
        result.error = "unknown parameter ID " + quoted (id) + " (see --list-params)";
        return false;
    }
    const auto& spec = paramTable()[size_t (*index)];
    const auto value = parseParamValue (spec, valueText);
    if (! value)
    {
        result.error = "value of " + spec.id + " is not a number: " + quoted (valueText);
        return false;
    }

    // With a range of 0 to 100, a value of 150 becomes 100 and adds a warning. std::clamp needs
    // start to be no greater than end.
    const double clamped = std::clamp (*value, double (spec.start), double (spec.end));
    // An exact comparison is right here: std::clamp returns a value inside the range unchanged, so
    // any difference means it was clamped.
    if (! isExactly (clamped, *value))
        result.warnings.push_back (spec.id + "=" + std::string (valueText) + " is outside its range " + rangeText (spec)
                                   + "; using " + numberText (clamped));
    // Appended, not replaced. Setting the same ID twice keeps both entries, and since they are
    // applied in this order the later one wins.
    result.options.assignments.push_back ({ *index, float (clamped) });
    return true;
}

// "{stem}-{preset}.wav": known fields in braces, nothing else in braces, and a name left over.
std::string patternError (std::string_view pattern)
{
    // An empty result means the pattern is good, so the caller can assign it straight to
    // result.error.
    if (pattern.empty())
        return "--name needs a pattern, e.g. {stem}.wav";
    for (size_t at = 0; at < pattern.size(); ++at)
    {
        // The scan jumps over the closing brace of each field it accepts, so a '}' met here has no
        // opening one.
        if (pattern[at] == '}')
            return "--name pattern " + quoted (pattern) + " has a '}' without its '{'";
        if (pattern[at] != '{')
            continue;
        const auto end = pattern.find ('}', at);
        if (end == std::string_view::npos)
            return "--name pattern " + quoted (pattern) + " has a '{' without its '}'";
        // For "{stem}-{preset}.wav" the first field has at = 0 and end = 5, giving the 4
        // characters "stem". The second has at = 7 and end = 14, giving "preset". An empty "{}"
        // gives an empty field, which is not in the list and is refused.
        const std::string field (pattern.substr (at + 1, end - at - 1));
        const auto& fields = nameFields();
        if (std::find (fields.begin(), fields.end(), field) == fields.end())
        {
            std::string known;
            for (const auto& f : fields)
                known += (known.empty() ? "{" : ", {") + f + "}";
            return "--name pattern " + quoted (pattern) + " has an unknown field {" + field + "} (fields: " + known + ")";
        }
        // Continues from the closing brace; the loop's ++at then steps past it.
        at = end;
    }
    return {};
}

// Creates the batch settings on first use and returns the same object afterwards, so batch options
// can come in any order. Any of them, even --jobs alone, makes the run a batch, and finishBatch()
// then insists on an output folder.
BatchOptions& batchOf (RenderOptions& options)
{
    if (! options.batch)
        options.batch.emplace();
    return *options.batch;
}

// Handles the value options that belong to a batch. The names tested here must match those
// applyValueOption() passes on.
void applyBatchValueOption (const std::string& name, std::string_view value, ParseResult& result)
{
    auto& batch = batchOf (result.options);
    if (name == "-o" || name == "--output-dir")
    {
        batch.outputFolder = std::string (value);
        if (value.empty())
            result.error = name + " needs a folder";
    }
    else if (name == "--jobs" || name == "-j")
    {
        const auto jobs = parseWhole (value);
        // Zero is refused although BatchOptions uses 0 for one job per core: that default is had
        // by leaving the option out.
        if (jobs && *jobs >= 1 && *jobs <= maxJobs)
            batch.jobs = int (*jobs);
        else
            result.error = name + " takes a whole number from 1 to " + std::to_string (maxJobs) + ", not " + quoted (value);
    }
    else if (name == "--report")
    {
        batch.reportPath = std::string (value);
        if (value.empty())
            result.error = "--report needs a file name, or - for standard output";
    }
}

// The batch form: every positional argument is an input, and the folder must have been given.
void finishBatch (std::vector<std::string> positional, ParseResult& result)
{
    // Must be called only when options.batch is set, since it is dereferenced unchecked.
    auto& batch = *result.options.batch;
    // The folder is checked here and not while parsing, because -o may come after the inputs or
    // after other batch options.
    if (batch.outputFolder.empty())
        result.error = "rendering many files needs an output folder: -o OUTDIR (see --help)";
    else if (positional.empty())
        result.error = batch.recursive ? "-r needs a folder to render (see --help)" : "needs at least one input file (see --help)";
    batch.inputs = std::move (positional);
}

// Applies one option that takes a value; false (with the error set) when the value is bad.
bool applyValueOption (const std::string& name, std::string_view value, ParseResult& result)
{
    // The caller's loop runs only while there is no error, so result.ok() at the end reflects this
    // option alone. Given twice, a single-valued option keeps the later value, while --set
    // accumulates.
    auto& options = result.options;
    if (name == "--engine")
    {
        options.engine = findEngineByText (value);
        if (! options.engine)
            result.error = "unknown engine " + quoted (value) + " (" + engineNameList() + ", or 0 to 14)";
    }
    else if (name == "--preset")
        options.preset = findPreset (value, result.error);
    else if (name == "--preset-file")
        options.presetFile = std::string (value);
    else if (name == "--save-preset")
        options.savePresetPath = std::string (value);
    else if (name == "--name")
        options.presetName = std::string (value);   // the saved preset's name, or a batch's pattern: see below
    else if (name == "--category")
        options.presetCategory = std::string (value);
    else if (name == "--set")
        parseAssignment (value, result);
    else if (name == "--oversample")
    {
        options.oversampling = findOversampling (value);
        if (! options.oversampling)
            result.error = "--oversample takes off, 2x, 4x or 8x, not " + quoted (value);
    }
    else if (name == "--block")
    {
        // A failed parse and a number out of range share one message. The lower limit of 1 matters
        // because the render loop advances by this size and would never finish with 0.
        const auto size = parseWhole (value);
        if (size && *size >= 1 && *size <= maxBlockSize)
            options.blockSize = int (*size);
        else
            result.error = "--block takes a whole number from 1 to " + std::to_string (maxBlockSize) + ", not " + quoted (value);
    }
    else if (name == "-o" || name == "--output-dir" || name == "--jobs" || name == "-j" || name == "--report")
        applyBatchValueOption (name, value, result);
    else if (name == "--bits")
    {
        if (value == "16")
            options.format = OutputFormat::pcm16;
        else if (value == "24")
            options.format = OutputFormat::pcm24;
        else if (value == "32f")
            options.format = OutputFormat::float32;
        else
            result.error = "--bits takes 16, 24 or 32f, not " + quoted (value);
    }
    return result.ok();
}

// Tells the parser whether to consume a value. A name listed here needs a branch in
// applyValueOption(), or its value would be accepted and ignored; a branch whose name is not
// listed is never reached.
bool takesValue (const std::string& name)
{
    static const char* const names[] = { "--engine", "--preset", "--preset-file", "--save-preset", "--name", "--category",
                                         "--set", "--oversample", "--block", "--bits",
                                         "-o", "--output-dir", "--jobs", "-j", "--report" };
    return std::find (std::begin (names), std::end (names), name) != std::end (names);
}

// Maps the options that print something instead of rendering to their command; nothing means the
// name is not one of them.
std::optional<RenderCommand> commandOption (const std::string& name)
{
    if (name == "--help" || name == "-h") return RenderCommand::help;
    if (name == "--version") return RenderCommand::version;
    if (name == "--list-engines") return RenderCommand::listEngines;
    if (name == "--list-params") return RenderCommand::listParams;
    if (name == "--list-presets") return RenderCommand::listPresets;
    return std::nullopt;
}
} // namespace

std::optional<int> findEngineByText (std::string_view text)
{
    // Digits are an index into the engine table, and one that is too large returns nothing without
    // trying the names.
    if (const auto index = parseWhole (text))
        return *index < numEngines ? std::optional<int> (int (*index)) : std::nullopt;
    for (int e = 0; e < numEngines; ++e)
        if (folded (engineTable[size_t (e)].name) == folded (text))
            return e;
    return std::nullopt;
}

std::optional<int> findParamById (std::string_view id)
{
    // The exact match goes first, so an ID typed correctly is never taken for another that differs
    // only in case. findParam reports a miss as a negative number.
    if (const int exact = findParam (id); exact >= 0)
        return exact;
    const auto& table = paramTable();
    for (size_t i = 0; i < table.size(); ++i)
        if (lowered (table[i].id) == lowered (id))
            return int (i);
    return std::nullopt;
}

std::string presetTitle (int bankIndex)
{
    // bankIndex must be a valid bank position; it is not checked.
    const auto& preset = factoryPresets()[size_t (bankIndex)];
    return std::string (engineTable[size_t (preset.engine)].name) + " / " + preset.category + " / " + preset.name;
}

std::string numberText (double v)
{
    // %g keeps six significant digits and drops trailing zeros, so 0.70710678 prints as 0.707107
    // and 50.0 as 50. The longest such text fits well within 32 characters.
    char buffer[32];
    std::snprintf (buffer, sizeof (buffer), "%g", v);
    return buffer;
}

std::string oversamplingName (int choiceIndex)
{
    const auto& choices = paramTable()[size_t (findParam ("oversample"))].choices;
    // Clamping makes an index outside the list give its nearest end: -1 gives the first name. The
    // list must not be empty.
    return choices[size_t (std::clamp (choiceIndex, 0, int (choices.size()) - 1))];
}

// Errors and warnings come back in the result. The combination checks after the loop run in a
// fixed order, and each returns as soon as it has decided the outcome.
ParseResult parseArguments (const std::vector<std::string>& args)
{
    ParseResult result;
    auto& options = result.options;
    std::vector<std::string> positional;
    std::optional<RenderCommand> command;

    for (size_t i = 0; i < args.size() && result.ok(); ++i)
    {
        const std::string& arg = args[i];
        // After "--" the rest are file names, even those beginning with a dash.
        if (arg == "--")
        {
            positional.insert (positional.end(), args.begin() + long (i) + 1, args.end());
            break;
        }
        // A lone "-" and an empty argument are too short to be options, so they count as files.
        if (arg.size() < 2 || arg[0] != '-')
        {
            positional.push_back (arg);
            continue;
        }

        // Only the first '=' separates name and value: "--set=mix=50" gives the name "--set" and
        // the value "mix=50". Without one, substr takes the whole argument.
        const auto equals = arg.find ('=');
        const std::string name = arg.substr (0, equals);
        if (takesValue (name))
        {
            if (equals != std::string::npos)
                applyValueOption (name, std::string_view (arg).substr (equals + 1), result);
            else if (i + 1 < args.size() && args[i + 1].rfind ("--", 0) != 0)
                applyValueOption (name, args[++i], result);
            else
                result.error = name + " needs a value";
        }
        else if (equals != std::string::npos)
            result.error = "option " + name + " takes no value";
        else if (arg == "--quiet" || arg == "-q")
            options.quiet = true;
        else if (arg == "--recursive" || arg == "-r")
            batchOf (options).recursive = true;
        else if (arg == "--skip-existing")
            batchOf (options).skipExisting = true;
        else if (const auto c = commandOption (arg))
        {
            // An empty optional also differs from help, so the first command is stored. Among the
            // others the last one given wins.
            if (command != RenderCommand::help)   // --help wins over any other command
                command = *c;
        }
        else
            result.error = "unknown option " + arg + " (see --help)";
    }

    // Errors are returned before any command is looked at, so --help next to a bad option still
    // reports the bad option.
    if (! result.ok())
        return result;
    if (options.preset && ! options.presetFile.empty())
    {
        result.error = "give --preset or --preset-file, not both";
        return result;
    }
    // --name names the preset that --save-preset writes; in a batch it is the outputs' name pattern.
    if (options.batch && options.savePresetPath.empty() && ! options.presetName.empty())
    {
        // Moving the text out leaves presetName empty, so the next check does not take the pattern
        // for a preset name without --save-preset. A --category given with the pattern is still
        // refused there.
        options.batch->namePattern = std::exchange (options.presetName, {});
        result.error = patternError (options.batch->namePattern);
        if (! result.ok())
            return result;
    }
    // Comparing the two empty() results catches either option given without the other. The second
    // half catches a category without a name.
    if (options.savePresetPath.empty() != options.presetName.empty() || (! options.presetCategory.empty() && options.presetName.empty()))
    {
        result.error = options.savePresetPath.empty() ? "--name and --category go with --save-preset (and --name with -o, as the outputs' pattern)"
                                                      : "--save-preset needs --name NAME";
        return result;
    }
    // Commands return before the files are counted, so --list-params works without any.
    if (command)
    {
        options.command = *command;
        return result;
    }
    // Comes before the batch branch, so with --save-preset and -o together the preset is saved and
    // nothing is rendered.
    if (! options.savePresetPath.empty())
    {
        if (! positional.empty())
        {
            result.error = "--save-preset renders nothing: give no input or output file";
            return result;
        }
        options.command = RenderCommand::savePreset;
        return result;
    }
    if (options.batch)
    {
        finishBatch (std::move (positional), result);
        return result;
    }
    if (positional.size() != 2)
    {
        // Quotes the third file, the first one too many.
        result.error = positional.size() < 2 ? "needs an input and an output file (see --help)"
                                             : "too many files: " + quoted (positional[2]) + " (give one input and one output)";
        return result;
    }
    options.inputPath = positional[0];
    options.outputPath = positional[1];
    return result;
}

// The one list of field names: patternError() both checks against it and prints it. A new field
// also needs a line in the usage text, which spells them out.
const std::vector<std::string>& nameFields()
{
    static const std::vector<std::string> fields { "stem", "dir", "preset", "engine", "index" };
    return fields;
}

std::string usageText()
{
    // Limits and defaults are typed out here and must be changed together with the code: 65536 is
    // maxBlockSize, while 512 and 24 are the starting values in RenderOptions.
    return "Usage: emberforge-render IN OUT [options]\n"
           "       emberforge-render IN... -o OUTDIR [options]\n"
           "       emberforge-render -r INDIR... -o OUTDIR [options]\n"
           "       emberforge-render --save-preset FILE --name NAME [--category CAT] [settings]\n"
           "Renders an audio file (WAV, AIFF or FLAC; mono or stereo) through Emberforge and writes a WAV\n"
           "file with the input's sample rate, channel count and length, latency compensated. With -o,\n"
           "renders every input (and with -r every audio file under INDIR, keeping its folders) into OUTDIR,\n"
           "several files at once; other files are skipped.\n"
           "\n"
           "Options:\n"
           "  --preset INDEX|NAME   apply a factory preset first (see --list-presets)\n"
           "  --preset-file FILE    apply a user preset file instead (a .efpreset the plug-in saved)\n"
           "  --engine NAME|INDEX   select an engine; its recommended oversampling applies (see --list-engines)\n"
           "  --set ID=VALUE        set a parameter in its own units, e.g. --set mix=50 (repeatable;\n"
           "                        choices also take their names; see --list-params)\n"
           "  --oversample MODE     off, 2x, 4x or 8x; wins over the engine's recommendation\n"
           "                        (a render is offline: --set renderOversample=2x|4x|8x, the Offline\n"
           "                        Oversampling, runs it higher, as a DAW's bounce would; same latency)\n"
           "  --block N             processing block size, 1 to 65536 (default 512)\n"
           "  --bits 16|24|32f      output sample format (default 24)\n"
           "  --save-preset FILE    write the settings given (preset, engine, --set, --oversample) as a\n"
           "                        user preset file instead of rendering; needs --name NAME, the\n"
           "                        preset's name, and takes --category CAT, its category (optional)\n"
           "  --quiet, -q           print no settings, no progress and no batch summary\n"
           "  --list-engines        list the engines\n"
           "  --list-params         list the parameters: ID, name, range, default, unit\n"
           "  --list-presets        list the factory presets: index, engine / category / name\n"
           "  --help, -h            show this text\n"
           "  --version             show the version\n"
           "\n"
           "Many files (with -o):\n"
           "  -o, --output-dir DIR  render into this folder (made when missing)\n"
           "  -r, --recursive       inputs may be folders: every audio file under them, keeping subfolders\n"
           "  --name PATTERN        output name (default {stem}.wav); fields {stem} input name without\n"
           "                        extension, {dir} its folder's name, {preset}, {engine}, {index} its\n"
           "                        place in the batch (from 1, zero-padded)\n"
           "  --skip-existing       leave outputs that are already complete alone\n"
           "  --jobs N, -j N        files rendered at once (default: one per core)\n"
           "  --report FILE         one JSON line per input (- for standard output)\n"
           "\n"
           "Settings apply in this order: preset (or preset file), engine, --set, --oversample.\n"
           "Exit status: 0 done (every file rendered), 1 a render failed, 2 bad command line (or a batch\n"
           "refused before anything was rendered).\n";
}
