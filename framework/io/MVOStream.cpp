/*
 * Turns a value into text and hands it to the stream's virtual Write, so a concrete stream
 * supplies only Write to support them all. The overloads share WriteText, except the CMVString
 * one, which passes its own length.
 */
#include "framework/io/MVOStream.h"

#include <cstring>

#include "framework/Data/MVObject.h"

namespace Morvek {
namespace IO {

namespace {
// A null pointer counts as length 0 and so writes nothing, where strlen on it would be undefined.
IMVOStream<char>& WriteText(IMVOStream<char>& CStream, const char* pszText) {
  const size_t uLength = pszText ? std::strlen(pszText) : 0;
  if (uLength) CStream.Write(pszText, static_cast<int>(uLength));
  return CStream;
}
}  // namespace

IMVOStream<char>& operator<<(IMVOStream<char>& CStream, const char* pszText) { return WriteText(CStream, pszText); }

IMVOStream<char>& operator<<(IMVOStream<char>& CStream, const Data::CMVString& CText) {
  if (!CText.IsEmpty()) CStream.Write(CText.c_str(), static_cast<int>(CText.Length()));
  return CStream;
}

IMVOStream<char>& operator<<(IMVOStream<char>& CStream, int iValue) {
  return WriteText(CStream, Data::CMVValueTraits<int>::ToText(iValue));
}

IMVOStream<char>& operator<<(IMVOStream<char>& CStream, unsigned int uValue) {
  return WriteText(CStream, Data::CMVValueTraits<unsigned int>::ToText(uValue));
}

IMVOStream<char>& operator<<(IMVOStream<char>& CStream, __int64 iValue) {
  return WriteText(CStream, Data::CMVValueTraits<__int64>::ToText(iValue));
}

// Without this overload a bool would promote to int and come out as 1 or 0.
IMVOStream<char>& operator<<(IMVOStream<char>& CStream, bool bValue) {
  return WriteText(CStream, bValue ? "true" : "false");
}

IMVOStream<char>& operator<<(IMVOStream<char>& CStream, float fValue) {
  return WriteText(CStream, Data::CMVValueTraits<float>::ToText(fValue));
}

}  // namespace IO
}  // namespace Morvek
