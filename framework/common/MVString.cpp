/*
 * Implements the text value on top of one std::string buffer, together with the ASCII case
 * helpers. Both += operators append through AppendText, and operator+ and SubString build a fresh
 * string with the same pieces, leaving their operands alone. Ordering goes through
 * MVCompareNoCase, while Equals compares exact bytes and the type object as well, so two strings
 * can be equal by == and still differ by Equals.
 */
#include "framework/common/MVString.h"

#include <cstring>
#include <utility>

namespace Morvek {
namespace Data {

CMVString::CMVString() {}

CMVString::CMVString(char c) : m_CBuffer(1, c) {}

CMVString::CMVString(const char* pszText) {
  if (pszText) m_CBuffer.assign(pszText);
}

CMVString::CMVString(const CMVString& other) : CMVObject<_, _>(), m_CBuffer(other.m_CBuffer) {}

CMVString::CMVString(CMVString&& other) noexcept : CMVObject<_, _>(), m_CBuffer(std::move(other.m_CBuffer)) {
  // The moved-from string stays a valid empty text.
  other.m_CBuffer.clear();
}

CMVString::~CMVString() {}

CMVString& CMVString::operator=(const CMVString& other) {
  if (this != &other) m_CBuffer = other.m_CBuffer;
  return *this;
}

CMVString& CMVString::operator=(CMVString&& other) noexcept {
  if (this != &other) {
    // Swapping allocates nothing, which keeps the noexcept promise; the old text, now in the
    // source, is then cleared.
    m_CBuffer.swap(other.m_CBuffer);
    other.m_CBuffer.clear();
  }
  return *this;
}

CMVString& CMVString::operator=(const char* pszText) {
  // std::string's assign copes with a text inside this string's own buffer.
  if (pszText)
    m_CBuffer.assign(pszText);
  else
    m_CBuffer.clear();
  return *this;
}

void CMVString::AppendText(const char* pszText, unsigned int uLength) {
  if (uLength == 0) return;
  m_CBuffer.append(pszText, uLength);
}

CMVString CMVString::operator+(const CMVString& other) const {
  CMVString CResult(*this);
  CResult += other;
  return CResult;
}

CMVString& CMVString::operator+=(const CMVString& other) {
  AppendText(other.c_str(), other.Length());
  return *this;
}

CMVString& CMVString::operator+=(const char* pszText) {
  if (pszText) AppendText(pszText, static_cast<unsigned int>(std::strlen(pszText)));
  return *this;
}

// The result is the difference of the first unequal bytes after folding: "ab" against "aC" gives
// 'b' - 'c' = -1, and "ab" against "abc" gives 0 - 'c' = -99.
int MVCompareNoCase(const char* pszFirst, const char* pszSecond) {
  const unsigned char* a = reinterpret_cast<const unsigned char*>(pszFirst ? pszFirst : "");
  const unsigned char* b = reinterpret_cast<const unsigned char*>(pszSecond ? pszSecond : "");
  for (;; ++a, ++b) {
    int ca = *a, cb = *b;
    if (ca >= 'A' && ca <= 'Z') ca += 'a' - 'A';
    if (cb >= 'A' && cb <= 'Z') cb += 'a' - 'A';
    // The first text's NUL ends the walk; the second's NUL then differs unless both end.
    if (ca != cb || ca == 0) return ca - cb;
  }
}

int CMVString::Compare(const CMVString& other) const { return MVCompareNoCase(c_str(), other.c_str()); }

CMVString CMVString::SubString(int iStart, int iLength) const {
  const int iTextLength = static_cast<int>(Length());
  // The start is clamped first because the limit for the length depends on it. For "abcdef" with
  // start 4 and length 10, the length becomes 6 - 4 = 2 and the result is "ef". Comparing with the
  // remainder avoids adding start and length, which could overflow.
  if (iStart < 0) iStart = 0;
  if (iStart > iTextLength) iStart = iTextLength;
  if (iLength < 0) iLength = 0;
  if (iLength > iTextLength - iStart) iLength = iTextLength - iStart;
  CMVString CResult;
  CResult.AppendText(c_str() + iStart, static_cast<unsigned int>(iLength));
  return CResult;
}

int CMVString::Find(const char* pszText) const {
  if (!pszText || !*pszText) return 0;
  const char* pFound = std::strstr(c_str(), pszText);
  return pFound ? static_cast<int>(pFound - c_str()) : -1;
}

int CMVString::Format(const char* pszFormat, ...) {
  va_list args;
  va_start(args, pszFormat);
  // The text is built in a separate string before this one changes, so an argument may point into
  // this string's own buffer.
  CMVString CText = MVVFormat(pszFormat, args);
  va_end(args);
  *this = std::move(CText);
  return static_cast<int>(Length()) + 1;
}

const CMVString& CMVString::Empty() {
  static const CMVString s_CEmpty;
  return s_CEmpty;
}

const IType* CMVString::GetType() const { return CMVType<CMVString>::Get(); }
const IType* CMVFileName::GetType() const { return CMVType<CMVFileName>::Get(); }
const IType* CMVEditableString::GetType() const { return CMVType<CMVEditableString>::Get(); }
const IType* CMVNumericString::GetType() const { return CMVType<CMVNumericString>::Get(); }

// Accepts a string of any class derived from CMVString; null or an object of another kind leaves
// the text as it was.
void CMVString::Assign(const IObject* pOther) {
  const CMVString* pString = dynamic_cast<const CMVString*>(pOther);
  if (pString && pString != this) *this = *pString;
}

bool CMVString::Equals(const IObject* pOther) const {
  // The type test comes first, so equal texts whose type objects do not count as the same type are
  // unequal.
  if (!pOther || !GetType()->IsSameType(pOther->GetType())) return false;
  const CMVString* pString = dynamic_cast<const CMVString*>(pOther);
  return pString && std::strcmp(c_str(), pString->c_str()) == 0;
}

char* MVToLower(char* pszText) {
  for (char* p = pszText; p && *p; ++p)
    if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
  return pszText;
}

char* MVToUpper(char* pszText) {
  for (char* p = pszText; p && *p; ++p)
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
  return pszText;
}

}  // namespace Data
}  // namespace Morvek
