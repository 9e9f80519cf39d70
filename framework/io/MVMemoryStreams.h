// Memory streams (namespace Morvek::IO): CMVMStream<T> (buffer, read pointer, ownership),
// CMVIMStream<T> (input over a memory block) and CMVIResByteStream (input over a program
// resource of type "IMAGE"); T = char. CMVOStringStream collects what is written in a string
// (m_CBytes); Close does nothing.
// Ownership modes: 0 the buffer is released with free, 1 with delete, 2 with delete[],
//   3 not owned. CMVIMStream(buffer, size) takes the buffer with mode 0; a resource stream's
//   bytes stay the module's (mode 3).
// Seeking counts origin 2 from the last byte (size - 1 + offset), and valid positions are
//   0 to size - 1: a seek to the size fails (-1). A successful seek clears end of stream; a
//   read after a failed seek reads nothing.
// Failures: Open throws "Open is not supported on CMVIMStream"; a resource that cannot be
//   found throws "Finding resource of type 'IMAGE' failed: <system text>." and one that cannot
//   be loaded "Loading resource of type 'IMAGE' failed: <system text>".
// Close releases an owned buffer; position and size keep their values. The destructor closes.
// Threads: one thread at a time.
#pragma once

#include <windows.h>

#include <string>

#include "framework/io/MVIStream.h"
#include "framework/io/MVOStream.h"

namespace Morvek {
namespace IO {

template <class T>
class CMVMStream : public CMVSeekableStream {
 public:
  enum { MV_OWN_FREE = 0, MV_OWN_DELETE = 1, MV_OWN_DELETE_ARRAY = 2, MV_OWN_NONE = 3 };

  CMVMStream();
  ~CMVMStream() override;

  void Close() override;
  int Seek(int iOffset, int iOrigin) override;

  const T* GetBuffer() const { return m_pBuffer; }
  int GetOwnership() const { return m_iOwnership; }

 protected:
  // Reads from the buffer at the read pointer; the input classes forward Read here.
  int ReadBuffer(T* pBuffer, int iCount, int& iBytesRead);

  T* m_pBuffer;
  T* m_pRead;
  int m_iOwnership;
};

template <class T>
class CMVIMStream : public CMVMStream<T>, public CMVIStream<T> {
 public:
  // Owns the block (released with free), open, at position 0.
  CMVIMStream(T* pBuffer, int iSize);
  ~CMVIMStream() override;

  void Open(const Data::CMVString& CName) override;
  int Read(T* pBuffer, int iCount) override;

 protected:
  // Closed and empty; for classes that fill the buffer themselves.
  CMVIMStream();
};

class CMVIResByteStream : public CMVIMStream<char> {
 public:
  explicit CMVIResByteStream(int iResourceId);
  ~CMVIResByteStream() override;

 private:
  HRSRC m_hResource;
  HGLOBAL m_hLoaded;
};

class CMVOStringStream : public CMVOStream<char> {
 public:
  void Close() override {}
  int Write(const char* pData, int iCount) override {
    if (iCount > 0) m_CBytes.append(pData, static_cast<size_t>(iCount));
    return iCount;
  }

  std::string m_CBytes;
};

extern template class CMVMStream<char>;
extern template class CMVIMStream<char>;

}  // namespace IO
}  // namespace Morvek
