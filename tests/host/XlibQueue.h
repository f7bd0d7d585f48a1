#pragma once

// How many X events the framework's own connection holds in Xlib's queue, read off its socket
// but not yet handled: counted without any I/O, so counting never changes it.
int eventsWaitingInXlibQueue();
