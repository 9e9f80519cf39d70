#include "engine/scene/SceneFile.h"

#include <cstring>
#include <vector>

#include "engine/core/Material.h"
#include "engine/core/MaterialManager.h"
#include "engine/scene/Importer.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SceneStreams.h"
#include "framework/Data/Serialization/MVSerializationContext.h"

using Morvek::Data::CMVString;
using Morvek::Data::Exceptions::CMVException;
using Morvek::Data::Serialization::CMVSerializationContext;

namespace vantor {

void WriteSceneFile(Scene* pScene, Morvek::IO::IMVOStream<char>* pStream, int iVersion, bool bCompressed) {
  using namespace scenestreams;
  if (!pScene || !pStream) throw CMVException("[vantor][scenefile]: Nothing to write.");
  if (iVersion < Importer::MIN_VERSION || iVersion > Importer::MAX_VERSION)
    throw CMVException("[vantor][scenefile]: Scene files are written in versions 22 to 29.");
  if (bCompressed && iVersion < 23)
    throw CMVException("[vantor][scenefile]: Compressed scene files need version 23 or later.");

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

  static const char kMagic[] = "VANTOR_MODEL_EXPORTER";
  WriteValue<unsigned int>(pStream, static_cast<unsigned int>(std::strlen(kMagic)));
  pStream->Write(kMagic, static_cast<int>(std::strlen(kMagic)));
  WriteValue<signed char>(pStream, static_cast<signed char>(iVersion));

  CMVSerializationContext CMaterialContext(CMVString("binary"));
  WriteValue<unsigned int>(pStream, static_cast<unsigned int>(CMaterials.size()));
  for (Material* pMaterial : CMaterials) {
    if (iVersion >= 27) WriteValue<unsigned int>(pStream, static_cast<unsigned int>(pMaterial->m_iKind));
    pMaterial->Serialize(pStream, &CMaterialContext);
  }

  WriteValue<unsigned char>(pStream, bCompressed ? 1 : 0);
  CMVSerializationContext CBodyContext(CMVString(bCompressed ? "compression" : "binary"));
  pScene->Serialize(pStream, &CBodyContext);
}

}  // namespace vantor
