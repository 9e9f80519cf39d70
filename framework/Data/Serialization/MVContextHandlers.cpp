/*
 * Converts single field values to and from a stream and registers these converters as the handlers
 * of the "text" and "binary" contexts. A handler gets the field record, takes the member's address
 * out of m_CValue and writes or reads that member in place. Text writers end in WriteValue, which
 * adds the closing semicolon, and text readers take their characters through GetValue, which stops
 * at it. Binary handlers copy the member's bytes with no separator, so writer and reader must
 * agree on the order and types of the fields.
 */
#include "framework/Data/Serialization/MVContextHandlers.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "framework/Data/MVObject.h"
#include "framework/Data/Serialization/MVContextManager.h"
#include "framework/common/MVException.h"

namespace Morvek {
namespace Data {
namespace Serialization {
namespace MVContextHandlers {

using Exceptions::CMVException;
typedef CMVSerializationSchema::_sObjInfo _sObjInfo;

namespace {

const int kValueBuffer = 256;
// One buffer per thread, shared by all text readers: a result of GetValue must be converted or
// copied before the next call overwrites it.
thread_local char t_szValue[kValueBuffer];

template <class T>
const T* Member(const _sObjInfo& CInfo) {
  // any_cast yields the address of the pointer held in the CMVAny, and the dereference gives the
  // member's own address. The held type must be exactly const T*, which holds because handlers are
  // registered under that type's name.
  return *any_cast<const T*>(&CInfo.m_CValue);
}

template <class T>
T* MutableMember(_sObjInfo& CInfo) {
  // Fields are registered as const pointers; reading writes through them.
  return const_cast<T*>(*any_cast<const T*>(&CInfo.m_CValue));
}

void WriteValue(IO::IMVOStream<char>* pStream, const char* pszText, size_t uLength) {
  if (uLength) pStream->Write(pszText, static_cast<int>(uLength));
  pStream->Write(";", 1);
}

void WriteValue(IO::IMVOStream<char>* pStream, const char* pszText) {
  WriteValue(pStream, pszText, std::strlen(pszText));
}

template <class T>
void WriteSigned(const _sObjInfo& CInfo, IO::IMVOStream<char>* pStream) {
  // The longest 64-bit value, -9223372036854775808, takes 20 characters and a terminator, so 24
  // bytes are enough. Widening first lets one format serve every width and writes a signed char of
  // 65 as "65;", not as a letter.
  char szText[24];
  std::snprintf(szText, sizeof(szText), "%lld", static_cast<long long>(*Member<T>(CInfo)));
  WriteValue(pStream, szText);
}

template <class T>
void WriteUnsigned(const _sObjInfo& CInfo, IO::IMVOStream<char>* pStream) {
  char szText[24];
  std::snprintf(szText, sizeof(szText), "%llu", static_cast<unsigned long long>(*Member<T>(CInfo)));
  WriteValue(pStream, szText);
}

void WriteFloating(IO::IMVOStream<char>* pStream, double dValue) {
  char szText[66];
  if (!MVFloatToText(dValue, szText)) std::strcpy(szText, "<ERROR>");
  WriteValue(pStream, szText);
}

template <class T>
void WriteFloat(const _sObjInfo& CInfo, IO::IMVOStream<char>* pStream) {
  WriteFloating(pStream, static_cast<double>(*Member<T>(CInfo)));
}

void WriteString(const _sObjInfo& CInfo, IO::IMVOStream<char>* pStream) {
  const CMVString* pText = Member<CMVString>(CInfo);
  WriteValue(pStream, pText->c_str(), pText->Length());
}

int ReadInt(IO::IMVIStream<char>* pStream) {
  int iValue = 0;
  CMVValueTraits<int>::FromText(iValue, GetValue(pStream));
  return iValue;
}

__int64 ReadInt64(IO::IMVIStream<char>* pStream) {
  __int64 iValue = 0;
  CMVValueTraits<__int64>::FromText(iValue, GetValue(pStream));
  return iValue;
}

// The typed values' floating-point reading, rounded once to double.
double ReadDouble(const char* pszText) {
  const std::string CNumber = MVRealNumberText(pszText);
  if (CNumber.empty()) return 0.0;
  const bool bTinyExponent = CNumber.find("e-") != std::string::npos;
  double dValue = 0.0;
  const std::from_chars_result r = std::from_chars(CNumber.data(), CNumber.data() + CNumber.size(), dValue);
  // from_chars leaves dValue untouched when the number is out of range and does not tell overflow
  // from underflow, so the exponent's sign decides: "1e-400" becomes 0 and "-1e400" becomes
  // -HUGE_VAL.
  if (r.ec == std::errc::result_out_of_range) {
    const double dMagnitude = bTinyExponent ? 0.0 : HUGE_VAL;
    return CNumber[0] == '-' ? -dMagnitude : dMagnitude;
  }
  return dValue;
}

// Reads a full int first and then keeps the low bits, so "300" read into an unsigned char stores
// 44.
template <class T>
void ReadNarrowInt(_sObjInfo& CInfo, IO::IMVIStream<char>* pStream) {
  *MutableMember<T>(CInfo) = static_cast<T>(ReadInt(pStream));
}

void ReadIntField(_sObjInfo& CInfo, IO::IMVIStream<char>* pStream) { *MutableMember<int>(CInfo) = ReadInt(pStream); }

void ReadInt64Field(_sObjInfo& CInfo, IO::IMVIStream<char>* pStream) {
  *MutableMember<__int64>(CInfo) = ReadInt64(pStream);
}

// Goes through 64 bits because the upper half of the unsigned range does not fit an int:
// "4294967295" comes back unchanged, and "-1" gives the same value.
void ReadUIntField(_sObjInfo& CInfo, IO::IMVIStream<char>* pStream) {
  *MutableMember<unsigned int>(CInfo) = static_cast<unsigned int>(static_cast<uint64_t>(ReadInt64(pStream)));
}

void ReadUInt64Field(_sObjInfo& CInfo, IO::IMVIStream<char>* pStream) {
  *MutableMember<uint64_t>(CInfo) = static_cast<uint64_t>(ReadInt64(pStream));
}

void ReadFloatField(_sObjInfo& CInfo, IO::IMVIStream<char>* pStream) {
  *MutableMember<float>(CInfo) = static_cast<float>(ReadDouble(GetValue(pStream)));
}

void ReadDoubleField(_sObjInfo& CInfo, IO::IMVIStream<char>* pStream) {
  *MutableMember<double>(CInfo) = ReadDouble(GetValue(pStream));
}

void ReadLongDoubleField(_sObjInfo&, IO::IMVIStream<char>* pStream) {
  // The value is taken off the stream before the throw, so a caller that catches it finds the
  // stream at the next value.
  GetValue(pStream);
  MVThrowUnsupportedFromString();
}

void ReadStringField(_sObjInfo& CInfo, IO::IMVIStream<char>* pStream) {
  *MutableMember<CMVString>(CInfo) = GetValue(pStream);
}

template <class T>
void WriteBinary(const _sObjInfo& CInfo, IO::IMVOStream<char>* pStream) {
  pStream->Write(reinterpret_cast<const char*>(Member<T>(CInfo)), static_cast<int>(sizeof(T)));
}

template <class T>
void ReadBinary(_sObjInfo& CInfo, IO::IMVIStream<char>* pStream) {
  pStream->Read(reinterpret_cast<char*>(MutableMember<T>(CInfo)), static_cast<int>(sizeof(T)));
}

// MVSerializedTypeNameOf also enters the pointer type in the type-name registry. A context finds
// handlers by that registered name, so the name used here and the one a field reports must be the
// same.
template <class T>
void RegisterText(CMVContextManager& CManager, MVSerializationWriter pfnWriter, MVSerializationReader pfnReader) {
  CManager.RegisterHandler("text", MVSerializedTypeNameOf<const T*>(), pfnWriter, pfnReader);
}

template <class T>
void RegisterBinary(CMVContextManager& CManager) {
  CManager.RegisterHandler("binary", MVSerializedTypeNameOf<const T*>(), &WriteBinary<T>, &ReadBinary<T>);
}

}  // namespace

// Holds at most 255 characters: a semicolon as the 256th byte still ends the value, and its
// terminator takes the last slot. The end of the stream ends a value as well, so an exhausted
// stream reads as an empty text and raises no error.
const char* GetValue(IO::IMVIStream<char>* pStream) {
  for (int i = 0; i < kValueBuffer; ++i) {
    char c = 0;
    if (pStream->Read(&c, 1) != 1) {
      t_szValue[i] = '\0';
      return t_szValue;
    }
    if (c == ';') {
      t_szValue[i] = '\0';
      return t_szValue;
    }
    t_szValue[i] = c;
  }
  // The last character read gives way to the terminator so that the message below can print the
  // buffer as a string.
  t_szValue[kValueBuffer - 1] = '\0';
  // The source path and line are part of the text the editor and the logs know; they are
  // text, not __FILE__ and __LINE__.
  throw CMVBufferOverflowException(MVFormat("Buffer overflow at %s (%s:%d)! val: %s", "GetValue",
                                            ".\\Data\\Serialization\\MVContextHandlers", 90, t_szValue));
}

// Types are matched exactly. Plain char and bool are not registered here, and signed char does not
// stand in for char.
void Register(CMVContextManager& CManager) {
  RegisterText<signed char>(CManager, &WriteSigned<signed char>, &ReadNarrowInt<signed char>);
  RegisterText<short>(CManager, &WriteSigned<short>, &ReadNarrowInt<short>);
  RegisterText<int>(CManager, &WriteSigned<int>, &ReadIntField);
  RegisterText<__int64>(CManager, &WriteSigned<__int64>, &ReadInt64Field);
  RegisterText<unsigned char>(CManager, &WriteUnsigned<unsigned char>, &ReadNarrowInt<unsigned char>);
  RegisterText<unsigned short>(CManager, &WriteUnsigned<unsigned short>, &ReadNarrowInt<unsigned short>);
  RegisterText<unsigned int>(CManager, &WriteUnsigned<unsigned int>, &ReadUIntField);
  RegisterText<uint64_t>(CManager, &WriteUnsigned<uint64_t>, &ReadUInt64Field);
  RegisterText<float>(CManager, &WriteFloat<float>, &ReadFloatField);
  RegisterText<double>(CManager, &WriteFloat<double>, &ReadDoubleField);
  RegisterText<long double>(CManager, &WriteFloat<long double>, &ReadLongDoubleField);
  RegisterText<CMVString>(CManager, &WriteString, &ReadStringField);

  // Fields of other types, strings included, get no binary handler from this function.
  RegisterBinary<int>(CManager);
  RegisterBinary<short>(CManager);
  RegisterBinary<float>(CManager);
  RegisterBinary<double>(CManager);
}

}  // namespace MVContextHandlers
}  // namespace Serialization
}  // namespace Data
}  // namespace Morvek
