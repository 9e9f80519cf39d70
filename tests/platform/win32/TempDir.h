// The platform tests' name for the shared scratch folder (removed with everything in it,
// read-only entries included) and a whole-file reader.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/ScratchDir.h"

using TempDir = CScratchDir;

// Reads a whole file, or "" when it cannot be read.
inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
