// Ribbon path files (".rbp") from arbitrary bytes, read from the disk as the ribbon modifier
// reads them, then the ribbon grown and drawn at a few times, forward and back.
#include <cstddef>
#include <cstdint>

#include "engine/ribbon/RibbonAnimator.h"
#include "framework/common/MVException.h"
#include "fuzz/FuzzSupport.h"
#include "platform/testing/Testing.h"
#include "platform/testing/UiTesting.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize) {
  if (!fuzzsupport::StartDevice() || uSize > (1u << 20)) return 0;
  const std::string CPath = fuzzsupport::ScratchFile("fuzz.rbp", pData, uSize);
  vantor::Core* pCore = vantor::Core::GetInstance();
  try {
    vantor::RibbonAnimator CAnimator;
    CAnimator.Load(Morvek::Data::CMVString(CPath.c_str()));
    for (float fSeconds : {0.0f, 0.5f, 3.0f, 1.0f, 1e6f}) {
      pCore->MVBeginRender(true);
      CAnimator.Render(fSeconds);
      pCore->MVEndRender(false);
    }
  } catch (const Morvek::Data::Exceptions::CMVException&) {
    // A damaged file is refused with its text.
  }
  // The boxes the layer records for tests would otherwise pile up over the run.
  platform::testing::ResetUi();
  fuzzsupport::ForgetVertexRanges();
  return 0;
}
