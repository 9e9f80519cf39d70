/*
 * Turns a table of built-in shader bytecode into device shaders and files them in a map by vertex
 * shader name. GetShaderMap gives the shared map, Init fills a map from BuildShaderTable,
 * GetShader and GetDiffuseShader look shaders up, and Shutdown deletes the shaders with their map.
 * Init also registers the normalisation cube map with the TextureManager and sets three vertex
 * constants. A Shader borrows its bytecode and owns its device objects; BlurShader adds a Bind
 * that uploads sampling offsets, weights and a colour.
 */
#include "engine/core/ShaderManager.h"

#include <string>

#include <d3dx9tex.h>

#include "engine/core/Texture.h"
#include "framework/common/MVException.h"
#include "framework/common/MVLog.h"

// The assembled built-in shaders (generated at build time).
#include "engine/core/shaders/amb_diffuse_1_light_vsh.h"
#include "engine/core/shaders/blur20_vsh.h"
#include "engine/core/shaders/blur20_psh.h"
#include "engine/core/shaders/envmap_vsh.h"
#include "engine/core/shaders/envmap_psh.h"
#include "engine/core/shaders/shadowvolume_vsh.h"
#include "engine/core/shaders/envmap_diffuse_shiny_vsh.h"
#include "engine/core/shaders/ambient_vsh.h"
#include "engine/core/shaders/ambient_psh.h"
#include "engine/core/shaders/amb_diffuse_5_lights_vsh.h"
#include "engine/core/shaders/amb_diffuse_5_lights_no_tex_vsh.h"
#include "engine/core/shaders/amb_diffuse_3_lights_vsh.h"
#include "engine/core/shaders/diffuse_vsh.h"
#include "engine/core/shaders/diffuse_psh.h"
#include "engine/core/shaders/glare_vsh.h"
#include "engine/core/shaders/glare_psh.h"
#include "engine/core/shaders/amb_diffuse_3_lights_no_tex_vsh.h"
#include "engine/core/shaders/bump_diffuse_vsh.h"
#include "engine/core/shaders/bump_diffuse_psh.h"
#include "engine/core/shaders/amb_diffuse_4_lights_no_tex_vsh.h"
#include "engine/core/shaders/amb_diffuse_2_lights_vsh.h"
#include "engine/core/shaders/shiny_vsh.h"
#include "engine/core/shaders/fake_bump_env_diffuse_vsh.h"
#include "engine/core/shaders/fake_bump_env_diffuse_psh.h"
#include "engine/core/shaders/bump_diffuse_shiny_vsh.h"
#include "engine/core/shaders/bump_diffuse_shiny_psh.h"
#include "engine/core/shaders/amb_diffuse_2_lights_no_tex_vsh.h"
#include "engine/core/shaders/bump_env_vsh.h"
#include "engine/core/shaders/bump_env_psh.h"
#include "engine/core/shaders/amb_diffuse_4_lights_vsh.h"
#include "engine/core/shaders/bump_shiny_vsh.h"
#include "engine/core/shaders/bump_shiny_psh.h"
#include "engine/core/shaders/bump_vsh.h"
#include "engine/core/shaders/bump_psh.h"
#include "engine/core/shaders/envmap_shiny_vsh.h"
#include "engine/core/shaders/envmap_shiny_psh.h"
#include "engine/core/shaders/amb_diffuse_1_light_no_tex_vsh.h"
#include "engine/core/shaders/envmap_diffuse_vsh.h"
#include "engine/core/shaders/envmap_diffuse_psh.h"
#include "engine/core/shaders/blur_vsh.h"
#include "engine/core/shaders/blur_psh.h"
#include "engine/core/shaders/diffuse_shiny_vsh.h"

namespace vantor {

using Morvek::IO::MV_LOG_ERROR;
using Morvek::IO::MVLogText;

namespace {

using Morvek::Data::CMVString;

// The normalisation cube map the bump shaders sample, made on the device of the Core given to
// Init (which need not be the process's Core) the way CubeTexture::MakeNormalizationCubeMap
// makes it on the process's one.
class CNormalizationCubeMap : public CubeTexture {
 public:
  // Init looks the texture up under this name after registering it, so the two spellings must stay
  // alike.
  CNormalizationCubeMap() : CubeTexture("VanTorNormalizationCuBemap") { m_bCube = true; }

  // Edge length 256 with level count 0 asks Direct3D for the full mipmap chain, 256 down to 1,
  // which is nine levels per face. The old map is released only after the new one exists, so a
  // failed call leaves the object as it was.
  void Make(IDirect3DDevice9* pDevice) {
    IDirect3DCubeTexture9* pMap = nullptr;
    if (!pDevice || FAILED(pDevice->CreateCubeTexture(256, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &pMap, nullptr)) ||
        !pMap)
      throw Morvek::Data::Exceptions::CMVException(
          "[vantor][texture]: Cubemap creation failed (MakeNormalizationCubeMap(..)).");
    D3DXFillCubeTexture(pMap, &CubeTexture::NormalizationFill, nullptr);
    if (m_pCubeTexture) m_pCubeTexture->Release();
    m_pCubeTexture = pMap;
    m_bLoaded = true;
  }
};

struct _sBuiltIn {
  const char* pszVertexName;
  const DWORD* pVertexCode;
  UINT uVertexSize;
  const char* pszPixelName;
  const DWORD* pPixelCode;
  UINT uPixelSize;
};

// The names are lookup keys and need not match the array names: "specular.vsh" is filed from
// kShader_shiny_vsh. An empty pixel name with null code marks a vertex-only entry.
// GetDiffuseShader and Init spell some of these names out again, so a renamed row must be changed
// there too.
const _sBuiltIn kBuiltIns[] = {
    {"amb_diffuse_1_light.vsh", kShader_amb_diffuse_1_light_vsh, kShader_amb_diffuse_1_light_vsh_length * 4, "", nullptr, 0},
    {"blur20.vsh", kShader_blur20_vsh, kShader_blur20_vsh_length * 4, "blur20.psh", kShader_blur20_psh, kShader_blur20_psh_length * 4},
    {"envmap.vsh", kShader_envmap_vsh, kShader_envmap_vsh_length * 4, "envmap.psh", kShader_envmap_psh, kShader_envmap_psh_length * 4},
    {"shadowvolume.vsh", kShader_shadowvolume_vsh, kShader_shadowvolume_vsh_length * 4, "", nullptr, 0},
    {"envmap_diffuse_specular.vsh", kShader_envmap_diffuse_shiny_vsh, kShader_envmap_diffuse_shiny_vsh_length * 4, "", nullptr, 0},
    {"ambient.vsh", kShader_ambient_vsh, kShader_ambient_vsh_length * 4, "ambient.psh", kShader_ambient_psh, kShader_ambient_psh_length * 4},
    {"amb_diffuse_5_lights.vsh", kShader_amb_diffuse_5_lights_vsh, kShader_amb_diffuse_5_lights_vsh_length * 4, "", nullptr, 0},
    {"amb_diffuse_5_lights_no_tex.vsh", kShader_amb_diffuse_5_lights_no_tex_vsh, kShader_amb_diffuse_5_lights_no_tex_vsh_length * 4, "", nullptr, 0},
    {"amb_diffuse_3_lights.vsh", kShader_amb_diffuse_3_lights_vsh, kShader_amb_diffuse_3_lights_vsh_length * 4, "", nullptr, 0},
    {"diffuse.vsh", kShader_diffuse_vsh, kShader_diffuse_vsh_length * 4, "diffuse.psh", kShader_diffuse_psh, kShader_diffuse_psh_length * 4},
    {"glare.vsh", kShader_glare_vsh, kShader_glare_vsh_length * 4, "glare.psh", kShader_glare_psh, kShader_glare_psh_length * 4},
    {"amb_diffuse_3_lights_no_tex.vsh", kShader_amb_diffuse_3_lights_no_tex_vsh, kShader_amb_diffuse_3_lights_no_tex_vsh_length * 4, "", nullptr, 0},
    {"bump_diffuse.vsh", kShader_bump_diffuse_vsh, kShader_bump_diffuse_vsh_length * 4, "bump_diffuse.psh", kShader_bump_diffuse_psh, kShader_bump_diffuse_psh_length * 4},
    {"amb_diffuse_4_lights_no_tex.vsh", kShader_amb_diffuse_4_lights_no_tex_vsh, kShader_amb_diffuse_4_lights_no_tex_vsh_length * 4, "", nullptr, 0},
    {"amb_diffuse_2_lights.vsh", kShader_amb_diffuse_2_lights_vsh, kShader_amb_diffuse_2_lights_vsh_length * 4, "", nullptr, 0},
    {"specular.vsh", kShader_shiny_vsh, kShader_shiny_vsh_length * 4, "", nullptr, 0},
    {"fake_bump_env_diffuse.vsh", kShader_fake_bump_env_diffuse_vsh, kShader_fake_bump_env_diffuse_vsh_length * 4, "fake_bump_env_diffuse.psh", kShader_fake_bump_env_diffuse_psh, kShader_fake_bump_env_diffuse_psh_length * 4},
    {"bump_diffuse_specular.vsh", kShader_bump_diffuse_shiny_vsh, kShader_bump_diffuse_shiny_vsh_length * 4, "bump_diffuse_specular.psh", kShader_bump_diffuse_shiny_psh, kShader_bump_diffuse_shiny_psh_length * 4},
    {"amb_diffuse_2_lights_no_tex.vsh", kShader_amb_diffuse_2_lights_no_tex_vsh, kShader_amb_diffuse_2_lights_no_tex_vsh_length * 4, "", nullptr, 0},
    {"bump_env.vsh", kShader_bump_env_vsh, kShader_bump_env_vsh_length * 4, "bump_env.psh", kShader_bump_env_psh, kShader_bump_env_psh_length * 4},
    {"amb_diffuse_4_lights.vsh", kShader_amb_diffuse_4_lights_vsh, kShader_amb_diffuse_4_lights_vsh_length * 4, "", nullptr, 0},
    {"bump_specular.vsh", kShader_bump_shiny_vsh, kShader_bump_shiny_vsh_length * 4, "bump_specular.psh", kShader_bump_shiny_psh, kShader_bump_shiny_psh_length * 4},
    {"bump.vsh", kShader_bump_vsh, kShader_bump_vsh_length * 4, "bump.psh", kShader_bump_psh, kShader_bump_psh_length * 4},
    {"envmap_specular.vsh", kShader_envmap_shiny_vsh, kShader_envmap_shiny_vsh_length * 4, "envmap_specular.psh", kShader_envmap_shiny_psh, kShader_envmap_shiny_psh_length * 4},
    {"amb_diffuse_1_light_no_tex.vsh", kShader_amb_diffuse_1_light_no_tex_vsh, kShader_amb_diffuse_1_light_no_tex_vsh_length * 4, "", nullptr, 0},
    {"envmap_diffuse.vsh", kShader_envmap_diffuse_vsh, kShader_envmap_diffuse_vsh_length * 4, "envmap_diffuse.psh", kShader_envmap_diffuse_psh, kShader_envmap_diffuse_psh_length * 4},
    {"blur.vsh", kShader_blur_vsh, kShader_blur_vsh_length * 4, "blur.psh", kShader_blur_psh, kShader_blur_psh_length * 4},
    {"diffuse_specular.vsh", kShader_diffuse_shiny_vsh, kShader_diffuse_shiny_vsh_length * 4, "", nullptr, 0},
};
static_assert(sizeof(kBuiltIns) / sizeof(kBuiltIns[0]) == 28, "28 built-in shaders");

ShaderManager::ShaderMap*& StoredMap() {
  static ShaderManager::ShaderMap* s_pMap = nullptr;
  return s_pMap;
}

}  // namespace

// A stage counts only when it has both a name and code; otherwise its code pointer ends up null.
// Init tests these fields, so a stage turned off here is not created on the device. The bytecode
// is not copied and must outlive the shader.
Shader::Shader(const CMVString& CVertexName, const DWORD* pVertexCode, UINT uVertexSize, const CMVString& CPixelName,
               const DWORD* pPixelCode, UINT uPixelSize)
    : m_bHasPixelShader(false),
      m_CVertexShaderName(CVertexName),
      m_CPixelShaderName(CPixelName),
      m_pVertexShaderCode(CVertexName.IsEmpty() ? nullptr : pVertexCode),
      m_uVertexShaderSize(uVertexSize),
      m_pPixelShaderCode(pPixelCode),
      m_uPixelShaderSize(uPixelSize),
      m_pVertexShader(nullptr),
      m_pPixelShader(nullptr) {
  m_bHasPixelShader = !CPixelName.IsEmpty() && pPixelCode != nullptr;
  if (!m_bHasPixelShader) m_pPixelShaderCode = nullptr;
}

Shader::Shader(const _sShaderInfo& Info)
    : Shader(Info.m_CVertexShaderName, Info.m_pVertexShaderCode, Info.m_uVertexShaderSize, Info.m_CPixelShaderName,
             Info.m_pPixelShaderCode, Info.m_uPixelShaderSize) {}

Shader::~Shader() {
  if (m_pVertexShader) m_pVertexShader->Release();
  if (m_pPixelShader) m_pPixelShader->Release();
}

void Shader::Bind() {}

// Width and height are read from the core once, here, and Bind divides by them. Without a core
// they are 0, but Bind then returns before the division.
BlurShader::BlurShader(const _sShaderInfo& Info, Core* pCore)
    : Shader(Info),
      m_fW0(0.25f),
      m_fW1(0.25f),
      m_fW2(0.25f),
      m_fW3(0.25f),
      m_fWidth(pCore ? static_cast<float>(pCore->GetWidth()) : 0.0f),
      m_fHeight(pCore ? static_cast<float>(pCore->GetHeight()) : 0.0f),
      m_fScale0(1.0f),
      m_fScale1(1.0f),
      m_fSpreadX(1.0f),
      m_fSpreadY(1.0f),
      m_CColor(0.0f, 0.0f, 0.0f, 0.0f),
      m_bVertical(false),
      m_pCore(pCore) {}

BlurShader::~BlurShader() {}

// Uploads the constants for one blur direction, chosen by m_bVertical, so blurring both ways takes
// two binds with the flag changed in between. Vertex registers c0 to c7 are overwritten; the
// render queue keeps object matrices there, so they must be set again before an ordinary object is
// drawn.
void BlurShader::Bind() {
  if (!m_pCore) return;
  const float fDu = 1.0f / m_fWidth;
  const float fDv = 1.0f / m_fHeight;
  // Offsets from the texel centre: two taps either side, pushed out by the spread.
  float afTaps[16] = {};
  const float afSteps[4] = {-1.0f, -2.0f, 1.0f, 2.0f};
  for (int i = 0; i < 4; ++i) {
    const float fSign = afSteps[i] < 0 ? -1.0f : 1.0f;
    const float fStep = afSteps[i] * fSign;  // 1 or 2
    if (!m_bVertical) {
      // With the default spread of 1 the four offsets in texels are 0.5 - 2 = -1.5, 0.5 - 3 =
      // -2.5, 0.5 + 2 = 2.5 and 0.5 + 3 = 3.5. The sign is applied after the spread is added, so
      // the spread moves each tap outwards instead of shifting all four one way.
      afTaps[i * 4 + 0] = 0.5f * fDu + fSign * (fStep + m_fSpreadX) * fDu;
      afTaps[i * 4 + 1] = 0.5f * fDv;
    } else {
      afTaps[i * 4 + 0] = 0.5f * fDu;
      afTaps[i * 4 + 1] = 0.5f * fDv + fSign * (fStep + m_fSpreadY) * fDv;
    }
  }
  // One register per tap: x and y hold the offset, z and w stay 0 from the initialiser.
  m_pCore->MVSetVSConstantFloat(0, afTaps, 4);
  m_pCore->MVSetVSConstantFloat(4, &m_pCore->GetProjectionTransform().m[0][0], 4);
  // Each weight fills all four components of its register, c0 to c3, so a whole colour can be
  // multiplied by it at once.
  const float afWeights[16] = {m_fW0, m_fW0, m_fW0, m_fW0, m_fW1, m_fW1, m_fW1, m_fW1,
                               m_fW2, m_fW2, m_fW2, m_fW2, m_fW3, m_fW3, m_fW3, m_fW3};
  m_pCore->MVSetPSConstantFloat(0, afWeights, 4);
  const float afColor[4] = {m_CColor.r, m_CColor.g, m_CColor.b, m_CColor.a};
  m_pCore->MVSetPSConstantFloat(4, afColor, 1);
}

ShaderManager::ShaderMap* ShaderManager::GetShaderMap() {
  ShaderMap*& pMap = StoredMap();
  if (!pMap) pMap = new ShaderMap();
  return pMap;
}

// The rows are added on the first call only; later calls find the table filled and return it by
// value.
Morvek::Data::CMVArray<_sShaderInfo> ShaderManager::BuildShaderTable() {
  static Morvek::Data::CMVArray<_sShaderInfo> s_CTable;
  if (s_CTable.empty()) {
    for (const _sBuiltIn& entry : kBuiltIns)
      s_CTable.push_back(_sShaderInfo{CMVString(entry.pszVertexName), entry.pVertexCode, entry.uVertexSize,
                                      CMVString(entry.pszPixelName), entry.pPixelCode, entry.uPixelSize});
  }
  return s_CTable;
}

// Expects a map without these names. On a filled map each new shader finds its name taken, is
// logged as an error and deleted, and the first set stays in use. The shaders are filed before the
// cube map is made: if that throws, they are already in the map for Shutdown to free, but the
// constants at the end are not set.
void ShaderManager::Init(ShaderMap* pMap, Core* pCore) {
  if (!pMap || !pCore) return;
  Morvek::Data::CMVArray<_sShaderInfo> CTable = BuildShaderTable();
  Morvek::Data::CMVArray<Shader*> CShaders;
  for (const _sShaderInfo& Info : CTable) {
    // Only this entry becomes a BlurShader; "blur20.vsh" does not match and gets a plain Shader.
    if (Info.m_CVertexShaderName == "blur.vsh")
      CShaders.push_back(new BlurShader(Info, pCore));
    else
      CShaders.push_back(new Shader(Info));
  }
  for (Shader* pShader : CShaders) {
    // The device objects are made before the duplicate check; the destructor of a duplicate
    // releases them again.
    if (pShader->m_pVertexShaderCode) pShader->m_pVertexShader = pCore->MVCreateVertexShader(pShader->m_pVertexShaderCode);
    if (pShader->m_bHasPixelShader) pShader->m_pPixelShader = pCore->MVCreatePixelShader(pShader->m_pPixelShaderCode);
    if (pMap->Contains(pShader->m_CVertexShaderName)) {
      MVLogText(
          MV_LOG_ERROR,
          "[vantor][shadermanager]: Double registered shader detected, using originally registered one. Check the "
          "code, this should not happen\n");
      delete pShader;  // the map keeps the first; the duplicate would otherwise leak
      continue;
    }
    pMap->Insert(Morvek::Common::Pair<CMVString, Shader*>(pShader->m_CVertexShaderName, pShader));
  }
  {
    CNormalizationCubeMap* pCube = new CNormalizationCubeMap();
    try {
      // The static maker works on the process's core. Another core needs Make with its own device,
      // since a Direct3D 9 texture can be used only with the device that created it.
      if (pCore == Core::GetInstance())
        CubeTexture::MakeNormalizationCubeMap(pCube);
      else
        pCube->Make(pCore->GetDevice());
    } catch (...) {
      delete pCube;
      throw;
    }
    TextureManager* pTextures = TextureManager::GetInstance();
    // Register returns nothing, so comparing Get's answer with pCube is how Init learns whether
    // the manager now owns the cube map.
    pTextures->Register(pCube, false);
    // A map registered earlier (a second Init) stays; this one was not taken.
    if (pTextures->Get("VanTorNormalizationCuBemap") != pCube) delete pCube;
  }
  static const float kOne[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  static const float kHalf[4] = {0.5f, 0.5f, 0.5f, 0.5f};
  static const float kZero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  // Registers c12, c13 and c14 hold 1, 0.5 and 0 in all four components. Init writes them once and
  // Bind leaves them alone, so code that reuses them changes them for later draws.
  pCore->MVSetVSConstantFloat(12, kOne, 1);
  pCore->MVSetVSConstantFloat(13, kHalf, 1);
  pCore->MVSetVSConstantFloat(14, kZero, 1);
}

// A null map counts as a miss: it is logged and gives null, without falling back to the shared map
// as GetDiffuseShader does.
Shader* ShaderManager::GetShader(ShaderMap* pMap, const CMVString& CName) {
  if (pMap) {
    ShaderMap::Iterator it = pMap->Find(CName);
    if (it != pMap->End()) return it->value;
  }
  MVLogText(MV_LOG_ERROR, CMVString("[vantor][shadermanager]: Couldn't find requested shader ") + CName + "\r\n");
  return nullptr;
}

Shader* ShaderManager::GetDiffuseShader(int iLights, ShaderMap* pMap, bool bTexture) {
  static const char* const kTextured[5] = {"amb_diffuse_1_light.vsh", "amb_diffuse_2_lights.vsh",
                                           "amb_diffuse_3_lights.vsh", "amb_diffuse_4_lights.vsh",
                                           "amb_diffuse_5_lights.vsh"};
  static const char* const kPlain[5] = {"amb_diffuse_1_light_no_tex.vsh", "amb_diffuse_2_lights_no_tex.vsh",
                                        "amb_diffuse_3_lights_no_tex.vsh", "amb_diffuse_4_lights_no_tex.vsh",
                                        "amb_diffuse_5_lights_no_tex.vsh"};
  // No lights is an ordinary case and gives null. A negative count or more than five throws, which
  // also keeps the index below within 0 to 4.
  if (iLights == 0) return nullptr;
  if (iLights < 0 || iLights > 5)
    throw Morvek::Data::Exceptions::CMVException("[vantor][shadermanager]: Unknown diffuse shader requested...");
  if (!pMap) pMap = GetShaderMap();
  // Three lights with a texture pick kTextured[2], "amb_diffuse_3_lights.vsh"; without one,
  // kPlain[2]. Unlike GetShader, this writes no log line for a miss.
  return pMap->Lookup(CMVString(bTexture ? kTextured[iLights - 1] : kPlain[iLights - 1]));
}

// Deletes the map itself, so it must have been made with new, and Shader pointers taken from it
// are stale afterwards.
void ShaderManager::Shutdown(ShaderMap* pMap) {
  if (!pMap) return;
  // The shared pointer is reset before the delete, so a later GetShaderMap makes a new map instead
  // of returning a freed one. Shutting down another map leaves it alone.
  if (StoredMap() == pMap) StoredMap() = nullptr;
  for (ShaderMap::Iterator it = pMap->Begin(); it != pMap->End(); ++it) delete it->value;
  delete pMap;
}

}  // namespace vantor
