// How many processors this process may run on: the pools of threads (the draw threads, the
// compiling threads, the encoders' threads) are sized by it, so that under `taskset` or a
// container's cpuset they match the cores given, not the machine's.
#pragma once

namespace platform {

// The processors of the calling thread's affinity mask (those of the process unless the
// thread set its own), else the machine's; at least 1. Read anew on each call.
unsigned UsableProcessors();

}  // namespace platform
