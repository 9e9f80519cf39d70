// Little-endian field reading and writing shared by the track, camera and ribbon records.
// RecordReader reads exactly the bytes asked for and throws CMVException with the record's
// own text when the stream ends first; nothing is allocated ahead of bytes that arrived.
// RecordWriter collects the bytes and writes them to the stream in one call.
// Threads: one at a time per object.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "framework/common/MVException.h"
#include "framework/common/MVString.h"
#include "framework/io/MVIStream.h"
#include "framework/io/MVOStream.h"

namespace vantor {

class RecordReader {
 public:
  RecordReader(Morvek::IO::IMVIStream<char>* pStream, const char* pszTruncated)
      : m_pStream(pStream), m_pszTruncated(pszTruncated) {}

  void Bytes(void* pBuffer, uint32_t uCount) {
    char* p = static_cast<char*>(pBuffer);
    while (uCount > 0) {
      int iAsk = uCount > 0x40000000u ? 0x40000000 : static_cast<int>(uCount);
      int iRead = m_pStream->Read(p, iAsk);
      if (iRead <= 0) throw Morvek::Data::Exceptions::CMVException(m_pszTruncated);
      p += iRead;
      uCount -= static_cast<uint32_t>(iRead);
    }
  }
  uint8_t U8() {
    unsigned char b;
    Bytes(&b, 1);
    return b;
  }
  uint16_t U16() {
    unsigned char b[2];
    Bytes(b, 2);
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
  }
  uint32_t U32() {
    unsigned char b[4];
    Bytes(b, 4);
    return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
  }
  float F32() {
    uint32_t u = U32();
    float f;
    std::memcpy(&f, &u, 4);
    return f;
  }
  // A u32 length and that many bytes; the text ends at the first zero byte.
  Morvek::Data::CMVString String() {
    uint32_t uLength = U32();
    std::string CText;
    char Chunk[4096];
    while (uLength > 0) {
      uint32_t uPart = uLength < sizeof(Chunk) ? uLength : static_cast<uint32_t>(sizeof(Chunk));
      Bytes(Chunk, uPart);
      CText.append(Chunk, uPart);
      uLength -= uPart;
    }
    return Morvek::Data::CMVString(CText.c_str());
  }

 private:
  Morvek::IO::IMVIStream<char>* m_pStream;
  const char* m_pszTruncated;
};

class RecordWriter {
 public:
  void Bytes(const void* p, size_t uCount) { m_CBytes.append(static_cast<const char*>(p), uCount); }
  void U8(uint8_t u) { m_CBytes.push_back(static_cast<char>(u)); }
  void U16(uint16_t u) {
    U8(static_cast<uint8_t>(u & 0xFF));
    U8(static_cast<uint8_t>(u >> 8));
  }
  void U32(uint32_t u) {
    for (int i = 0; i < 4; ++i) U8(static_cast<uint8_t>((u >> (8 * i)) & 0xFF));
  }
  void F32(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    U32(u);
  }
  void String(const Morvek::Data::CMVString& CText) {
    U32(CText.Length());
    Bytes(CText.c_str(), CText.Length());
  }
  void Flush(Morvek::IO::IMVOStream<char>* pStream) {
    if (!m_CBytes.empty()) pStream->Write(m_CBytes.data(), static_cast<int>(m_CBytes.size()));
    m_CBytes.clear();
  }

 private:
  std::string m_CBytes;
};

}  // namespace vantor
