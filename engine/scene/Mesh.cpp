/*
 * Moves a mesh between memory and a stream and keeps count of the instances that use it.
 * Deserialize reads the name and the sub-mesh count itself, then lets each sub-mesh and finally
 * the transform track read its own part, so the order of these calls is the file layout, and
 * Serialize follows it too. Instances report themselves through the two counting methods, and the
 * destructor checks that count before it frees the sub-meshes.
 */
#include "engine/scene/Mesh.h"

#include "engine/scene/MeshManager.h"
#include "engine/scene/MeshRecord.h"
#include "engine/scene/SubMesh.h"
#include "framework/common/MVException.h"
#include "framework/common/MVLog.h"

namespace vantor {

using Morvek::Data::CMVString;
using Morvek::Data::Exceptions::CMVException;
using Morvek::Data::Serialization::CMVSerializationContext;
using Morvek::IO::IMVIStream;
using Morvek::IO::IMVOStream;
using Morvek::IO::MV_LOG_DEBUG;
using Morvek::IO::MV_LOG_ERROR;
using Morvek::IO::MVLogLine;

namespace {
const char* const kTag = "[vantor][mesh]";
// The smallest sub-mesh record: name length, face and vertex counts.
const uint64_t kMinSubMeshBytes = 12;
}  // namespace

Mesh::Mesh(const CMVString& CName)
    : Ressource(CName), m_uiSubMeshCount(0), m_uiTotalFaceCount(0), m_bCastShadows(true), m_iInstanceCount(0) {}

Mesh::~Mesh() {
  if (m_iInstanceCount > 0) {
    MVLogLine(MV_LOG_ERROR,
              "[Mesh][Dtor]: Tried to delete mesh with non-zero instance count. This should not be done.");
  }
  for (unsigned int i = 0; i < m_SubMeshes.Size(); ++i) delete m_SubMeshes[i];
  m_SubMeshes.clear();
}

// Only sets the flag; the geometry comes in through Deserialize.
void Mesh::Load() { m_bLoaded = true; }

void Mesh::Unload() { m_bLoaded = false; }

void Mesh::IncrementInstanceCount() {
  ++m_iInstanceCount;
  MVLogLine(MV_LOG_DEBUG, Morvek::Data::MVFormat("[vantor][mesh]: Instance count incremented. %d instances of mesh %s",
                                                 m_iInstanceCount, Ressource::m_CName.c_str()));
}

void Mesh::DecrementInstanceCount() {
  --m_iInstanceCount;
  MVLogLine(MV_LOG_DEBUG, Morvek::Data::MVFormat("[vantor][mesh]: Instance count decremented. %d instances of mesh %s",
                                                 m_iInstanceCount, Ressource::m_CName.c_str()));
}

void Mesh::Serialize(IMVOStream<char>* pStream, CMVSerializationContext* pContext) {
  std::string CBytes;
  MeshRecord::PutString(CBytes, Ressource::m_CName);
  MeshRecord::PutU32(CBytes, m_SubMeshes.Size());
  MeshRecord::Flush(pStream, CBytes, kTag);
  for (unsigned int i = 0; i < m_SubMeshes.Size(); ++i) m_SubMeshes[i]->Serialize(pStream, pContext);
  m_Track.Serialize(pStream, pContext);
}

void Mesh::Deserialize(IMVIStream<char>* pStream, CMVSerializationContext* pContext) {
  Ressource::m_CName = MeshRecord::ReadString(pStream, kTag);
  uint32_t uCount = MeshRecord::ReadU32(pStream, kTag);
  // A count the stream cannot hold is refused before any sub-mesh is made.
  Morvek::IO::IMVSeekableStream* pSeekable = dynamic_cast<Morvek::IO::IMVSeekableStream*>(pStream);
  if (pSeekable) {
    int iLeft = pSeekable->GetSize() - pSeekable->GetPosition();
    // With 100 bytes left, 8 sub-meshes (96 bytes) pass and 9 (108 bytes) are refused. The product
    // is taken in 64 bits so that a huge count cannot wrap to a small one. A stream that is not
    // seekable skips this test and relies on the reads themselves to fail.
    if (iLeft >= 0 && uint64_t(uCount) * kMinSubMeshBytes > uint64_t(iLeft))
      throw CMVException("[vantor][mesh]: Sub-mesh count exceeds the record.");
  }
  m_uiSubMeshCount = uCount;
  for (uint32_t i = 0; i < uCount; ++i) {
    SubMesh* pSubMesh = new SubMesh(this);
    // Stored before it is read, so that a throw from its Deserialize leaves it in the array for
    // the mesh's destructor to delete.
    m_SubMeshes.push_back(pSubMesh);
    pSubMesh->Deserialize(pStream, pContext);
  }
  m_uiTotalFaceCount = 0;
  for (unsigned int i = 0; i < m_SubMeshes.Size(); ++i) m_uiTotalFaceCount += m_SubMeshes[i]->m_uiFaceCount;
  m_Track.Deserialize(pStream, pContext);
}

// A name that is already registered keeps its present mesh, and m_iTotal stays as it is.
void MeshManager::Create(const CMVString& CName) {
  if (IsRegistered(CName)) return;
  Mesh* pMesh = new Mesh(CName);
  Register(pMesh, false);
  m_iTotal += pMesh->GetSize();
}

}  // namespace vantor
