// mvscene_tool OUTDIR EFFECTDIR: writes the bundled demo's scenes into OUTDIR, each as a
// version-29 compressed scene file with the scene's own writer: cubes.vtr (tools/scene/
// CubeScene.h) with its texture cube.tga, stage.vtr and spinner.vtr (tools/scene/
// DemoScenes.h), the ribbon path knot.rbp, and the pictures of tools/scene/Pictures.h. The stage's effect-file
// material compiles EFFECTDIR/halo.fx, so that its record carries the effect's parameters.
// The sub-mesh instances need a device: a windowed software device without a window is made
// for the run. Exit status 0 on success, 1 with a message on standard error otherwise.
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "engine/core/D3DEnumeration.h"
#include "engine/core/mvcore.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SceneFile.h"
#include "framework/common/MVException.h"
#include "framework/io/MVFileStreams.h"
#include "framework/io/MVStreamDispatcher.h"
#include "tools/scene/CubeScene.h"
#include "tools/scene/DemoScenes.h"
#include "tools/scene/Pictures.h"

namespace {

using Morvek::Data::Exceptions::CMVException;

void WriteScene(vantor::Scene* pScene, const std::string& CPath) {
  std::unique_ptr<vantor::Scene> CScene(pScene);
  Morvek::IO::CMVOFStream<char> COut(CPath.c_str(), Morvek::IO::MV_MODE_OUTPUT | Morvek::IO::MV_MODE_CREATE_ALWAYS);
  vantor::WriteSceneFile(CScene.get(), &COut, 29, true);
  COut.Close();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s OUTDIR EFFECTDIR\n", argv[0]);
    return 1;
  }
  const std::string COut = argv[1], CEffects = argv[2];
  try {
    vantor::Core* pCore = vantor::Core::GetInstance();
    if (FAILED(pCore->MVPREINIT(nullptr))) throw CMVException("No Direct3D runtime.");
    vantor::D3DDeviceCombo CCombo;
    if (FAILED(pCore->MVCreateDevice(nullptr, vantor::WindowedSettings(CCombo, 800, 600)))) throw CMVException("No device.");
    // The effect file is read from disk by its path.
    Morvek::DemoSys::CMVStreamDispatcher::GetInstance().Init(nullptr, Morvek::DemoSys::CMVStreamDispatcher::MV_SOURCE_FILES, 0);
    WriteScene(cubescene::BuildCubeScene(), COut + "/cubes.vtr");
    WriteScene(demoscenes::BuildStageScene(CEffects + "/halo.fx"), COut + "/stage.vtr");
    WriteScene(demoscenes::BuildSpinnerScene(), COut + "/spinner.vtr");
    WriteScene(demoscenes::BuildGyroScene(), COut + "/gyro.vtr");
    demoscenes::WriteKnotRibbon(COut + "/knot.rbp");
    pCore->MVRelease();
    std::ofstream CTexture(COut + "/cube.tga", std::ios::binary);
    const std::string CBytes = cubescene::CubeTexture();
    CTexture.write(CBytes.data(), static_cast<std::streamsize>(CBytes.size()));
    if (!CTexture) throw CMVException("Could not write the texture.");
    if (!demopictures::WritePictures(COut)) return 1;
  } catch (const CMVException& e) {
    std::fprintf(stderr, "mvscene_tool: %s\n", e.What());
    return 1;
  }
  return 0;
}
