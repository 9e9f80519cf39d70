// Names the generated routines for perf: with MV_D3D9_PERF=1 in the environment, each
// routine's functions are written to /tmp/perf-PID.map as they are linked ("START SIZE
// NAME" in hex, the lines perf reads for code it finds no file for), so a profile names
// them; otherwise nothing is written and nothing is registered. A name tells the routine's
// kind and a hash of its state's key, the same in every run: "ps_quad_<hash>" and
// "ps_span_<hash>" (a pixel routine of one quad and of a run; a split run's two parts end
// in "_wide" and "_narrow"), "vs_<hash>" (a vertex shader), "ffvs_<hash>" (fixed-function
// vertex processing). A routine the cache gave back keeps its line; perf may then name a
// later routine at its address by the older one's name too.
// Threads: the listener runs on the thread that links (the compiling thread).
#pragma once

#include <string>

namespace llvm {
class JITEventListener;
}

namespace platform {
namespace d3d9 {

// The listener to register with the object linking layer, or null when MV_D3D9_PERF is not 1.
llvm::JITEventListener* PerfListener();

// The name the listener gives the functions of the routine linked next on this thread
// (`symbol`: its function's name in the module) for the routine of `group` and `key`;
// `later`: a pixel routine of a run (JitEngine::Find's).
void NamePerfRoutine(const std::string& symbol, char group, const std::string& key, bool later);

}  // namespace d3d9
}  // namespace platform
