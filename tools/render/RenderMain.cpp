// emberforge-render: renders an audio file through the plug-in's processor, offline.

#include "BatchRun.h"
#include "Listings.h"
#include "PendingOutputFile.h"
#include "RenderOptions.h"
#include "Renderer.h"

#include "core/AutoGain.h"
#include "presets/UserPresetLibrary.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <iostream>

#if JUCE_WINDOWS
 #include <io.h>
 #define isatty _isatty
#else
 #include <unistd.h>
#endif

namespace
{
constexpr int exitRenderFailed = 1;
constexpr int exitBadCommandLine = 2;
constexpr const char* programName = "emberforge-render";

// Goes to standard error, so that listings and settings on standard output stay free of messages.
void printError (const std::string& message) { std::cerr << programName << ": " << message << std::endl; }

// A bar on standard error while it is a terminal; redrawn only when the shown percentage moves.
class ProgressBar
{
public:
    explicit ProgressBar (bool enabled) : shown (enabled) {}

    void update (double fraction)
    {
        // Cut down, not rounded: 0.999 shows as 99%, and 100% appears only once the fraction
        // reaches 1. The fraction must lie between 0 and 1, since the bar's two string lengths are
        // worked out from it.
        const int percent = int (fraction * 100.0);
        if (! shown || percent == lastPercent)
            return;
        lastPercent = percent;
        constexpr int width = 40;
        // At 37% this is 37 * 40 / 100 = 14 marks, followed by 26 spaces. The carriage return in
        // the output puts each bar over the last one.
        const int filled = percent * width / 100;
        std::fprintf (stderr, "\r[%s%s] %3d%%", std::string (size_t (filled), '#').c_str(),
                      std::string (size_t (width - filled), ' ').c_str(), percent);
        std::fflush (stderr);
    }

    // Ends the bar's line so that whatever follows starts on a fresh one.
    void finish()
    {
        // With nothing drawn since the last finish there is no line to end, so a second call
        // prints nothing.
        if (shown && lastPercent >= 0)
            std::fputc ('\n', stderr);
        lastPercent = -1;
    }

private:
    bool shown;
    // No real percentage is -1, so the first update draws even at 0%.
    int lastPercent = -1;
};

void printSettings (const RenderSettings& s)
{
    if (! s.preset.empty())
        std::cout << "preset:        " << s.preset << "\n";
    std::cout << "engine:        " << s.engine << "\n"
              << "oversampling:  " << s.oversampling << "\n"
              << "latency:       " << s.latencySamples << " samples (compensated)\n"
              << "input:         " << s.sampleRate << " Hz, " << (s.channels == 1 ? "mono" : "stereo") << ", "
              << s.lengthInSamples << " samples" << std::endl;
}

int render (const RenderOptions& options)
{
    // Installed before renderFile runs, so that its temporary files are covered from the start.
    removePendingOutputOnInterrupt();
    juce::ScopedJuceInitialiser_GUI framework;

    // Descriptor 2 is standard error; when that is redirected to a file, no bar is written into
    // it.
    ProgressBar bar (! options.quiet && isatty (2) != 0);
    RenderCallbacks callbacks;
    // Filled in by the callback during the render and printed only after the bar has ended its
    // line. It is captured by reference and so has to outlive renderFile.
    std::string autoGainLine;
    if (! options.quiet)
    {
        callbacks.settingsChosen = printSettings;
        callbacks.autoGainApplied = [&autoGainLine] (float gainDb) { autoGainLine = "auto gain:     " + autoGainReadout (gainDb); };
    }
    callbacks.progress = [&bar] (double fraction) { bar.update (fraction); };
    // Set whether or not quiet is on: quiet drops the bar, the settings and the auto gain line,
    // but not warnings or errors.
    callbacks.warning = [] (const std::string& text) { printError ("warning: " + text); };

    const auto error = renderFile (options, callbacks);
    // Comes before the error is printed, which would otherwise continue the bar's line.
    bar.finish();
    if (! error.empty())
    {
        printError (error);
        return exitRenderFailed;
    }
    if (! autoGainLine.empty())
        std::cout << autoGainLine << std::endl;
    return 0;
}
// main has already turned away a bad name or category with status 2; an error from here on gives
// 1.
int savePreset (const RenderOptions& options)
{
    juce::ScopedJuceInitialiser_GUI framework;
    if (const auto error = savePresetFile (options); ! error.empty())
    {
        printError (error);
        return exitRenderFailed;
    }
    return 0;
}
} // namespace

int main (int argc, char* argv[])
{
    const auto parsed = parseArguments (std::vector<std::string> (argv + 1, argv + argc));
    if (! parsed.ok())
    {
        printError (parsed.error);
        return exitBadCommandLine;
    }
    for (const auto& warning : parsed.warnings)
        printError ("warning: " + warning);

    // A copy, because the values read from a preset file are added to it below.
    auto options = parsed.options;
    if (options.command == RenderCommand::savePreset)
    {
        const auto name = juce::String::fromUTF8 (options.presetName.c_str());
        const auto category = juce::String::fromUTF8 (options.presetCategory.c_str());
        // Both texts are checked before the loop starts, but only the first problem is reported,
        // the name's before the category's.
        for (const auto& problem : { UserPresetLibrary::nameProblem (name), UserPresetLibrary::categoryProblem (category) })
            if (problem.isNotEmpty())
            {
                printError ("--save-preset: " + problem.toStdString());
                return exitBadCommandLine;
            }
    }
    if (! options.presetFile.empty())
    {
        // A relative path counts from the working directory, while getChildFile takes an absolute
        // one as it is.
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (options.presetFile.c_str()));
        const auto read = UserPresetLibrary::readFile (file);
        // Without a preset the run ends with status 2 before any command starts. A notice beside a
        // usable preset is only a warning.
        if (! read.preset)
        {
            printError ("cannot use preset file \"" + options.presetFile + "\": " + read.problem.toStdString());
            return exitBadCommandLine;
        }
        if (read.notice.isNotEmpty())
            printError ("warning: " + options.presetFile + ": " + read.notice.toStdString());
        options.presetValues = read.preset->values;
    }

    switch (options.command)
    {
        case RenderCommand::help: std::cout << usageText(); return 0;
        case RenderCommand::version: std::cout << programName << " " << JucePlugin_VersionString << "\n"; return 0;
        case RenderCommand::listEngines: std::cout << engineListing(); return 0;
        case RenderCommand::listParams: std::cout << paramListing(); return 0;
        case RenderCommand::listPresets: std::cout << presetListing(); return 0;
        case RenderCommand::savePreset: return savePreset (options);
        // Only rendering goes on past the switch; the other commands return from inside it.
        case RenderCommand::render: break;
    }
    if (options.batch)
    {
        // renderBatch needs the framework running on this thread, whereas render and savePreset
        // each start their own. It is set up only here, so the help, version and listing commands
        // do without it.
        juce::ScopedJuceInitialiser_GUI framework;
        return renderBatch (options);
    }
    return render (options);
}
