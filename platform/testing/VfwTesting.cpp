/*
 * Forwards to the AVI layer's own counters, which let a test check for leaks and unbalanced
 * initialisation.
 */
#include "platform/testing/VfwTesting.h"

#include "platform/vfw/AviFileInternal.h"

namespace platform {
namespace testing {

int AviInitDepth() { return platform::vfw::InitDepth(); }
int LiveAviFiles() { return platform::vfw::LiveFiles(); }
int LiveAviStreams() { return platform::vfw::LiveStreams(); }

}  // namespace testing
}  // namespace platform
