// Reads the input as a stream of editor messages through the "text" context, as the
// command listener reads a script or the editor's socket: every read must end (by the end of
// the stream or the context's exception) and move the stream on, and every message read must
// come back the same when written and read again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "framework/Data/Serialization/MVContextManager.h"
#include "framework/common/MVException.h"
#include "fuzz/FuzzSupport.h"
#include "framework/io/MVMemoryStreams.h"
#include "framework/io/MVUtilityStreams.h"
#include "framework/net/MVMessage.h"

namespace {

using Morvek::Data::CMVMessage;
using Morvek::Data::Exceptions::CMVException;
using Morvek::IO::CMVIMStream;
using Morvek::IO::CMVOStream;

class CBufferStream : public CMVOStream<char> {
 public:
  void Close() override {}
  int Write(const char* pData, int iCount) override {
    if (iCount > 0 && m_uUsed + static_cast<size_t>(iCount) <= sizeof(m_acBytes)) {
      std::memcpy(m_acBytes + m_uUsed, pData, static_cast<size_t>(iCount));
      m_uUsed += static_cast<size_t>(iCount);
    }
    return iCount;
  }
  char m_acBytes[1024];
  size_t m_uUsed = 0;
};

CMVIMStream<char>* StreamOver(const void* pData, size_t uSize) {
  char* pCopy = static_cast<char*>(std::malloc(uSize ? uSize : 1));
  if (uSize) std::memcpy(pCopy, pData, uSize);
  return new CMVIMStream<char>(pCopy, static_cast<int>(uSize));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize) {
  fuzzsupport::QuietLog();  // refused texts are logged; the log is not what is tested here
  if (uSize > (1u << 20)) return 0;
  static Morvek::Common::CMVSmartPtr<Morvek::Data::Serialization::CMVSerializationContext> s_CText =
      Morvek::Data::Serialization::CMVContextManager::GetInstance().CreateContext("text");
  CMVIMStream<char>* pStream = StreamOver(pData, uSize);
  while (!pStream->IsEOS()) {
    const int iBefore = pStream->GetPosition();
    CMVMessage CMessage;
    try {
      CMessage.Deserialize(pStream, s_CText.Get());
    } catch (const CMVException&) {
      if (pStream->GetPosition() <= iBefore) __builtin_trap();
      continue;
    }
    if (pStream->GetPosition() <= iBefore && !pStream->IsEOS()) __builtin_trap();
    // A field holds no ";" and at most 255 characters, so the message survives a round trip.
    CMessage.SetText(CMessage.m_CMsg);
    CBufferStream COut;
    CMessage.Serialize(&COut, s_CText.Get());
    CMVIMStream<char>* pAgain = StreamOver(COut.m_acBytes, COut.m_uUsed);
    CMVMessage CBack;
    CBack.Deserialize(pAgain, s_CText.Get());
    delete pAgain;
    if (CBack.m_iSize != CMessage.m_iSize || CBack.m_byType != CMessage.m_byType ||
        std::strcmp(CBack.m_CMsg.c_str(), CMessage.m_CMsg.c_str()) != 0)
      __builtin_trap();
  }
  delete pStream;
  return 0;
}
