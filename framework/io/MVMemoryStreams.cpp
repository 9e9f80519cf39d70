/*
 * Serves reads and seeks from bytes already in memory, either a block handed over by the caller or
 * a resource of the running program. The base class does the copying, seeking and releasing; the
 * input classes fill its fields in their constructors and supply the count of bytes read. While
 * the position is valid, the read pointer equals the buffer plus the position, so reads and seeks
 * move both. Closing drops the pointers, after which reads return 0.
 */
#include "framework/io/MVMemoryStreams.h"

#include <cstdlib>
#include <cstring>

#include "framework/common/MVException.h"
#include "framework/common/MVSystemInfo.h"

namespace Morvek {
namespace IO {

using Data::CMVString;
using Data::MVFormat;
using Data::Exceptions::CMVException;

// ---- CMVMStream ---------------------------------------------------------------------------

template <class T>
CMVMStream<T>::CMVMStream() : m_pBuffer(nullptr), m_pRead(nullptr), m_iOwnership(MV_OWN_NONE) {}

template <class T>
CMVMStream<T>::~CMVMStream() {
  // Derived parts are already gone here, so a derived class must release its own extras in its own
  // destructor.
  CMVMStream<T>::Close();
}

template <class T>
void CMVMStream<T>::Close() {
  // Makes a second call harmless: the destructor closes again after an explicit Close, and the
  // buffer must be released only once.
  if (!m_bOpen) return;
  switch (m_iOwnership) {
    case MV_OWN_FREE: std::free(m_pBuffer); break;
    case MV_OWN_DELETE: delete m_pBuffer; break;
    case MV_OWN_DELETE_ARRAY: delete[] m_pBuffer; break;
    default: break;
  }
  m_pBuffer = nullptr;
  m_pRead = nullptr;
  m_bOpen = false;
}

template <class T>
int CMVMStream<T>::Seek(int iOffset, int iOrigin) {
  // Wider than int, so that adding a large offset cannot overflow before the range check.
  long long llPosition = m_iPosition;
  if (iOrigin == 0) llPosition = iOffset;
  if (iOrigin == 1) llPosition = static_cast<long long>(m_iPosition) + iOffset;
  // Counted from the last byte, not from the size: callers of the system rely on it.
  if (iOrigin == 2) llPosition = static_cast<long long>(m_iSize) - 1 + iOffset;
  // With size 10, Seek(0, 2) gives 9 and Seek(1, 2) gives 10, which fails. In an empty stream
  // every seek fails. After a failure origin 1 counts from -1, so Seek(1, 1) lands on 0.
  if (llPosition < 0 || llPosition > static_cast<long long>(m_iSize) - 1) {
    m_iPosition = -1;
    return -1;
  }
  m_iPosition = static_cast<int>(llPosition);
  m_bEOS = false;
  m_pRead = m_pBuffer ? m_pBuffer + m_iPosition : nullptr;
  return m_iPosition;
}

// The counter is passed in because it lives in CMVIStream, which this class does not derive from.
template <class T>
int CMVMStream<T>::ReadBuffer(T* pBuffer, int iCount, int& iBytesRead) {
  // After a failed seek the position is -1: nothing can be read until a seek succeeds.
  if (m_bEOS || !m_pRead || m_iPosition < 0) return 0;
  const unsigned int uLeft = static_cast<unsigned int>(m_iSize - m_iPosition);
  // With size 10 and position 7, a request for 5 copies 3, moves the position to 10 and sets end
  // of stream.
  const unsigned int uCount = static_cast<unsigned int>(iCount) < uLeft ? static_cast<unsigned int>(iCount) : uLeft;
  if (uCount) std::memcpy(pBuffer, m_pRead, uCount * sizeof(T));
  m_pRead += uCount;
  m_iPosition += static_cast<int>(uCount);
  iBytesRead += static_cast<int>(uCount);
  if (m_iPosition >= m_iSize) m_bEOS = true;
  return static_cast<int>(uCount);
}

// ---- CMVIMStream --------------------------------------------------------------------------

template <class T>
CMVIMStream<T>::CMVIMStream() {}

template <class T>
CMVIMStream<T>::CMVIMStream(T* pBuffer, int iSize) {
  // The block must come from malloc or its relatives, since Close releases it with free; null with
  // size 0 is accepted.
  this->m_pBuffer = pBuffer;
  this->m_pRead = pBuffer;
  this->m_iOwnership = CMVMStream<T>::MV_OWN_FREE;
  this->m_iPosition = 0;
  this->m_iSize = iSize < 0 ? 0 : iSize;
  // An empty stream is at its end from the start, as an empty input file is: a reader that
  // loops until the end (the command interpreter) stops at once instead of reading nothing.
  this->m_bEOS = this->m_iSize == 0;
  this->m_bOpen = true;
}

template <class T>
CMVIMStream<T>::~CMVIMStream() {}

template <class T>
void CMVIMStream<T>::Open(const CMVString&) {
  // The block given to the constructor stays attached and readable.
  throw CMVException("Open is not supported on CMVIMStream");
}

template <class T>
int CMVIMStream<T>::Read(T* pBuffer, int iCount) {
  return this->ReadBuffer(pBuffer, iCount, this->m_iBytesRead);
}

template class CMVMStream<char>;
template class CMVIMStream<char>;

// ---- CMVIResByteStream --------------------------------------------------------------------

CMVIResByteStream::CMVIResByteStream(int iResourceId) : m_hResource(nullptr), m_hLoaded(nullptr) {
  static const char kType[] = "IMAGE";
  // Null selects the module of the program's executable file, so a resource held in a DLL is not
  // found.
  HMODULE hModule = GetModuleHandleA(nullptr);
  m_hResource = FindResourceA(hModule, MAKEINTRESOURCEA(iResourceId), kType);
  if (!m_hResource)
    throw CMVException(MVFormat("Finding resource of type '%s' failed: %s.", kType, Common::MVGetLastErrorString()));
  const DWORD dwSize = SizeofResource(hModule, m_hResource);
  m_hLoaded = LoadResource(hModule, m_hResource);
  if (!m_hLoaded) {
    // The text is fetched before FreeResource, which could replace the last error.
    const CMVString CError(Common::MVGetLastErrorString());
    FreeResource(reinterpret_cast<HGLOBAL>(m_hResource));
    m_hResource = nullptr;
    // No final period, unlike the finding failure.
    throw CMVException(MVFormat("Loading resource of type '%s' failed: %s", kType, CError.c_str()));
  }
  // Points straight at the module's bytes without a copy, hence the ownership mode below.
  m_pBuffer = static_cast<char*>(LockResource(m_hLoaded));
  m_pRead = m_pBuffer;
  m_iOwnership = MV_OWN_NONE;
  m_iPosition = 0;
  m_iSize = static_cast<int>(dwSize);
  m_bEOS = false;
  m_bOpen = true;
}

CMVIResByteStream::~CMVIResByteStream() {
  // Runs only for a fully built object. Close then just drops the pointers, as the bytes are not
  // owned.
  if (m_hLoaded) FreeResource(m_hLoaded);
  m_hLoaded = nullptr;
  Close();
}

}  // namespace IO
}  // namespace Morvek
