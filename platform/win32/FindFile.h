// Internal to platform/win32: the wildcard rule of the file search, for its tests and for
// other pieces that match names as Windows does.
#pragma once

namespace platform {
namespace win32 {

// '*' (any run) and '?' (one character), ignoring ASCII case; "*.*" matches every name and
// "stem.*" also matches "stem" without an extension, as on Windows.
bool MatchesWildcard(const char* pattern, const char* name);

}  // namespace win32
}  // namespace platform
