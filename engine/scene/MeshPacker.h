// vantor::MeshPacker: the lossy packing that scene-file records use under the serialization
// context named "compression".
// - Float streams: min, max (32-bit patterns), an 8-bit symbol size N, then one N-bit code
//   per value; N is the smallest width from 4 up whose reconstruction error stays below the
//   allowed error (at most 31; see PackFloatStream).
// - Unit normals: an 8-bit elevation code and an 8-bit azimuth code each.
// - Transform matrices: a 30-byte block per 4x4 matrix (three rows of two 16-bit angle codes
//   and the upper 24 bits of the row length, then the upper 24 bits of each translation).
// Bits go into the stream least significant first: stream bit p is bit (p mod 8) of byte p/8.
// A writer packs into a fresh packer and stores GetPackedSize() bytes of GetPackedData(); a
// reader hands a fresh packer exactly those bytes (SetPackedData) and unpacks from bit 0.
// Refuses (CMVException, "[vantor][packer]: ..."): reading past the bytes supplied, a symbol
//   size outside 1..31 in packed data. Packing never fails.
// Ownership: the packer owns its stream and the stream's buffer. Threads: one at a time.
#pragma once

#include <cstdint>

namespace vantor {

class MeshPacker {
 public:
  struct _sBitStream {
    // A zero-filled buffer of 1024 bytes, position 0, capacity 1024 bits.
    _sBitStream();
    ~_sBitStream();

    // Stores the low uBitCount bits of uValue at the position (growing first when needed).
    void WriteBits(unsigned int uValue, unsigned int uBitCount);
    // The next uBitCount bits (at most 32) as the low bits of the result; throws when they
    // lie beyond the capacity.
    int ReadBits(unsigned int uBitCount);
    // Doubles the capacity, keeping the bytes written so far.
    void Grow();

    unsigned char* m_pData;
    uint32_t m_uiBitPos;
    uint32_t m_uiCapacityBits;

   private:
    _sBitStream(const _sBitStream&) = delete;
    _sBitStream& operator=(const _sBitStream&) = delete;
  };

  MeshPacker();
  ~MeshPacker();

  // Appends a float stream of iCount values (at least 1) quantised to within fAllowedError.
  void PackFloatStream(const float* pValues, int iCount, float fAllowedError);
  // Reads a float stream of iCount values into pValues.
  void UnpackFloatStream(float* pValues, int iCount);
  // Appends iCount unit normals given as x, y, z triples.
  void PackNormals(int iCount, const float* pNormals);
  // Reads iCount normals as x, y, z triples.
  void UnpackNormals(int iCount, float* pNormals);
  // The 30-byte block of a row-major matrix, and back (column 3 comes back as 0, 0, 0, 1).
  void PackMatrix(const float m[16], unsigned char out[30]);
  void UnpackMatrix(const unsigned char in[30], float m[16]);

  // (m_uiBitPos + 7) / 8: the bytes a writer stores.
  unsigned int GetPackedSize() const;
  const unsigned char* GetPackedData() const;
  // Replaces the stream's contents by a copy of uByteCount bytes and rewinds to bit 0;
  // reads are bounded by those bytes.
  void SetPackedData(const unsigned char* pBytes, unsigned int uByteCount);

  int m_iNormalAngleBits;
  int m_iTranslationBits;
  int m_iRowLengthBits;
  int m_iRowAngleBits;
  _sBitStream* m_pStream;

 private:
  MeshPacker(const MeshPacker&) = delete;
  MeshPacker& operator=(const MeshPacker&) = delete;
};

}  // namespace vantor
