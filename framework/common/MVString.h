// CMVString and its editor variants CMVFileName, CMVEditableString, CMVNumericString
// (namespace Morvek::Data), and the framework's formatting engine.
// A CMVString is a typed value (IObject) whose text is a std::string: a short text (names,
// numbers, command words; up to 15 bytes) lives inside the string and costs no allocation.
// Comparisons (Compare, ==, the map ordering) ignore the case of 'A'..'Z' only, byte by
// byte as unsigned values; Find is case-sensitive. Copies carry the text only (no name, no
// range). c_str()/ToString() stay valid until the string changes or dies.
// SubString clamps a start or length outside the text to the text (never reads past it).
// Strings Clone, Assign and compare (Equals, exact bytes) through IObject by their text;
// each class's type object creates an empty string of its own class.
//
// Formatting: conversions %d %b %x %f %e %s %o, no flags, widths or precisions; any other
// character after '%' is written with its '%' and takes no argument ("%%" gives "%%"); a
// trailing '%' is dropped. %f writes the value as a float in the 12-digit form, %e as its
// bit fields, %s a text ("<NULL>" for null), %o an IObject's ToString ("<NULLOBJ>" for
// null; pass the object as an IObject pointer). MVFormat and Format grow their buffer to any
// length; MVSPrintf/MVVSPrintf never write more than the size the caller gives (the text is
// cut there, always NUL-terminated when size > 0) and return the full length + 1.
// Threads: a string is used by one thread at a time; the free functions are thread-safe.
#pragma once

#include <cstdarg>
#include <string>
#include <utility>

#include "framework/Data/MVObject.h"
#include "framework/common/MVArray.h"

namespace Morvek {
namespace Data {

class CMVString : public CMVObject<_, _> {
 public:
  CMVString();
  explicit CMVString(char c);
  CMVString(const char* pszText);  // null reads as the empty text
  explicit CMVString(std::string&& CText) : m_CBuffer(std::move(CText)) {}
  CMVString(const CMVString& other);
  CMVString(CMVString&& other) noexcept;
  ~CMVString() override;

  unsigned int Length() const { return static_cast<unsigned int>(m_CBuffer.size()); }
  const char* c_str() const { return m_CBuffer.c_str(); }
  bool IsEmpty() const { return m_CBuffer.empty(); }

  CMVString& operator=(const CMVString& other);
  CMVString& operator=(CMVString&& other) noexcept;
  CMVString& operator=(const char* pszText);
  CMVString operator+(const CMVString& other) const;
  CMVString& operator+=(const CMVString& other);
  CMVString& operator+=(const char* pszText);

  // Case-insensitive: negative, zero or positive as this text sorts before, with, after.
  int Compare(const CMVString& other) const;
  CMVString SubString(int iStart, int iLength) const;
  // First index of the text (with case), 0 for an empty search text, -1 when absent.
  int Find(const char* pszText) const;
  // Formats and assigns; returns the characters written + 1.
  int Format(const char* pszFormat, ...);

  static const CMVString& Empty();

  // IObject
  const IType* GetType() const override;
  const char* ToString() const override { return c_str(); }
  void FromString(const char* pszText) override { *this = pszText; }
  void Assign(const IObject* pOther) override;
  bool Equals(const IObject* pOther) const override;
  bool IsNumeric() const override { return false; }
  IObject* Clone() const override { return new CMVString(*this); }

 protected:
  std::string m_CBuffer;

 private:
  void AppendText(const char* pszText, unsigned int uLength);
};

class CMVFileName : public CMVString {
 public:
  CMVFileName() {}
  CMVFileName(const char* pszText) : CMVString(pszText) {}
  CMVFileName(const CMVString& other) : CMVString(other) {}
  CMVFileName(const CMVFileName& other) : CMVString(other) {}
  CMVFileName& operator=(const CMVFileName& other) {
    CMVString::operator=(other);
    return *this;
  }
  using CMVString::operator=;
  const IType* GetType() const override;
  IObject* Clone() const override { return new CMVFileName(*this); }
};

class CMVEditableString : public CMVString {
 public:
  CMVEditableString() {}
  CMVEditableString(const char* pszText) : CMVString(pszText) {}
  CMVEditableString(const CMVString& other) : CMVString(other) {}
  CMVEditableString(const CMVEditableString& other) : CMVString(other) {}
  CMVEditableString& operator=(const CMVEditableString& other) {
    CMVString::operator=(other);
    return *this;
  }
  using CMVString::operator=;
  const IType* GetType() const override;
  IObject* Clone() const override { return new CMVEditableString(*this); }
};

class CMVNumericString : public CMVString {
 public:
  CMVNumericString() {}
  CMVNumericString(const char* pszText) : CMVString(pszText) {}
  CMVNumericString(const CMVString& other) : CMVString(other) {}
  CMVNumericString(const CMVNumericString& other) : CMVString(other) {}
  CMVNumericString& operator=(const CMVNumericString& other) {
    CMVString::operator=(other);
    return *this;
  }
  using CMVString::operator=;
  const IType* GetType() const override;
  IObject* Clone() const override { return new CMVNumericString(*this); }
};

// Case-insensitive comparison of two texts (null reads as empty).
int MVCompareNoCase(const char* pszFirst, const char* pszSecond);
// The two-string form: zero exactly when the texts are equal ignoring case.
inline int Compare(const CMVString& a, const CMVString& b) { return a.Compare(b); }
inline bool operator==(const char* a, const CMVString& b) { return MVCompareNoCase(a, b.c_str()) == 0; }
inline bool operator==(const CMVString& a, const char* b) { return MVCompareNoCase(a.c_str(), b) == 0; }
inline bool operator==(const CMVString& a, const CMVString& b) { return a.Compare(b) == 0; }
inline bool operator!=(const char* a, const CMVString& b) { return !(a == b); }
inline bool operator!=(const CMVString& a, const char* b) { return !(a == b); }
inline bool operator!=(const CMVString& a, const CMVString& b) { return !(a == b); }
inline bool operator<(const CMVString& a, const CMVString& b) { return a.Compare(b) < 0; }
inline CMVString operator+(const char* a, const CMVString& b) { return CMVString(a) + b; }

// ASCII case conversion in place; other bytes stay. Return the buffer.
char* MVToLower(char* pszText);
char* MVToUpper(char* pszText);

// The formatting engine into a caller's buffer of uSize bytes (see the contract above).
int MVVSPrintf(va_list args, char* pszOut, unsigned int uSize, const char* pszFormat);
int MVSPrintf(char* pszOut, unsigned int uSize, const char* pszFormat, ...);
// The formatting engine into a new string of any length.
CMVString MVFormat(const char* pszFormat, ...);
CMVString MVVFormat(const char* pszFormat, va_list args);

// The 12-digit form of a value ("1.", "0.5", "5.e-002", "123456789012", "1.e+012") into a
// buffer of at least 32 bytes; false (buffer unchanged) for NaN and infinities.
bool MVFloatToText(double dValue, char* pszOut);
// The bit-field form of a float ("+0.8388608E0", "DENORMAL", "INF", "NAN") into a
// buffer of at least 32 bytes.
void MVFloatBitsToText(float fValue, char* pszOut);

}  // namespace Data
}  // namespace Morvek
