#include "framework/io/MVFileStreams.h"

#include <cstring>

#include "framework/common/MVException.h"
#include "framework/common/MVSystemInfo.h"

namespace Morvek {
namespace IO {

using Data::CMVString;
using Data::MVFormat;
using Data::Exceptions::CMVException;
using Data::Exceptions::CMVFileNotFoundException;

namespace {

// Callers give one disposition bit; several give the OR of their values, none gives 0,
// which CreateFileA refuses.
DWORD DispositionOf(int iMode) {
  DWORD dwDisposition = 0;
  if (iMode & MV_MODE_CREATE_ALWAYS) dwDisposition |= CREATE_ALWAYS;
  if (iMode & MV_MODE_CREATE_NEW) dwDisposition |= CREATE_NEW;
  if (iMode & MV_MODE_OPEN_ALWAYS) dwDisposition |= OPEN_ALWAYS;
  if (iMode & MV_MODE_OPEN_EXISTING) dwDisposition |= OPEN_EXISTING;
  if (iMode & MV_MODE_TRUNCATE_EXISTING) dwDisposition |= TRUNCATE_EXISTING;
  return dwDisposition;
}

[[noreturn]] void ThrowWithName(const char* pszFormat, const CMVString& CName) {
  throw CMVException(MVFormat(pszFormat, CName.c_str(), Common::MVGetLastErrorString()));
}

}  // namespace

// ---- CMVFStream ---------------------------------------------------------------------------

template <class T>
CMVFStream<T>::CMVFStream() : m_hFile(INVALID_HANDLE_VALUE), m_dwDesiredAccess(GENERIC_READ | GENERIC_WRITE) {
  m_iPosition = 0;
  m_iSize = 0;
}

template <class T>
CMVFStream<T>::~CMVFStream() {
  try {
    if (m_bOpen) CloseFile();
  } catch (...) {
    // A destructor must not throw; the exception has logged the failure.
  }
}

template <class T>
void CMVFStream<T>::OpenFile(const CMVString& CName, int iMode) {
  m_CFileName = CName;
  m_iMode = iMode;
  // A file opened for reading alone is shared with other readers (another copy of the program
  // reading its own file, a demo's media opened twice); a writer keeps the file to itself.
  const DWORD dwShare = (m_dwDesiredAccess & GENERIC_WRITE) ? 0 : FILE_SHARE_READ;
  const DWORD dwFlags = FILE_ATTRIBUTE_NORMAL | ((iMode & MV_MODE_NO_LINK) ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  HANDLE hFile = CreateFileA(CName.c_str(), m_dwDesiredAccess, dwShare, nullptr, DispositionOf(iMode), dwFlags, nullptr);
  if (hFile == INVALID_HANDLE_VALUE) throw CMVFileNotFoundException(CName, Common::MVGetLastErrorString());
  m_hFile = hFile;
  m_iSize = static_cast<int>(GetFileSize(hFile, nullptr));
  m_iPosition = 0;
  m_bEOS = false;
  m_bOpen = true;
}

template <class T>
int CMVFStream<T>::SeekFile(int iOffset, int iOrigin) {
  // Unknown origins leave everything as it was (the system would refuse them).
  if (iOrigin < 0 || iOrigin > 2) return m_iPosition;
  long long llPosition = m_iPosition;
  if (iOrigin == 0) llPosition = iOffset;
  if (iOrigin == 1) llPosition = static_cast<long long>(m_iPosition) + iOffset;
  if (iOrigin == 2) llPosition = static_cast<long long>(m_iSize) + iOffset;
  if (llPosition < 0 || llPosition > m_iSize) {
    m_iPosition = -1;
    return -1;
  }
  m_iPosition = static_cast<int>(llPosition);
  static const DWORD kMethods[] = {FILE_BEGIN, FILE_CURRENT, FILE_END};
  if (SetFilePointer(m_hFile, iOffset, nullptr, kMethods[iOrigin]) == INVALID_SET_FILE_POINTER)
    throw CMVException(Common::MVGetLastErrorString());
  m_bEOS = m_iPosition >= m_iSize;
  return m_iPosition;
}

template <class T>
int CMVFStream<T>::Seek(int iOffset, int iOrigin) {
  return SeekFile(iOffset, iOrigin);
}

template <class T>
void CMVFStream<T>::CloseFile() {
  if (m_hFile != INVALID_HANDLE_VALUE) {
    if (!CloseHandle(m_hFile)) ThrowWithName("An error occurred closing the file '%s' :'%s'", m_CFileName);
    m_hFile = INVALID_HANDLE_VALUE;
  }
  m_bOpen = false;
}

template <class T>
void CMVFStream<T>::Close() {
  CloseFile();
}

// ---- CMVIFStream --------------------------------------------------------------------------

// An input stream only reads: asking for write access as well would refuse read-only files and
// files of other users, and keep every other reader out.
template <class T>
CMVIFStream<T>::CMVIFStream() : m_hMapping(nullptr), m_pRead(nullptr), m_pView(nullptr) {
  this->m_dwDesiredAccess = GENERIC_READ;
}

template <class T>
CMVIFStream<T>::CMVIFStream(const CMVString& CName, int iMode)
    : m_hMapping(nullptr), m_pRead(nullptr), m_pView(nullptr) {
  this->m_dwDesiredAccess = GENERIC_READ;
  OpenAndMap(CName, iMode);
}

template <class T>
CMVIFStream<T>::~CMVIFStream() {
  try {
    if (this->m_bOpen || m_pView || m_hMapping) Close();
  } catch (...) {
  }
}

template <class T>
void CMVIFStream<T>::OpenAndMap(const CMVString& CName, int iMode) {
  this->OpenFile(CName, iMode);
  // Only a file with bytes on disk can be mapped: say which of the two it is not, where the
  // system's refusal of the mapping would only say the file is "no longer valid".
  const DWORD dwType = GetFileType(this->m_hFile);
  if (dwType != FILE_TYPE_DISK || this->m_iSize == 0) {
    try {
      this->CloseFile();
    } catch (...) {
    }
    throw CMVFileNotFoundException(CName, CMVString(dwType != FILE_TYPE_DISK ? "This is not a regular file."
                                                                             : "The file is empty."));
  }
  m_hMapping = CreateFileMappingA(this->m_hFile, nullptr, PAGE_READONLY, 0, 0, nullptr);
  if (!m_hMapping) {
    const CMVString CError(Common::MVGetLastErrorString());
    try {
      this->CloseFile();
    } catch (...) {
    }
    throw CMVFileNotFoundException(CName, CError);
  }
  m_pView = static_cast<const T*>(MapViewOfFile(m_hMapping, FILE_MAP_READ, 0, 0, 0));
  if (!m_pView) {
    const CMVString CError(Common::MVGetLastErrorString());
    CloseHandle(m_hMapping);
    m_hMapping = nullptr;
    try {
      this->CloseFile();
    } catch (...) {
    }
    throw CMVException(CError);
  }
  m_pRead = m_pView;
  this->m_iPosition = 0;
  this->m_bEOS = this->m_iSize == 0;
  this->m_bOpen = true;
}

template <class T>
void CMVIFStream<T>::Open(const CMVString& CName) {
  if (this->m_bOpen) Close();
  OpenAndMap(CName, MV_MODE_OPEN_EXISTING | MV_MODE_INPUT);
}

template <class T>
void CMVIFStream<T>::Close() {
  if (m_pView) {
    if (!UnmapViewOfFile(m_pView))
      ThrowWithName("An error occurred when unmapping a view for file '%s' :'%s'", this->m_CFileName);
    m_pView = nullptr;
    m_pRead = nullptr;
  }
  if (m_hMapping) {
    if (!CloseHandle(m_hMapping))
      ThrowWithName("An error occurred closing the file mapping object for file '%s' :'%s'", this->m_CFileName);
    m_hMapping = nullptr;
  }
  this->CloseFile();
}

template <class T>
int CMVIFStream<T>::Seek(int iOffset, int iOrigin) {
  const int iPosition = this->SeekFile(iOffset, iOrigin);
  if (iPosition >= 0 && m_pView) m_pRead = m_pView + iPosition;
  return iPosition;
}

template <class T>
int CMVIFStream<T>::Read(T* pBuffer, int iCount) {
  // After a failed seek the position is -1 and the read pointer stale: nothing to read.
  if (this->m_bEOS || !m_pRead || this->m_iPosition < 0) return 0;
  const unsigned int uLeft = static_cast<unsigned int>(this->m_iSize - this->m_iPosition);
  const unsigned int uCount = static_cast<unsigned int>(iCount) < uLeft ? static_cast<unsigned int>(iCount) : uLeft;
  if (uCount) std::memcpy(pBuffer, m_pRead, uCount * sizeof(T));
  m_pRead += uCount;
  this->m_iPosition += static_cast<int>(uCount);
  this->m_iBytesRead += static_cast<int>(uCount);
  if (this->m_iPosition >= this->m_iSize) this->m_bEOS = true;
  return static_cast<int>(uCount);
}

// ---- CMVOFStream --------------------------------------------------------------------------

template <class T>
CMVOFStream<T>::CMVOFStream(const CMVString& CName, int iMode) {
  this->OpenFile(CName, iMode);
}

template <class T>
CMVOFStream<T>::~CMVOFStream() {}

template <class T>
int CMVOFStream<T>::Write(const T* pData, int iCount) {
  if (iCount <= 0) return 0;
  DWORD dwWritten = 0;
  if (!WriteFile(this->m_hFile, pData, static_cast<DWORD>(iCount) * sizeof(T), &dwWritten, nullptr))
    ThrowWithName("Error writing to file '%s' : '%s'", this->m_CFileName);
  this->m_iBytesWritten += static_cast<int>(dwWritten);
  return static_cast<int>(dwWritten);
}

template class CMVFStream<char>;
template class CMVIFStream<char>;
template class CMVOFStream<char>;

}  // namespace IO
}  // namespace Morvek
