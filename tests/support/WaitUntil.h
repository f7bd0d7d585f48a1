#pragma once

// Waiting for what another thread, a timer or a child process does in its own time: the condition
// is checked until it holds or a generous limit has passed, never after a fixed number of checks
// or a fixed sleep, so that a slow or busy machine makes a test slower, never wrong.

#include <chrono>
#include <thread>

// Far beyond what any of these waits takes on an idle machine: reached only when the awaited
// thing never comes, where it costs time in a run that fails anyway.
constexpr std::chrono::milliseconds generousWait { 60000 };

// Runs between() after each check that failed; says whether the condition held in time.
template <typename Condition, typename Between>
bool pollUntil (Condition condition, Between between, std::chrono::milliseconds limit = generousWait)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (! condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        between();
    }
    return true;
}

// For conditions another thread or process makes true: a short sleep between checks.
template <typename Condition>
bool waitUntil (Condition condition, std::chrono::milliseconds limit = generousWait)
{
    return pollUntil (condition, [] { std::this_thread::sleep_for (std::chrono::milliseconds (5)); }, limit);
}
