/*
 * Routes each open-by-name to the source chosen in Init and publishes the bytes of the current
 * file. The type decides which concrete class stands behind m_pCurrent, so the two must change
 * together: the casts here check nothing. With plain files each Open builds a new file stream,
 * while an archive source keeps one archive stream and moves it from member to member. GetStream
 * or Close ends the use of a file and clears data and size with it.
 */
#include "framework/io/MVStreamDispatcher.h"

#include <cstdint>
#include <cstring>

#include "framework/common/MVException.h"
#include "framework/common/MVPath.h"
#include "framework/io/MVFileStreams.h"
#include "framework/io/MVIRARStream.h"

namespace Morvek {
namespace Common {
// The header declares this instantiation extern, so other units link against the one produced
// here.
template class CMVSingleton<DemoSys::CMVStreamDispatcher>;
}

namespace DemoSys {

using Common::CMVPath;
using Common::CMVSmartPtr;
using Data::CMVString;
using Data::Exceptions::CMVException;
using IO::CMVIFStream;
using IO::CMVIRARStream;
using IO::CMVOFStream;
using IO::IMVIStream;

namespace {
// The marker ends in a zero byte, so it has to be compared by size with memcmp; a string compare
// would stop before that byte.
const unsigned char kRarMarker[7] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
// Input files: existing, mapped whole. The file list: created anew.
const int kInputMode = 0x21;
const int kFileListMode = 0x06;
}  // namespace

CMVStreamDispatcher::CMVStreamDispatcher()
    : m_pCurrent(nullptr), m_iType(0), m_pData(nullptr), m_iSize(0), m_bInitialised(false), m_pFileList(nullptr) {}

CMVStreamDispatcher::~CMVStreamDispatcher() {
  // At exit nothing may escape; a failing close loses only its own message.
  try {
    EndFileList();
  } catch (...) {
  }
  try {
    Close();
  } catch (...) {
  }
  // Close has already deleted a plain file and left null here; an archive stream survives Close
  // and is freed only by this delete.
  delete m_pCurrent;
  m_pCurrent = nullptr;
}

// Valid only while m_iType is one of the two archive types; with plain files m_pCurrent is a
// different class.
CMVIRARStream<char>* CMVStreamDispatcher::Archive() const {
  return static_cast<CMVIRARStream<char>*>(m_pCurrent);
}

// The member is cleared before the delete, so no later call can reach the old list. With no list
// this does nothing.
void CMVStreamDispatcher::EndFileList() {
  CMVOFStream<char>* pList = m_pFileList;
  m_pFileList = nullptr;
  delete pList;
}

void CMVStreamDispatcher::Init(const char* pData, int iType, int iSize) {
  // Runs while m_iType still describes m_pCurrent, because Close picks its branch by type. An
  // unknown type therefore still costs the current file and the list, though the source itself
  // stays.
  Close();
  EndFileList();
  if (iType != MV_SOURCE_FILES && iType != MV_SOURCE_RAR_MEMORY && iType != MV_SOURCE_RAR_FILE)
    // "Unkown" as the system spells it; keep.
    throw CMVException("Unkown stream type for Init");
  IMVIStream<char>* pNew = nullptr;
  // Built before the old stream goes, so an archive file that cannot be opened keeps the
  // previous source.
  if (iType == MV_SOURCE_RAR_MEMORY) pNew = new CMVIRARStream<char>(pData, iSize);
  if (iType == MV_SOURCE_RAR_FILE) pNew = new CMVIRARStream<char>(CMVString(pData));
  // Nothing was replaced up to here, so a throwing constructor leaves pointer and type matching.
  // For plain files the pointer becomes null until the first Open.
  delete m_pCurrent;
  m_pCurrent = pNew;
  m_pData = nullptr;
  m_iSize = 0;
  m_iType = iType;
  m_bInitialised = true;
}

IMVIStream<char>* CMVStreamDispatcher::Open(const char* pszName) {
  // An Open with no Init before it falls back to plain files, and like Init it ends a list that
  // was already started.
  if (!m_bInitialised) {
    Close();
    EndFileList();
    m_iType = MV_SOURCE_FILES;
    m_bInitialised = true;
  }
  const CMVString CName(pszName);
  if (m_pFileList) *m_pFileList << CMVPath::MakeAbsolute(CName) << "\r\n";
  switch (m_iType) {
    case MV_SOURCE_FILES: {
      Close();
      CMVIFStream<char>* pFile = new CMVIFStream<char>(CName, kInputMode);
      m_pCurrent = pFile;
      // Borrowed from the file stream, so it is cleared whenever that stream is closed or given
      // away.
      m_pData = pFile->GetView();
      m_iSize = pFile->GetSize();
      break;
    }
    case MV_SOURCE_RAR_MEMORY:
    case MV_SOURCE_RAR_FILE:
      // The archive stream is reused, so Open returns the same pointer for every member; an
      // earlier result then shows the new member.
      Archive()->Open(CName);
      m_pData = Archive()->GetData();
      m_iSize = Archive()->GetMemberSize();
      break;
    default:
      throw CMVException("Unkown stream type for Open");
  }
  return m_pCurrent;
}

// A plain file leaves as the whole stream, and m_pCurrent is nulled so that Close cannot delete it
// too. From an archive only the member's stream leaves, and the archive stays ready for the next
// Open. Before any Init or Open the result is empty.
CMVSmartPtr<IMVIStream<char>> CMVStreamDispatcher::GetStream() {
  CMVSmartPtr<IMVIStream<char>> CStream;
  switch (m_iType) {
    case MV_SOURCE_FILES:
      if (m_pCurrent) CStream.Reset(static_cast<CMVIFStream<char>*>(m_pCurrent));
      m_pCurrent = nullptr;
      break;
    case MV_SOURCE_RAR_MEMORY:
    case MV_SOURCE_RAR_FILE:
      CStream = Archive()->TakeStream();
      break;
    default:
      return CStream;
  }
  m_pData = nullptr;
  m_iSize = 0;
  return CStream;
}

void CMVStreamDispatcher::Close() {
  switch (m_iType) {
    case MV_SOURCE_FILES:
      if (m_pCurrent) {
        IMVIStream<char>* pFile = m_pCurrent;
        // State is cleared before the file's own Close, which may throw; both paths then delete
        // the stream exactly once.
        m_pCurrent = nullptr;
        m_pData = nullptr;
        m_iSize = 0;
        try {
          if (pFile->IsOpen()) pFile->Close();
        } catch (...) {
          delete pFile;
          throw;
        }
        delete pFile;
      }
      break;
    case MV_SOURCE_RAR_MEMORY:
    case MV_SOURCE_RAR_FILE:
      // Only the member is closed here; the archive object stays, so Open works again without
      // another Init.
      Archive()->Close();
      break;
    default:
      break;
  }
  m_pData = nullptr;
  m_iSize = 0;
}

void CMVStreamDispatcher::SetDumpFiles(bool bDump) {
  // The old list is released first, since a new one is created under the same name.
  EndFileList();
  // In the current directory, the folder a script's "setcurdir" left current: an editor
  // that sets the folder first finds the list there.
  if (bDump) m_pFileList = new CMVOFStream<char>(CMVString("filelist.txt"), kFileListMode);
}

int CMVStreamDispatcher::GetMemberState() const {
  if ((m_iType != MV_SOURCE_RAR_MEMORY && m_iType != MV_SOURCE_RAR_FILE) || !m_pCurrent) return 0;
  return Archive()->GetMemberState();
}

// Assembled byte by byte, so alignment and host byte order do not matter: 10 27 00 00 (hex) gives
// 0x2710, or 10000. A set top bit gives a negative length, which FindDataPack refuses.
int CMVStreamDispatcher::ReadPackLength(const char* pFile, int iFileSize) {
  if (!pFile || iFileSize < 4) return 0;
  const unsigned char* pEnd = reinterpret_cast<const unsigned char*>(pFile) + iFileSize;
  return static_cast<int32_t>(static_cast<uint32_t>(pEnd[-4]) | static_cast<uint32_t>(pEnd[-3]) << 8 |
                              static_cast<uint32_t>(pEnd[-2]) << 16 | static_cast<uint32_t>(pEnd[-1]) << 24);
}

const char* CMVStreamDispatcher::FindDataPack(const char* pFile, int iFileSize, int* piArchiveSize) {
  if (piArchiveSize) *piArchiveSize = 0;
  if (!pFile || iFileSize < 4) return nullptr;
  const int iLength = ReadPackLength(pFile, iFileSize);
  // A length beyond the file would place the archive outside the mapping.
  if (iLength <= 0 || iLength > iFileSize - 4 || iLength < static_cast<int>(sizeof(kRarMarker))) return nullptr;
  // The archive sits directly before the length field: with 1000 bytes and a length of 200 it
  // starts at 796 and ends at 996. The minimum length checked above keeps the marker compare
  // inside the archive.
  const char* pArchive = pFile + (iFileSize - 4 - iLength);
  if (std::memcmp(pArchive, kRarMarker, sizeof(kRarMarker)) != 0) return nullptr;
  if (piArchiveSize) *piArchiveSize = iLength;
  return pArchive;
}

}  // namespace DemoSys
}  // namespace Morvek
