// mvscene_tool OUT.vtr [TEXTURE.tga]: writes the bundled demo's scene (tools/scene/CubeScene.h)
// as a version-29 compressed scene file with the scene's own writer, and its texture.
// The sub-mesh instances need a device: a windowed software device without a window is made
// for the run. Exit status 0 on success, 1 with a message on standard error otherwise.
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "engine/core/D3DEnumeration.h"
#include "engine/core/mvcore.h"
#include "engine/scene/SceneFile.h"
#include "framework/common/MVException.h"
#include "framework/io/MVFileStreams.h"
#include "tools/scene/CubeScene.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUT.vtr [TEXTURE.tga]\n", argv[0]);
    return 1;
  }
  try {
    vantor::Core* pCore = vantor::Core::GetInstance();
    if (FAILED(pCore->MVPREINIT(nullptr))) throw Morvek::Data::Exceptions::CMVException("No Direct3D runtime.");
    vantor::D3DDeviceCombo CCombo;
    CCombo.m_BackBufferFormat = D3DFMT_A8R8G8B8;
    CCombo.m_AdapterFormat = D3DFMT_X8R8G8B8;
    CCombo.m_bWindowed = true;
    vantor::D3DDisplaySettings CSettings;
    CSettings.m_bWindowed = true;
    CSettings.m_pWindowedCombo = &CCombo;
    CSettings.m_uWindowWidth = 800;
    CSettings.m_uWindowHeight = 600;
    CSettings.m_WindowedDepthStencilFormat = D3DFMT_D24S8;
    CSettings.m_uWindowedPresentInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    if (FAILED(pCore->MVCreateDevice(nullptr, CSettings))) throw Morvek::Data::Exceptions::CMVException("No device.");
    {
      std::unique_ptr<vantor::Scene> CScene(cubescene::BuildCubeScene());
      Morvek::IO::CMVOFStream<char> COut(argv[1], Morvek::IO::MV_MODE_OUTPUT | Morvek::IO::MV_MODE_CREATE_ALWAYS);
      vantor::WriteSceneFile(CScene.get(), &COut, 29, true);
      COut.Close();
    }
    pCore->MVRelease();
    if (argc > 2) {
      std::ofstream CTexture(argv[2], std::ios::binary);
      const std::string CBytes = cubescene::CubeTexture();
      CTexture.write(CBytes.data(), static_cast<std::streamsize>(CBytes.size()));
      if (!CTexture) throw Morvek::Data::Exceptions::CMVException("Could not write the texture.");
    }
  } catch (const Morvek::Data::Exceptions::CMVException& e) {
    std::fprintf(stderr, "mvscene_tool: %s\n", e.What());
    return 1;
  }
  return 0;
}
