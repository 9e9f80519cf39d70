// Windows-style names to native paths, for every call of the layer that takes a file name.
// '\' becomes '/'; a leading drive ("c:\") maps to the user's home directory; a name that
// does not exist as written is looked up once more, case-insensitively, component by
// component. Names are never otherwise rewritten: ".." and absolute paths keep their meaning.
// Pure functions of the file system; safe on any thread.
#pragma once

#include <string>

namespace platform {
namespace detail {

// The native path for `name`. For a name that does not exist, the existing directories of
// its path are still matched without case, so that a file can be created beside them.
std::string NativePath(const char* name);

// '\' to '/' and the drive mapping only, without touching the file system.
std::string NativeSpelling(const char* name);

}  // namespace detail
}  // namespace platform
