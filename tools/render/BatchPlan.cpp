/*
 * Turns the inputs of a batch into a checked list of input and output pairs, writing nothing to
 * disk. planBatch gathers candidates, through walk for folders, splits them into audio and not
 * audio by content, then expands the name pattern for each audio file and tests the output path it
 * gives. Paths are compared as normalised strings, and identityOf adds a second test for hard
 * links. The input sets must be complete before the first output is tested, and the outputs before
 * the report path. The first conflict ends the planning with a reason in `error`.
 */
#include "BatchPlan.h"

#include "AudioHeaders.h"
#include "BatchReport.h"
#include "InputFileStream.h"
#include "PathText.h"
#include "PendingOutputFile.h"

#include "presets/FactoryPresets.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <utility>

#if ! JUCE_WINDOWS
 #include <sys/stat.h>
#endif

namespace
{
namespace fs = std::filesystem;

struct Candidate
{
    juce::File file;
    std::string folderInBatch;   // under the output folder: the file's folder below the walked INDIR
};

fs::path pathOf (const juce::File& file) { return fs::path (file.getFullPathName().toStdString()); }

juce::File fileOf (const fs::path& path) { return juce::File (juce::String (path.string())); }

// The same path written the same way, with links and ".." resolved as far as the path exists.
std::string normalised (const juce::File& file)
{
    // weakly_canonical accepts a path whose last parts do not exist yet, as with a planned output.
    // If resolving fails, the path is used as given, only tidied.
    std::error_code error;
    const auto canonical = fs::weakly_canonical (pathOf (file), error);
    auto text = (error ? pathOf (file) : canonical).lexically_normal().string();   // "out/." as "out"
    // lexically_normal keeps a trailing slash, so "/out/" and "/out" would differ as strings. The
    // size test keeps the root "/" from becoming empty.
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

// The character after the prefix must be a separator: "/out/a.wav" is within "/out", but
// "/output/a.wav" is not. A folder is not within itself.
bool isWithin (const std::string& path, const std::string& folder)
{
    return path.size() > folder.size() && path.compare (0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

// Every regular file under `root`, sorted by path, leaving out the output folder (which may lie
// inside it) and the temporary files of a render in progress.
bool walk (const juce::File& root, const std::string& outputFolder, std::vector<Candidate>& found,
           std::vector<std::string>& unnamable, std::string& error)
{
    std::vector<std::pair<std::string, juce::File>> files;
    std::error_code failure;
    const auto rootPath = pathOf (root);
    fs::recursive_directory_iterator it (rootPath, fs::directory_options::skip_permission_denied, failure), end;
    // increment sets `failure` anew, so the loop ends on an error in starting or advancing the
    // walk, while an entry whose type cannot be read is passed over. Links to folders are not
    // followed.
    for (; ! failure && it != end; it.increment (failure))
    {
        // Compared with links resolved, as the folder may be spelled differently here. Without
        // this, a second run would take the first run's outputs as inputs.
        if (it->is_directory (failure) && normalised (fileOf (it->path())) == outputFolder)
        {
            it.disable_recursion_pending();
            continue;
        }
        if (! it->is_regular_file (failure) || PendingOutputFile::isTemporaryName (it->path().filename().string()))
            continue;
        if (! isValidUtf8 (it->path().string()))
        {
            unnamable.push_back (it->path().string());
            continue;
        }
        files.emplace_back (it->path().lexically_relative (rootPath).generic_string(), fileOf (it->path()));
    }
    if (failure)
    {
        error = "cannot read folder " + quoted (root) + ": " + failure.message();
        return false;
    }
    // Directory order is unspecified, so without sorting the {index} numbers could change from run
    // to run.
    std::sort (files.begin(), files.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [relative, file] : files)
    {
        const auto folder = fs::path (relative).parent_path().generic_string();
        found.push_back ({ file, folder });
    }
    return true;
}

// Pads with zeros: 7 at width 3 gives "007". The comparison keeps the unsigned subtraction from
// wrapping when the number is longer than the width.
std::string digitsOf (size_t number, size_t width)
{
    auto text = std::to_string (number);
    return std::string (width > text.size() ? width - text.size() : 0, '0') + text;
}

// Two names for one file (a hard link) are found by the file's identity.
struct FileIdentity
{
    std::uint64_t device = 0, node = 0;
    bool operator< (const FileIdentity& o) const { return std::tie (device, node) < std::tie (o.device, o.node); }
};

// Empty on Windows or when stat fails, which leaves callers with the path comparison alone. stat
// follows symbolic links, so a link has its target's identity.
std::optional<FileIdentity> identityOf (const juce::File& file)
{
#if JUCE_WINDOWS
    juce::ignoreUnused (file);
    return std::nullopt;
#else
    struct stat info {};
    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return std::nullopt;
    return FileIdentity { std::uint64_t (info.st_dev), std::uint64_t (info.st_ino) };
#endif
}

bool isPlainName (const std::string& component) { return ! component.empty() && component != "." && component != ".."; }
} // namespace

bool looksLikeAudio (const juce::File& file)
{
    InputFileStream stream (file);
    if (! stream.openedOk())
        return true;
    const auto tag = leadingTag (stream);
    if (tag == "RIFF" || tag == "RF64" || tag == "FORM")
        return true;
    // Reading the tag moved the stream, and the FLAC search has to begin at the first byte. A read
    // error on the way counts as audio too.
    stream.setPosition (0);
    return findFlacStreamInfo (stream).has_value() || stream.status().failed();
}

// Replaces each {field}, then checks the result part by part. With dir "kit" and stem "kick",
// "{dir}-{stem}.wav" gives "kit-kick.wav". Inserted text is not scanned again, so braces in a
// file's name stay as they are. Patterns are expected to arrive with known fields and closed
// braces.
std::string expandNamePattern (const std::string& pattern, const NameFields& fields, std::string& error)
{
    std::string name;
    for (size_t at = 0; at < pattern.size(); ++at)
    {
        if (pattern[at] != '{')
        {
            name += pattern[at];
            continue;
        }
        const auto end = pattern.find ('}', at);
        const auto field = pattern.substr (at + 1, end - at - 1);
        name += field == "stem" ? fields.stem : field == "dir" ? fields.dir : field == "preset" ? fields.preset
              : field == "engine" ? fields.engine : fields.index;
        at = end;
    }

    // A name made from a file's or a preset's name must not reach outside the output folder.
    bool inside = ! name.empty() && ! juce::File::isAbsolutePath (juce::String (name));
    // Splits at both kinds of slash. `<=` lets a trailing slash yield one last empty part, so "a/"
    // is refused, while "sub/a.wav" passes and names a subfolder.
    for (size_t start = 0; inside && start <= name.size();)
    {
        const auto slash = std::min (name.find_first_of ("/\\", start), name.size());
        inside = isPlainName (name.substr (start, slash - start));
        start = slash + 1;
    }
    if (! inside)
    {
        error = "--name \"" + pattern + "\" gives \"" + name + "\", which is not a file name inside the output folder";
        return {};
    }
    return name;
}

std::optional<BatchPlan> planBatch (const BatchOptions& batch, const RenderOptions& options, const std::string& engineName,
                                    std::string& error)
{
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    BatchPlan plan;
    plan.outputFolder = cwd.getChildFile (juce::String (batch.outputFolder));
    if (plan.outputFolder.existsAsFile())
    {
        error = "output folder " + quoted (plan.outputFolder) + " is a file, not a folder";
        return std::nullopt;
    }
    const auto outputFolder = normalised (plan.outputFolder);

    std::vector<Candidate> candidates;
    for (const auto& argument : batch.inputs)
    {
        const auto file = cwd.getChildFile (juce::String (argument));
        if (file.isDirectory())
        {
            if (! batch.recursive)
            {
                error = "input " + quoted (file) + " is a folder; give -r to render the audio files under it";
                return std::nullopt;
            }
            if (! walk (file, outputFolder, candidates, plan.unnamable, error))
                return std::nullopt;
        }
        else if (file.existsAsFile())
            candidates.push_back ({ file, {} });
        else
        {
            error = "cannot find input file " + quoted (file);
            return std::nullopt;
        }
    }

    std::set<std::string> inputPaths;
    std::set<FileIdentity> inputIdentities;
    std::vector<Candidate> audio;
    for (auto& candidate : candidates)
    {
        // Files that turn out not to be audio go in as well, so an output cannot replace one of
        // them either.
        inputPaths.insert (normalised (candidate.file));
        if (const auto identity = identityOf (candidate.file))
            inputIdentities.insert (*identity);
        if (looksLikeAudio (candidate.file))
            audio.push_back (std::move (candidate));
        else
            plan.notAudio.push_back (candidate.file);
    }

    NameFields fields;
    fields.engine = engineName;
    fields.preset = options.preset ? factoryPresets()[size_t (*options.preset)].name : std::string ("none");
    // Only audio files are numbered, from 1. With 120 of them the width is 3, so the first is
    // "001" and the numbers sort as text in batch order.
    const auto indexWidth = std::to_string (audio.size()).size();

    std::map<std::string, size_t> claimed;   // output path -> item
    for (size_t i = 0; i < audio.size(); ++i)
    {
        const auto& input = audio[i].file;
        fields.stem = input.getFileNameWithoutExtension().toStdString();
        fields.dir = input.getParentDirectory().getFileName().toStdString();
        fields.index = digitsOf (i + 1, indexWidth);
        const auto name = expandNamePattern (batch.namePattern, fields, error);
        if (name.empty())
        {
            error += " (for input " + quoted (input) + ")";
            return std::nullopt;
        }
        // A walked file keeps its subfolder: "drums/kick.wav" with "{stem}.wav" goes to
        // "drums/kick.wav" under the output folder. Files given one by one have no folder part.
        const auto relative = audio[i].folderInBatch.empty() ? name : audio[i].folderInBatch + "/" + name;
        const auto output = plan.outputFolder.getChildFile (juce::String (relative));
        const auto outputPath = normalised (output);

        // expandNamePattern checks only the text. This catches a symbolic link inside the output
        // folder that leads elsewhere, since normalised has resolved it.
        if (! isWithin (outputPath, outputFolder))
        {
            error = "output " + quoted (output) + " for input " + quoted (input) + " lies outside the output folder";
            return std::nullopt;
        }
        // The path test also covers outputs that do not exist yet; the identity test catches an
        // existing output that is a hard link to an input under another path.
        if (inputPaths.count (outputPath) != 0 || (output.exists() && identityOf (output) && inputIdentities.count (*identityOf (output)) != 0))
        {
            error = "output " + quoted (output) + " would overwrite an input; choose another output folder or --name";
            return std::nullopt;
        }
        // emplace leaves an existing entry in place, so at->second is the earlier input. "a.wav"
        // and "a.flac" with "{stem}.wav" collide here, and so does one file given twice.
        if (const auto [at, isNew] = claimed.emplace (outputPath, i); ! isNew)
        {
            error = "inputs " + quoted (audio[at->second].file) + " and " + quoted (input) + " would both be written to "
                    + quoted (output) + "; tell them apart with --name (e.g. {dir}-{stem}.wav or {index}-{stem}.wav)";
            return std::nullopt;
        }
        plan.items.push_back ({ input, output, input.getSize() });
    }

    // Tested last, when `claimed` holds every planned output. "-" is standard output and names no
    // file.
    if (! batch.reportPath.empty() && batch.reportPath != "-")
    {
        const auto report = cwd.getChildFile (juce::String (batch.reportPath));
        const auto reportPath = normalised (report);
        const auto identity = report.exists() ? identityOf (report) : std::nullopt;
        if (inputPaths.count (reportPath) != 0 || claimed.count (reportPath) != 0
            || (identity && inputIdentities.count (*identity) != 0))
        {
            error = "the report " + quoted (report) + " would overwrite an input or an output";
            return std::nullopt;
        }
    }
    return plan;
}
