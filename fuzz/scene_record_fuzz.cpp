// The records a scene file is made of, each on its own from arbitrary bytes: sub-meshes,
// meshes (with their sub-meshes and transform track), transform and vector tracks, cameras and
// lights. First byte: bits 0 to 2 pick the record, bit 3 the "compression" context over
// "binary". A record read whole is sampled and its sub-meshes are drawn once: damaged counts
// and indices must be refused by the reader, not met by the device.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/scene/AnimationController.h"
#include "engine/scene/Camera.h"
#include "engine/scene/Light.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/SubMesh.h"
#include "framework/Data/Serialization/MVSerializationContext.h"
#include "framework/common/MVException.h"
#include "fuzz/FuzzSupport.h"

namespace {

using Morvek::Data::CMVString;
using Morvek::Data::Serialization::CMVSerializationContext;
using Morvek::IO::IMVIStream;

// Samples every vertex array of the sub-mesh at a few times, into buffers of its own count.
void SampleSubMesh(vantor::SubMesh& CSubMesh) {
  vantor::Geometry* pKey = CSubMesh.GetGeometry(0.0f);
  if (!pKey) return;
  const size_t uVertices = CSubMesh.m_uiVertexCount;
  std::unique_ptr<float[]> CPositions(new float[uVertices * 3 + 1]), CNormals(new float[uVertices * 3 + 1]),
      CTexCoords(new float[uVertices * 2 + 1]), CTangents(new float[uVertices * 3 + 1]),
      CBinormals(new float[uVertices * 3 + 1]);
  for (float fTime : {0.0f, 0.5f, 1e6f})
    CSubMesh.Sample(CPositions.get(), CNormals.get(), CTexCoords.get(), CTangents.get(), CBinormals.get(), fTime);
  vantor::Vector CSort;
  const vantor::Vector CEye(0, 0, -5);
  CSubMesh.GetSortPosition(CSort, &CEye, vantor::IdentityMatrix);
  if (IDirect3DVertexDeclaration9* pDeclaration = CSubMesh.CreateVertexDeclaration(pKey)) pDeclaration->Release();
}

void ReadRecord(unsigned int uKind, IMVIStream<char>* pStream, CMVSerializationContext* pContext) {
  switch (uKind) {
    case 0:
    case 1: {
      vantor::Mesh COwner(CMVString("owner"));
      vantor::SubMesh CSubMesh(&COwner);
      CSubMesh.Deserialize(pStream, pContext);
      SampleSubMesh(CSubMesh);
      break;
    }
    case 2: {
      vantor::Mesh CMesh(CMVString("mesh"));
      CMesh.Deserialize(pStream, pContext);
      for (vantor::SubMesh* pSubMesh : CMesh.m_SubMeshes)
        if (pSubMesh) SampleSubMesh(*pSubMesh);
      break;
    }
    case 3: {
      vantor::AnimationControllerTM CTrack;
      CTrack.Deserialize(pStream, pContext);
      vantor::Matrix M;
      for (float fTime : {-1.0f, 0.0f, 0.5f, 1e9f}) CTrack.Sample(M, fTime);
      break;
    }
    case 4: {
      vantor::AnimationControllerVec CTrack;
      CTrack.Deserialize(pStream, pContext);
      vantor::Vector V;
      for (float fTime : {0.0f, 0.5f, 1e9f}) CTrack.Sample(V, fTime);
      break;
    }
    case 5: {
      vantor::Camera CCamera(CMVString("camera"));
      CCamera.Deserialize(pStream, pContext);
      break;
    }
    default: {
      vantor::Light CLight(CMVString("light"));
      CLight.Deserialize(pStream, pContext);
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize) {
  if (!fuzzsupport::StartDevice() || uSize == 0 || uSize > (1u << 20)) return 0;
  const uint8_t byMode = pData[0];
  CMVSerializationContext CContext(CMVString((byMode & 8) ? "compression" : "binary"));
  std::unique_ptr<Morvek::IO::CMVIMStream<char>> CStream(fuzzsupport::MemoryStream(pData + 1, uSize - 1));
  try {
    ReadRecord(byMode & 7, CStream.get(), &CContext);
  } catch (const Morvek::Data::Exceptions::CMVException&) {
    // A refused record is the expected failure.
  }
  fuzzsupport::ForgetVertexRanges();
  return 0;
}
