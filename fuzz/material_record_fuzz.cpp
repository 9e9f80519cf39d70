// The material and shader-stage record readers on arbitrary bytes, on the software device.
// First byte: bit 0 picks the "compression" context over "binary", bit 1 a stream that cannot
// tell its size, bit 2 a lone stage record. Texture names resolve in a data pack that holds
// nothing, so no name reaches the disk; "a" and "b" are registered textures, so alpha passes
// that name them really merge.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/core/Material.h"
#include "engine/core/Texture.h"
#include "framework/Data/Serialization/MVSerializationContext.h"
#include "framework/common/MVException.h"
#include "framework/io/MVMemoryStreams.h"
#include "framework/io/MVStreamDispatcher.h"
#include "fuzz/FuzzSupport.h"

namespace {

class CForwardStream : public Morvek::IO::CMVIStream<char> {
 public:
  CForwardStream(const uint8_t* pData, size_t uSize) : m_pData(pData), m_uSize(uSize) { m_bOpen = true; }
  void Open(const Morvek::Data::CMVString&) override {}
  void Close() override { m_bOpen = false; }
  int Read(char* pBuffer, int iCount) override {
    if (iCount <= 0) return 0;
    size_t uTake = m_uSize - m_uAt < static_cast<size_t>(iCount) ? m_uSize - m_uAt : static_cast<size_t>(iCount);
    std::memcpy(pBuffer, m_pData + m_uAt, uTake);
    m_uAt += uTake;
    return static_cast<int>(uTake);
  }

 private:
  const uint8_t* m_pData;
  size_t m_uSize;
  size_t m_uAt = 0;
};

bool Setup() {
  if (!fuzzsupport::StartDevice()) return false;
  fuzzsupport::UsePack({});
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool s_bReady = Setup();
  if (!s_bReady || size == 0) return 0;
  const uint8_t byMode = data[0];
  ++data;
  --size;

  vantor::TextureManager* pTextures = vantor::TextureManager::GetInstance();
  pTextures->Register(new vantor::Texture("a", 4, 4, 1, D3DFMT_A8R8G8B8, 0), false);
  pTextures->Register(new vantor::Texture("b", 4, 4, 1, D3DFMT_L8, 0), false);

  Morvek::Data::Serialization::CMVBinaryContext CBinary;
  Morvek::Data::Serialization::CMVCompressionContext CCompression;
  Morvek::Data::Serialization::CMVSerializationContext* pContext =
      (byMode & 1) ? static_cast<Morvek::Data::Serialization::CMVSerializationContext*>(&CCompression) : &CBinary;

  Morvek::IO::IMVIStream<char>* pStream = nullptr;
  if (byMode & 2) {
    pStream = new CForwardStream(data, size);
  } else {
    char* pCopy = static_cast<char*>(std::malloc(size ? size : 1));
    if (size) std::memcpy(pCopy, data, size);
    pStream = new Morvek::IO::CMVIMStream<char>(pCopy, static_cast<int>(size));
  }
  try {
    if (byMode & 4) {
      vantor::ShaderStage CStage;
      CStage.Deserialize(pStream, pContext);
    } else {
      vantor::Material CMaterial("");
      CMaterial.Deserialize(pStream, pContext);
      CMaterial.Load();
    }
  } catch (const Morvek::Data::Exceptions::CMVException&) {
    // Refused records and missing textures are the expected failures.
  }
  delete pStream;
  delete pTextures;
  return 0;
}
