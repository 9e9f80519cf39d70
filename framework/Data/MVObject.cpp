#include "framework/Data/MVObject.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

#include "framework/common/MVException.h"
#include "framework/common/MVString.h"

namespace Morvek {
namespace Data {

namespace {

// The value texts of one kind share a buffer; per thread, so that frames and editor
// commands running at the same time cannot overwrite each other's texts.
thread_local char t_szIntText[34];      // int values and MVToString(int)
thread_local char t_szUIntText[34];     // unsigned int values (and colours)
thread_local char t_szFloatText[66];    // float values, MVToString(float/double)
thread_local char t_szUShortText[6];
thread_local char t_szUCharText[4];
thread_local char t_szInt64Text[66];

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Optional blanks, an optional sign, decimal digits up to the first other character;
// saturates at the limits of the signed range whose largest value is uMaxPositive.
int64_t ReadDecimal(const char* pszText, uint64_t uMaxPositive) {
  if (!pszText) return 0;
  const char* p = pszText;
  while (IsBlank(*p)) ++p;
  bool bNegative = false;
  if (*p == '+' || *p == '-') bNegative = (*p++ == '-');
  const uint64_t uLimit = bNegative ? uMaxPositive + 1 : uMaxPositive;
  uint64_t uValue = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    const uint64_t uDigit = static_cast<uint64_t>(*p - '0');
    if (uValue > (uLimit - uDigit) / 10) {
      uValue = uLimit;
      break;
    }
    uValue = uValue * 10 + uDigit;
  }
  if (bNegative) return uValue == 0 ? 0 : static_cast<int64_t>(0 - uValue);
  return static_cast<int64_t>(uValue);
}

int32_t ReadInt32(const char* pszText) { return static_cast<int32_t>(ReadDecimal(pszText, 0x7FFFFFFFull)); }
int64_t ReadInt64(const char* pszText) { return ReadDecimal(pszText, 0x7FFFFFFFFFFFFFFFull); }

}  // namespace

std::string MVRealNumberText(const char* pszText) {
  if (!pszText) return std::string();
  const char* p = pszText;
  while (IsBlank(*p)) ++p;
  std::string CNumber;
  if (*p == '+' || *p == '-') {
    if (*p == '-') CNumber += '-';
    ++p;
  }
  size_t uDigits = 0;
  for (; *p >= '0' && *p <= '9'; ++p, ++uDigits) CNumber += *p;
  if (*p == '.') {
    CNumber += *p++;
    for (; *p >= '0' && *p <= '9'; ++p, ++uDigits) CNumber += *p;
  }
  if (uDigits == 0) return std::string();
  if (*p == 'e' || *p == 'E') {
    const char* q = p + 1;
    std::string CExponent = "e";
    if (*q == '+' || *q == '-') CExponent += *q++;
    if (*q >= '0' && *q <= '9') {
      for (; *q >= '0' && *q <= '9'; ++q) CExponent += *q;
      CNumber += CExponent;
    }
  }
  return CNumber;
}

namespace {

// Rounded once, straight to float.
float ReadFloat(const char* pszText) {
  const std::string CNumber = MVRealNumberText(pszText);
  if (CNumber.empty()) return 0.0f;
  const char* pBegin = CNumber.data();
  const char* pEnd = pBegin + CNumber.size();
  float fValue = 0.0f;
  std::from_chars_result r = std::from_chars(pBegin, pEnd, fValue);
  if (r.ec == std::errc::result_out_of_range) {
    double dValue = 0.0;
    r = std::from_chars(pBegin, pEnd, dValue);
    if (r.ec == std::errc()) return static_cast<float>(dValue);
    // Beyond even double: the exponent's sign says overflow or underflow.
    const bool bNegative = CNumber[0] == '-';
    const bool bTiny = CNumber.find("e-") != std::string::npos;
    const float fMagnitude = bTiny ? 0.0f : HUGE_VALF;
    return bNegative ? -fMagnitude : fMagnitude;
  }
  return fValue;
}

const char* WriteUnsigned(char* pszOut, size_t uSize, unsigned long long uValue) {
  std::snprintf(pszOut, uSize, "%llu", uValue);
  return pszOut;
}

bool EqualsIgnoringCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    char ca = *a, cb = *b;
    if (ca >= 'A' && ca <= 'Z') ca = static_cast<char>(ca - 'A' + 'a');
    if (cb >= 'A' && cb <= 'Z') cb = static_cast<char>(cb - 'A' + 'a');
    if (ca != cb) return false;
    if (!ca) return true;
  }
}

}  // namespace

namespace Detail {
char* MVCopyText(const char* pszText) {
  if (!pszText) return nullptr;
  const size_t uLength = std::strlen(pszText);
  char* pszCopy = new char[uLength + 1];
  std::memcpy(pszCopy, pszText, uLength + 1);
  return pszCopy;
}
}  // namespace Detail

const char* MVToString(int iValue) {
  std::snprintf(t_szIntText, sizeof(t_szIntText), "%d", iValue);
  return t_szIntText;
}

const char* MVToString(double dValue) {
  if (!MVFloatToText(dValue, t_szFloatText)) std::strcpy(t_szFloatText, "<ERROR>");
  return t_szFloatText;
}

const char* MVToString(float fValue) { return MVToString(static_cast<double>(fValue)); }

void MVFromString(bool& bValue, const char* pszText) {
  if (pszText && EqualsIgnoringCase(pszText, "true")) {
    bValue = true;
  } else if (pszText && EqualsIgnoringCase(pszText, "false")) {
    bValue = false;
  } else {
    throw Exceptions::CMVException("Conversion fault converting to bool!");
  }
}

void MVThrowUnsupportedFromString() {
  throw Exceptions::CMVException("MVFromString failed. Type is not supported!");
}

namespace {

// Where the number at p ends: a sign and digits, for a real a point with digits around it and
// an exponent with digits; null when there is no digit.
const char* NumberEnd(const char* p, bool bReal) {
  if (*p == '+' || *p == '-') ++p;
  const char* pDigits = p;
  while (*p >= '0' && *p <= '9') ++p;
  bool bDigits = p != pDigits;
  if (bReal && *p == '.') {
    const char* pFraction = ++p;
    while (*p >= '0' && *p <= '9') ++p;
    bDigits = bDigits || p != pFraction;
  }
  if (!bDigits) return nullptr;
  if (bReal && (*p == 'e' || *p == 'E')) {
    const char* q = p + 1;
    if (*q == '+' || *q == '-') ++q;
    if (*q >= '0' && *q <= '9') {
      while (*q >= '0' && *q <= '9') ++q;
      p = q;
    }
  }
  return p;
}

}  // namespace

MVNumberKind MVNumberKindOf(const IObject* pValue) {
  if (dynamic_cast<const CMVObject<float, float>*>(pValue)) return MV_NUMBER_REAL;
  if (dynamic_cast<const CMVObject<int, int>*>(pValue) ||
      dynamic_cast<const CMVObject<unsigned int, unsigned int>*>(pValue) ||
      dynamic_cast<const CMVObject<unsigned short, unsigned short>*>(pValue) ||
      dynamic_cast<const CMVObject<unsigned char, unsigned char>*>(pValue) ||
      dynamic_cast<const CMVObject<__int64, __int64>*>(pValue))
    return MV_NUMBER_WHOLE;
  return MV_NUMBER_NONE;
}

_sNumberText MVSplitNumberText(MVNumberKind eKind, const char* pszText) {
  _sNumberText CSplit;
  if (!pszText) pszText = "";
  if (eKind == MV_NUMBER_NONE) {
    CSplit.m_CNumber = pszText;
    return CSplit;
  }
  const char* pStart = pszText;
  while (IsBlank(*pStart)) ++pStart;
  const char* pEnd = NumberEnd(pStart, eKind == MV_NUMBER_REAL);
  if (!pEnd) {
    CMVString CText;
    CText.Format("Conversion fault converting '%s' to a number!", pszText);
    throw Exceptions::CMVException(CText);
  }
  CSplit.m_CNumber.assign(pStart, pEnd);
  const char* pRest = pEnd;
  // "3.0" and "5." are whole numbers as written: only a fraction that is not zero is lost.
  if (eKind == MV_NUMBER_WHOLE && *pRest == '.') {
    const char* p = pRest + 1;
    while (*p == '0') ++p;
    if (!(*p >= '0' && *p <= '9') && !(*p == 'e' || *p == 'E')) pRest = p;
  }
  const char* pRestEnd = pRest + std::strlen(pRest);
  while (pRest < pRestEnd && IsBlank(*pRest)) ++pRest;
  while (pRestEnd > pRest && IsBlank(pRestEnd[-1])) --pRestEnd;
  CSplit.m_CDropped.assign(pRest, pRestEnd);
  return CSplit;
}

const char* CMVValueTraits<int>::ToText(const int& value) { return MVToString(value); }
void CMVValueTraits<int>::FromText(int& value, const char* pszText) { value = ReadInt32(pszText); }
const char* CMVValueTraits<int>::DefaultRange() { return "[-2147483648,2147483647]"; }

const char* CMVValueTraits<unsigned int>::ToText(const unsigned int& value) {
  return WriteUnsigned(t_szUIntText, sizeof(t_szUIntText), value);
}
void CMVValueTraits<unsigned int>::FromText(unsigned int& value, const char* pszText) {
  value = static_cast<unsigned int>(static_cast<uint64_t>(ReadInt64(pszText)));
}
const char* CMVValueTraits<unsigned int>::DefaultRange() { return "[0,4294967295]"; }

const char* CMVValueTraits<float>::ToText(const float& value) { return MVToString(value); }
void CMVValueTraits<float>::FromText(float& value, const char* pszText) { value = ReadFloat(pszText); }
const char* CMVValueTraits<float>::DefaultRange() { return "[-3.402823e+38,3.402823e+38]"; }

const char* CMVValueTraits<unsigned short>::ToText(const unsigned short& value) {
  return WriteUnsigned(t_szUShortText, sizeof(t_szUShortText), value);
}
void CMVValueTraits<unsigned short>::FromText(unsigned short& value, const char* pszText) {
  value = static_cast<unsigned short>(static_cast<uint32_t>(ReadInt32(pszText)));
}
const char* CMVValueTraits<unsigned short>::DefaultRange() { return "[0,65535]"; }

const char* CMVValueTraits<unsigned char>::ToText(const unsigned char& value) {
  return WriteUnsigned(t_szUCharText, sizeof(t_szUCharText), value);
}
void CMVValueTraits<unsigned char>::FromText(unsigned char& value, const char* pszText) {
  value = static_cast<unsigned char>(static_cast<uint32_t>(ReadInt32(pszText)));
}
const char* CMVValueTraits<unsigned char>::DefaultRange() { return "[0,255]"; }

const char* CMVValueTraits<__int64>::ToText(const __int64& value) {
  std::snprintf(t_szInt64Text, sizeof(t_szInt64Text), "%lld", static_cast<long long>(value));
  return t_szInt64Text;
}
void CMVValueTraits<__int64>::FromText(__int64& value, const char* pszText) { value = ReadInt64(pszText); }
const char* CMVValueTraits<__int64>::DefaultRange() {
  return "[-9223372036854775808,9223372036854775807]";
}

template class CMVObject<int, int>;
template class CMVObject<unsigned int, unsigned int>;
template class CMVObject<bool, bool>;
template class CMVObject<float, float>;
template class CMVObject<unsigned short, unsigned short>;
template class CMVObject<unsigned char, unsigned char>;
template class CMVObject<__int64, __int64>;
template class CMVObject<_, _>;

}  // namespace Data
}  // namespace Morvek
