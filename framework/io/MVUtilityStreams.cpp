#include "framework/io/MVUtilityStreams.h"

#include <windows.h>

#include <string>

namespace Morvek {
namespace IO {

int CMVOByteDbgStream::Write(const char* pData, int iCount) {
  // Bounded by the count: writers need not end their data with a NUL.
  if (pData && iCount > 0) OutputDebugStringA(std::string(pData, static_cast<size_t>(iCount)).c_str());
  return iCount;
}

}  // namespace IO
}  // namespace Morvek
