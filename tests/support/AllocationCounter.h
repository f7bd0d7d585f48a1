#pragma once

// Counts the heap allocations made on the calling thread while a counter is in scope. The test
// programs replace the global operator new to do it, which also covers a plug-in module loaded into
// the same process, since the module's calls resolve to the program's definition.

#include <atomic>

class AllocationCounter
{
public:
    AllocationCounter();
    ~AllocationCounter();

    int count() const;

    AllocationCounter (const AllocationCounter&) = delete;
    AllocationCounter& operator= (const AllocationCounter&) = delete;

private:
    int startCount;
};
