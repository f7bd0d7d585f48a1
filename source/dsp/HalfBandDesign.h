#pragma once

#include "HalfBandOversampler.h"

// The framework's equiripple half-band filters for 1 to 3 stages, at its maximum-quality settings
// and without its integer-latency option: designed by the framework's own routine with the
// arguments its oversampler passes, so that the two cannot drift apart. Off the audio thread.
HalfBandDesign frameworkHalfBandDesign (int stages);
