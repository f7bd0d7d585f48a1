#pragma once

// Whole-sample delay of up to 1000 samples for a stereo pair, used to align the dry and wet paths.
struct DelayRing
{
    static constexpr int size = 1024;
    static constexpr int maxDelay = 1000;

    float left[size] {};
    float right[size] {};
    int delay = 0;
    int writePos = 0;

    void setDelay (int d)
    {
        delay = d;
        for (int i = 0; i < size; ++i)
            left[i] = right[i] = 0.0f;
        writePos = 0;
    }

    void process (float& l, float& r)
    {
        if (delay == 0)
            return;
        left[writePos] = l;
        right[writePos] = r;
        const int readPos = (writePos - delay) & (size - 1);
        l = left[readPos];
        r = right[readPos];
        writePos = (writePos + 1) & (size - 1);
    }
};
