// Little-endian field access for the scene body and the scene file (internal to
// engine/scene/Scene*.cpp and Importer*.cpp). Reads loop until the count arrived, because a
// stream may hand out fewer bytes per call; a short read throws CMVException with the text
// the caller names, so a truncated file never leaves a field half-filled unnoticed.
#pragma once

#include "framework/common/MVException.h"
#include "framework/common/MVString.h"
#include "framework/io/MVIStream.h"
#include "framework/io/MVOStream.h"

namespace vantor {
namespace scenestreams {

// Up to iCount bytes; the number that arrived.
inline int ReadSome(Morvek::IO::IMVIStream<char>* pStream, void* pOut, int iCount) {
  char* p = static_cast<char*>(pOut);
  int iDone = 0;
  while (iDone < iCount) {
    const int n = pStream->Read(p + iDone, iCount - iDone);
    if (n <= 0) break;
    iDone += n;
  }
  return iDone;
}

inline void ReadExact(Morvek::IO::IMVIStream<char>* pStream, void* pOut, int iCount, const char* pszFailure) {
  if (ReadSome(pStream, pOut, iCount) != iCount) throw Morvek::Data::Exceptions::CMVException(pszFailure);
}

template <class T>
T ReadValue(Morvek::IO::IMVIStream<char>* pStream, const char* pszFailure) {
  T value;
  ReadExact(pStream, &value, static_cast<int>(sizeof(T)), pszFailure);
  return value;
}

template <class T>
void WriteValue(Morvek::IO::IMVOStream<char>* pStream, const T& value) {
  pStream->Write(reinterpret_cast<const char*>(&value), static_cast<int>(sizeof(T)));
}

}  // namespace scenestreams
}  // namespace vantor
