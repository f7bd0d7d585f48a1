#include "EmberforgeProcessor.h"

#include "ParamLayout.h"
#include "ParamTable.h"
#include "dsp/HalfBandDesign.h"
#include "ui/EmberforgeEditor.h"
#include "dsp/ExactCompare.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

namespace
{
// How soon the message thread acts on an engine change: quick enough to feel immediate.
constexpr int engineChangePollMs = 15;
constexpr double bypassFadeSeconds = 0.01;

int indexOf (const char* id)
{
    const int index = findParam (id);
    jassert (index >= 0);
    return index;
}

// Lowers (or raises) an atomic towards a value without ever moving it the other way.
template <typename Better>
void foldInto (std::atomic<float>& target, float value, Better better)
{
    float seen = target.load();
    while (better (value, seen) && ! target.compare_exchange_weak (seen, value))
    {
    }
}
} // namespace

EmberforgeProcessor::EmberforgeProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "Emberforge", ParamLayout::create (ParamLayout::engineNames()))
{
    const auto& table = paramTable();
    for (int i = 0; i < numParams; ++i)
    {
        paramValues.raw[size_t (i)] = apvts.getRawParameterValue (table[size_t (i)].id);
        jassert (paramValues.raw[size_t (i)] != nullptr);
    }

    idx.engine = indexOf ("engine");
    idx.width = indexOf ("width");
    idx.mix = indexOf ("mix");
    idx.output = indexOf ("output");
    idx.oversample = indexOf ("oversample");
    idx.renderOversample = indexOf ("renderOversample");
    idx.presetTrim = indexOf ("presetTrim");
    idx.autoGain = indexOf ("autoGain");
    idx.gateOn = indexOf ("gateOn");
    idx.gateThreshold = indexOf ("gateThreshold");
    idx.gateClose = indexOf ("gateClose");
    idx.gateRange = indexOf ("gateRange");
    idx.gateAttack = indexOf ("gateAttack");
    idx.gateHold = indexOf ("gateHold");
    idx.gateRelease = indexOf ("gateRelease");
    idx.gateRatio = indexOf ("gateRatio");
    for (int b = 0; b < WetEq::numBands; ++b)
        idx.eq[size_t (b)] = { findParam (eqOnId (b)), findParam (eqTypeId (b)), findParam (eqFreqId (b)),
                               findParam (eqGainId (b)), findParam (eqQId (b)) };

    oversampleSeen = raw (idx.oversample);
    apvts.addParameterListener ("engine", this);
    for (auto* p : getParameters())
        p->addListener (&gestureWatcher);
    apvts.addParameterListener ("oversample", this);

    announceProgramToHost.call = [this] {
        announceWhatTheProgramChanged();
        updateHostDisplay (ChangeDetails().withProgramChanged (true));
    };

    announceToLv2Host = wrapperType == wrapperType_LV2;
    engineChangePoll.tick = [this] {
        reportPendingLatency();
        applyPendingEngineChange();
        if (announceToLv2Host.exchange (false))
            announceEveryParameter();
    };
    engineChangePoll.startTimer (engineChangePollMs);
}

EmberforgeProcessor::~EmberforgeProcessor()
{
    engineChangePoll.stopTimer();
    for (auto* p : getParameters())
        p->removeListener (&gestureWatcher);
    apvts.removeParameterListener ("engine", this);
    apvts.removeParameterListener ("oversample", this);
    announceProgramToHost.cancelPendingUpdate();
}

const juce::String EmberforgeProcessor::getName() const { return "Corvenne Emberforge"; }

juce::AudioProcessorEditor* EmberforgeProcessor::createEditor()
{
    return new EmberforgeEditor (*this);
}

bool EmberforgeProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo()
           && (in == juce::AudioChannelSet::stereo() || in == juce::AudioChannelSet::mono());
}

void EmberforgeProcessor::announceEveryParameter()
{
    for (auto* p : getParameters())
        p->sendValueChangedMessageToListeners (p->getValue());
}

// Only what the program changed: a host takes each notice as an edit it forwards to the audio
// path later, so a notice of an untouched value could arrive after a state the host restores
// meanwhile (as a host loading a session does right after re-selecting its program) and undo it.
void EmberforgeProcessor::announceWhatTheProgramChanged()
{
    const auto& params = getParameters();
    for (int i = 0; i < params.size() && i < numParams; ++i)
        if (changedByProgram[size_t (i)].exchange (false))
            params[i]->sendValueChangedMessageToListeners (params[i]->getValue());
}

int EmberforgeProcessor::engineIndex() const { return engineIndexFromRaw (raw (idx.engine)); }

juce::RangedAudioParameter& EmberforgeProcessor::parameter (int paramIndex) const
{
    auto* p = apvts.getParameter (paramTable()[size_t (paramIndex)].id);
    jassert (p != nullptr);
    return *p;
}

//==============================================================================
void EmberforgeProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    hostSampleRate = sampleRate;
    gate.prepare (sampleRate > 0.0 ? sampleRate : 44100.0);

    buildOversamplers (maximumExpectedSamplesPerBlock);
    osIndex = -1;
    alignedLatency = -1;
    updateOversampling();
    reportPendingLatency();

    engines.reserveAll (hostSampleRate * 8.0);
    engines.prepareAll (hostSampleRate * double (1 << osIndex), paramValues);
    lastProcessedEngine = engineIndex();

    wetEq.prepare (hostSampleRate, maximumExpectedSamplesPerBlock);
    updateWetEq();
    wetEq.snap();

    const int frames = std::max (1, maximumExpectedSamplesPerBlock);
    wetBuffer.setSize (2, frames, false, false, false);
    dryBuffer.setSize (2, frames, false, false, false);
    bypassBuffer.setSize (2, frames, false, false, false);

    analysisFeed.prepare (hostSampleRate);

    autoGain.prepare (hostSampleRate, frames);
    autoGainWasOn = false;
    autoGainAppliedDb.store (0.0f);

    const int rampSteps = int (std::floor (hostSampleRate * 0.05));
    mixSmoother.reset (rampSteps);
    outputSmoother.reset (rampSteps);
    mixSmoother.setCurrentAndTargetValue (raw (idx.mix) / 100.0f);
    outputSmoother.setCurrentAndTargetValue (gainFromDb (raw (idx.output)));

    bypassFade.reset (std::max (1, int (std::floor (hostSampleRate * bypassFadeSeconds))));
    bypassFade.setCurrentAndTargetValue (0.0f);
    firstBlockSincePrepare = true;
}

void EmberforgeProcessor::buildOversamplers (int maximumBlockSize)
{
    preparedBlockSize = std::max (1, maximumBlockSize);
    for (int i = 1; i <= 3; ++i)
        oversamplers[size_t (i)].prepare (frameworkHalfBandDesign (i), preparedBlockSize);
}

int EmberforgeProcessor::runningOversampling (int liveIndex, int offlineIndex, bool offline)
{
    return offline && offlineIndex > liveIndex ? offlineIndex : liveIndex;
}

int EmberforgeProcessor::wholeLatency (int oversamplingIndex) const
{
    if (oversamplingIndex < 1)
        return 0;
    const double latency = double (oversamplers[size_t (oversamplingIndex)].latencyInSamples());
    return juce::jlimit (0, DelayRing::maxDelay, int (std::ceil (latency - 0.000001)));
}

// The host compensates the larger of the two choices' latencies whichever runs, and the path
// running pads itself to it: switching between live and offline moves nothing in time.
void EmberforgeProcessor::updateOversampling()
{
    const int live = choiceIndexFromRaw (raw (idx.oversample), 4);
    const int offline = choiceIndexFromRaw (raw (idx.renderOversample), 4);
    const int i = runningOversampling (live, offline, isNonRealtime());
    const int reported = wholeLatency (std::max (live, offline));
    if (i == osIndex && reported == alignedLatency)
        return;

    osIndex = i;
    int pad = reported; // at the host rate, when nothing is oversampled
    if (i >= 1)
    {
        auto& os = oversamplers[size_t (i)];
        os.reset();
        const double latency = double (os.latencyInSamples());
        pad = int (std::round ((double (reported) - latency) * double (1 << i)));
    }
    wetPadDelay.setDelay (juce::jlimit (0, DelayRing::maxDelay, pad));

    // A switch that keeps the latency keeps the dry path running, so it does not drop out.
    if (reported != alignedLatency)
    {
        alignedLatency = reported;
        dryDelay.setDelay (reported);
        bypassDelay.setDelay (reported);
        latencyToReport.store (reported);
    }
}

// Telling the host takes a lock and posts a message, so the audio thread leaves it to the
// message thread.
void EmberforgeProcessor::reportPendingLatency()
{
    const int latency = latencyToReport.load();
    if (latency != getLatencySamples())
        setLatencySamples (latency);
}

void EmberforgeProcessor::updateWetEq()
{
    std::array<WetEq::BandSettings, WetEq::numBands> settings {};
    for (int b = 0; b < WetEq::numBands; ++b)
    {
        const auto& band = idx.eq[size_t (b)];
        settings[size_t (b)] = { raw (band[0]), raw (band[1]), raw (band[2]), raw (band[3]), raw (band[4]) };
    }
    wetEq.setTargets (settings);
}

void EmberforgeProcessor::configureGate()
{
    gate.configure (raw (idx.gateOn), raw (idx.gateThreshold), raw (idx.gateClose), raw (idx.gateRange),
                    raw (idx.gateAttack), raw (idx.gateHold), raw (idx.gateRelease), raw (idx.gateRatio));
}

//==============================================================================
void EmberforgeProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    hostBypasses.store (false, std::memory_order_relaxed);
    process (buffer, false);
}

void EmberforgeProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    hostBypasses.store (true, std::memory_order_relaxed);
    process (buffer, true);
}

// Non-finite input enters the chain as 0, so a broken plug-in upstream cannot poison a filter,
// delay or smoother for good. Checked on the bit pattern so that the pass vectorises.
static void zeroNonFinite (float* samples, int n)
{
    for (int j = 0; j < n; ++j)
    {
        std::uint32_t bits;
        std::memcpy (&bits, samples + j, sizeof bits);
        const std::uint32_t finiteMask = (bits & 0x7f800000u) == 0x7f800000u ? 0u : ~0u;
        bits &= finiteMask;
        std::memcpy (samples + j, &bits, sizeof bits);
    }
}

void EmberforgeProcessor::prepareInput (juce::AudioBuffer<float>& buffer, int n, bool needsUngatedCopy)
{
    const bool monoInput = getTotalNumInputChannels() == 1 && buffer.getNumChannels() >= 2;
    const int channels = monoInput ? 1 : std::min (2, buffer.getNumChannels());
    for (int ch = 0; ch < channels; ++ch)
        zeroNonFinite (buffer.getWritePointer (ch), n);
    if (monoInput)
        buffer.copyFrom (1, 0, buffer, 0, 0, n);

    // The ungated input, delayed as the dry path is, for the host's bypass. The ring keeps
    // running while not bypassed so that a toggle finds it filled.
    if (! needsUngatedCopy && bypassDelay.delay == 0)
        return;
    const float* inL = buffer.getReadPointer (0);
    const float* inR = buffer.getReadPointer (buffer.getNumChannels() > 1 ? 1 : 0);
    float* outL = bypassBuffer.getWritePointer (0);
    float* outR = bypassBuffer.getWritePointer (1);
    for (int j = 0; j < n; ++j)
    {
        float l = inL[j], r = inR[j];
        bypassDelay.process (l, r);
        outL[j] = l;
        outR[j] = r;
    }
}

void EmberforgeProcessor::blendTowardsBypass (juce::AudioBuffer<float>& buffer, int n)
{
    const float* inL = bypassBuffer.getReadPointer (0);
    const float* inR = bypassBuffer.getReadPointer (1);
    float* outL = buffer.getWritePointer (0);
    float* outR = buffer.getNumChannels() > 1 ? buffer.getWritePointer (1) : nullptr;
    for (int j = 0; j < n; ++j)
    {
        const float b = bypassFade.getNextValue();
        outL[j] = b >= 1.0f ? inL[j] : outL[j] + b * (inL[j] - outL[j]);
        if (outR != nullptr)
            outR[j] = b >= 1.0f ? inR[j] : outR[j] + b * (inR[j] - outR[j]);
    }
}

void EmberforgeProcessor::process (juce::AudioBuffer<float>& buffer, bool bypassed)
{
    juce::ScopedNoDenormals noDenormals;

    const int n = buffer.getNumSamples();
    if (n == 0 || buffer.getNumChannels() < 1)
        return;

    if (wetBuffer.getNumSamples() < n)
    {
        wetBuffer.setSize (2, n, false, false, false);
        dryBuffer.setSize (2, n, false, false, false);
        bypassBuffer.setSize (2, n, false, false, false);
    }

    bypassFade.setTargetValue (bypassed ? 1.0f : 0.0f);
    if (firstBlockSincePrepare)
        bypassFade.setCurrentAndTargetValue (bypassed ? 1.0f : 0.0f);
    firstBlockSincePrepare = false;
    const bool blendsBypass = bypassFade.isSmoothing() || bypassFade.getCurrentValue() > 0.0f;

    prepareInput (buffer, n, blendsBypass);

    // Switching Auto Gain on starts it afresh; while off it neither measures nor costs anything.
    const bool autoGainOn = raw (idx.autoGain) >= 0.5f;
    if (autoGainOn && ! autoGainWasOn)
        autoGain.reset();
    autoGainWasOn = autoGainOn;
    const int rightIn = buffer.getNumChannels() > 1 ? 1 : 0;
    if (autoGainOn)
        autoGain.takeInput (buffer.getReadPointer (0), buffer.getReadPointer (rightIn), n);

    configureGate();
    gate.process (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), n);
    // Anything the gate took away would read as a loss to make up: Auto Gain holds instead.
    constexpr float gateAttenuates = 0.99f; // -0.09 dB
    if (autoGainOn && gate.gateMinGain.load (std::memory_order_relaxed) < gateAttenuates)
        autoGain.inputWasGated();

    const int e = engineIndex();
    if (e != lastProcessedEngine)
    {
        engines.resetEngine (e);
        lastProcessedEngine = e;
    }

    updateWetEq();

    // A host handing over more than it announced: the oversamplers grow too, keeping their memories.
    if (n > preparedBlockSize)
    {
        preparedBlockSize = n;
        for (int i = 1; i <= 3; ++i)
            oversamplers[size_t (i)].reserve (n);
    }
    updateOversampling();

    wetBuffer.copyFrom (0, 0, buffer, 0, 0, n);
    wetBuffer.copyFrom (1, 0, buffer, rightIn, 0, n);

    // With Auto Gain on the meter shows the engine's change with the auto gain applied: the
    // readings' own extremes, moved by the gain (the published values still never cross 0).
    constexpr float noReading = std::numeric_limits<float>::max();
    float smallest = autoGainOn ? noReading : 0.0f, largest = autoGainOn ? -noReading : 0.0f;
    runEngine (e, n, smallest, largest);
    if (autoGainOn)
    {
        const auto applied = float (autoGain.gainDb());
        smallest += applied;
        largest += applied;
    }

    foldInto (meterMinDb, smallest, [] (float v, float seen) { return v < seen; });
    foldInto (meterMaxDb, largest, [] (float v, float seen) { return v > seen; });

    float* wetL = wetBuffer.getWritePointer (0);
    float* wetR = wetBuffer.getWritePointer (1);
    wetEq.process (wetL, wetR, n, gainFromDb (raw (idx.presetTrim)));
    // The spectrum costs a transform every 4096 samples: only while a display shows it.
    const bool viewed = analysisFeed.isViewed();
    if (viewed && ! feedWasViewed)
        analysisFeed.startFresh();
    feedWasViewed = viewed;
    if (viewed)
        analysisFeed.push (wetBuffer, n);

    mixSmoother.setTargetValue (raw (idx.mix) / 100.0f);
    outputSmoother.setTargetValue (gainFromDb (raw (idx.output)));

    const float* dryL = buffer.getReadPointer (0);
    const float* dryR = buffer.getReadPointer (rightIn);
    if (engines.compensatesDry (e))
    {
        dryBuffer.copyFrom (0, 0, buffer, 0, 0, n);
        dryBuffer.copyFrom (1, 0, buffer, rightIn, 0, n);
        engines.compensateDry (e, dryBuffer.getWritePointer (0), dryBuffer.getWritePointer (1), n, hostSampleRate);
        dryL = dryBuffer.getReadPointer (0);
        dryR = dryBuffer.getReadPointer (1);
    }

    if (autoGainOn)
        mixWithAutoGain (buffer, n, dryL, dryR);
    else
        mixDryAndWet (buffer, n, dryL, dryR);
    autoGainAppliedDb.store (autoGainOn ? float (autoGain.gainDb()) : 0.0f, std::memory_order_relaxed);

    if (blendsBypass)
        blendTowardsBypass (buffer, n);
}

void EmberforgeProcessor::mixDryAndWet (juce::AudioBuffer<float>& buffer, int n, const float* dryL, const float* dryR)
{
    const float* wetL = wetBuffer.getReadPointer (0);
    const float* wetR = wetBuffer.getReadPointer (1);
    float* outL = buffer.getWritePointer (0);
    float* outR = buffer.getNumChannels() > 1 ? buffer.getWritePointer (1) : nullptr;
    for (int j = 0; j < n; ++j)
    {
        const float m = mixSmoother.getNextValue();
        const float g = outputSmoother.getNextValue();
        float dl = dryL[j], dr = dryR[j];
        dryDelay.process (dl, dr);
        outL[j] = (m * wetL[j] + (1.0f - m) * dl) * g;
        if (outR != nullptr)
            outR[j] = (m * wetR[j] + (1.0f - m) * dr) * g;
    }
}

// The mix, measured and given the auto gain in the wet buffer (the spectrum has taken it by now),
// then the output gain on the way to the host's buffer.
void EmberforgeProcessor::mixWithAutoGain (juce::AudioBuffer<float>& buffer, int n, const float* dryL, const float* dryR)
{
    float* wetL = wetBuffer.getWritePointer (0);
    float* wetR = wetBuffer.getWritePointer (1);
    for (int j = 0; j < n; ++j)
    {
        const float m = mixSmoother.getNextValue();
        float dl = dryL[j], dr = dryR[j];
        dryDelay.process (dl, dr);
        wetL[j] = m * wetL[j] + (1.0f - m) * dl;
        wetR[j] = m * wetR[j] + (1.0f - m) * dr;
    }

    autoGain.process (wetL, wetR, n);

    float* outL = buffer.getWritePointer (0);
    float* outR = buffer.getNumChannels() > 1 ? buffer.getWritePointer (1) : nullptr;
    for (int j = 0; j < n; ++j)
    {
        const float g = outputSmoother.getNextValue();
        outL[j] = wetL[j] * g;
        if (outR != nullptr)
            outR[j] = wetR[j] * g;
    }
}

void EmberforgeProcessor::runEngine (int e, int n, float& smallest, float& largest)
{
    const double engineRate = hostSampleRate * double (1 << osIndex);
    lastBlockChunks = 0;

    auto processChunks = [&] (float* left, float* right, int total, int chunkSize) {
        for (int start = 0; start < total; start += chunkSize)
        {
            const int k = std::min (chunkSize, total - start);
            engines.processChunk (e, engineRate, paramValues, left + start, right + start, k);
            const float reading = engines.gainReadingDb (e);
            smallest = std::min (smallest, reading);
            largest = std::max (largest, reading);
            ++lastBlockChunks;
        }
    };

    float* wetL = wetBuffer.getWritePointer (0);
    float* wetR = wetBuffer.getWritePointer (1);
    if (osIndex == 0)
    {
        processChunks (wetL, wetR, n, 32);
        if (wetPadDelay.delay > 0) // aligned with an offline choice's latency
            for (int j = 0; j < n; ++j)
                wetPadDelay.process (wetL[j], wetR[j]);
        return;
    }

    auto& os = oversamplers[size_t (osIndex)];
    const int upN = os.processUp (wetL, wetR, n);
    float* upL = os.upLeft();
    float* upR = os.upRight();

    processChunks (upL, upR, upN, 32 << osIndex);
    for (int j = 0; j < upN; ++j)
        wetPadDelay.process (upL[j], upR[j]);

    os.processDown (wetL, wetR, n);
}

//==============================================================================
void EmberforgeProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    if (parameterID == "engine")
        engineChangedAt.store (++changeClock);
    // Only a new value counts as a choice: the framework also calls back when a value is merely
    // re-announced, as after a program change. The recommendation's own setting is no choice.
    else if (parameterID == "oversample" && ! isExactly (oversampleSeen.exchange (newValue), newValue)
             && std::this_thread::get_id() != recommendingThread.load())
    {
        chosenOversample.store (newValue);
        oversampleChosenAt.store (++changeClock);
    }
}

void EmberforgeProcessor::applyPendingEngineChange (bool waitForTheLock)
{
    if (! waitForTheLock)
    {
        const juce::ScopedTryLock tried (engineChoiceLock);
        if (tried.isLocked())
            applyPendingEngineChangeLocked();
        return;
    }
    const juce::ScopedLock lock (engineChoiceLock);
    applyPendingEngineChangeLocked();
}

void EmberforgeProcessor::applyPendingEngineChangeLocked()
{
    const auto changedAt = engineChangedAt.load();
    if (changedAt == engineChangeHandled)
        return;
    engineChangeHandled = changedAt;

    const int e = engineIndex();
    if (e == lastSeenEngine)
        return;
    lastSeenEngine = e;

    // A choice made after the engine change (by the host, the editor, a preset or a restore) stands.
    if (oversampleChosenAt.load() > changedAt)
        return;

    // Already there: nothing to tell the host, whose echo of it could undo a later choice.
    const int recommended = engineTable[size_t (e)].recommendedOversampling;
    if (choiceIndexFromRaw (raw (idx.oversample), 4) == recommended)
        return;

    auto& oversample = parameter (idx.oversample);
    recommendingThread.store (std::this_thread::get_id());
    ParamLayout::setRealValue (oversample, float (recommended));
    recommendingThread.store (std::thread::id());

    // A host thread may have chosen while the recommendation was being set: its choice wins.
    if (oversampleChosenAt.load() > changedAt)
        ParamLayout::setRealValue (oversample, chosenOversample.load());
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new EmberforgeProcessor();
}
