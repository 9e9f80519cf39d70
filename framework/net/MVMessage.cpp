#include "framework/net/MVMessage.h"

#include <windows.h>

#include <cstring>

#include "framework/Data/Serialization/MVSerializationContext.h"

namespace Morvek {
namespace Data {

namespace {

int DigitsOf(int iValue) {
  char szText[34];
  if (_itoa_s(iValue, szText, sizeof(szText), 10) != 0) return 0;
  return static_cast<int>(std::strlen(szText));
}

}  // namespace

CMVMessage::CMVMessage() : m_iSize(0), m_iType(2), m_byType(static_cast<unsigned char>(m_iType & 0xFF)) {
  RegisterFields();
}

CMVMessage::CMVMessage(const CMVString& CText) : m_iSize(0), m_iType(2), m_byType(2) {
  RegisterFields();
  SetText(CText);
}

CMVMessage::CMVMessage(const CMVMessage& other)
    : Serialization::CMVSerializable(),
      m_CMsg(other.m_CMsg),
      m_iSize(other.m_iSize),
      m_iType(other.m_iType),
      m_byType(other.m_byType) {
  RegisterFields();
}

CMVMessage& CMVMessage::operator=(const CMVMessage& other) {
  // The schema is not taken over: it points at the other message's members.
  m_CMsg = other.m_CMsg;
  m_iSize = other.m_iSize;
  m_iType = other.m_iType;
  m_byType = other.m_byType;
  return *this;
}

CMVMessage::~CMVMessage() {}

void CMVMessage::RegisterFields() {
  RegisterField("m_CMsg", &m_CMsg);
  RegisterField("m_iSize", &m_iSize);
  RegisterField("m_byType", &m_byType);
  m_CSizeInfo = m_CSchema.Lookup("m_iSize");
  m_CTypeInfo = m_CSchema.Lookup("m_byType");
  m_CMsgInfo = m_CSchema.Lookup("m_CMsg");
}

int CMVMessage::ComputeSize(unsigned int uTextLength, int iType) {
  int iSize = static_cast<int>(uTextLength) + DigitsOf(iType);
  const int iDigitsBefore = DigitsOf(iSize);
  iSize += iDigitsBefore;
  // Adding the size's own digits can carry into a new digit (98 + 2 = 100): count it once.
  const int iDigitsAfter = DigitsOf(iSize);
  if (iDigitsAfter > iDigitsBefore) iSize += iDigitsAfter - iDigitsBefore;
  return iSize;
}

void CMVMessage::SetText(const CMVString& CText) {
  m_CMsg = CText;
  m_iSize = ComputeSize(m_CMsg.Length(), m_iType);
}

void CMVMessage::SetType(int iType) {
  m_iType = iType;
  m_byType = static_cast<unsigned char>(iType & 0xFF);
  m_iSize = ComputeSize(m_CMsg.Length(), m_iType);
}

void CMVMessage::Serialize(IO::IMVOStream<char>* pStream, Serialization::CMVSerializationContext* pContext) {
  pContext->SetOutputStream(pStream);
  pContext->SerializeObject(m_CSizeInfo);
  pContext->SerializeObject(m_CTypeInfo);
  pContext->SerializeObject(m_CMsgInfo);
}

void CMVMessage::Deserialize(IO::IMVIStream<char>* pStream, Serialization::CMVSerializationContext* pContext) {
  pContext->SetInputStream(pStream);
  pContext->DeserializeObject(m_CSizeInfo);
  pContext->DeserializeObject(m_CTypeInfo);
  m_iType = m_byType;
  pContext->DeserializeObject(m_CMsgInfo);
}

}  // namespace Data
}  // namespace Morvek
