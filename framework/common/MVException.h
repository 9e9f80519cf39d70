// The framework's one exception family (namespace Morvek::Data::Exceptions):
// CMVException, CMVFileNotFoundException and CMVStructuredException.
// Thrown by value, caught by const reference; What() gives the message text.
// Every exception object owns its own heap copy of the message (copies never share it) and,
// when destroyed, writes that message and "\r\n" to the error log through the writer set with
// MVSetErrorLogWriter (unless its catcher marked it logged); the log installs its own as the
// framework is loaded.
// The destructor never throws: a writer that throws is ignored, and an exception destroyed
// while the same thread is already writing one (a writer that itself fails) writes nothing.
// CMVStructuredException keeps the fault's code and address only; the system's record and
// context pointers are valid only while the fault is handled, so they are not kept.
// Threads: objects are used by one thread at a time; the writer may be called on any thread.
#pragma once

#include <cstdint>

struct _EXCEPTION_POINTERS;

namespace Morvek {
namespace Data {
class CMVString;
namespace Exceptions {

// Receives bytes for the error channel: the message characters (only when not empty), then
// "\r\n", in two calls per destroyed exception. A null writer drops them.
typedef void (*MVErrorLogWriter)(const char* pData, unsigned int uLength);
// Installs the writer for every thread and returns the previous one. The log's writer is in
// place from the start of the run (tests may put another in its place for a while).
MVErrorLogWriter MVSetErrorLogWriter(MVErrorLogWriter pfnWriter);

class CMVException {
 public:
  CMVException();
  explicit CMVException(const char* pszMessage);
  explicit CMVException(const CMVString& CMessage);
  CMVException(const CMVException& other);
  CMVException& operator=(const CMVException& other) { return Assign(other); }
  virtual ~CMVException();

  // Replaces the message with a copy of the other's; the type name stays.
  virtual CMVException& Assign(const CMVException& other);
  virtual const char* What() const;

  // "Generic MV-Exception" or "file not found exception".
  const char* GetTypeName() const { return m_pszType; }
  // The catcher has logged the text itself (with more about where): this object writes no
  // line of its own when destroyed. Copies made afterwards write theirs.
  void MarkLogged() const { m_bLogged = true; }

 protected:
  CMVException(const char* pszMessage, const char* pszType);
  void SetMessage(const char* pszMessage);

 private:
  CMVString* m_pCMessage;
  const char* m_pszType;
  mutable bool m_bLogged = false;
};

class CMVFileNotFoundException : public CMVException {
 public:
  // Text: "<message> Filename: '<file name>'".
  CMVFileNotFoundException(const CMVString& CFileName, const CMVString& CMessage);
  CMVFileNotFoundException(const CMVFileNotFoundException& other);
  CMVFileNotFoundException& operator=(const CMVFileNotFoundException& other) {
    Assign(other);
    return *this;
  }
  ~CMVFileNotFoundException() override;

  const CMVString& GetFileName() const { return *m_pCFileName; }

 private:
  // Held through a pointer so that this header needs no string definition.
  CMVString* m_pCFileName;
};

class CMVStructuredException : public CMVException {
 public:
  // Text: "A Win32 structured exception has occurred at address 0x<address>: '<name>'
  // (0x<code>)", the name from the table of Win32 exception codes or "<unkown>".
  explicit CMVStructuredException(_EXCEPTION_POINTERS* pExceptionPointers);
  CMVStructuredException(const CMVStructuredException& other) = default;
  CMVStructuredException& operator=(const CMVStructuredException& other) {
    Assign(other);
    return *this;
  }
  ~CMVStructuredException() override;

  // The instruction address of the fault (pointer-sized here: the layer runs 64-bit).
  uintptr_t GetExceptionAddress() const { return m_uAddress; }
  uint32_t GetExceptionCode() const { return m_uCode; }

  // The name of a Win32 exception code: "access violation", ..., "<unkown>".
  static const char* GetCodeName(uint32_t uCode);

 private:
  uintptr_t m_uAddress;
  uint32_t m_uCode;
};

}  // namespace Exceptions
}  // namespace Data
}  // namespace Morvek
