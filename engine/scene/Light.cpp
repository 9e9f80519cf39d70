/*
 * Turns a light into its binary record and back. Writing gathers every field in one byte string
 * and passes it to the stream in a single call. Reading works in stages: the name arrives in
 * chunks, the fixed part in one block, and small cursor readers pick the fields out of that block
 * in record order. The values collect in a local light first and replace the object's own only at
 * the end.
 */
#include "engine/scene/Light.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "engine/scene/MeshRecord.h"
#include "framework/common/MVException.h"
#include "framework/common/MVLog.h"

namespace vantor {

namespace {

using Morvek::Data::CMVString;
using Morvek::Data::Exceptions::CMVException;
using Morvek::IO::IMVIStream;
using Morvek::IO::IMVOStream;
using MeshRecord::PutF32;
using MeshRecord::PutU32;

// Everything after the name: type, three colours of four, two vectors of three, seven floats.
const int kBodyBytes = 4 + 3 * 16 + 2 * 12 + 7 * 4;
// The other 4 of the 108 bytes are the length word before the name, which Deserialize reads
// separately. A new field has to change this sum, the writer and the reader together.
static_assert(kBodyBytes == 104, "the light record is L + 108 bytes");

// Loops because Read may deliver fewer bytes than asked for; a result of zero or less before the
// count is met is taken as the end of the record. A count of 0 reads nothing.
void ReadExactly(IMVIStream<char>* pStream, char* pBuffer, int iCount) {
  while (iCount > 0) {
    int iRead = pStream->Read(pBuffer, iCount);
    if (iRead <= 0) throw CMVException("[vantor][light]: Light record ends before its last field.");
    pBuffer += iRead;
    iCount -= iRead;
  }
}

// Moves the caller's cursor on by 4, so the order of calls is the record layout; 4 bytes must be
// left at p. Going through unsigned bytes avoids sign extension: 2C 01 00 00 gives 0x2C + 0x100 =
// 300.
uint32_t ReadU32(const char*& p) {
  const unsigned char* b = reinterpret_cast<const unsigned char*>(p);
  p += 4;
  return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
}

float ReadF32(const char*& p) {
  uint32_t u = ReadU32(p);
  float f;
  // Copies the bit pattern instead of converting the number: 0x3F800000 becomes 1.0f, not
  // 1065353216.0f.
  std::memcpy(&f, &u, 4);
  return f;
}

// The record's colour order is alpha first.
void PutColor(std::string& CBytes, const D3DCOLORVALUE& C) {
  PutF32(CBytes, C.a);
  PutF32(CBytes, C.r);
  PutF32(CBytes, C.g);
  PutF32(CBytes, C.b);
}

D3DCOLORVALUE ReadColor(const char*& p) {
  D3DCOLORVALUE C;
  C.a = ReadF32(p);
  C.r = ReadF32(p);
  C.g = ReadF32(p);
  C.b = ReadF32(p);
  return C;
}

D3DVECTOR ReadVector(const char*& p) {
  D3DVECTOR V;
  V.x = ReadF32(p);
  V.y = ReadF32(p);
  V.z = ReadF32(p);
  return V;
}

}  // namespace

Light::Light(const CMVString& CName) : D3DLIGHT9(), NamedRecord<Light>(CName), m_bEnabled(true) {
  Type = D3DLIGHT_POINT;
  Diffuse = {0.0f, 0.0f, 0.0f, 1.0f};
  Specular = {0.0f, 0.0f, 0.0f, 1.0f};
  Ambient = {0.0f, 0.0f, 0.0f, 1.0f};
  Position = {0.0f, 0.0f, 0.0f};
  Direction = {1.0f, 1.0f, 1.0f};
  Range = 1000000.0f;
  Falloff = 1.0f;
  Attenuation0 = 1.0f;
  Attenuation1 = 0.0f;
  Attenuation2 = 0.0f;
  Theta = 0.0f;
  Phi = 0.0f;
}

Light::Light(const Light& other)
    : D3DLIGHT9(other), NamedRecord<Light>(other), m_bEnabled(other.m_bEnabled) {}

Light& Light::operator=(const Light& other) {
  if (this == &other) return *this;
  static_cast<D3DLIGHT9&>(*this) = other;
  Morvek::Data::Serialization::CMVSerializable::operator=(other);
  m_pProducer = other.m_pProducer;
  m_CName = other.m_CName;
  m_Name = other.m_Name;
  m_bEnabled = other.m_bEnabled;
  return *this;
}

Light::~Light() {}

void Light::Serialize(IMVOStream<char>* pStream, Morvek::Data::Serialization::CMVSerializationContext*) {
  std::string CBytes;
  PutU32(CBytes, m_Name.Length());
  CBytes.append(m_Name.c_str(), m_Name.Length());
  PutU32(CBytes, static_cast<uint32_t>(Type));
  PutColor(CBytes, Diffuse);
  PutColor(CBytes, Specular);
  PutColor(CBytes, Ambient);
  for (const D3DVECTOR* pV : {&Position, &Direction}) {
    PutF32(CBytes, pV->x);
    PutF32(CBytes, pV->y);
    PutF32(CBytes, pV->z);
  }
  for (float f : {Range, Falloff, Attenuation0, Attenuation1, Attenuation2, Theta, Phi}) PutF32(CBytes, f);
  pStream->Write(CBytes.data(), static_cast<int>(CBytes.size()));
}

void Light::Deserialize(IMVIStream<char>* pStream, Morvek::Data::Serialization::CMVSerializationContext*) {
  char Length[4];
  ReadExactly(pStream, Length, 4);
  const char* p = Length;
  uint32_t uLength = ReadU32(p);
  // The length comes from the file: the name grows only with bytes that really arrive.
  std::string CName;
  char Chunk[4096];
  while (uLength > 0) {
    // A name of 5000 bytes is read as 4096 and then 904.
    int iPart = uLength < sizeof(Chunk) ? static_cast<int>(uLength) : static_cast<int>(sizeof(Chunk));
    ReadExactly(pStream, Chunk, iPart);
    CName.append(Chunk, static_cast<size_t>(iPart));
    uLength -= static_cast<uint32_t>(iPart);
  }
  char Body[kBodyBytes];
  ReadExactly(pStream, Body, kBodyBytes);

  p = Body;
  D3DLIGHT9 Read;
  // The light type's values fit in 31 bits: a word past them names no type and cannot be held.
  const uint32_t uType = ReadU32(p);
  if (uType > 0x7FFFFFFFu)
    throw CMVException(("[vantor][light]: Refused a damaged record: light type " + std::to_string(uType) +
                        " is no light type.").c_str());
  Read.Type = static_cast<D3DLIGHTTYPE>(uType);
  Read.Diffuse = ReadColor(p);
  Read.Specular = ReadColor(p);
  // Read although the value is dropped, because this moves the cursor past its 16 bytes; without
  // it Position would start inside the ambient colour.
  Read.Ambient = ReadColor(p);
  // Scene lights never carry an ambient part, whatever the exporter wrote.
  Read.Ambient = {0.0f, 0.0f, 0.0f, 0.0f};
  Read.Position = ReadVector(p);
  Read.Direction = ReadVector(p);
  Read.Range = ReadF32(p);
  Read.Falloff = ReadF32(p);
  Read.Attenuation0 = ReadF32(p);
  Read.Attenuation1 = ReadF32(p);
  Read.Attenuation2 = ReadF32(p);
  Read.Theta = ReadF32(p);
  Read.Phi = ReadF32(p);

  // The checks for a short record and a bad type word lie above this first write to the object.
  // Only the D3DLIGHT9 part is replaced here, so m_bEnabled keeps its value.
  static_cast<D3DLIGHT9&>(*this) = Read;
  m_Name = CName.c_str();  // up to the first zero byte

  CMVString CLine("[vantor][light]: Read Light ");
  CLine += m_Name;
  CLine += " with Position: XYZ(";
  CLine += Morvek::Data::CMVValueTraits<float>::ToText(Position.x);
  CLine += ", ";
  CLine += Morvek::Data::CMVValueTraits<float>::ToText(Position.y);
  CLine += ", ";
  CLine += Morvek::Data::CMVValueTraits<float>::ToText(Position.z);
  CLine += ").";
  Morvek::IO::MVLogLine(Morvek::IO::MV_LOG_DEBUG, CLine);
}

}  // namespace vantor
