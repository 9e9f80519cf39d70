// Counters of the AVI file functions for the test-control API (platform/testing/VfwTesting.h).
#pragma once

namespace platform {
namespace vfw {

int InitDepth();    // AVIFileInit calls not yet matched by AVIFileExit
int LiveFiles();    // file objects not yet finally released
int LiveStreams();  // stream objects (raw and compressed) not yet finally released

}  // namespace vfw
}  // namespace platform
