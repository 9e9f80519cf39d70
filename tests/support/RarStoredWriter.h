// Test helper: the archive writer of tools/pack under the name the tests use.
#pragma once

#include "tools/pack/RarStoredWriter.h"

namespace testsupport {
using RarStoredWriter = mvpack::RarStoredWriter;
}  // namespace testsupport
