/*
 * Writes a whole scene file: signature, version, materials, compression flag and scene body, in
 * that order. WriteSceneFile makes all its own checks first, then writes the header fields itself
 * and leaves the records to the materials and the scene. One serialization context serves both.
 */
#include "engine/scene/SceneFile.h"

#include <cstring>
#include <vector>

#include "engine/core/Material.h"
#include "engine/core/MaterialManager.h"
#include "engine/scene/Importer.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SceneStreams.h"
#include "framework/Data/Serialization/MVContextManager.h"
#include "framework/Data/Serialization/MVSerializationContext.h"

using Morvek::Data::CMVString;
using Morvek::Data::Exceptions::CMVException;
using Morvek::Data::Serialization::CMVContextManager;
using Morvek::Data::Serialization::CMVSerializationContext;

namespace vantor {

void WriteLengthPrefixedString(const CMVString& CText, Morvek::IO::IMVOStream<char>* pStream) {
  // The length counts bytes up to the first zero and leaves out the terminator: "abc" is stored as
  // 3 and three bytes, an empty text as 0 alone.
  const unsigned int uLength = static_cast<unsigned int>(std::strlen(CText.c_str()));
  scenestreams::WriteValue<unsigned int>(pStream, uLength);
  if (uLength) pStream->Write(CText.c_str(), static_cast<int>(uLength));
}

void WriteSceneFile(Scene* pScene, Morvek::IO::IMVOStream<char>* pStream, int iVersion, bool bCompressed) {
  using namespace scenestreams;
  if (!pScene || !pStream) throw CMVException("[vantor][scenefile]: Nothing to write.");
  if (iVersion < Importer::MIN_VERSION || iVersion > Importer::MAX_VERSION)
    throw CMVException("[vantor][scenefile]: Scene files are written in versions 22 to 29.");
  if (bCompressed && iVersion < 23)
    throw CMVException("[vantor][scenefile]: Compressed scene files need version 23 or later.");

  // Materials are gathered and checked before the first byte goes out, so a refusal here leaves
  // the stream untouched.
  std::vector<Material*> CMaterials;
  if (MaterialManager* pManager = pScene->GetMaterialManager()) {
    for (const auto& CEntry : pManager->GetRessources()) {
      Material* pMaterial = dynamic_cast<Material*>(CEntry.value);
      if (!pMaterial) continue;
      if (pMaterial->m_iKind != 0 && iVersion < 27)
        throw CMVException("[vantor][scenefile]: Effect-file materials need version 27 or later.");
      CMaterials.push_back(pMaterial);
    }
  }

  Morvek::Common::CMVSmartPtr<CMVSerializationContext> CContext =
      CMVContextManager::GetInstance().CreateContext(CMVString(bCompressed ? "compression" : "binary"));
  if (!CContext.Get()) throw CMVException("[vantor][scenefile]: No serialization context for the scene file.");

  // The signature takes 25 bytes, 4 for the length and 21 for the text; the version follows as a
  // single byte.
  WriteLengthPrefixedString(CMVString("VANTOR_MODEL_EXPORTER"), pStream);
  WriteValue<signed char>(pStream, static_cast<signed char>(iVersion));
  WriteValue<unsigned int>(pStream, static_cast<unsigned int>(CMaterials.size()));
  for (Material* pMaterial : CMaterials) {
    // The kind field exists from version 27 on. Older files have no place for it, which is why
    // only kind 0 got past the check above.
    if (iVersion >= 27) WriteValue<unsigned int>(pStream, static_cast<unsigned int>(pMaterial->m_iKind));
    pMaterial->Serialize(pStream, CContext.Get());
  }
  WriteValue<unsigned char>(pStream, bCompressed ? 1 : 0);
  pScene->Serialize(pStream, CContext.Get());
}

}  // namespace vantor
