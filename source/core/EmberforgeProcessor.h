#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include "AnalysisFeed.h"
#include "AutoGain.h"
#include "DelayRing.h"
#include "EngineRack.h"
#include "HostBypassSwitch.h"
#include "InputGate.h"
#include "UndoHistory.h"
#include "WetEq.h"
#include "dsp/HalfBandOversampler.h"
#include "update/UpdateCheck.h"

#include <array>
#include <functional>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

struct FactoryPreset;

// Applies one preset record: every parameter to the record's value (its settings and trim over the
// defaults; oversampling and the gate kept), the engine first, each set only where it changes.
// Returns the table indices it changed. Reached directly by tests that apply records the bank
// does not hold.
std::vector<int> applyPresetRecord (juce::AudioProcessorValueTreeState& tree, const FactoryPreset& preset);
// What applying the record leaves in each parameter, in table order; NaN for the parameters a
// preset keeps (oversampling and the gate).
std::vector<float> factoryPresetValues (const FactoryPreset& preset);

class EmberforgeProcessor : public juce::AudioProcessor,
                            public juce::AudioProcessorValueTreeState::Listener,
                            public juce::VST3ClientExtensions
{
public:
    EmberforgeProcessor();
    ~EmberforgeProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;
    double getTailLengthSeconds() const override { return 0.05; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // The VST3 client hands over the host's component handler, for the editor's bypass button.
    void setIComponentHandler (Steinberg::FUnknown* handler) override { hostBypassSwitch.useHostHandler (handler); }
#if JUCE_MAJOR_VERSION >= 8
    // JUCE 8 asks for the extensions; 7 finds them by casting the processor.
    juce::VST3ClientExtensions* getVST3ClientExtensions() override { return this; }
#endif

    // May run on any thread, the audio thread included: it only stamps the change.
    void parameterChanged (const juce::String& parameterID, float newValue) override;

    // Message thread: applies the selected engine's recommended oversampling once per engine
    // change, unless "oversample" was set after that change. A timer calls it; the offline
    // renderer and the tests call it directly. Without waitForTheLock it does nothing while a host
    // thread holds the engine choice (a program or a restore under way), leaving it to the timer.
    void applyPendingEngineChange (bool waitForTheLock = true);

    // Message thread: hands the host the latency of the oversampling the audio thread switched to.
    // The same timer calls it.
    void reportPendingLatency();

    // Previous (-1) or next (+1) factory preset of the current engine, wrapping at both ends.
    void stepPreset (int direction);
    std::vector<int> applyFactoryPreset (int index); // the table indices it changed

    // The editor's session, message thread only. Every change a person makes in the editor is one
    // undo step: the parameter gestures it starts, and the preset loads and A/B switches below.
    // Host changes (automation, program calls, state) are no steps and leave the history alone.
    ParamSnapshot currentValues() const;
    bool canUndo() const { return history.canUndo(); }
    bool canRedo() const { return history.canRedo(); }
    bool undo();
    bool redo();
    void loadFactoryPresetFromEditor (int index);
    // Sets every parameter to the given values (in table order) as one step, and records what was
    // loaded, for the preset name and its modified mark.
    void loadSettingsFromEditor (const ParamSnapshot& values, const LoadedPreset& loaded);
    // Every parameter to these values (table order), the oversampling as given whatever the
    // engine; no undo step. For the renderer, and the editor's loads below.
    void applyCompleteSettings (const ParamSnapshot& values);
    // A/B: two complete settings slots. Switching sets every parameter to the other slot (the
    // first switch finds it equal to this one); copying puts this slot's settings into the other.
    void switchAbSlot();
    void copyAbSlot();
    int activeAbSlot() const;
    LoadedPreset loadedPreset() const;
    // The loaded user preset is now saved under this name (a Save As or Rename from the editor).
    void noteUserPresetSaved (const juce::String& name, const juce::String& category, const ParamSnapshot& values);
    // Whether any parameter differs from the loaded preset; false when none is loaded.
    bool presetModified() const;
    // For the tests: the clock the history's bursts are timed by.
    std::function<double()> historyClock = [] { return juce::Time::getMillisecondCounterHiRes(); };

    int engineIndex() const;
    // The preset applied last, -1 when none: unlike getCurrentProgram, tells "none" apart.
    int currentProgramIndex() const { return currentProgram.load(); }
    int oversamplingIndex() const { return osIndex; }
    // The oversampling the chain runs at for the given choices: the offline one ("Same" is 0)
    // while rendering offline, if it is above the live one.
    static int runningOversampling (int liveIndex, int offlineIndex, bool offline);
    const InputGate& inputGate() const { return gate; }

    // Published for the editor, which reads and resets the meters on its timer.
    std::atomic<float> meterMinDb { 0.0f }, meterMaxDb { 0.0f };
    // The gain Auto Gain applies at present, in dB (0 while it is off); written once per block.
    std::atomic<float> autoGainAppliedDb { 0.0f };
    AnalysisFeed analysisFeed;   // the wet output's spectrum
    bool updateBadgeDismissed = false;
    // The editor's size as a scale of its design size, saved with the state; 0 while this
    // instance has none of its own (it then opens at the size remembered for new instances).
    std::atomic<float> editorScale { 0.0f };
    // Whether the host's bypass held the last block, for the editor's bypass light. The bypass
    // stays the host's own (its parameter, its saved flag), so sessions keep theirs.
    std::atomic<bool> hostBypasses { false };
    // Asks the host to switch its bypass, where the host gave the means (VST3).
    HostBypassSwitch hostBypassSwitch;

    juce::AudioProcessorValueTreeState apvts;

private:
    friend struct ProcessorProbe; // the tests' view of the internals

    // The editor's gestures, as the parameters report them.
    struct GestureWatcher : juce::AudioProcessorParameter::Listener
    {
        EmberforgeProcessor& owner;
        explicit GestureWatcher (EmberforgeProcessor& p) : owner (p) {}
        void parameterValueChanged (int, float) override {}
        void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;
    } gestureWatcher { *this };
    UndoHistory history;
    bool applyingSettings = false; // our own writes are no gestures of the user's

    // Under engineChoiceLock: the user preset loaded into the live settings and the A/B slots.
    juce::String userPresetName, userPresetCategory;
    ParamSnapshot userPresetValues;
    int abSlot = 0;
    std::optional<SettingsSlot> otherAbSlot;

    void gestureChanged (int paramIndex, bool starting);
    void applyValues (const ParamSnapshot& values, const std::vector<int>& params);
    EditorSession captureSession() const;
    void applySession (const EditorSession& session);
    void setLoaded (const LoadedPreset& loaded);
    void recordExplicitStep (const ParamSnapshot& before, const EditorSession& sessionBefore);
    void applyStep (const UndoHistory::Step& step, bool forward);

    std::atomic<int> currentProgram { -1 }; // read by a host saving state on any thread
    InputGate gate;
    EngineRack engines;
    int lastProcessedEngine = -1;
    int lastSeenEngine = 0;

    void process (juce::AudioBuffer<float>& buffer, bool bypassed);
    void prepareInput (juce::AudioBuffer<float>& buffer, int n, bool needsUngatedCopy);
    void blendTowardsBypass (juce::AudioBuffer<float>& buffer, int n);
    void buildOversamplers (int maximumBlockSize);
    void updateOversampling();
    int wholeLatency (int oversamplingIndex) const;
    void updateWetEq();
    void runEngine (int engine, int numSamples, float& smallestReading, float& largestReading);
    void mixDryAndWet (juce::AudioBuffer<float>& buffer, int n, const float* dryL, const float* dryR);
    void mixWithAutoGain (juce::AudioBuffer<float>& buffer, int n, const float* dryL, const float* dryR);
    void configureGate();
    void handParametersTheirRestoredValues();
    void applyPendingEngineChangeLocked(); // with engineChoiceLock held
    void saveSession (juce::ValueTree& state) const;
    void restoreSession (const juce::ValueTree& saved);
    std::optional<ParamSnapshot> readSavedValues (const juce::ValueTree& element, const ParamSnapshot& fallback) const;
    float raw (int paramIndex) const { return paramValues[paramIndex]; }
    juce::RangedAudioParameter& parameter (int paramIndex) const;

    // Re-announces every parameter once the host's own program call has returned: some plug-in
    // clients suppress the notifications made inside that call, which would leave the host
    // showing the previous preset's values.
    struct DeferredCall : juce::AsyncUpdater
    {
        std::function<void()> call;
        void handleAsyncUpdate() override { call(); }
    } announceProgramToHost;

    // Every parameter's change notification, as if each had just changed.
    void announceEveryParameter();
    void announceWhatTheProgramChanged();
    std::array<std::atomic<bool>, numParams> changedByProgram {};

    // The LV2 client tells the host only the parameters whose notification fired, so a host would
    // show nothing for the values the plug-in starts or restores with. The LV2 way is for the
    // plug-in to announce them (patch:Set), done once by the timer after construction and after
    // each restore. Never for other clients, where it would count as an edit by the user.
    std::atomic<bool> announceToLv2Host { false };

    struct PollTimer : juce::Timer
    {
        std::function<void()> tick;
        void timerCallback() override { tick(); }
    } engineChangePoll; // runs the message thread's share: latency reports, recommendations

    // Keeps the process's update poll running while this instance exists.
    std::shared_ptr<cvn::StateTimer> updatePoll = cvn::StateTimer::acquire();

    // A clock shared by both stamps orders an engine change against an explicit oversampling
    // choice, whichever thread either came from.
    std::atomic<std::uint64_t> changeClock { 0 }, engineChangedAt { 0 }, oversampleChosenAt { 0 };
    std::uint64_t engineChangeHandled = 0;
    std::atomic<float> oversampleSeen { 0.0f }, chosenOversample { 0.0f };
    std::atomic<std::thread::id> recommendingThread {};
    // The host may restore state or change programs on a thread other than the one the timer runs
    // on: the engine bookkeeping of both is taken under this lock (never on the audio thread).
    juce::CriticalSection engineChoiceLock;
    std::atomic<int> latencyToReport { 0 };
    bool feedWasViewed = false; // audio thread only
    AutoGain autoGain;
    bool autoGainWasOn = false; // audio thread only

    ParamValues paramValues;
    WetEq wetEq;
    juce::AudioBuffer<float> wetBuffer { 2, 0 };
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> mixSmoother { 0.0f }, outputSmoother { 0.0f };
    double hostSampleRate = 44100.0;
    juce::AudioBuffer<float> dryBuffer { 2, 0 };
    // Index 1 (2x) to 3 (8x); all three are kept prepared, so that a switch between the live and
    // the offline choice never allocates.
    std::array<HalfBandOversampler, 4> oversamplers;
    int osIndex = 0;        // the oversampling running now
    int alignedLatency = 0; // whole host samples: the larger of the live and the offline choice's
    int preparedBlockSize = 0;
    DelayRing dryDelay, wetPadDelay;
    int lastBlockChunks = 0;

    // The host's bypass: the ungated input delayed by the reported latency, faded against the
    // processed output so that toggling neither clicks nor shifts the timing.
    DelayRing bypassDelay;
    juce::AudioBuffer<float> bypassBuffer { 2, 0 };
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> bypassFade { 0.0f };
    bool firstBlockSincePrepare = true;

    struct Indices
    {
        int engine, width, mix, output, oversample, renderOversample, presetTrim, autoGain;
        int gateOn, gateThreshold, gateClose, gateRange, gateAttack, gateHold, gateRelease, gateRatio;
        std::array<std::array<int, 5>, WetEq::numBands> eq; // on, type, freq, gain, q
    } idx {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EmberforgeProcessor)
};
