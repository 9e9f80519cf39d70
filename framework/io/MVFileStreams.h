// File streams (namespace Morvek::IO): CMVFStream<T> (the shared file part), CMVIFStream<T>
// (input: the whole file mapped read-only, reads are copies from the view) and CMVOFStream<T>
// (output through WriteFile); T = char.
// Opening: CreateFileA with the desired access (GENERIC_READ for input streams,
//   GENERIC_READ | GENERIC_WRITE for output streams; the owner may replace it before Open),
//   shared with other readers when only reading, exclusive otherwise, and the creation disposition
//   made from the open-mode bits (0x04 CREATE_ALWAYS, 0x08 CREATE_NEW, 0x10 OPEN_ALWAYS,
//   0x20 OPEN_EXISTING, 0x40 TRUNCATE_EXISTING; none of them fails). Modes in use: 0x21 input
//   files, 0x06 new output files, 0x10 logs (then Seek(0, 2) so that writes append).
// Failures: a file that cannot be opened or mapped throws CMVFileNotFoundException with the
//   name and the system's text (an empty file cannot be mapped); a view that cannot be mapped
//   or a file pointer that cannot be moved throws CMVException with the system's text; write
//   and close failures throw CMVException with the texts "Error writing to file '%s' : '%s'",
//   "An error occurred when unmapping a view for file '%s' :'%s'", "An error occurred closing
//   the file mapping object for file '%s' :'%s'", "An error occurred closing the file '%s'
//   :'%s'". A failed open leaves the stream closed.
// Seeking: positions 0 to the size (the size included, which sets end of stream); outside
//   that -1. Writing moves neither position nor size (they describe the file as opened).
// Threads: one thread at a time. The destructor closes an open stream and swallows failures.
#pragma once

#include <windows.h>

#include "framework/io/MVIStream.h"
#include "framework/io/MVOStream.h"

namespace Morvek {
namespace IO {

template <class T>
class CMVFStream : public CMVSeekableStream {
 public:
  CMVFStream();
  ~CMVFStream() override;

  void Close() override;
  int Seek(int iOffset, int iOrigin) override;

  DWORD GetDesiredAccess() const { return m_dwDesiredAccess; }
  void SetDesiredAccess(DWORD dwAccess) { m_dwDesiredAccess = dwAccess; }
  const Data::CMVString& GetFileName() const { return m_CFileName; }

 protected:
  // Opens the file (no mapping); throws CMVFileNotFoundException on failure.
  void OpenFile(const Data::CMVString& CName, int iMode);
  // Seek on the position and the system's file pointer, without the read pointer.
  int SeekFile(int iOffset, int iOrigin);
  void CloseFile();

  HANDLE m_hFile;
  Data::CMVString m_CFileName;
  DWORD m_dwDesiredAccess;
};

template <class T>
class CMVIFStream : public CMVFStream<T>, public CMVIStream<T> {
 public:
  // Closed; the owner may set the access before Open.
  CMVIFStream();
  // Opens and maps at once.
  CMVIFStream(const Data::CMVString& CName, int iMode);
  ~CMVIFStream() override;

  void Close() override;
  int Seek(int iOffset, int iOrigin) override;
  // Closes an open stream, then opens the named file with mode 0x21 and maps it.
  void Open(const Data::CMVString& CName) override;
  int Read(T* pBuffer, int iCount) override;

  // The mapped view (the whole file), null while closed; valid until Close.
  const T* GetView() const { return m_pView; }

 private:
  void OpenAndMap(const Data::CMVString& CName, int iMode);

  HANDLE m_hMapping;
  const T* m_pRead;
  const T* m_pView;
};

template <class T>
class CMVOFStream : public CMVFStream<T>, public CMVOStream<T> {
 public:
  CMVOFStream(const Data::CMVString& CName, int iMode);
  ~CMVOFStream() override;

  int Write(const T* pData, int iCount) override;
};

extern template class CMVFStream<char>;
extern template class CMVIFStream<char>;
extern template class CMVOFStream<char>;

}  // namespace IO
}  // namespace Morvek
