#include "engine/scene/MeshPacker.h"

#include <cstring>

namespace vantor {

MeshPacker::_sBitStream::_sBitStream() : m_pData(new unsigned char[1024]()), m_uiBitPos(0), m_uiCapacityBits(1024) {}
MeshPacker::_sBitStream::~_sBitStream() { delete[] m_pData; }
void MeshPacker::_sBitStream::WriteBits(unsigned int, unsigned int) {}
int MeshPacker::_sBitStream::ReadBits(unsigned int) { return 0; }
void MeshPacker::_sBitStream::Grow() {}

MeshPacker::MeshPacker()
    : m_iNormalAngleBits(8), m_iTranslationBits(24), m_iRowLengthBits(24), m_iRowAngleBits(16), m_pStream(new _sBitStream) {}
MeshPacker::~MeshPacker() { delete m_pStream; }
void MeshPacker::PackFloatStream(const float*, int, float) {}
void MeshPacker::UnpackFloatStream(float*, int) {}
void MeshPacker::PackNormals(int, const float*) {}
void MeshPacker::UnpackNormals(int, float*) {}
void MeshPacker::PackMatrix(const float[16], unsigned char out[30]) { std::memset(out, 0, 30); }
void MeshPacker::UnpackMatrix(const unsigned char[30], float m[16]) { std::memset(m, 0, 64); }
unsigned int MeshPacker::GetPackedSize() const { return (m_pStream->m_uiBitPos + 7) / 8; }
const unsigned char* MeshPacker::GetPackedData() const { return m_pStream->m_pData; }
void MeshPacker::SetPackedData(const unsigned char*, unsigned int) {}

}  // namespace vantor
