#include "ProcessorHarness.h"
#include "core/ParamTable.h"
#include <gtest/gtest.h>
#include <iostream>

TEST (StateExplore, Dump)
{
    ProcessorHarness h;
    h.set ("eq1_q", 0.5f);
    h.set ("exFreq", 4321.5f);
    h.set ("taDrive", 33.3f);
    juce::MemoryBlock mb;
    h.processor->getStateInformation (mb);
    std::cout << mb.getSize() << "\n" << juce::String::fromUTF8 ((const char*) mb.getData() + 8, int (mb.getSize()) - 9).substring (0, 600) << "\n";
    auto xml = juce::AudioProcessor::getXmlFromBinary (mb.getData(), int (mb.getSize()));
    ProcessorHarness d;
    d.processor->setStateInformation (mb.getData(), int (mb.getSize()));
    for (auto id : { "eq1_q", "exFreq", "taDrive", "eq2_q", "eq1_freq" })
        printf ("%s src %.9g dst %.9g\n", id, h.get (id), d.get (id));
    // roundtrip drift
    for (int i = 0; i < 3; ++i)
    {
        juce::MemoryBlock m2; d.processor->getStateInformation (m2);
        ProcessorHarness e; e.processor->setStateInformation (m2.getData(), int (m2.getSize()));
        printf ("gen %d eq1_q %.9g exFreq %.9g taDrive %.9g\n", i, e.get ("eq1_q"), e.get ("exFreq"), e.get ("taDrive"));
    }
    // truncation
    int accepted = 0;
    for (size_t n = 0; n + 1 < mb.getSize(); ++n)
        if (juce::AudioProcessor::getXmlFromBinary (mb.getData(), int (n)) != nullptr) { ++accepted; printf ("accepted len %zu of %zu\n", n, mb.getSize()); }
    printf ("accepted truncations %d\n", accepted);
    // NaN / inf
    for (auto v : { "nan", "inf", "-inf", "1e40", "abc", "" })
    {
        juce::String text = juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Emberforge program=\"3\"><PARAM id=\"taDrive\" value=\"") + v + "\"/><PARAM id=\"engine\" value=\"" + v + "\"/><PARAM id=\"exFreq\" value=\"" + v + "\"/></Emberforge>";
        auto x = juce::parseXML (text);
        juce::MemoryBlock m3; juce::AudioProcessor::copyXmlToBinary (*x, m3);
        ProcessorHarness e; e.processor->setStateInformation (m3.getData(), int (m3.getSize()));
        printf ("value '%s': taDrive %g engine %g exFreq %g lastSeen %d\n", v, e.get ("taDrive"), e.get ("engine"), e.get ("exFreq"), e.processor->lastSeenEngine);
    }
}
