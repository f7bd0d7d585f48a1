#pragma once

// The tests' and benchmarks' view of the processor's internals, kept out of its public interface.

#include "core/EmberforgeProcessor.h"

struct ProcessorProbe
{
    static int currentProgram (const EmberforgeProcessor& p) { return p.currentProgram.load(); }
    static int lastSeenEngine (const EmberforgeProcessor& p) { return p.lastSeenEngine; }
    static EngineRack& engines (EmberforgeProcessor& p) { return p.engines; }
    static int chunksInLastBlock (const EmberforgeProcessor& p) { return p.lastBlockChunks; }
    static int preparedBlock (const EmberforgeProcessor& p) { return p.preparedBlockSize; }
    // The notices a program change leaves for the message thread, given now.
    static void announceProgramNow (EmberforgeProcessor& p) { p.announceProgramToHost.handleUpdateNowIfNeeded(); }
};
