// The formatting engine and the number texts shared with the typed values.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "framework/Data/MVObject.h"
#include "framework/common/MVString.h"

namespace Morvek {
namespace Data {

namespace {

void AppendDigits(std::string& COut, unsigned long long uMagnitude, unsigned int uBase) {
  // Least significant digit first, then reversed.
  char szDigits[72];
  int iCount = 0;
  do {
    szDigits[iCount++] = "0123456789abcdef"[uMagnitude % uBase];
    uMagnitude /= uBase;
  } while (uMagnitude != 0);
  while (iCount > 0) COut += szDigits[--iCount];
}

void AppendSigned(std::string& COut, int iValue, unsigned int uBase) {
  // The magnitude in unsigned arithmetic, so that INT_MIN has one.
  unsigned int uMagnitude = static_cast<unsigned int>(iValue);
  if (iValue < 0) {
    COut += '-';
    uMagnitude = 0u - uMagnitude;
  }
  AppendDigits(COut, uMagnitude, uBase);
}

void Engine(std::string& COut, const char* pszFormat, va_list args) {
  if (!pszFormat) return;
  for (const char* p = pszFormat; *p; ++p) {
    if (*p != '%') {
      COut += *p;
      continue;
    }
    const char cConversion = *++p;
    if (cConversion == '\0') break;  // a '%' that ends the format is dropped
    switch (cConversion) {
      case 'd':
        AppendSigned(COut, va_arg(args, int), 10);
        break;
      case 'b':
        AppendSigned(COut, va_arg(args, int), 2);
        break;
      case 'x':
        AppendDigits(COut, va_arg(args, unsigned int), 16);
        break;
      case 'f': {
        char szText[32];
        const float fValue = static_cast<float>(va_arg(args, double));
        COut += MVFloatToText(fValue, szText) ? szText : "<ERROR>";
        break;
      }
      case 'e': {
        char szText[32];
        MVFloatBitsToText(static_cast<float>(va_arg(args, double)), szText);
        COut += szText;
        break;
      }
      case 's': {
        const char* pszText = va_arg(args, const char*);
        COut += pszText ? pszText : "<NULL>";
        break;
      }
      case 'o': {
        const IObject* pObject = va_arg(args, const IObject*);
        if (!pObject) {
          COut += "<NULLOBJ>";
        } else {
          const char* pszText = pObject->ToString();
          if (pszText) COut += pszText;
        }
        break;
      }
      default:
        // Not a conversion of this engine: written as it stands, no argument taken.
        COut += '%';
        COut += cConversion;
        break;
    }
  }
}

}  // namespace

int MVVSPrintf(va_list args, char* pszOut, unsigned int uSize, const char* pszFormat) {
  std::string CText;
  Engine(CText, pszFormat, args);
  if (pszOut && uSize > 0) {
    const size_t uCopy = CText.size() < uSize - 1 ? CText.size() : uSize - 1;
    std::memcpy(pszOut, CText.data(), uCopy);
    pszOut[uCopy] = '\0';
  }
  return static_cast<int>(CText.size()) + 1;
}

int MVSPrintf(char* pszOut, unsigned int uSize, const char* pszFormat, ...) {
  va_list args;
  va_start(args, pszFormat);
  const int iResult = MVVSPrintf(args, pszOut, uSize, pszFormat);
  va_end(args);
  return iResult;
}

CMVString MVVFormat(const char* pszFormat, va_list args) {
  std::string CText;
  // Room for the format and a few digits at once: grown a character at a time, a message's
  // error tag took three allocations.
  if (pszFormat) CText.reserve(std::strlen(pszFormat) + 8);
  Engine(CText, pszFormat, args);
  // The text up to its first NUL, as a copy through c_str() would keep it.
  const size_t uEnd = CText.find('\0');
  if (uEnd != std::string::npos) CText.resize(uEnd);
  return CMVString(std::move(CText));
}

CMVString MVFormat(const char* pszFormat, ...) {
  va_list args;
  va_start(args, pszFormat);
  CMVString CText = MVVFormat(pszFormat, args);
  va_end(args);
  return CText;
}

bool MVFloatToText(double dValue, char* pszOut) {
  if (!std::isfinite(dValue)) return false;
  std::string COut;
  if (dValue < 0) COut += '-';
  const double dMagnitude = std::fabs(dValue);
  if (dMagnitude == 0.0) {
    std::strcpy(pszOut, "0.");
    return true;
  }

  // The exact decimal expansion (a double has at most 767 significant digits, a float at
  // most 112), so that the exponent is the one before rounding and the rounding is done
  // once, here.
  char szExact[1024];
  const int iPrecision = static_cast<double>(static_cast<float>(dMagnitude)) == dMagnitude ? 120 : 800;
  std::snprintf(szExact, sizeof(szExact), "%.*e", iPrecision, dMagnitude);
  const char* pszE = std::strchr(szExact, 'e');
  int iExponent = std::atoi(pszE + 1);
  std::string CDigits;
  CDigits += szExact[0];
  CDigits.append(szExact + 2, static_cast<size_t>(pszE - (szExact + 2)));

  // Twelve significant digits, half up.
  std::string CRounded = CDigits.substr(0, 12);
  bool bCarry = CDigits[12] >= '5';
  for (int i = 11; i >= 0 && bCarry; --i) {
    if (CRounded[i] == '9') {
      CRounded[i] = '0';
    } else {
      ++CRounded[i];
      bCarry = false;
    }
  }
  if (bCarry) CRounded.insert(CRounded.begin(), '1');

  if (iExponent >= -1 && iExponent <= 11) {
    // Fixed form: 11 - e decimals; a carry only adds a digit before the point.
    const int iIntegerDigits = iExponent + 1 + (CRounded.size() > 12 ? 1 : 0);
    COut += iIntegerDigits > 0 ? CRounded.substr(0, iIntegerDigits) : std::string("0");
    std::string CFraction = CRounded.substr(iIntegerDigits > 0 ? iIntegerDigits : 0);
    if (!CFraction.empty()) {
      while (!CFraction.empty() && CFraction.back() == '0') CFraction.pop_back();
      COut += '.';
      COut += CFraction;
    }
  } else {
    if (CRounded.size() > 12) {
      // 9.99999999999951e+15 rounds to 1.00000000000e+016: keep one digit before the point.
      CRounded.pop_back();
      ++iExponent;
    }
    std::string CFraction = CRounded.substr(1);
    while (!CFraction.empty() && CFraction.back() == '0') CFraction.pop_back();
    COut += CRounded[0];
    COut += '.';
    COut += CFraction;
    char szExponent[16];
    std::snprintf(szExponent, sizeof(szExponent), "e%c%03d", iExponent < 0 ? '-' : '+',
                  iExponent < 0 ? -iExponent : iExponent);
    COut += szExponent;
  }
  std::memcpy(pszOut, COut.c_str(), COut.size() + 1);
  return true;
}

void MVFloatBitsToText(float fValue, char* pszOut) {
  uint32_t uBits;
  std::memcpy(&uBits, &fValue, sizeof(uBits));
  const char cSign = (uBits >> 31) ? '-' : '+';
  const int iExponentField = static_cast<int>((uBits >> 23) & 0xFF);
  const uint32_t uFraction = uBits & 0x7FFFFF;
  if (iExponentField == 255) {
    std::snprintf(pszOut, 32, "%c%s", cSign, uFraction ? "NAN" : "INF");
  } else if (iExponentField == 0) {
    std::snprintf(pszOut, 32, "%c%s", cSign, uFraction ? "DENORMAL" : "0");
  } else {
    std::snprintf(pszOut, 32, "%c0.%uE%d", cSign, static_cast<unsigned>(uFraction + 8388608u),
                  iExponentField - 127);
  }
}

}  // namespace Data
}  // namespace Morvek
