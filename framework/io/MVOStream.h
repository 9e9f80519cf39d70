// The output side of the stream family (namespace Morvek::IO): IMVOStream<T>, CMVOStream<T>
// (T = char) and the text insertion operators.
// Write passes a count of bytes on and returns how many were written; failures throw.
// Insertion operators write a value's text (never a terminating NUL) and return the stream;
// an empty text calls no Write at all. Numbers use the texts of the typed values (decimal
// integers, floats in the 12-digit form); bools read "true" or "false".
// Threads: one thread at a time per stream (the log's channels lock for their callers).
#pragma once

#include "framework/Data/MVTypeNames.h"
#include "framework/io/MVIStream.h"

namespace Morvek {
namespace IO {

template <class T>
class IMVOStream : public virtual CMVStream {
 public:
  virtual int Write(const T* pData, int iCount) = 0;
  virtual int GetBytesWritten() const = 0;
};

template <class T>
class CMVOStream : public IMVOStream<T> {
 public:
  CMVOStream() : m_iBytesWritten(0) {}
  int GetBytesWritten() const override { return m_iBytesWritten; }

 protected:
  int m_iBytesWritten;
};

IMVOStream<char>& operator<<(IMVOStream<char>& CStream, const char* pszText);
IMVOStream<char>& operator<<(IMVOStream<char>& CStream, const Data::CMVString& CText);
IMVOStream<char>& operator<<(IMVOStream<char>& CStream, int iValue);
IMVOStream<char>& operator<<(IMVOStream<char>& CStream, unsigned int uValue);
IMVOStream<char>& operator<<(IMVOStream<char>& CStream, __int64 iValue);
IMVOStream<char>& operator<<(IMVOStream<char>& CStream, bool bValue);
IMVOStream<char>& operator<<(IMVOStream<char>& CStream, float fValue);

}  // namespace IO
}  // namespace Morvek
