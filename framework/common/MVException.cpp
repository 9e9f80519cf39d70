/*
 * Carries an error's text from the throw to the error log. Constructors build the whole message up
 * front, and the base destructor hands it to the installed writer, so a line appears when an
 * exception object dies, not when it is thrown. The writer pointer is shared by all threads, while
 * the guard against nested writes is per thread. The derived classes only compose a richer message
 * and keep extra data; the writing stays in the base.
 */
#include "framework/common/MVException.h"

#include <windows.h>

#include <atomic>
#include <cstring>

#include "framework/common/MVString.h"

namespace Morvek {
namespace Data {
namespace Exceptions {

namespace {

const char kGenericType[] = "Generic MV-Exception";
const char kFileNotFoundType[] = "file not found exception";

std::atomic<MVErrorLogWriter> g_pfnErrorLogWriter{nullptr};
// Set while this thread writes an exception's line: a writer that fails and throws (the
// log file cannot be opened) must not start another write from that exception's destructor.
thread_local bool t_bWritingErrorLine = false;

void WriteErrorLine(const CMVString& CMessage) noexcept {
  // Loaded once, so the null check and both calls below use the same writer even if another thread
  // swaps it meanwhile.
  MVErrorLogWriter pfnWriter = g_pfnErrorLogWriter.load();
  if (!pfnWriter || t_bWritingErrorLine) return;
  t_bWritingErrorLine = true;
  try {
    if (!CMessage.IsEmpty()) pfnWriter(CMessage.c_str(), CMessage.Length());
    pfnWriter("\r\n", 2);
  } catch (...) {
    // A destructor must not throw; the line is lost.
  }
  // Reached after a caught throw too; otherwise one failing writer would silence this thread's
  // later exceptions.
  t_bWritingErrorLine = false;
}

}  // namespace

MVErrorLogWriter MVSetErrorLogWriter(MVErrorLogWriter pfnWriter) { return g_pfnErrorLogWriter.exchange(pfnWriter); }

CMVException::CMVException() : m_pCMessage(nullptr), m_pszType(kGenericType) {
  m_pCMessage = new CMVString(MVFormat("An exception of type '%s' has been thrown!", m_pszType));
}

CMVException::CMVException(const char* pszMessage)
    : m_pCMessage(new CMVString(pszMessage)), m_pszType(kGenericType) {}

CMVException::CMVException(const CMVString& CMessage)
    : m_pCMessage(new CMVString(CMessage)), m_pszType(kGenericType) {}

// The type text is kept as a bare pointer and shared by copies, so it must outlive them all; the
// callers here pass static arrays.
CMVException::CMVException(const char* pszMessage, const char* pszType)
    : m_pCMessage(new CMVString(pszMessage)), m_pszType(pszType) {}

CMVException::CMVException(const CMVException& other)
    : m_pCMessage(new CMVString(*other.m_pCMessage)), m_pszType(other.m_pszType) {}

// Runs after any derived destructor, so only the base's message can still be used here. It must be
// written before it is deleted.
CMVException::~CMVException() {
  if (m_pCMessage) {
    if (!m_bLogged) WriteErrorLine(*m_pCMessage);
    delete m_pCMessage;
    m_pCMessage = nullptr;
  }
}

// Only the text is copied: this object's logged mark stays as it was, as does its type name.
CMVException& CMVException::Assign(const CMVException& other) {
  if (this != &other) *m_pCMessage = *other.m_pCMessage;
  return *this;
}

const char* CMVException::What() const { return m_pCMessage->c_str(); }

void CMVException::SetMessage(const char* pszMessage) { *m_pCMessage = pszMessage; }

// The casts matter because %o reads an IObject pointer from the variable arguments, where no
// conversion happens. Message "Cannot open" and file "a.txt" give "Cannot open Filename: 'a.txt'".
CMVFileNotFoundException::CMVFileNotFoundException(const CMVString& CFileName, const CMVString& CMessage)
    : CMVException(MVFormat("%o Filename: '%o'", static_cast<const IObject*>(&CMessage),
                            static_cast<const IObject*>(&CFileName))
                       .c_str(),
                   kFileNotFoundType),
      m_pCFileName(new CMVString(CFileName)) {}

CMVFileNotFoundException::CMVFileNotFoundException(const CMVFileNotFoundException& other)
    : CMVException(other), m_pCFileName(new CMVString(*other.m_pCFileName)) {}

CMVFileNotFoundException::~CMVFileNotFoundException() { delete m_pCFileName; }

namespace {
struct _sCodeName {
  uint32_t uCode;
  const char* pszName;
};
const _sCodeName kCodeNames[] = {
    {0x80000002u, "datatype misalignment"},
    {0x80000003u, "breakpoint"},
    {0x80000004u, "single step"},
    {0xC0000005u, "access violation"},
    {0xC0000006u, "in page error"},
    {0xC000001Du, "illegal instruction"},
    {0xC0000025u, "noncontinuable exception"},
    {0xC0000026u, "invalid disposition"},
    {0xC000008Cu, "array bounds exceeded"},
    {0xC000008Du, "flt denormal operand"},
    {0xC000008Eu, "flt divide by zero"},
    {0xC000008Fu, "flt inexact result"},
    {0xC0000090u, "invalid operation"},
    {0xC0000091u, "flt overflow"},
    {0xC0000092u, "flt stack check"},
    {0xC0000093u, "flt underflow"},
    {0xC0000094u, "integer divide by zero"},
    {0xC0000095u, "int overflow"},
    {0xC0000096u, "privileged instruction"},
    {0xC00000FDu, "stack overflow"},
};
static_assert(sizeof(kCodeNames) / sizeof(kCodeNames[0]) == 20, "the twenty Win32 exception codes");

// Digits come out lowest first and are then reversed: 0x1a0 is collected as "0a1" and appended as
// "1a0". Zero gives "0", since the loop runs at least once. A 64-bit value needs at most 16
// digits, so both buffers have room for the terminator.
void AppendHex(CMVString& COut, unsigned long long uValue) {
  char szDigits[20];
  int iCount = 0;
  do {
    szDigits[iCount++] = "0123456789abcdef"[uValue & 0xF];
    uValue >>= 4;
  } while (uValue);
  char szText[20];
  for (int i = 0; i < iCount; ++i) szText[i] = szDigits[iCount - 1 - i];
  szText[iCount] = '\0';
  COut += szText;
}
}  // namespace

const char* CMVStructuredException::GetCodeName(uint32_t uCode) {
  for (const _sCodeName& entry : kCodeNames)
    if (entry.uCode == uCode) return entry.pszName;
  return "<unkown>";  // "unkown" as the editor and the logs know it; keep.
}

// The base first builds its generic message, which SetMessage then replaces. A null pointer or
// record leaves both fields zero, and the text ends "at address 0x0: '<unkown>' (0x0)".
CMVStructuredException::CMVStructuredException(_EXCEPTION_POINTERS* pExceptionPointers)
    : CMVException(), m_uAddress(0), m_uCode(0) {
  const EXCEPTION_RECORD* pRecord = pExceptionPointers ? pExceptionPointers->ExceptionRecord : nullptr;
  if (pRecord) {
    m_uAddress = reinterpret_cast<uintptr_t>(pRecord->ExceptionAddress);
    m_uCode = pRecord->ExceptionCode;
  }
  // The address is pointer-wide here, so it is written by hand; the rest is the engine's.
  CMVString CText("A Win32 structured exception has occurred at address 0x");
  AppendHex(CText, m_uAddress);
  CText += MVFormat(": '%s' (0x%x)", GetCodeName(m_uCode), m_uCode);
  SetMessage(CText.c_str());
}

CMVStructuredException::~CMVStructuredException() {}

}  // namespace Exceptions
}  // namespace Data
}  // namespace Morvek
