// Scene files (".vtr") from arbitrary bytes, as the scene modifier takes them: the importer
// reads the member "fuzz.vtr" of a data pack (with the effect file its effect materials name
// and the demo's texture), the scene loads its materials and draws two frames, with shadows
// on when the last byte is odd. A refused file is a CMVException; nothing else may escape.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/core/Texture.h"
#include "engine/scene/Importer.h"
#include "engine/scene/Scene.h"
#include "framework/common/MVException.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize) {
  if (!fuzzsupport::StartDevice(16, 16) || uSize > (1u << 20)) return 0;
  static const std::string s_CLights = fuzzsupport::ProjectFile("tests/fixtures/fx/engine_lights.fx");
  static const std::string s_CPicture = fuzzsupport::ProjectFile("fuzz/corpus/d3dx_texture_fuzz/2x2.tga");
  fuzzsupport::UsePack({{"fuzz.vtr", std::string(reinterpret_cast<const char*>(pData), uSize)},
                        {"engine_lights.fx", s_CLights},
                        {"cube.tga", s_CPicture}});
  vantor::Core* pCore = vantor::Core::GetInstance();
  try {
    vantor::Importer CImporter;
    std::unique_ptr<vantor::Scene> CScene(CImporter.Load(Morvek::Data::CMVString("fuzz.vtr")));
    if (CScene) {
      CScene->SetShadows(uSize > 0 && (pData[uSize - 1] & 1));
      CScene->LoadAll();
      for (float fTime : {0.0f, 0.75f}) {
        pCore->MVBeginRender(true);
        try {
          CScene->Render(fTime);
        } catch (const Morvek::Data::Exceptions::CMVException&) {
          // A scene without a camera, for one, refuses to draw.
        }
        pCore->MVEndRender(false);
      }
    }
  } catch (const Morvek::Data::Exceptions::CMVException&) {
  }
  delete vantor::TextureManager::GetInstance();
  fuzzsupport::ForgetVertexRanges();
  return 0;
}
