// Effect files from arbitrary bytes, as the mixer and the post-processing modifiers load them
// from the data pack: the input is split at its first NUL into "fuzz.fx" and the include
// "a.fxh". What loads is drawn once, every pass of its first technique mixing two 4x4 render
// targets into the back buffer, with its parameters as the effect declared them. A refused
// file is the FX material's CMVException.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/core/RenderTarget.h"
#include "engine/core/Texture.h"
#include "engine/effects/Mixer.h"
#include "engine/fx/FXMaterial.h"
#include "framework/common/MVException.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize) {
  if (!fuzzsupport::StartDevice() || uSize > 16384) return 0;
  const std::string CInput(reinterpret_cast<const char*>(pData), uSize);
  const size_t uSplit = CInput.find('\0');
  static const std::string s_CPicture = fuzzsupport::ProjectFile("fuzz/corpus/d3dx_texture_fuzz/2x2.tga");
  fuzzsupport::UsePack({{"fuzz.fx", CInput.substr(0, uSplit)},
                        {"a.fxh", uSplit == std::string::npos ? std::string() : CInput.substr(uSplit + 1)},
                        {"noise.tga", s_CPicture}});
  vantor::Core* pCore = vantor::Core::GetInstance();
  try {
    vantor::RenderTarget CFirst(Morvek::Data::CMVString("<fuzz1>"), 4, 4, false);
    vantor::RenderTarget CSecond(Morvek::Data::CMVString("<fuzz2>"), 4, 4, true);
    vantor::Mixer CMixer;
    CMixer.SetInputs(&CFirst, &CSecond);
    CMixer.LoadEffectFile(Morvek::Data::CMVString("fuzz.fx"));
    pCore->MVBeginRender(true);
    CMixer.Render(0.5f);
    pCore->MVEndRender(false);
  } catch (const Morvek::Data::Exceptions::CMVException&) {
  }
  // The textures the effect's parameters loaded.
  delete vantor::TextureManager::GetInstance();
  return 0;
}
