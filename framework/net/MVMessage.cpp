#include "framework/net/MVMessage.h"

#include <windows.h>

#include <cstring>
#include <string>

#include "framework/Data/Serialization/MVContextHandlers.h"
#include "framework/Data/Serialization/MVSerializationContext.h"
#include "framework/io/MVMemoryStreams.h"

namespace Morvek {
namespace Data {

namespace {

int DigitsOf(int iValue) {
  char szText[34];
  if (_itoa_s(iValue, szText, sizeof(szText), 10) != 0) return 0;
  return static_cast<int>(std::strlen(szText));
}

// The characters GetValue takes before it gives up on a field.
const int kFieldLimit = 256;

// Reads up to and including the next ";" (or to the end of the stream).
void SkipField(IO::IMVIStream<char>* pStream) {
  char c = 0;
  while (pStream->Read(&c, 1) == 1 && c != ';') {
  }
}

// Reads and drops a count of bytes (fewer at the end of the stream).
void SkipBytes(IO::IMVIStream<char>* pStream, long long llCount) {
  char acChunk[4096];
  while (llCount > 0) {
    const int iWanted = llCount < static_cast<long long>(sizeof acChunk) ? static_cast<int>(llCount) : sizeof acChunk;
    const int iRead = pStream->Read(acChunk, iWanted);
    if (iRead <= 0) return;
    llCount -= iRead;
  }
}

// The stream a message is read from once the separators before it are taken: the first byte
// of the message (already read while looking past them), then the source.
class CAfterSeparators : public IO::CMVIStream<char> {
 public:
  CAfterSeparators(IO::IMVIStream<char>* pSource, const char* pcFirst)
      : m_pSource(pSource), m_cFirst(pcFirst ? *pcFirst : '\0'), m_bHasFirst(pcFirst != nullptr) {
    m_bOpen = true;
  }
  void Open(const CMVString&) override {}
  void Close() override {}
  bool IsEOS() const override { return !m_bHasFirst && m_pSource->IsEOS(); }
  int Read(char* pBuffer, int iCount) override {
    if (iCount <= 0) return 0;
    int iRead = 0;
    if (m_bHasFirst) {
      pBuffer[iRead++] = m_cFirst;
      m_bHasFirst = false;
    }
    if (iRead < iCount) {
      const int iMore = m_pSource->Read(pBuffer + iRead, iCount - iRead);
      if (iMore > 0) iRead += iMore;
    }
    m_iBytesRead += iRead;
    return iRead;
  }

 private:
  IO::IMVIStream<char>* m_pSource;
  char m_cFirst;
  bool m_bHasFirst;
};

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

void CMVMessage::WriteTo(IO::IMVOStream<char>* pStream, Serialization::CMVSerializationContext* pContext) {
  // Collected first, so that the message goes out in one Write.
  IO::CMVOStringStream CBlock;
  Serialize(&CBlock, pContext);
  if (!CBlock.m_CBytes.empty()) pStream->Write(CBlock.m_CBytes.data(), static_cast<int>(CBlock.m_CBytes.size()));
}

void CMVMessage::Deserialize(IO::IMVIStream<char>* pStream, Serialization::CMVSerializationContext* pContext) {
  // NUL bytes between messages (a script ends each message with one) only separate them:
  // however many there are, they are no part of the size field.
  char c = '\0';
  bool bHasFirst = false, bSkipped = false;
  while (pStream->Read(&c, 1) == 1) {
    if (c != '\0') {
      bHasFirst = true;
      break;
    }
    bSkipped = true;
  }
  CAfterSeparators CIn(pStream, bHasFirst ? &c : nullptr);
  pContext->SetInputStream(&CIn);
  int iField = 0;
  try {
    pContext->DeserializeObject(m_CSizeInfo);
    iField = 1;
    pContext->DeserializeObject(m_CTypeInfo);
    m_iType = m_byType;
    iField = 2;
    pContext->DeserializeObject(m_CMsgInfo);
  } catch (const Serialization::CMVBufferOverflowException&) {
    SkipRest(&CIn, iField);
    pContext->SetInputStream(pStream);
    throw;
  } catch (...) {
    pContext->SetInputStream(pStream);
    throw;
  }
  // The context must not keep the local stream.
  pContext->SetInputStream(pStream);
  // A size after separators reads as 0, as the NUL read into the size field always made it;
  // the size is not used to run a message.
  if (bSkipped) m_iSize = 0;
}

void CMVMessage::SkipRest(IO::IMVIStream<char>* pStream, int iField) {
  if (iField == 2 && m_iSize > 0) {
    // What the size says is left of the text after the characters already taken.
    const long long llLength = static_cast<long long>(m_iSize) - DigitsOf(m_iSize) - DigitsOf(m_iType);
    if (llLength > kFieldLimit) SkipBytes(pStream, llLength - kFieldLimit);
  }
  for (int i = iField; i <= 2; ++i) SkipField(pStream);
  if (iField == 0) m_iSize = 0;
  if (iField < 2) {
    m_iType = 0;
    m_byType = 0;
  }
  m_CMsg = "";
}

}  // namespace Data
}  // namespace Morvek
