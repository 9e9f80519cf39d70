/*
 * Turns floats, unit normals and 4x4 matrices into short integer codes and back. Float streams and
 * normals run through one bit stream, whose single position serves both writing and reading, so
 * values must be unpacked in the order and with the counts they were packed. Matrices bypass the
 * stream and use a caller's 30-byte block. Only float streams record their code width; the widths
 * for normals and matrices are members that must match on both sides.
 */
#include "engine/scene/MeshPacker.h"

#include <cmath>
#include <cstring>

#include "framework/common/MVException.h"
#include "framework/common/MVLog.h"

namespace vantor {

namespace {

using Morvek::Data::Exceptions::CMVException;
using Morvek::IO::MVLogLine;

// Copies the bit pattern with memcpy, since reading a float through an integer pointer breaks the
// aliasing rules. 1.0f gives 0x3F800000.
uint32_t FloatBits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

float BitsFloat(uint32_t u) {
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

// asin of a component that rounding may have carried just past +-1.
float ClampedAsin(float f) {
  if (f > 1.0f) f = 1.0f;
  if (f < -1.0f) f = -1.0f;
  return static_cast<float>(std::asin(f));
}

// Gives a vector with no x and y part, such as a normal along z, the fixed azimuth 0, whatever the
// signs of its zeros.
float AngleOf(float fY, float fX) {
  if (fX == 0.0f && fY == 0.0f) return 0.0f;
  return static_cast<float>(std::atan2(fY, fX));
}

// The quantised code of a value already scaled to 0..mf. Large widths can round the scaled
// value to one past the mask (mf itself rounds up from 2^N - 1 above 24 bits); the code is
// held at the mask instead of wrapping to 0, which is the same code wherever it fits.
uint32_t CodeOf(double dScaled, uint32_t uMask) {
  // The negated test also catches NaN, whose conversion to an integer would be undefined. Past
  // both tests the cast truncates, so callers add 0.5 to round to the nearest code.
  if (!(dScaled > 0.0)) return 0;
  if (dScaled >= static_cast<double>(uMask)) return uMask;
  return static_cast<uint32_t>(dScaled);
}

// Shared by the width search and the reader's check, so the writer cannot choose a width the
// reader refuses. It also keeps 1u << N below the 32-bit shift, which is undefined.
const unsigned int kMaxSymbolBits = 31;

}  // namespace

MeshPacker::_sBitStream::_sBitStream() : m_pData(new unsigned char[1024]()), m_uiBitPos(0), m_uiCapacityBits(1024) {}

MeshPacker::_sBitStream::~_sBitStream() { delete[] m_pData; }

// Works bit by bit, so a value may start anywhere in a byte and straddle several. Writing the
// 3-bit value 5 at position 6 sets bit 6 of byte 0, clears bit 7 and sets bit 0 of byte 1.
void MeshPacker::_sBitStream::WriteBits(unsigned int uValue, unsigned int uBitCount) {
  while (m_uiCapacityBits < m_uiBitPos + uBitCount) Grow();
  for (unsigned int k = 0; k < uBitCount; ++k) {
    unsigned char& byte = m_pData[m_uiBitPos >> 3];
    unsigned char bit = static_cast<unsigned char>(1u << (m_uiBitPos & 7));
    // Clears the target bit first, so the result does not depend on what the buffer held there.
    byte = static_cast<unsigned char>(byte & ~bit);
    // Bits past the 32nd are written as 0; the k < 32 test comes first because a shift by 32 or
    // more is undefined.
    if (k < 32 && ((uValue >> k) & 1u)) byte = static_cast<unsigned char>(byte | bit);
    ++m_uiBitPos;
  }
}

int MeshPacker::_sBitStream::ReadBits(unsigned int uBitCount) {
  // The packed data comes from files: never read beyond the bytes that were supplied.
  if (uBitCount > 32 || m_uiBitPos > m_uiCapacityBits || uBitCount > m_uiCapacityBits - m_uiBitPos)
    throw CMVException("[vantor][packer]: Packed data ends before the value to decode.");
  // Collected unsigned because a 32-bit read may set the top bit; callers that need the raw
  // pattern cast the int result back.
  uint32_t uResult = 0;
  for (unsigned int k = 0; k < uBitCount; ++k) {
    if ((m_pData[m_uiBitPos >> 3] >> (m_uiBitPos & 7)) & 1u) uResult |= 1u << k;
    ++m_uiBitPos;
  }
  return static_cast<int>(uResult);
}

// Copies only the bytes holding written bits, rounded up to include a partly filled last byte.
// Pointers obtained earlier from GetPackedData dangle afterwards.
void MeshPacker::_sBitStream::Grow() {
  uint32_t uNewCapacity = m_uiCapacityBits * 2;
  unsigned char* pNew = new unsigned char[uNewCapacity / 8]();
  std::memcpy(pNew, m_pData, (m_uiBitPos + 7) / 8);
  delete[] m_pData;
  m_pData = pNew;
  m_uiCapacityBits = uNewCapacity;
}

MeshPacker::MeshPacker()
    : m_iNormalAngleBits(8), m_iTranslationBits(24), m_iRowLengthBits(24), m_iRowAngleBits(16), m_pStream(new _sBitStream) {}

MeshPacker::~MeshPacker() { delete m_pStream; }

// Follows the stream position, so on a packer that is being read it counts the bytes consumed so
// far, not the bytes supplied.
unsigned int MeshPacker::GetPackedSize() const { return (m_pStream->m_uiBitPos + 7) / 8; }

// The pointer stays owned by the stream and is valid until a write grows the buffer, SetPackedData
// replaces it or the packer is destroyed.
const unsigned char* MeshPacker::GetPackedData() const { return m_pStream->m_pData; }

void MeshPacker::SetPackedData(const unsigned char* pBytes, unsigned int uByteCount) {
  // Capacity is kept in bits in 32 bits: 0x1FFFFFFF bytes times 8 is 0xFFFFFFF8, and one byte more
  // would wrap to 0.
  if (uByteCount > 0x1FFFFFFFu) throw CMVException("[vantor][packer]: Packed data too large.");
  // The copy is made before the old buffer is freed, so a failed allocation leaves the stream as
  // it was.
  unsigned char* pNew = new unsigned char[uByteCount > 0 ? uByteCount : 1]();
  if (uByteCount > 0) std::memcpy(pNew, pBytes, uByteCount);
  delete[] m_pStream->m_pData;
  m_pStream->m_pData = pNew;
  m_pStream->m_uiCapacityBits = uByteCount * 8;
  m_pStream->m_uiBitPos = 0;
}

void MeshPacker::PackFloatStream(const float* pValues, int iCount, float fAllowedError) {
  if (iCount < 1) return;
  float fMin = pValues[0];
  float fMax = pValues[0];
  for (int i = 1; i < iCount; ++i) {
    if (pValues[i] < fMin) fMin = pValues[i];
    if (pValues[i] > fMax) fMax = pValues[i];
  }
  const float fRange = fMax - fMin;
  // A constant stream has no range: every code is 0 and decodes to min.
  const bool bFlat = !(fRange != 0.0f);
  const float fInv = bFlat ? 0.0f : 1.0f / fRange;

  unsigned int uBits = 4;
  float fLargest = 0.0f;
  for (;; ++uBits) {
    const uint32_t uMask = (1u << uBits) - 1u;
    const float fMf = static_cast<float>(uMask);
    const float fIm = 1.0f / fMf;
    fLargest = 0.0f;
    for (int i = 0; i < iCount; ++i) {
      const float v = pValues[i];
      float fE;
      if (bFlat) {
        fE = std::fabs(fMin - v);
      } else {
        const float fScaled = fMf * (fInv * (v - fMin));
        const uint32_t q = CodeOf(fScaled + 0.5, uMask);
        // Rebuilds the value from min, range and code as the reader will, so the error tested is
        // that of the decoded result.
        const float r = static_cast<float>(q) * fRange * fIm + fMin;
        fE = std::fabs(r - v);
      }
      if (fE > fLargest) fLargest = fE;
      // One value over the limit already rules this width out, so the rest need not be measured.
      if (fE > fAllowedError) break;
    }
    if (fLargest < fAllowedError) break;
    // No width the reader accepts meets the error (or the error allowed is 0): the widest.
    if (uBits == kMaxSymbolBits) break;
    // More bits cannot improve a constant stream, so it keeps the starting width of 4 even when
    // the allowed error is 0.
    if (bFlat) break;
  }

  Morvek::Data::CMVString CPacking("[vantor][packer]: Packing float stream with ");
  CPacking += Morvek::Data::CMVValueTraits<int>::ToText(iCount);
  CPacking += " to ";
  CPacking += Morvek::Data::CMVValueTraits<unsigned int>::ToText(uBits);
  CPacking += " bits. Maximum error encountered was ";
  CPacking += Morvek::Data::CMVValueTraits<float>::ToText(fLargest);
  CPacking += ".  Maximum error provided was: ";
  CPacking += Morvek::Data::CMVValueTraits<float>::ToText(fAllowedError);
  MVLogLine(Morvek::IO::MV_LOG_INFO, CPacking);
  // Header order is min, max, width, 72 bits in all, and UnpackFloatStream reads it the same way.
  // The element count is not stored, so the reader's caller must know it.
  m_pStream->WriteBits(FloatBits(fMin), 32);
  m_pStream->WriteBits(FloatBits(fMax), 32);
  m_pStream->WriteBits(uBits, 8);
  MVLogLine(Morvek::IO::MV_LOG_DEBUG, Morvek::Data::MVFormat("[vantor][packer]: Stream has %s elements quantized to %s bits.",
                                                            Morvek::Data::CMVValueTraits<int>::ToText(iCount), Morvek::Data::CMVValueTraits<unsigned int>::ToText(uBits)));

  const uint32_t uMask = (1u << uBits) - 1u;
  const float fMf = static_cast<float>(uMask);
  for (int i = 0; i < iCount; ++i) {
    uint32_t uCode = 0;
    if (!bFlat) uCode = CodeOf(((pValues[i] - fMin) * fInv) * fMf + 0.5, uMask);
    m_pStream->WriteBits(uCode & uMask, uBits);
  }
}

// Maps code 0 to min and the highest code to about max, spacing the others evenly. A range of 0
// makes the step 0, so every value comes back as min.
void MeshPacker::UnpackFloatStream(float* pValues, int iCount) {
  const float fMin = BitsFloat(static_cast<uint32_t>(m_pStream->ReadBits(32)));
  const float fMax = BitsFloat(static_cast<uint32_t>(m_pStream->ReadBits(32)));
  const unsigned int uBits = static_cast<unsigned int>(m_pStream->ReadBits(8));
  MVLogLine(Morvek::IO::MV_LOG_DEBUG,
            Morvek::Data::MVFormat("[vantor][packer]: Stream to decode has a Symbolsize of %s Bits.", Morvek::Data::CMVValueTraits<unsigned int>::ToText(uBits)));
  // Checked before the mask is built: width 0 would give a mask of 0 and a division by it, and
  // widths of 32 and more would overflow the shift.
  if (uBits < 1 || uBits > kMaxSymbolBits)
    throw CMVException(
        Morvek::Data::MVFormat("[vantor][packer]: Symbol size of %d bits is out of range.", static_cast<int>(uBits)));
  const uint32_t uMask = (1u << uBits) - 1u;
  const float fStep = (fMax - fMin) * (1.0f / static_cast<float>(uMask));
  for (int i = 0; i < iCount; ++i) {
    const uint32_t uCode = static_cast<uint32_t>(m_pStream->ReadBits(uBits));
    pValues[i] = fMin + fStep * static_cast<float>(uCode);
  }
}

// Stores a direction as two angles, elevation from asin(z) and azimuth from atan2(y, x). Length is
// not kept, so inputs must be unit vectors.
void MeshPacker::PackNormals(int iCount, const float* pNormals) {
  const unsigned int uBits = static_cast<unsigned int>(m_iNormalAngleBits);
  const uint32_t uMask = (1u << uBits) - 1u;
  const float fMf = static_cast<float>(uMask);
  for (int i = 0; i < iCount; ++i) {
    const float x = pNormals[3 * i];
    const float y = pNormals[3 * i + 1];
    const float z = pNormals[3 * i + 2];
    const float fEl = ClampedAsin(z);
    const float fAz = AngleOf(y, x);
    // Maps -pi/2..pi/2 to 0..mask, rounding to nearest. With 8 bits, z = 0 gives 0.5 * 255 + 0.5 =
    // 128, which decodes to about 0.006 radians, so a level normal returns slightly tilted.
    const uint32_t uEl = CodeOf((fEl / 1.5707963705062866 + 1.0) * 0.5 * fMf + 0.5, uMask);
    const uint32_t uAz = CodeOf((fAz / 3.1415927410125732 + 1.0) * 0.5 * fMf + 0.5, uMask);
    m_pStream->WriteBits(uEl & uMask, uBits);
    m_pStream->WriteBits(uAz & uMask, uBits);
  }
}

void MeshPacker::UnpackNormals(int iCount, float* pNormals) {
  const unsigned int uBits = static_cast<unsigned int>(m_iNormalAngleBits);
  const float fMf = static_cast<float>((1u << uBits) - 1u);
  for (int i = 0; i < iCount; ++i) {
    // Elevation comes first, as PackNormals wrote it. Swapping the two reads would still give unit
    // vectors, but pointing the wrong way.
    const int c1 = m_pStream->ReadBits(uBits);
    const int c2 = m_pStream->ReadBits(uBits);
    const float fEl = static_cast<float>((static_cast<float>(c1) / fMf * 2.0f - 1.0f) * 1.5707963705062866);
    const float fAz = static_cast<float>((static_cast<float>(c2) / fMf * 2.0f - 1.0f) * 3.1415927410125732);
    const float fCosEl = static_cast<float>(std::cos(fEl));
    pNormals[3 * i] = static_cast<float>(std::cos(fAz)) * fCosEl;
    pNormals[3 * i + 1] = static_cast<float>(std::sin(fAz)) * fCosEl;
    pNormals[3 * i + 2] = static_cast<float>(std::sin(fEl));
  }
}

// Splits each of the first three rows into a length and a direction, coded independently of the
// other rows, so uneven scale, shear and mirroring survive. Three rows of 7 bytes and three
// translations of 3 bytes fill the 30 bytes.
void MeshPacker::PackMatrix(const float m[16], unsigned char out[30]) {
  const unsigned int uAngleBits = static_cast<unsigned int>(m_iRowAngleBits);
  const uint32_t uMask = (1u << uAngleBits) - 1u;
  const float fMf = static_cast<float>(uMask);
  // The shift keeps the top bits of a float: 24 of 32 leaves the sign, the exponent and 15
  // mantissa bits. 1.0f is stored as 0x3F8000 and returns exactly; other values are cut toward
  // zero.
  const unsigned int uLengthShift = 32u - static_cast<unsigned int>(m_iRowLengthBits);
  const unsigned int uTranslationShift = 32u - static_cast<unsigned int>(m_iTranslationBits);
  unsigned char* p = out;
  for (int r = 0; r < 3; ++r) {
    const float x = m[4 * r];
    const float y = m[4 * r + 1];
    const float z = m[4 * r + 2];
    const float s = (x * x + y * y) + z * z;
    // A zero row keeps length and scale 0, which avoids the division. Its angles are then
    // meaningless, but the length of 0 makes it decode to zeros.
    float fLength = 0.0f;
    float fScale = 0.0f;
    if (s != 0.0f) {
      fLength = static_cast<float>(std::sqrt(static_cast<double>(s)));
      fScale = 1.0f / fLength;
    }
    const float nx = x * fScale;
    const float ny = y * fScale;
    const float nz = fScale * z;
    const float fEl = ClampedAsin(nz);
    const float fAz = AngleOf(ny, nx);
    // The angle divisors differ slightly from those for normals; UnpackMatrix multiplies by the
    // same pair, so they must change together. The block has two bytes per angle, so widths above
    // 16 would lose their top bits.
    const uint32_t uEl = CodeOf((fEl / 1.5707999467849731 + 1.0) * 0.5 * fMf + 0.5, uMask);
    const uint32_t uAz = CodeOf((fAz / 3.1415998935699463 + 1.0) * 0.5 * fMf + 0.5, uMask);
    const uint32_t uLength = FloatBits(fLength) >> uLengthShift;
    *p++ = static_cast<unsigned char>(uEl & 0xFF);
    *p++ = static_cast<unsigned char>(uAz & 0xFF);
    *p++ = static_cast<unsigned char>((uEl >> 8) & 0xFF);
    *p++ = static_cast<unsigned char>((uAz >> 8) & 0xFF);
    *p++ = static_cast<unsigned char>(uLength & 0xFF);
    *p++ = static_cast<unsigned char>((uLength >> 8) & 0xFF);
    *p++ = static_cast<unsigned char>((uLength >> 16) & 0xFF);
  }
  for (int c = 0; c < 3; ++c) {
    const uint32_t uBits = FloatBits(m[12 + c]) >> uTranslationShift;
    *p++ = static_cast<unsigned char>(uBits & 0xFF);
    *p++ = static_cast<unsigned char>((uBits >> 8) & 0xFF);
    *p++ = static_cast<unsigned char>((uBits >> 16) & 0xFF);
  }
}

// Needs the same width members as the PackMatrix call that made the block, because the block does
// not record them.
void MeshPacker::UnpackMatrix(const unsigned char in[30], float m[16]) {
  const float fMf = static_cast<float>((1u << static_cast<unsigned int>(m_iRowAngleBits)) - 1u);
  const unsigned int uLengthShift = 32u - static_cast<unsigned int>(m_iRowLengthBits);
  const unsigned int uTranslationShift = 32u - static_cast<unsigned int>(m_iTranslationBits);
  const unsigned char* p = in;
  for (int r = 0; r < 3; ++r) {
    // The low bytes of both angles precede their high bytes, so elevation is in bytes 0 and 2,
    // azimuth in 1 and 3.
    const uint32_t uEl = uint32_t(p[0]) | (uint32_t(p[2]) << 8);
    const uint32_t uAz = uint32_t(p[1]) | (uint32_t(p[3]) << 8);
    const uint32_t uLength = uint32_t(p[4]) | (uint32_t(p[5]) << 8) | (uint32_t(p[6]) << 16);
    p += 7;
    // Shifting back up refills the dropped mantissa bits with zeros.
    const float fLength = BitsFloat(uLength << uLengthShift);
    const float fEl = static_cast<float>((static_cast<float>(uEl) / fMf * 2.0f - 1.0f) * 1.5707999467849731);
    const float fAz = static_cast<float>((static_cast<float>(uAz) / fMf * 2.0f - 1.0f) * 3.1415998935699463);
    const float fCosEl = static_cast<float>(std::cos(fEl));
    const float fSinEl = static_cast<float>(std::sin(fEl));
    const float fCosAz = static_cast<float>(std::cos(fAz));
    const float fSinAz = static_cast<float>(std::sin(fAz));
    m[4 * r] = fLength * (fCosAz * fCosEl);
    m[4 * r + 1] = fLength * (fCosEl * fSinAz);
    m[4 * r + 2] = fLength * fSinEl;
    m[4 * r + 3] = 0.0f;
  }
  for (int c = 0; c < 3; ++c) {
    const uint32_t uBits = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16);
    p += 3;
    m[12 + c] = BitsFloat(uBits << uTranslationShift);
  }
  m[15] = 1.0f;
}

}  // namespace vantor
