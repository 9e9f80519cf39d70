// CMVIRARStream<T> (namespace Morvek::IO, T = char): the input stream over one member of a
// RAR 2.0 archive, held in memory (a block the caller keeps alive) or in a file (opened with
// mode 0x21 and mapped whole). Open(name) extracts the named member into a block of its own;
// reading, seeking, position and size then behave exactly as a memory stream over that block.
// Names: converted from the ANSI to the OEM code page (the one RAR 2.0 stores); lookup
//   ignores case and treats '\' and '/' alike (the archive reader's rule).
// A member that is missing or cannot be extracted is no failure: the stream is open, empty
//   and at its end (Read returns 0, GetData null, GetSize 0). GetMemberState tells the two
//   apart: a member the archive lists but cannot give (its data damaged, its CRC wrong, a
//   kind the reader refuses) is MV_MEMBER_DAMAGED, one it does not list MV_MEMBER_MISSING.
//   Only an archive file that cannot be opened or mapped throws (the file stream's
//   CMVFileNotFoundException / CMVException) from the constructor.
// Ownership: the member's block belongs to this stream until the next Open, Close or
//   TakeStream; TakeStream hands it to a new memory stream that frees it.
// Threads: one thread at a time.
#pragma once

#include "framework/common/MVSmartPtr.h"
#include "framework/io/MVFileStreams.h"
#include "framework/io/MVMemoryStreams.h"

namespace Morvek {
namespace IO {

template <class T>
class CMVIRARStream : public CMVIStream<T>, public CMVSeekableStream {
 public:
  // Over an archive file; throws when it cannot be opened or mapped.
  explicit CMVIRARStream(const Data::CMVString& CArchiveName);
  // Over an archive in memory, which must outlive the stream.
  CMVIRARStream(const T* pArchive, int iSize);
  ~CMVIRARStream() override;

  bool IsOpen() const override;
  bool IsEOS() const override;
  int GetMode() const override;
  int SetMode(int iMode) override;
  int Read(T* pBuffer, int iCount) override;
  int Seek(int iOffset, int iOrigin) override;
  int GetPosition() const override;
  int GetSize() const override;
  int GetBytesRead() const override;
  // Extracts the member; any earlier member's bytes are released first.
  void Open(const Data::CMVString& CName) override;
  // Releases the member's bytes and clears the open flag; the archive stays.
  void Close() override;

  // A memory stream that owns the current member's bytes (an open, empty one when there
  // is no member); this stream is left without a member.
  Common::CMVSmartPtr<IMVIStream<T>> TakeStream();

  // The member's bytes (null when missing) and their count.
  const T* GetData() const { return m_pMember; }
  int GetMemberSize() const { return m_iMemberSize; }

  // What the last Open found; MV_MEMBER_NONE before the first and after Close.
  enum { MV_MEMBER_NONE, MV_MEMBER_READ, MV_MEMBER_MISSING, MV_MEMBER_DAMAGED };
  int GetMemberState() const { return m_iMemberState; }

 private:
  // A memory stream over bytes it does not own.
  class CMemberStream : public CMVIMStream<T> {
   public:
    void Attach(T* pBuffer, int iSize);
    void Detach();
  };

  CMVIRARStream(const CMVIRARStream&) = delete;
  CMVIRARStream& operator=(const CMVIRARStream&) = delete;
  void ReleaseMember();

  CMemberStream m_CMemberStream;
  CMVIFStream<T> m_CArchiveFile;
  T* m_pMember;
  int m_iMemberSize;
  const T* m_pArchive;
  int m_iArchiveSize;
  int m_iMemberState;
};

extern template class CMVIRARStream<char>;

}  // namespace IO
}  // namespace Morvek
