// Byte helpers for the track, packer and camera tests: little-endian writers, a memory
// input stream over a copy of some bytes and an output stream that collects what is written.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "framework/io/MVMemoryStreams.h"
#include "framework/io/MVOStream.h"

namespace tracktest {

inline Morvek::IO::CMVIMStream<char>* StreamOf(const std::string& CBytes) {
  char* pBlock = static_cast<char*>(std::malloc(CBytes.size() + 1));
  std::memcpy(pBlock, CBytes.data(), CBytes.size());
  return new Morvek::IO::CMVIMStream<char>(pBlock, static_cast<int>(CBytes.size()));
}

class CCollect : public Morvek::IO::CMVOStream<char> {
 public:
  void Close() override {}
  int Write(const char* pData, int iCount) override {
    m_CBytes.append(pData, static_cast<size_t>(iCount));
    return iCount;
  }
  std::string m_CBytes;
};

inline void PutU8(std::string& CBytes, uint8_t u) { CBytes.push_back(static_cast<char>(u)); }
inline void PutU16(std::string& CBytes, uint16_t u) {
  PutU8(CBytes, static_cast<uint8_t>(u));
  PutU8(CBytes, static_cast<uint8_t>(u >> 8));
}
inline void PutU32(std::string& CBytes, uint32_t u) {
  for (int i = 0; i < 4; ++i) CBytes.push_back(static_cast<char>(u >> (8 * i)));
}
inline void PutF32(std::string& CBytes, float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  PutU32(CBytes, u);
}
inline void PutString(std::string& CBytes, const std::string& CText) {
  PutU32(CBytes, static_cast<uint32_t>(CText.size()));
  CBytes += CText;
}
// A vector track record of (time, x, y, z) quadruples.
inline std::string VecTrack(std::initializer_list<std::initializer_list<float>> CKeys) {
  std::string CBytes;
  PutU32(CBytes, static_cast<uint32_t>(CKeys.size()));
  for (const auto& CKey : CKeys)
    for (float f : CKey) PutF32(CBytes, f);
  return CBytes;
}
inline uint32_t Bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

}  // namespace tracktest
