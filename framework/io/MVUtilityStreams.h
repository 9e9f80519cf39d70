// Streams without a store of their own (namespace Morvek::IO):
//   CMVIONullStream<T>: input and output; Open and Close do nothing, Read returns 0, Write
//     returns the count and keeps nothing. Never open, its counters stay 0 (the log's
//     discarding debug channel).
//   CMVOMultiStream<T>: fan-out writer; Write passes the data to every target in list order,
//     ignores their results and returns the count; Close closes every target. The targets
//     (public m_CTargets) are filled by the owner and not owned: the destructor neither
//     closes nor deletes them. With no targets every write is accepted.
//   CMVOByteDbgStream: writes to the debugger (OutputDebugStringA), exactly the count bytes
//     given (a NUL among them ends the text there); Close does nothing.
// Threads: one thread at a time.
#pragma once

#include "framework/common/MVArray.h"
#include "framework/io/MVIStream.h"
#include "framework/io/MVOStream.h"

namespace Morvek {
namespace IO {

template <class T>
class CMVIONullStream : public CMVIStream<T>, public CMVOStream<T> {
 public:
  void Close() override {}
  void Open(const Data::CMVString&) override {}
  int Read(T*, int) override { return 0; }
  int Write(const T*, int iCount) override { return iCount; }
};

template <class T>
class CMVOMultiStream : public CMVOStream<T> {
 public:
  void Close() override {
    for (unsigned int i = 0; i < m_CTargets.Size(); ++i)
      if (m_CTargets[i]) m_CTargets[i]->Close();
    this->m_bOpen = false;
  }
  int Write(const T* pData, int iCount) override {
    for (unsigned int i = 0; i < m_CTargets.Size(); ++i)
      if (m_CTargets[i]) m_CTargets[i]->Write(pData, iCount);
    return iCount;
  }

  Data::CMVArray<IMVOStream<T>*> m_CTargets;
};

class CMVOByteDbgStream : public CMVOStream<char> {
 public:
  void Close() override {}
  int Write(const char* pData, int iCount) override;
};

}  // namespace IO
}  // namespace Morvek
