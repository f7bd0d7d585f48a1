#pragma once

#include "RenderOptions.h"

// Renders every input of options.batch, several at once, and returns the exit status: 0 when
// every file rendered (or was skipped), 1 when any failed, 2 when the batch was refused before
// anything was rendered. On SIGINT, SIGTERM or SIGHUP it stops every worker, keeps the outputs
// already finished and ends by the signal. The framework must be initialised on the calling thread.
int renderBatch (const RenderOptions& options);

// Files rendered at once when --jobs is not given: the cores this process may run on.
int defaultJobCount();
