/*
 * Presents one archive member at a time as a seekable input stream. Opening extracts the member
 * into a block that this stream owns and lends to an inner memory stream, to which reads, seeks
 * and state queries are forwarded. The archive bytes come from a mapped file or from the caller
 * and survive a close, so members can be opened one after another. The block and the inner
 * stream's pointers to it must change together: releasing or handing over the block also detaches
 * the inner stream.
 */
#include "framework/io/MVIRARStream.h"

#include <rarreader.h>
#include <windows.h>

#include <cstdlib>
#include <vector>

namespace Morvek {
namespace IO {

using Common::CMVSmartPtr;
using Data::CMVString;

namespace {

// The reader's name rule: equal after upper-casing (ASCII) with '\\' and '/' alike.
char MemberNameKey(char c) {
  if (c == '\\' || c == '/') return '_';
  // Bytes outside a to z pass unchanged. "data/a.txt" and "DATA\A.TXT" both become "DATA_A.TXT".
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

struct _sMemberSearch {
  const char* m_pszName;
  bool m_bListed;
};

void NoteListedMember(const MVRarMemberInfo* pInfo, void* pUser) {
  _sMemberSearch* pSearch = static_cast<_sMemberSearch*>(pUser);
  const char* a = pInfo->name;
  const char* b = pSearch->m_pszName;
  while (*a && *b && MemberNameKey(*a) == MemberNameKey(*b)) ++a, ++b;
  // Both names must end together: "AB" against "ABC" stops before the 'C' and is no match. The
  // flag is only set here, so members listed later cannot undo a match.
  if (!*a && !*b) pSearch->m_bListed = true;
}

}  // namespace

template <class T>
void CMVIRARStream<T>::CMemberStream::Attach(T* pBuffer, int iSize) {
  this->m_pBuffer = pBuffer;
  this->m_pRead = pBuffer;
  // Keeps the inner Close from freeing the block, which ReleaseMember frees.
  this->m_iOwnership = CMVMStream<T>::MV_OWN_NONE;
  this->m_iPosition = 0;
  this->m_iSize = iSize < 0 ? 0 : iSize;
  this->m_iBytesRead = 0;
  // Nothing to read is the end at once, so that a reader looping until the end stops.
  this->m_bEOS = this->m_iSize == 0;
  this->m_bOpen = true;
}

template <class T>
void CMVIRARStream<T>::CMemberStream::Detach() {
  // As a memory stream's Close: position and size keep their values.
  this->Close();
}

template <class T>
CMVIRARStream<T>::CMVIRARStream(const CMVString& CArchiveName)
    : m_pMember(nullptr), m_iMemberSize(0), m_pArchive(nullptr), m_iArchiveSize(0), m_iMemberState(MV_MEMBER_NONE) {
  m_CArchiveFile.Open(CArchiveName);
  // The pointer leads into the mapping, so m_CArchiveFile must stay open as long as members are
  // extracted.
  m_pArchive = m_CArchiveFile.GetView();
  m_iArchiveSize = m_CArchiveFile.GetSize();
}

template <class T>
CMVIRARStream<T>::CMVIRARStream(const T* pArchive, int iSize)
    : m_pMember(nullptr),
      m_iMemberSize(0),
      m_pArchive(pArchive),
      m_iArchiveSize(iSize < 0 ? 0 : iSize),
      m_iMemberState(MV_MEMBER_NONE) {}

template <class T>
CMVIRARStream<T>::~CMVIRARStream() {
  ReleaseMember();
}

template <class T>
bool CMVIRARStream<T>::IsOpen() const {
  return m_CMemberStream.IsOpen();
}

template <class T>
bool CMVIRARStream<T>::IsEOS() const {
  return m_CMemberStream.IsEOS();
}

template <class T>
int CMVIRARStream<T>::GetMode() const {
  return m_CMemberStream.GetMode();
}

template <class T>
int CMVIRARStream<T>::SetMode(int iMode) {
  return m_CMemberStream.SetMode(iMode);
}

template <class T>
int CMVIRARStream<T>::Read(T* pBuffer, int iCount) {
  return m_CMemberStream.Read(pBuffer, iCount);
}

template <class T>
int CMVIRARStream<T>::Seek(int iOffset, int iOrigin) {
  return m_CMemberStream.Seek(iOffset, iOrigin);
}

template <class T>
int CMVIRARStream<T>::GetPosition() const {
  return m_CMemberStream.GetPosition();
}

template <class T>
int CMVIRARStream<T>::GetSize() const {
  return m_CMemberStream.GetSize();
}

template <class T>
int CMVIRARStream<T>::GetBytesRead() const {
  return m_CMemberStream.GetBytesRead();
}

template <class T>
void CMVIRARStream<T>::Open(const CMVString& CName) {
  // Must come first: m_pMember is overwritten below, and an earlier member's block would be lost.
  Close();
  // RAR 2.0 stores member names in the OEM code page.
  std::vector<char> COem(CName.c_str(), CName.c_str() + CName.Length() + 1);
  // Converts in place; the copy includes the terminating zero, where the conversion stops.
  CharToOemA(COem.data(), COem.data());
  void* pBlock = nullptr;
  size_t uSize = 0;
  if (m_pArchive && MVRarExtract(m_pArchive, static_cast<size_t>(m_iArchiveSize), COem.data(), &pBlock, &uSize)) {
    m_pMember = static_cast<T*>(pBlock);
    m_iMemberSize = static_cast<int>(uSize);
    m_iMemberState = MV_MEMBER_READ;
  } else {
    // Only a failed extraction pays for the second walk over the headers.
    _sMemberSearch CSearch = {COem.data(), false};
    if (m_pArchive) MVRarListMembers(m_pArchive, static_cast<size_t>(m_iArchiveSize), &NoteListedMember, &CSearch);
    m_iMemberState = CSearch.m_bListed ? MV_MEMBER_DAMAGED : MV_MEMBER_MISSING;
  }
  // Runs after a failure too: null and 0 give an open stream at its end.
  m_CMemberStream.Attach(m_pMember, m_iMemberSize);
}

template <class T>
void CMVIRARStream<T>::Close() {
  // GetSize and GetPosition still report the inner stream's last values after this, while
  // GetMemberSize gives 0.
  ReleaseMember();
  m_iMemberState = MV_MEMBER_NONE;
}

template <class T>
CMVSmartPtr<IMVIStream<T>> CMVIRARStream<T>::TakeStream() {
  // Starts at position 0, however far this stream has read. The member state is left as the last
  // Open set it.
  CMVSmartPtr<IMVIStream<T>> CStream(new CMVIMStream<T>(m_pMember, m_iMemberSize));
  // The block is the new stream's now.
  m_pMember = nullptr;
  m_iMemberSize = 0;
  m_CMemberStream.Detach();
  return CStream;
}

template <class T>
void CMVIRARStream<T>::ReleaseMember() {
  // Detached before the free, so that the inner stream never points at released bytes. With no
  // member, free gets null and does nothing.
  m_CMemberStream.Detach();
  std::free(m_pMember);
  m_pMember = nullptr;
  m_iMemberSize = 0;
}

template class CMVIRARStream<char>;

}  // namespace IO
}  // namespace Morvek
