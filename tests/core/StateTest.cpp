#include "ProcessorHarness.h"
#include "core/ParamTable.h"
#include <gtest/gtest.h>
#include <fstream>

TEST (StateExplore, WriteFixture)
{
    ProcessorHarness h;
    h.processor->setCurrentProgram (13);
    h.processor->handleUpdateNowIfNeeded();
    h.set ("pwBias", -25.0f);
    h.set ("width", 140.0f);
    h.set ("mix", 80.0f);
    h.set ("output", -3.5f);
    h.set ("eq2_gain", 4.5f);
    h.set ("eq3_freq", 9000.0f);
    h.set ("syncNote", 8.0f);
    h.set ("sync", 1.0f);
    h.set ("gateOn", 1.0f);
    h.set ("gateThreshold", -30.0f);
    h.set ("oversample", 3.0f);
    juce::MemoryBlock mb;
    h.processor->getStateInformation (mb);
    juce::File ("/tmp/state-v1.2.0.bin").replaceWithData (mb.getData(), mb.getSize());
    for (auto& s : paramTable())
        printf ("{ \"%s\", %.9g },\n", s.id.c_str(), h.get (s.id.c_str()));
    printf ("program %d\n", h.processor->currentProgram);
}
