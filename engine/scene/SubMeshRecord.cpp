// The sub-mesh record of the scene file: SubMesh::Serialize and SubMesh::Deserialize.
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/Material.h"
#include "engine/core/Matrix.h"
#include "engine/scene/MeshPacker.h"
#include "engine/scene/MeshRecord.h"
#include "engine/scene/SubMesh.h"
#include "framework/Data/Serialization/MVSerializationContext.h"
#include "framework/common/MVException.h"
#include "framework/common/MVLog.h"

namespace vantor {

using Morvek::Data::CMVString;
using Morvek::Data::Exceptions::CMVException;
using Morvek::Data::Serialization::CMVSerializationContext;
using Morvek::IO::IMVIStream;
using Morvek::IO::IMVOStream;
using Morvek::IO::MV_LOG_ERROR;
using Morvek::IO::MVLogLine;
using Morvek::IO::MVLogText;

namespace {

const char* const kTag = "[vantor][submesh]";
// These two bits have the values of D3DFVF_NORMAL and D3DFVF_DIFFUSE, and they decide which arrays
// a key in the record carries.
const unsigned int FVF_NORMAL = 0x10;
const unsigned int FVF_DIFFUSE = 0x40;
// Covers bits 8 to 10, the number of texture coordinate sets. Any non-zero value, such as 0x100,
// means one array of two floats a vertex in the record.
const unsigned int FVF_TEXCOUNT_MASK = 0x700;

// Packing is chosen by the context's name alone, and a null context means raw arrays. The record
// does not store the choice, so reader and writer need the same kind of context.
bool IsCompression(const CMVSerializationContext* pContext) {
  return pContext && std::strcmp(pContext->m_CName.c_str(), "compression") == 0;
}

// Raw arrays: uCount elements of T, read before anything is allocated for them.
template <class T>
T* ReadRawArray(IMVIStream<char>* pStream, uint64_t uCount) {
  std::vector<char> CBytes;
  MeshRecord::ReadBytes(pStream, CBytes, uCount * sizeof(T), kTag);
  T* pOut = new T[static_cast<size_t>(uCount)];
  // With no elements the copy is skipped, but the caller still gets a non-null array to delete[].
  if (!CBytes.empty()) std::memcpy(pOut, CBytes.data(), CBytes.size());
  return pOut;
}

// A packed array: u32 byte count B, then B bytes. The count of values the bytes must carry
// (at least uMinBits) is checked before the values are allocated.
void ReadPacked(IMVIStream<char>* pStream, MeshPacker& CPacker, uint64_t uMinBits) {
  uint32_t uBytes = MeshRecord::ReadU32(pStream, kTag);
  // Widened to 64 bits first: from 0x20000000 bytes on, the bit count would wrap in 32 bits.
  if (uint64_t(uBytes) * 8 < uMinBits) throw CMVException("[vantor][submesh]: Packed array is shorter than its values.");
  std::vector<char> CBytes;
  MeshRecord::ReadBytes(pStream, CBytes, uBytes, kTag);
  CPacker.SetPackedData(reinterpret_cast<const unsigned char*>(CBytes.data()), uBytes);
}

float* ReadFloats(IMVIStream<char>* pStream, uint64_t uValues, bool bPacked) {
  if (!bPacked) return ReadRawArray<float>(pStream, uValues);
  MeshPacker CPacker;
  // min, max, symbol size, then at least one bit a value.
  ReadPacked(pStream, CPacker, 72 + uValues);
  float* pOut = new float[static_cast<size_t>(uValues)]();
  try {
    if (uValues) CPacker.UnpackFloatStream(pOut, static_cast<int>(uValues));
  } catch (...) {
    // The array has not been handed to the geometry key yet, so ClearGeometry could not free it
    // when the exception passes through Deserialize.
    delete[] pOut;
    throw;
  }
  return pOut;
}

float* ReadNormals(IMVIStream<char>* pStream, uint64_t uVertices, bool bPacked) {
  if (!bPacked) return ReadRawArray<float>(pStream, 3 * uVertices);
  MeshPacker CPacker;
  // At least 16 bits a normal: 100 vertices need 1600 bits, or 200 bytes.
  ReadPacked(pStream, CPacker, 16 * uVertices);
  float* pOut = new float[static_cast<size_t>(3 * uVertices)]();
  try {
    if (uVertices) CPacker.UnpackNormals(static_cast<int>(uVertices), pOut);
  } catch (...) {
    delete[] pOut;
    throw;
  }
  return pOut;
}

// Writes the layout ReadPacked expects, the byte count and then the bytes.
void PutPacked(std::string& CBytes, MeshPacker& CPacker) {
  unsigned int uSize = CPacker.GetPackedSize();
  MeshRecord::PutU32(CBytes, uSize);
  MeshRecord::PutRaw(CBytes, CPacker.GetPackedData(), uSize);
}

void PutFloats(std::string& CBytes, const float* pValues, unsigned int uCount, bool bPacked, float fError) {
  if (!bPacked) return MeshRecord::PutRaw(CBytes, pValues, sizeof(float) * size_t(uCount));
  MeshPacker CPacker;
  // With no values nothing is packed, but the size field is still written, since the reader reads
  // one in every case. fError matters only in packed form.
  if (uCount) CPacker.PackFloatStream(pValues, static_cast<int>(uCount), fError);
  PutPacked(CBytes, CPacker);
}

}  // namespace

// Replaces the current geometry with the record's. Fields are read in exactly the order Serialize
// writes them, and nothing in the stream marks where an array starts, so a change to one method
// needs the same change in the other.
void SubMesh::Deserialize(IMVIStream<char>* pStream, CMVSerializationContext* pContext) {
  const bool bPacked = IsCompression(pContext);
  ClearGeometry();
  m_uiGeometryCount = 0;
  m_CName = MeshRecord::ReadString(pStream, kTag);
  m_uiFaceCount = MeshRecord::ReadU32(pStream, kTag);
  m_uiVertexCount = MeshRecord::ReadU32(pStream, kTag);
  // A record without vertices ends after the two counts; Serialize stops at the same point, so the
  // stream stands at whatever follows the record.
  if (m_uiVertexCount == 0) {
    MVLogText(MV_LOG_ERROR,
              "[vantor][submesh](Deserialize): Read number of vertices == 0. No vertex data read. Returning...");
    return;
  }
  m_uiFVF = MeshRecord::ReadU32(pStream, kTag);
  m_bVertexAnimated = MeshRecord::ReadByte(pStream, kTag) != 0;
  MeshRecord::ReadByte(pStream, kTag);  // the tangent flag: frames are always built
  uint32_t uKeys = MeshRecord::ReadU32(pStream, kTag);
  m_uiGeometryCount = uKeys;
  if (uKeys < 1) return;

  // 64-bit copies keep the products below from wrapping: 3 * 0x60000000 no longer fits in 32 bits.
  const uint64_t V = m_uiVertexCount;
  const uint64_t F = m_uiFaceCount;
  try {
    const unsigned short* pFirstIndices = nullptr;
    for (uint32_t k = 0; k < uKeys; ++k) {
      float fTime = MeshRecord::ReadF32(pStream, kTag);
      // SubMeshInstance asks for the key at 0.0 when it builds its buffers, so a record must start
      // with one.
      if (k == 0 && fTime != 0.0f)
        throw CMVException("[vantor][submesh]: The first geometry key is not at time 0.0.");
      // NaN is the only value unequal to itself. It has to be stopped before it is used as a map
      // key, where comparisons with it cannot find or order anything.
      if (fTime != fTime) throw CMVException("[vantor][submesh]: Geometry key time is not a number.");
      if (k > 0 && m_CGeometry.Find(fTime) != m_CGeometry.End())
        throw CMVException("[vantor][submesh]: Two geometry keys share one time.");
      Geometry* pKey = new Geometry();
      // Stored at once so that a failure further on frees it with the others.
      m_CGeometry.Insert(Morvek::Common::Pair<float, Geometry*>(fTime, pKey));
      pKey->m_pPositions = ReadFloats(pStream, 3 * V, bPacked);
      if (k == 0) {
        // Only the first key carries indices; all later keys share its triangles, and
        // pFirstIndices keeps them at hand for the tangent frames.
        pKey->m_pIndices = ReadRawArray<unsigned short>(pStream, 3 * F);
        // Indices address the vertices of every key: one beyond V would make every later
        // reader (tangents, draws, shadows, deformers) leave the arrays.
        for (uint64_t i = 0; i < 3 * F; ++i)
          if (pKey->m_pIndices[i] >= V) throw CMVException("[vantor][submesh]: Vertex index out of range.");
        pFirstIndices = pKey->m_pIndices;
      }
      if (m_uiFVF & FVF_NORMAL) pKey->m_pNormals = ReadNormals(pStream, V, bPacked);
      if (m_uiFVF & FVF_TEXCOUNT_MASK) pKey->m_pTexCoords = ReadFloats(pStream, 2 * V, bPacked);
      if (m_uiFVF & FVF_DIFFUSE) pKey->m_pColors = ReadRawArray<D3DCOLOR>(pStream, V);
      // Zero-filled and allocated even without texture coordinates, so every key has both arrays,
      // and CreateBuffers, which tests them for null, sees the tangent and binormal streams as
      // present.
      pKey->m_pTangents = new float[static_cast<size_t>(3 * V)]();
      pKey->m_pBinormals = new float[static_cast<size_t>(3 * V)]();
      if (pKey->m_pTexCoords && pFirstIndices) {
        // Without normals the tangents are not made orthogonal to anything.
        std::vector<float> CNoNormals;
        const float* pNormals = pKey->m_pNormals;
        if (!pNormals) {
          CNoNormals.assign(static_cast<size_t>(3 * V), 0.0f);
          pNormals = CNoNormals.data();
        }
        ComputeTangentFrames(pKey->m_pPositions, pKey->m_pTexCoords, pNormals, pFirstIndices, m_uiVertexCount,
                             3 * m_uiFaceCount, pKey->m_pTangents, pKey->m_pBinormals);
      }
      // The bounding sphere is needed only for static sub-meshes, as Cull leaves animated ones
      // out; those get tracks over their keys instead.
      if (m_bVertexAnimated)
        BuildTracks();
      else
        ComputeBoundingSphere();
    }
  } catch (...) {
    // Frees the keys stored so far, including the one being read, before the exception goes on to
    // the caller.
    ClearGeometry();
    throw;
  }
}

// Gathers the record in memory and hands it to the stream with Flush at each way out, including
// the two that end early on a mismatch.
void SubMesh::Serialize(IMVOStream<char>* pStream, CMVSerializationContext* pContext) {
  const bool bPacked = IsCompression(pContext);
  std::string CBytes;
  MeshRecord::PutString(CBytes, m_CName);
  MeshRecord::PutU32(CBytes, m_uiFaceCount);
  MeshRecord::PutU32(CBytes, m_uiVertexCount);
  if (m_uiVertexCount == 0) return MeshRecord::Flush(pStream, CBytes, kTag);
  MeshRecord::PutU32(CBytes, m_uiFVF);
  CBytes.push_back(m_bVertexAnimated ? 1 : 0);
  // The reader consumes this byte but ignores its value; it has to stay so that the fields after
  // it keep their place.
  CBytes.push_back(m_pMaterial && m_pMaterial->m_bNeedsTangents ? 1 : 0);
  MeshRecord::PutU32(CBytes, m_CGeometry.Size());
  const unsigned int V = m_uiVertexCount;
  bool bFirst = true;
  for (GeometryMap::Iterator it = m_CGeometry.Begin(); it != m_CGeometry.End(); ++it) {
    const Geometry* pKey = it->value;
    MeshRecord::PutF32(CBytes, it->key);
    if (pKey->m_pPositions) PutFloats(CBytes, pKey->m_pPositions, 3 * V, bPacked, m_fAllowedPackingError);
    // Written for the first key only, and raw even in packed mode, just as Deserialize reads them.
    if (bFirst && pKey->m_pIndices)
      MeshRecord::PutRaw(CBytes, pKey->m_pIndices, sizeof(unsigned short) * 3 * size_t(m_uiFaceCount));
    bFirst = false;
    if (pKey->m_pNormals) {
      // The reader looks for normals only when the format bit is set; without it these bytes would
      // be taken for the next array. The part gathered before them is still written before the
      // exception.
      if (!(m_uiFVF & FVF_NORMAL)) {
        MeshRecord::Flush(pStream, CBytes, kTag);
        throw CMVException("FUCKED UP!!!");
      }
      if (bPacked) {
        MeshPacker CPacker;
        CPacker.PackNormals(static_cast<int>(V), pKey->m_pNormals);
        PutPacked(CBytes, CPacker);
      } else {
        MeshRecord::PutRaw(CBytes, pKey->m_pNormals, sizeof(float) * 3 * size_t(V));
      }
    }
    if (pKey->m_pTexCoords) {
      // The same kind of mismatch, but it is logged and the record ends here without an exception:
      // this key's texture coordinates and colours and all later keys are left out.
      if (!(m_uiFVF & FVF_TEXCOUNT_MASK)) {
        MVLogLine(MV_LOG_ERROR, "[vantor][submesh](serialize): geometry doesn't match vertex format!");
        return MeshRecord::Flush(pStream, CBytes, kTag);
      }
      PutFloats(CBytes, pKey->m_pTexCoords, 2 * V, bPacked, m_fAllowedPackingError);
    }
    // Colours are raw in both modes, matching ReadRawArray on the reading side.
    if (pKey->m_pColors) MeshRecord::PutRaw(CBytes, pKey->m_pColors, sizeof(D3DCOLOR) * size_t(V));
  }
  MeshRecord::Flush(pStream, CBytes, kTag);
}

}  // namespace vantor
