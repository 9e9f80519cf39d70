/*
 * Moves record fields between memory and a character stream in a fixed byte order. The readers
 * pull straight from the stream and all end in ReadExactly, which turns early stream end into an
 * exception. The writers only append to a string, and nothing reaches the output until Flush sends
 * it.
 */
#include "engine/scene/MeshRecord.h"

#include <cstring>

#include "framework/common/MVException.h"

namespace vantor {
namespace MeshRecord {

using Morvek::Data::CMVString;
using Morvek::Data::Exceptions::CMVException;
using Morvek::IO::IMVIStream;
using Morvek::IO::IMVOStream;

namespace {
// Upper limit for one stream call and for one growth step of a read array; it also keeps sizes
// within the int the streams take.
const uint64_t kChunk = 1u << 16;

[[noreturn]] void Truncated(const char* pszTag) {
  throw CMVException(Morvek::Data::MVFormat("%s: Record ends before its last field.", pszTag));
}
}  // namespace

void ReadExactly(IMVIStream<char>* pStream, void* pBuffer, uint64_t uCount, const char* pszTag) {
  char* p = static_cast<char*>(pBuffer);
  // A stream may deliver fewer bytes than asked, so the loop goes on from where the last read
  // stopped. A count of 0 does not touch the stream.
  while (uCount > 0) {
    int iWant = static_cast<int>(uCount < kChunk ? uCount : kChunk);
    int iRead = pStream->Read(p, iWant);
    if (iRead <= 0) Truncated(pszTag);
    p += iRead;
    uCount -= static_cast<uint64_t>(iRead);
  }
}

// Reading 150000 bytes grows the array by 65536, 65536 and 18928, each step only after the one
// before has arrived.
void ReadBytes(IMVIStream<char>* pStream, std::vector<char>& COut, uint64_t uCount, const char* pszTag) {
  while (uCount > 0) {
    uint64_t uPart = uCount < kChunk ? uCount : kChunk;
    size_t uOld = COut.size();
    COut.resize(uOld + static_cast<size_t>(uPart));
    ReadExactly(pStream, COut.data() + uOld, uPart, pszTag);
    uCount -= uPart;
  }
}

uint32_t ReadU32(IMVIStream<char>* pStream, const char* pszTag) {
  unsigned char b[4];
  ReadExactly(pStream, b, 4, pszTag);
  // Built by shifts, so the result does not depend on the host's byte order: bytes 04 03 02 01
  // give 0x01020304.
  return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
}

float ReadF32(IMVIStream<char>* pStream, const char* pszTag) {
  uint32_t u = ReadU32(pStream, pszTag);
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

unsigned char ReadByte(IMVIStream<char>* pStream, const char* pszTag) {
  unsigned char b;
  ReadExactly(pStream, &b, 1, pszTag);
  return b;
}

CMVString ReadString(IMVIStream<char>* pStream, const char* pszTag) {
  uint32_t uLength = ReadU32(pStream, pszTag);
  std::vector<char> CBytes;
  ReadBytes(pStream, CBytes, uLength, pszTag);
  // The string is built from a bare pointer, so the bytes need a terminator; this also covers
  // length 0.
  CBytes.push_back('\0');
  return CMVString(CBytes.data());
}

void PutU32(std::string& CBytes, uint32_t u) {
  for (int i = 0; i < 4; ++i) CBytes.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
}

void PutF32(std::string& CBytes, float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  PutU32(CBytes, u);
}

void PutString(std::string& CBytes, const CMVString& CText) {
  uint32_t uLength = static_cast<uint32_t>(CText.Length());
  PutU32(CBytes, uLength);
  CBytes.append(CText.c_str(), uLength);
}

void PutRaw(std::string& CBytes, const void* pData, size_t uSize) {
  // Bytes go in as they lie in memory, without the byte ordering PutU32 applies. Size 0 never
  // touches the pointer.
  if (uSize) CBytes.append(static_cast<const char*>(pData), uSize);
}

void Flush(IMVOStream<char>* pStream, std::string& CBytes, const char* pszTag) {
  size_t uDone = 0;
  while (uDone < CBytes.size()) {
    size_t uPart = CBytes.size() - uDone;
    if (uPart > kChunk) uPart = kChunk;
    int iWritten = pStream->Write(CBytes.data() + uDone, static_cast<int>(uPart));
    if (iWritten <= 0) throw CMVException(Morvek::Data::MVFormat("%s: Could not write record.", pszTag));
    uDone += static_cast<size_t>(iWritten);
  }
  // Reached only after everything is written. When a write throws, the buffer stays full although
  // part of it may already be in the stream, so flushing again would repeat that part.
  CBytes.clear();
}

}  // namespace MeshRecord
}  // namespace vantor
