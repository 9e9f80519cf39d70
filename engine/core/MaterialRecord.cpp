// The material and shader-stage records: little-endian, no padding, written and read straight
// on the stream whatever the serialization context.
// Reading happens in two steps: the whole record is parsed into plain values first, so that a
// damaged record (a length beyond the data, a layer count outside 0..8) is refused before the
// material or any registry changes; then the values are taken over. A record that ends early
// leaves the fields after its end as they were, as a short stream read would.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "engine/core/Material.h"
#include "engine/core/Texture.h"
#include "framework/common/MVException.h"
#include "framework/io/MVIStream.h"

namespace vantor {

using Morvek::Data::CMVString;
using Morvek::Data::Exceptions::CMVException;
using Morvek::Data::Serialization::CMVSerializationContext;
using Morvek::IO::IMVIStream;
using Morvek::IO::IMVOStream;
using Morvek::IO::IMVSeekableStream;

namespace {

// Names are read in pieces of this size, so a length the stream cannot back never costs more
// memory than the data that is really there.
const uint32_t kNameChunk = 4096;

// Pairs a value with whether it was read, so that a stored zero can be told from a field the
// stream ended before.
template <class T>
struct _sField {
  T m_Value{};
  bool m_bRead = false;
};

// Once the data has ended, every later read fails too. The parsers therefore run to their end
// without checking each field, and the unread ones keep m_bRead false.
class CRecordReader {
 public:
  // A null stream counts as already ended: parsing it yields no fields and changes nothing.
  // m_pSeekable is null for a stream that cannot tell its size.
  explicit CRecordReader(IMVIStream<char>* pStream)
      : m_pStream(pStream), m_pSeekable(dynamic_cast<IMVSeekableStream*>(pStream)), m_bEnded(!pStream) {}

  // Reads a fixed field; after the data has ended nothing more is read.
  template <class T>
  void Read(_sField<T>& Field) {
    // Read into a buffer first, so a value cut off halfway leaves the field untouched and unread.
    unsigned char abyBytes[sizeof(T)];
    if (!ReadExact(abyBytes, sizeof(T))) return;
    std::memcpy(&Field.m_Value, abyBytes, sizeof(T));
    Field.m_bRead = true;
  }

  // Reads uLength name bytes; false when the data cannot hold them.
  bool ReadName(uint32_t uLength, std::string& CName) {
    CName.clear();
    if (uLength == 0) return true;
    // Refuses early where the size is known: at position 90 of 100, a length of 20 exceeds the 10
    // bytes left and nothing is allocated.
    if (m_pSeekable) {
      const int iSize = m_pSeekable->GetSize();
      const int iPosition = m_pSeekable->GetPosition();
      if (iSize >= 0 && iPosition >= 0 && iPosition <= iSize &&
          uLength > static_cast<uint32_t>(iSize - iPosition))
        return false;
    }
    // Grows only as data arrives: 10000 bytes are read as 4096, 4096 and 1808. On a stream of
    // unknown size a false length thus costs at most one piece too many.
    while (CName.size() < uLength) {
      const uint32_t uPiece = static_cast<uint32_t>(
          uLength - CName.size() < kNameChunk ? uLength - CName.size() : kNameChunk);
      const size_t uAt = CName.size();
      CName.resize(uAt + uPiece);
      if (!ReadExact(&CName[uAt], uPiece)) return false;
    }
    return true;
  }

 private:
  bool ReadExact(void* pBuffer, uint32_t uCount) {
    if (m_bEnded) return false;
    char* pAt = static_cast<char*>(pBuffer);
    uint32_t uDone = 0;
    // A stream may return fewer bytes than asked for, so reading goes on until the count is full.
    while (uDone < uCount) {
      const int iGot = m_pStream->Read(pAt + uDone, static_cast<int>(uCount - uDone));
      // Zero and negative results both count as the end, for good.
      if (iGot <= 0) {
        m_bEnded = true;
        return false;
      }
      uDone += static_cast<uint32_t>(iGot);
    }
    return true;
  }

  IMVIStream<char>* m_pStream;
  IMVSeekableStream* m_pSeekable;
  bool m_bEnded;
};

// Builds texts such as "[vantor][ShaderStage]: Refused a damaged record: texture name length 5000
// exceeds the data left."
[[noreturn]] void Refuse(const char* pszRecord, const std::string& CReason) {
  throw CMVException(CMVString((std::string("[vantor][") + pszRecord + "]: Refused a damaged record: " + CReason).c_str()));
}

std::string LengthReason(const char* pszWhat, uint32_t uLength) {
  return std::string(pszWhat) + " length " + std::to_string(uLength) + " exceeds the data left.";
}

// The arrays have room for all eight layers because the count is known only while reading; entries
// from the count upwards stay unread.
struct _sStageRecord {
  _sField<int32_t> m_iLayerCount;
  _sField<float> m_fMixAmount;
  _sField<std::string> m_CTextureNames[ShaderStage::MAX_LAYERS];
  _sField<uint32_t> m_ColorWords[ShaderStage::MAX_LAYERS][3];
  _sField<uint32_t> m_AlphaWords[ShaderStage::MAX_LAYERS][3];
  _sField<uint8_t> m_byVertexShaderSet;
  _sField<std::string> m_CVertexShaderName;
};

// A stream that ends inside the length leaves the name unread, which is allowed; a length whose
// bytes are not all there is refused. Length 0 counts as read with an empty text, which TakeStage
// uses to clear a layer.
void ReadName(CRecordReader& CReader, const char* pszRecord, const char* pszWhat, _sField<std::string>& Field) {
  _sField<uint32_t> Length;
  CReader.Read(Length);
  if (!Length.m_bRead) return;
  if (!CReader.ReadName(Length.m_Value, Field.m_Value)) Refuse(pszRecord, LengthReason(pszWhat, Length.m_Value));
  Field.m_bRead = true;
}

void ParseStage(CRecordReader& CReader, _sStageRecord& Record) {
  CReader.Read(Record.m_iLayerCount);
  // Without the count it is unknown how many names and words follow, so nothing more is parsed.
  if (!Record.m_iLayerCount.m_bRead) return;
  const int32_t iCount = Record.m_iLayerCount.m_Value;
  // Must precede the loops, which use the count to index arrays of eight.
  if (iCount < 0 || iCount > ShaderStage::MAX_LAYERS)
    Refuse("ShaderStage", "layer count " + std::to_string(iCount) + " is outside 0 to 8.");
  CReader.Read(Record.m_fMixAmount);
  // The record is grouped by kind, not by layer: with two layers come both names, then both colour
  // triples, then both alpha triples. ShaderStage::Serialize writes the same order.
  for (int32_t k = 0; k < iCount; ++k) ReadName(CReader, "ShaderStage", "texture name", Record.m_CTextureNames[k]);
  for (int32_t k = 0; k < iCount; ++k)
    for (_sField<uint32_t>& Word : Record.m_ColorWords[k]) CReader.Read(Word);
  for (int32_t k = 0; k < iCount; ++k)
    for (_sField<uint32_t>& Word : Record.m_AlphaWords[k]) CReader.Read(Word);
  CReader.Read(Record.m_byVertexShaderSet);
  ReadName(CReader, "ShaderStage", "vertex shader name", Record.m_CVertexShaderName);
  _sField<uint32_t> Reserved;
  // The values are ignored, but they must be consumed: in a material record the next slot's
  // presence byte follows directly.
  for (int i = 0; i < 3; ++i) CReader.Read(Reserved);
}

// Takes the parsed values over; texture names are created in the TextureManager (which may
// throw: the caller gets it).
void TakeStage(ShaderStage& CStage, const _sStageRecord& Record) {
  // No count means that no stage data was there, so the stage stays as it is.
  if (!Record.m_iLayerCount.m_bRead) return;
  const int32_t iCount = Record.m_iLayerCount.m_Value;
  CStage.m_iLayerCount = iCount;
  if (Record.m_fMixAmount.m_bRead) CStage.m_fMixAmount = Record.m_fMixAmount.m_Value;
  for (int32_t k = 0; k < iCount; ++k) {
    const _sField<std::string>& Name = Record.m_CTextureNames[k];
    // Skips a name the stream ended before; an empty name, by contrast, clears the layer below.
    if (!Name.m_bRead) continue;
    if (Name.m_Value.empty()) {
      CStage.m_CTextureNames[k] = CMVString();
      CStage.m_pTextures[k] = nullptr;
      continue;
    }
    CStage.m_CTextureNames[k] = CMVString(Name.m_Value.c_str());
    // Enters the name only; m_pTextures is filled later by LoadTextures. The names must be
    // registered here because BuildAlphaMap looks them up right after a material's stage has been
    // taken over.
    TextureManager::GetInstance()->Create(CStage.m_CTextureNames[k]);
  }
  // Each word is taken on its own. If the data ends after a layer's operation, its two arguments
  // keep their former values, which in a new stage are the defaults.
  for (int32_t k = 0; k < iCount; ++k) {
    const _sField<uint32_t>* pColor = Record.m_ColorWords[k];
    const _sField<uint32_t>* pAlpha = Record.m_AlphaWords[k];
    if (pColor[0].m_bRead) CStage.m_ColorStages[k].m_dwOperation = pColor[0].m_Value;
    if (pColor[1].m_bRead) CStage.m_ColorStages[k].m_dwArg1 = pColor[1].m_Value;
    if (pColor[2].m_bRead) CStage.m_ColorStages[k].m_dwArg2 = pColor[2].m_Value;
    if (pAlpha[0].m_bRead) CStage.m_AlphaStages[k].m_dwOperation = pAlpha[0].m_Value;
    if (pAlpha[1].m_bRead) CStage.m_AlphaStages[k].m_dwArg1 = pAlpha[1].m_Value;
    if (pAlpha[2].m_bRead) CStage.m_AlphaStages[k].m_dwArg2 = pAlpha[2].m_Value;
  }
  if (Record.m_byVertexShaderSet.m_bRead) CStage.m_bVertexShaderSet = Record.m_byVertexShaderSet.m_Value != 0;
  // The name's characters up to the first NUL.
  if (Record.m_CVertexShaderName.m_bRead)
    CStage.m_CVertexShaderName = CMVString(Record.m_CVertexShaderName.m_Value.c_str());
}

void WriteBytes(IMVOStream<char>* pStream, const void* pData, uint32_t uCount) {
  // Skips the call for empty names, which consist of their length alone.
  if (uCount) pStream->Write(static_cast<const char*>(pData), static_cast<int>(uCount));
}

// Shifting fixes the byte order whatever the processor: 0x01020304 is written as 04 03 02 01.
void WriteU32(IMVOStream<char>* pStream, uint32_t uValue) {
  const unsigned char abyBytes[4] = {static_cast<unsigned char>(uValue), static_cast<unsigned char>(uValue >> 8),
                                     static_cast<unsigned char>(uValue >> 16),
                                     static_cast<unsigned char>(uValue >> 24)};
  WriteBytes(pStream, abyBytes, 4);
}

void WriteFloat(IMVOStream<char>* pStream, float fValue) {
  uint32_t uBits;
  // Copies the bit pattern without converting the number: 1.0f becomes 0x3F800000, written as 00
  // 00 80 3F.
  std::memcpy(&uBits, &fValue, 4);
  WriteU32(pStream, uBits);
}

void WriteByte(IMVOStream<char>* pStream, bool bValue) {
  const char cByte = bValue ? 1 : 0;
  WriteBytes(pStream, &cByte, 1);
}

// Length first, then the characters without a terminator: "abc" becomes 03 00 00 00 61 62 63.
void WriteName(IMVOStream<char>* pStream, const CMVString& CName) {
  WriteU32(pStream, CName.Length());
  WriteBytes(pStream, CName.c_str(), CName.Length());
}

// Collects a whole material before any of it is used. The stages are held by unique_ptr, so those
// already parsed are freed when a later one is refused.
struct _sMaterialRecord {
  _sField<std::string> m_CName;
  _sField<uint32_t> m_uColors[4];  // diffuse, ambient, specular, emissive
  _sField<float> m_fPower;
  _sField<float> m_fAlpha;
  _sField<uint8_t> m_byFlags[4];  // needs tangents, alpha blending, specular, vertex colour
  _sField<uint32_t> m_uBlend[3];  // operation, source, destination
  _sField<uint8_t> m_byPresent[Material::STAGES];
  std::unique_ptr<_sStageRecord> m_pStages[Material::STAGES];
};

}  // namespace

// ---------------------------------------------------------------- ShaderStage

void ShaderStage::Serialize(IMVOStream<char>* pStream, CMVSerializationContext*) {
  if (!pStream) return;
  // A count outside the record's range would make a record no reader takes.
  int iCount = m_iLayerCount < 0 ? 0 : (m_iLayerCount > MAX_LAYERS ? MAX_LAYERS : m_iLayerCount);
  // From here on the order must match ParseStage step for step, since the record carries no tags
  // to find a field by.
  WriteU32(pStream, static_cast<uint32_t>(iCount));
  WriteFloat(pStream, m_fMixAmount);
  for (int k = 0; k < iCount; ++k) WriteName(pStream, m_CTextureNames[k]);
  for (int k = 0; k < iCount; ++k) {
    WriteU32(pStream, m_ColorStages[k].m_dwOperation);
    WriteU32(pStream, m_ColorStages[k].m_dwArg1);
    WriteU32(pStream, m_ColorStages[k].m_dwArg2);
  }
  for (int k = 0; k < iCount; ++k) {
    WriteU32(pStream, m_AlphaStages[k].m_dwOperation);
    WriteU32(pStream, m_AlphaStages[k].m_dwArg1);
    WriteU32(pStream, m_AlphaStages[k].m_dwArg2);
  }
  WriteByte(pStream, m_bVertexShaderSet);
  WriteName(pStream, m_CVertexShaderName);
  // Fills the three words that ParseStage reads and drops.
  for (int i = 0; i < 3; ++i) WriteU32(pStream, 3);
}

void ShaderStage::Deserialize(IMVIStream<char>* pStream, CMVSerializationContext*) {
  CRecordReader CReader(pStream);
  _sStageRecord Record;
  // Refusals are thrown from here, before TakeStage touches the stage.
  ParseStage(CReader, Record);
  TakeStage(*this, Record);
}

// ---------------------------------------------------------------- Material

void Material::Serialize(IMVOStream<char>* pStream, CMVSerializationContext* pContext) {
  if (!pStream) return;
  WriteName(pStream, m_CName);
  WriteU32(pStream, m_CDiffuse.GetARGB());
  WriteU32(pStream, m_CAmbient.GetARGB());
  WriteU32(pStream, m_CSpecular.GetARGB());
  WriteU32(pStream, m_CEmissive.GetARGB());
  WriteFloat(pStream, m_fPower);
  WriteFloat(pStream, m_fAlpha);
  WriteByte(pStream, m_bNeedsTangents);
  WriteByte(pStream, m_bAlphaBlending);
  WriteByte(pStream, m_bSpecularEnable);
  WriteByte(pStream, m_bVertexColor);
  WriteU32(pStream, m_BlendOp);
  WriteU32(pStream, m_SrcBlend);
  WriteU32(pStream, m_DestBlend);
  for (ShaderStage* pStage : m_pStages) {
    // Every slot writes this byte, so an empty one takes a single byte and the reader always finds
    // seven.
    WriteByte(pStream, pStage != nullptr);
    if (pStage) pStage->Serialize(pStream, pContext);
  }
}

void Material::Deserialize(IMVIStream<char>* pStream, CMVSerializationContext*) {
  // One reader serves the material and all its stages, so an end met inside one stage also ends
  // the slots after it.
  CRecordReader CReader(pStream);
  _sMaterialRecord Record;
  ReadName(CReader, "material", "name", Record.m_CName);
  for (_sField<uint32_t>& Color : Record.m_uColors) CReader.Read(Color);
  CReader.Read(Record.m_fPower);
  CReader.Read(Record.m_fAlpha);
  for (_sField<uint8_t>& Flag : Record.m_byFlags) CReader.Read(Flag);
  for (_sField<uint32_t>& Blend : Record.m_uBlend) CReader.Read(Blend);
  for (int i = 0; i < STAGES; ++i) {
    CReader.Read(Record.m_byPresent[i]);
    // A missing or zero byte means no stage in the record; such a slot of the material is left as
    // it is.
    if (!Record.m_byPresent[i].m_bRead || Record.m_byPresent[i].m_Value == 0) continue;
    Record.m_pStages[i].reset(new _sStageRecord());
    ParseStage(CReader, *Record.m_pStages[i]);
  }

  // The record is whole: take it over.
  if (Record.m_CName.m_bRead) m_CName = CMVString(Record.m_CName.m_Value.c_str());
  // Must list the colours in the order of m_uColors, as the two are matched by index.
  Color* apColors[4] = {&m_CDiffuse, &m_CAmbient, &m_CSpecular, &m_CEmissive};
  for (int i = 0; i < 4; ++i)
    if (Record.m_uColors[i].m_bRead) apColors[i]->SetARGB(Record.m_uColors[i].m_Value);
  if (Record.m_fPower.m_bRead) m_fPower = Record.m_fPower.m_Value;
  if (Record.m_fAlpha.m_bRead) m_fAlpha = Record.m_fAlpha.m_Value;
  // Likewise in the order of m_byFlags; any byte other than 0 reads as true.
  bool* apFlags[4] = {&m_bNeedsTangents, &m_bAlphaBlending, &m_bSpecularEnable, &m_bVertexColor};
  for (int i = 0; i < 4; ++i)
    if (Record.m_byFlags[i].m_bRead) *apFlags[i] = Record.m_byFlags[i].m_Value != 0;
  if (Record.m_uBlend[0].m_bRead) m_BlendOp = Record.m_uBlend[0].m_Value;
  if (Record.m_uBlend[1].m_bRead) m_SrcBlend = Record.m_uBlend[1].m_Value;
  if (Record.m_uBlend[2].m_bRead) m_DestBlend = Record.m_uBlend[2].m_Value;
  for (int i = 0; i < STAGES; ++i) {
    if (!Record.m_pStages[i]) continue;
    // Held by unique_ptr because creating textures in TakeStage may throw; the slot gets the stage
    // only once it is complete. Fields the record lacks keep the constructor's defaults.
    std::unique_ptr<ShaderStage> pStage(new ShaderStage());
    TakeStage(*pStage, *Record.m_pStages[i]);
    // The material is expected to be fresh: a stage already in the slot is not released.
    m_pStages[i] = pStage.release();
    ShaderStage* pTaken = m_pStages[i];
    if (i == 1) {
      // The diffuse pass always ends up with a shader: an empty name or "default" becomes
      // "diffuse.vsh", and the flag is set so that ApplyShaders looks it up.
      if (pTaken->m_CVertexShaderName.Length() == 0 || pTaken->m_CVertexShaderName == "default") {
        pTaken->m_CVertexShaderName = "diffuse.vsh";
        pTaken->m_bVertexShaderSet = true;
      }
    } else if (i == 2) {
      // The mix amount of slot 2 doubles as the material's bump scale; if the record ended before
      // it, this is the stage's default of 1.0.
      m_fBumpScale = pTaken->GetMixAmount();
    } else if (i == 6) {
      // Tints with the diffuse colour, so the colours must have been taken over before this loop.
      pTaken->BuildAlphaMap(m_CDiffuse);
    }
  }
  // The colours and the power were written past the setters, so the device copy is rebuilt once at
  // the end.
  UpdateD3DMaterial();
}

}  // namespace vantor
