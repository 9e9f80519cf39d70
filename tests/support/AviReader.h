// Test helper: the chunks of an AVI file as a reader sees them (the stream headers and the
// movi chunks), without the writer's own code, for tests of what capture wrote.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace testsupport {

inline uint32_t AviU32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

struct AviChunk {
  std::string CId;
  std::vector<uint8_t> CData;
};

struct AviContents {
  bool bValid = false;
  std::vector<std::vector<uint8_t>> CStreamHeaders;  // strh payloads in stream order
  std::vector<AviChunk> CMovi;
  int Count(const char* pszId) const {
    int n = 0;
    for (const AviChunk& c : CMovi) n += c.CId == pszId;
    return n;
  }
  std::vector<uint8_t> Joined(const char* pszId) const {
    std::vector<uint8_t> CAll;
    for (const AviChunk& c : CMovi)
      if (c.CId == pszId) CAll.insert(CAll.end(), c.CData.begin(), c.CData.end());
    return CAll;
  }
};

inline void WalkAvi(const std::vector<uint8_t>& b, size_t uBegin, size_t uEnd, bool bInMovi, AviContents& COut) {
  for (size_t at = uBegin; at + 8 <= uEnd;) {
    const std::string CId(b.begin() + at, b.begin() + at + 4);
    const size_t uSize = AviU32(b, at + 4);
    if (at + 8 + uSize > uEnd) return;
    if (CId == "LIST") {
      const std::string CType(b.begin() + at + 8, b.begin() + at + 12);
      WalkAvi(b, at + 12, at + 8 + uSize, CType == "movi", COut);
    } else if (CId == "strh") {
      COut.CStreamHeaders.emplace_back(b.begin() + at + 8, b.begin() + at + 8 + uSize);
    } else if (bInMovi) {
      COut.CMovi.push_back({CId, std::vector<uint8_t>(b.begin() + at + 8, b.begin() + at + 8 + uSize)});
    }
    at += 8 + uSize + (uSize & 1);
  }
}

// A closed file (the sizes of an open one are still 0); bValid is false for one that is not
// RIFF AVI.
inline AviContents ReadAvi(const std::string& CPath) {
  std::ifstream CIn(CPath, std::ios::binary);
  const std::vector<uint8_t> b((std::istreambuf_iterator<char>(CIn)), std::istreambuf_iterator<char>());
  AviContents CContents;
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "AVI ", 4) != 0)
    return CContents;
  CContents.bValid = true;
  WalkAvi(b, 12, b.size(), false, CContents);
  return CContents;
}

}  // namespace testsupport
