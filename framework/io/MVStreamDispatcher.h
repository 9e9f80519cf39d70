// CMVStreamDispatcher (namespace Morvek::DemoSys): the one object through which every data
// file of the demo is opened by name, from plain files on disk (type 1), from a RAR archive
// in memory (type 2: the data pack) or from a RAR archive file (type 3). Loaders get the
// file as a stream and its bytes in memory (GetData/GetSize), without a copy.
// Data pack: a program file that ends with a RAR 2.0 archive of N bytes followed by N as a
//   signed 32-bit little-endian value. FindDataPack accepts it only when 0 < N <= file size
//   - 4 and the N bytes start with the RAR marker; anything else is "no pack".
// Lookup in archives ignores case and treats '\' and '/' alike; a missing member is an open,
//   empty stream (GetData null, GetSize 0), never an exception.
// File list: with SetDumpFiles(true) "filelist.txt" is created anew in the current directory
//   and every Open appends the absolute form of its name and "\r\n", also for names that fail
//   to open; SetDumpFiles(false) and every Init end the list.
// Failures: a plain file that cannot be opened throws the file stream's
//   CMVFileNotFoundException (no current file remains, data null, size 0); an archive file
//   that cannot be opened throws from Init and keeps the previous type; unknown types throw
//   "Unkown stream type for Init" / "Unkown stream type for Open".
// Ownership: the stream Open returns and the bytes of GetData stay the dispatcher's until the
//   next Open, Close, GetStream or Init; GetStream gives them to the caller. A type-2 block
//   is the caller's and must outlive the dispatcher's use of it.
// Threads: no lock of its own; one caller at a time.
#pragma once

#include "framework/common/MVSingleton.h"
#include "framework/common/MVSmartPtr.h"
#include "framework/io/MVIStream.h"

namespace Morvek {
namespace IO {
template <class T>
class CMVOFStream;
template <class T>
class CMVIRARStream;
}  // namespace IO

namespace DemoSys {

class CMVStreamDispatcher : public Common::CMVSingleton<CMVStreamDispatcher> {
 public:
  enum { MV_SOURCE_FILES = 1, MV_SOURCE_RAR_MEMORY = 2, MV_SOURCE_RAR_FILE = 3 };

  ~CMVStreamDispatcher() override;

  // Type 1: plain files (data and size unused); 2: the archive of iSize bytes at pData;
  // 3: the archive file named pData.
  void Init(const char* pData, int iType, int iSize);
  IO::IMVIStream<char>* Open(const char* pszName);
  Common::CMVSmartPtr<IO::IMVIStream<char>> GetStream();
  void Close();
  void SetDumpFiles(bool bDump);

  const char* GetData() const { return m_pData; }
  int GetSize() const { return m_iSize; }
  int GetType() const { return m_iType; }
  bool IsInitialised() const { return m_bInitialised; }

  // With an archive source: what the last Open found of its member (CMVIRARStream's
  // MV_MEMBER_* values: read, missing, or listed but damaged); 0 with plain files.
  int GetMemberState() const;

  // The archive of the data pack at the end of the iFileSize bytes at pFile: its start and
  // size in *piArchiveSize, or null (and 0) when the file carries no valid pack.
  static const char* FindDataPack(const char* pFile, int iFileSize, int* piArchiveSize);
  // The length field of a data pack, the file's last 4 bytes, as stored (0 for a file shorter
  // than that): 0 in a plain player; another value that FindDataPack refuses is a damaged pack.
  static int ReadPackLength(const char* pFile, int iFileSize);

 private:
  friend class Common::CMVSingleton<CMVStreamDispatcher>;
  CMVStreamDispatcher();

  IO::CMVIRARStream<char>* Archive() const;
  void EndFileList();

  IO::IMVIStream<char>* m_pCurrent;
  int m_iType;
  const char* m_pData;
  int m_iSize;
  bool m_bInitialised;
  IO::CMVOFStream<char>* m_pFileList;
};

}  // namespace DemoSys

namespace Common {
extern template class CMVSingleton<DemoSys::CMVStreamDispatcher>;
}

}  // namespace Morvek
