// Read-back of the AVI file functions (platform/include/vfw.h) for tests: how many files and
// streams are still alive and whether AVIFileInit/AVIFileExit are balanced. Safe on any thread.
//
// The AVI functions also take these seams of platform/testing/Testing.h:
//   FailNext("AVIFileOpenA" | "AVIFileCreateStreamA" | "AVIMakeCompressedStream" |
//            "AVIStreamSetFormat" | "AVIStreamWrite", n, code)   (code 0: the usual failure);
//   Inject("AVIStreamWrite.bytesWritten", "N")   every successful write reports N bytes;
//   QueueAnswer("compressor", "cancel" | "XXXX" | "XXXX:quality")   the next compressor choice.
#pragma once

namespace platform {
namespace testing {

int AviInitDepth();     // AVIFileInit calls not matched by AVIFileExit
int LiveAviFiles();     // files not yet finally released (and so not yet finalised)
int LiveAviStreams();   // raw and compressed streams not yet finally released

}  // namespace testing
}  // namespace platform
