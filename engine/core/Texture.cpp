/*
 * Loads 2D and cube textures from file data, keeps the 2D and cube objects registered by name, and
 * builds new textures that merge one image's brightness into another's alpha.
 * TextureManager::Create drives the usual path: it picks the cube or 2D type, loads it through the
 * stream dispatcher and D3DX, draws a 2D texture once to warm it up, and then registers it. The
 * loaded flag ties the parts together, since Load returns at once while it is set and is set only
 * after success. CreateAlphaMap relies on that flag to bring its sources back from file, copies
 * their texels under lock, and unloads them afterwards. Failures surface as CMVException, and a
 * half-built texture is deleted before the exception leaves.
 */
#include "engine/core/Texture.h"

#include <cstring>

#include <d3dx9tex.h>

#include "engine/core/mvcore.h"
#include "framework/common/MVException.h"
#include "framework/common/MVLog.h"
#include "framework/io/MVStreamDispatcher.h"

namespace vantor {

using Morvek::Data::CMVString;
using Morvek::IO::MV_LOG_DEBUG;
using Morvek::IO::MV_LOG_ERROR;
using Morvek::IO::MVLogLine;

namespace {

// The field order has to match the D3DFVF_XYZ, D3DFVF_DIFFUSE and D3DFVF_TEX1 flags set in
// WarmUpTexture: position first, then colour, then one texture coordinate pair.
struct WarmUpVertex {
  float x, y, z;
  D3DCOLOR Diffuse;
  float u, v;
};
// 12 bytes of position, 4 of colour and 8 of texture coordinates; padding would shift what the
// device reads at this stride.
static_assert(sizeof(WarmUpVertex) == 24, "warm-up vertex layout");

// A texel read that stays inside the locked surface whatever the sampling position.
const BYTE* TexelAt(const D3DLOCKED_RECT& Rect, UINT uWidth, UINT uHeight, UINT x, UINT y, UINT uBytes) {
  // Clamps to the last column or row, so x = 64 on a 64-wide surface reads column 63. A zero size
  // gives index 0 rather than wrapping below zero.
  if (x >= uWidth) x = uWidth ? uWidth - 1 : 0;
  if (y >= uHeight) y = uHeight ? uHeight - 1 : 0;
  // Rows are stepped by Pitch, because a locked row can be longer than its width times the texel
  // size.
  return static_cast<const BYTE*>(Rect.pBits) + static_cast<size_t>(y) * Rect.Pitch + x * uBytes;
}

}  // namespace

// ---------------------------------------------------------------- ITexture

ITexture::ITexture(const CMVString& CName)
    : ITexture(CName, 0, 0, 1, D3DFMT_A8R8G8B8, 0) {}

// No device object is made here; the derived classes create or load it. A non-zero kind marks
// content drawn at run time, which CreateAlphaMap replaces with the file's image.
ITexture::ITexture(const CMVString& CName, UINT uWidth, UINT uHeight, UINT uMipLevels, D3DFORMAT Format,
                   int iKind)
    : Ressource(CName),
      m_uWidth(uWidth),
      m_uHeight(uHeight),
      m_uMipLevels(uMipLevels),
      m_Format(Format),
      m_Pool(D3DPOOL_MANAGED),
      m_bCube(false),
      m_AddressMode(D3DTADDRESS_WRAP),
      m_iKind(iKind),
      m_MinFilter(D3DTEXF_ANISOTROPIC),
      m_MagFilter(D3DTEXF_LINEAR),
      m_MipFilter(D3DTEXF_LINEAR) {}

ITexture::~ITexture() {}

// ---------------------------------------------------------------- Texture

Texture::Texture(const CMVString& CName) : ITexture(CName), m_pTexture(nullptr) {}

// Creates an empty texture on the device at once and marks it loaded, so a later Load does not
// look for a file of this name unless Unload comes first.
Texture::Texture(const CMVString& CName, UINT uWidth, UINT uHeight, UINT uMipLevels, D3DFORMAT Format, int iKind)
    : ITexture(CName, uWidth, uHeight, uMipLevels, Format, iKind), m_pTexture(nullptr) {
  m_pTexture = Core::GetInstance()->MVCreateTexture(uWidth, uHeight, uMipLevels, Format);
  m_bLoaded = true;
}

Texture::~Texture() {
  if (m_pTexture) m_pTexture->Release();
  m_pTexture = nullptr;
}

// LoadFromFile throws on failure, so the flag stays clear and a later call tries the file again.
void Texture::Load() {
  if (m_bLoaded) return;
  LoadFromFile(m_CName);
  m_bLoaded = true;
}

// The object, its name and its last known size survive; only the device texture goes, and Load can
// bring it back from the file.
void Texture::Unload() {
  if (!m_bLoaded) return;
  if (m_pTexture) m_pTexture->Release();
  m_pTexture = nullptr;
  m_bLoaded = false;
}

// A failed open, empty data and a D3DX failure all end in the same exception, which names the
// file.
void Texture::LoadFromFile(const CMVString& CFileName) {
  Morvek::DemoSys::CMVStreamDispatcher& CDispatcher = Morvek::DemoSys::CMVStreamDispatcher::GetInstance();
  HRESULT hr = E_FAIL;
  // A file the dispatcher cannot open reports its own text; callers see the texture's.
  try {
    // The tests run in this order because data and size mean something only after a successful
    // open.
    if (CDispatcher.Open(CFileName.c_str()) && CDispatcher.GetData() && CDispatcher.GetSize() > 0)
      hr = LoadFromMemory(CDispatcher.GetData(), static_cast<UINT>(CDispatcher.GetSize()));
  } catch (Morvek::Data::Exceptions::CMVException&) {
    hr = E_FAIL;
  }
  // Closing comes after the data has been parsed and before the throw, so the dispatcher is closed
  // on success and failure alike.
  CDispatcher.Close();
  if (FAILED(hr))
    throw Morvek::Data::Exceptions::CMVException(Morvek::Data::MVFormat("Failed to create texture from file: '%s'.", CFileName.c_str()));
}

// Builds the new texture fully before touching the old one, so data that D3DX rejects leaves the
// current texture in place. The caller keeps ownership of pData.
HRESULT Texture::LoadFromMemory(const void* pData, UINT uSize) {
  // The content now comes from a file, so CreateAlphaMap need not force a reload.
  m_iKind = 0;
  IDirect3DDevice9* pDevice = Core::GetInstance()->GetDevice();
  if (!pDevice || !pData || uSize == 0) return E_FAIL;
  IDirect3DTexture9* pLoaded = nullptr;
  // Zero width and height take the size from the image, rounded up to a power of two, and the 5
  // asks for five mip levels.
  HRESULT hr = D3DXCreateTextureFromFileInMemoryEx(pDevice, pData, uSize, 0, 0, 5, 0, D3DFMT_UNKNOWN,
                                                   D3DPOOL_MANAGED, D3DX_FILTER_LINEAR, D3DX_DEFAULT, 0,
                                                   nullptr, nullptr, &pLoaded);
  if (FAILED(hr)) return hr;
  if (!pLoaded) return E_FAIL;
  // A reload must not leak the texture it replaces.
  if (m_pTexture) m_pTexture->Release();
  m_pTexture = pLoaded;
  D3DSURFACE_DESC Desc;
  // Size and format are read back from level 0 because D3DX may have chosen values that differ
  // from the file's; a 100-texel width becomes 128.
  hr = m_pTexture->GetLevelDesc(0, &Desc);
  if (FAILED(hr)) return hr;
  m_uWidth = Desc.Width;
  m_uHeight = Desc.Height;
  m_Format = Desc.Format;
  m_Pool = Desc.Pool;
  m_bLoaded = true;
  return S_OK;
}

// ---------------------------------------------------------------- alpha maps

ITexture* Texture::CreateAlphaMap(ITexture* pDiffuse, ITexture* pAlpha, const Color& CColor) {
  // Builds a texture whose alpha comes from pAlpha and whose colour comes from pDiffuse, from
  // CColor when both are the same texture, or from pAlpha itself when there is no diffuse. The
  // result is registered under a name joined from both sources, so a repeated call returns the
  // existing one.
  if (!pAlpha) throw Morvek::Data::Exceptions::CMVException("[vantor][texture]: Failed to retrieve surface level from texture...");
  TextureManager* pManager = TextureManager::GetInstance();
  CMVString CName = pAlpha->GetName() + (pDiffuse ? pDiffuse->GetName() : CMVString()) + "_AUTOGENALPHA";
  // Taken now because pDiffuse may be set to null below, and the log should still name the texture
  // that was asked for.
  CMVString CDiffuseName = pDiffuse ? pDiffuse->GetName() : CMVString("<no diffuse>");

  if (pManager->IsRegistered(CName)) {
    MVLogLine(MV_LOG_DEBUG, CMVString("[vantor][texture]: Alphamap with diffuse ") + CDiffuseName + " and alpha " +
                                pAlpha->GetName() + " has already been created. Fetching tex again.");
    return static_cast<ITexture*>(pManager->Get(CName));
  }

  // Textures drawn at run time (fonts) go back to their file first.
  for (ITexture* pTex : {pAlpha, pDiffuse}) {
    if (pTex && pTex->m_iKind != 0) {
      // The kind is cleared and the texture unloaded first, since Load does nothing while the
      // loaded flag is set.
      pTex->m_iKind = 0;
      if (pTex->IsLoaded()) pTex->Unload();
      pTex->Load();
    }
  }
  pAlpha->Load();
  if (pDiffuse) {
    // A diffuse that cannot be loaded is logged and the work goes on as if none had been given.
    // The alpha load above has no such fallback, so its exception reaches the caller.
    try {
      pDiffuse->Load();
    } catch (Morvek::Data::Exceptions::CMVException& e) {
      MVLogLine(MV_LOG_ERROR, e.What());
      pDiffuse = nullptr;
    }
  }
  MVLogLine(MV_LOG_DEBUG, CMVString("[vantor][texture]: Trying to create alphamap with diffuse ") + CDiffuseName +
                              " and alphamap " + pAlpha->GetName());

  // Tested after the loads, because pDiffuse may have become null. As pAlpha is not null here, a
  // missing diffuse never counts as the same texture.
  const bool bSame = pDiffuse == pAlpha;
  // The sizes are read only after loading, which fills them in from the image. The diffuse sets
  // the result's size and the alpha is resampled to fit.
  UINT uWidth = pDiffuse ? pDiffuse->m_uWidth : pAlpha->m_uWidth;
  UINT uHeight = pDiffuse ? pDiffuse->m_uHeight : pAlpha->m_uHeight;
  Texture* pResult = new Texture(CName, uWidth, uHeight, 1, D3DFMT_A8R8G8B8, 0);

  IDirect3DSurface9* pAlphaSurface = nullptr;
  IDirect3DSurface9* pDiffuseSurface = nullptr;
  IDirect3DSurface9* pResultSurface = nullptr;
  bool bAlphaLocked = false, bDiffuseLocked = false, bResultLocked = false;
  // Works from any stage of progress: the flags tell which surfaces are locked, and unlocking
  // comes before release. When both sources are one texture the surface pointer is shared, so it
  // is released once.
  auto Cleanup = [&]() {
    if (bResultLocked) pResultSurface->UnlockRect();
    if (bDiffuseLocked) pDiffuseSurface->UnlockRect();
    if (bAlphaLocked) pAlphaSurface->UnlockRect();
    if (pResultSurface) pResultSurface->Release();
    if (pDiffuseSurface && pDiffuseSurface != pAlphaSurface) pDiffuseSurface->Release();
    if (pAlphaSurface) pAlphaSurface->Release();
  };
  // Always throws, so the code after a call to it can rely on the tested condition. The result is
  // not yet registered, which makes deleting it here the only release it needs.
  auto Fail = [&](const char* pszText) {
    Cleanup();
    delete pResult;
    throw Morvek::Data::Exceptions::CMVException(pszText);
  };

  // A cube texture gives null here and ends in the surface failure below, as only 2D textures can
  // be merged.
  auto* pAlpha2D = dynamic_cast<Texture*>(pAlpha);
  auto* pDiffuse2D = pDiffuse ? dynamic_cast<Texture*>(pDiffuse) : nullptr;
  const char* pszSurfaceFailed = "[vantor][texture]: Failed to retrieve surface level from texture...";
  if (!pAlpha2D || !pAlpha2D->GetTexture2D() || FAILED(pAlpha2D->GetTexture2D()->GetSurfaceLevel(0, &pAlphaSurface)))
    Fail(pszSurfaceFailed);
  if (pDiffuse) {
    if (bSame) {
      // Shares the pointer without taking a second reference. The surface is then locked once,
      // since a second lock on a locked surface would fail.
      pDiffuseSurface = pAlphaSurface;
    } else if (!pDiffuse2D || !pDiffuse2D->GetTexture2D() ||
               FAILED(pDiffuse2D->GetTexture2D()->GetSurfaceLevel(0, &pDiffuseSurface))) {
      Fail(pszSurfaceFailed);
    }
  }
  if (!pResult->GetTexture2D() || FAILED(pResult->GetTexture2D()->GetSurfaceLevel(0, &pResultSurface)))
    Fail(pszSurfaceFailed);
  MVLogLine(MV_LOG_DEBUG, "[vantor][texture]: Got all surface levels.");

  D3DLOCKED_RECT AlphaRect, DiffuseRect, ResultRect;
  if (FAILED(pAlphaSurface->LockRect(&AlphaRect, nullptr, 0)))
    Fail("[vantor][texture]: Failed to lock src rect of alpha texture...");
  bAlphaLocked = true;
  if (pDiffuse && !bSame) {
    if (FAILED(pDiffuseSurface->LockRect(&DiffuseRect, nullptr, 0)))
      Fail("[vantor][texture]: Failed to lock dst rect of alpha texture...");
    bDiffuseLocked = true;
  } else {
    DiffuseRect = AlphaRect;
  }
  if (FAILED(pResultSurface->LockRect(&ResultRect, nullptr, 0)))
    Fail("[vantor][texture]: Failed to lock rect of created result texture (CreateAlphaMap)...");
  bResultLocked = true;
  MVLogLine(MV_LOG_DEBUG, "[vantor][texture]: Locked all textures.");
  MVLogLine(MV_LOG_DEBUG, "[vantor][texture]: Fetched FB ptrs.");

  // The surfaces' own sizes bound every read (a description may disagree with the texture).
  D3DSURFACE_DESC AlphaDesc, DiffuseDesc;
  pAlphaSurface->GetDesc(&AlphaDesc);
  if (pDiffuse) pDiffuseSurface->GetDesc(&DiffuseDesc);
  // Source texels to advance per result texel. With an alpha 128 wide and a diffuse 256 wide the
  // step is 0.5, so result column 5 reads alpha column 2 (2.5 cut down). No blending between
  // neighbours takes place.
  float fStepW = pDiffuse ? static_cast<float>(pAlpha->m_uWidth) / static_cast<float>(pDiffuse->m_uWidth) : 1.0f;
  float fStepH = pDiffuse ? static_cast<float>(pAlpha->m_uHeight) / static_cast<float>(pDiffuse->m_uHeight) : 1.0f;
  {
    CMVString CSizes("[vantor][texture]: stepw=");
    CSizes += Morvek::Data::CMVValueTraits<float>::ToText(fStepW);
    CSizes += ", steph=";
    CSizes += Morvek::Data::CMVValueTraits<float>::ToText(fStepH);
    CSizes += Morvek::Data::MVFormat("\r\n[vantor][texture]: alphawidth=%u, alphaheight=%u\r\n", pAlpha->m_uWidth,
                                     pAlpha->m_uHeight);
    if (pDiffuse)
      CSizes += Morvek::Data::MVFormat("[vantor][texture]: diffusewidth=%u, diffuseheight=%u\r\n", pDiffuse->m_uWidth,
                                       pDiffuse->m_uHeight);
    Morvek::IO::MVLogText(MV_LOG_DEBUG, CSizes);
  }

  const D3DFORMAT AlphaFormat = AlphaDesc.Format;
  // Chooses how a texel is interpreted: 4 averages three colour bytes, 1 uses a single byte
  // directly. A 24-bit surface counts as colour here although its texels are narrower, which the
  // separate stride below accounts for.
  const UINT uAlphaBytes =
      (AlphaFormat == D3DFMT_A8R8G8B8 || AlphaFormat == D3DFMT_X8R8G8B8 || AlphaFormat == D3DFMT_R8G8B8) ? 4 : 1;
  D3DSURFACE_DESC ResultDesc;
  pResultSurface->GetDesc(&ResultDesc);
  // The smaller of the real surface and the requested size bounds the writes, as pOut is not
  // clamped the way TexelAt clamps reads.
  const UINT uRows = ResultDesc.Height < uHeight ? ResultDesc.Height : uHeight;
  const UINT uCols = ResultDesc.Width < uWidth ? ResultDesc.Width : uWidth;
  // 24-bit surfaces hold 3 bytes a texel: read within their rows by stepping 3 bytes.
  const UINT uAlphaStride = AlphaFormat == D3DFMT_R8G8B8 ? 3 : uAlphaBytes;
  float fSY = 0.0f;
  for (UINT y = 0; y < uRows; ++y, fSY += fStepH) {
    BYTE* pOut = static_cast<BYTE*>(ResultRect.pBits) + static_cast<size_t>(y) * ResultRect.Pitch;
    float fSX = 0.0f;
    for (UINT x = 0; x < uCols; ++x, fSX += fStepW) {
      const BYTE* pA = TexelAt(AlphaRect, AlphaDesc.Width, AlphaDesc.Height, static_cast<UINT>(fSX),
                               static_cast<UINT>(fSY), uAlphaStride);
      // The mean of the three colour bytes, cut to a whole number: 10, 10 and 11 give 10.
      int iValue = uAlphaBytes == 4 ? static_cast<int>((pA[0] + pA[1] + pA[2]) / 3.0) : pA[0];
      BYTE* pT = pOut + x * 4;
      if (pDiffuse && !bSame) {
        // The result has the diffuse's size, so x and y address it directly, without the steps
        // used for the alpha.
        const BYTE* pD = TexelAt(DiffuseRect, DiffuseDesc.Width, DiffuseDesc.Height, x, y, 4);
        pT[0] = pD[0];
        pT[1] = pD[1];
        pT[2] = pD[2];
        pT[3] = static_cast<BYTE>(iValue);
      } else if (pDiffuse) {
        // A8R8G8B8 lies in memory as blue, green, red, alpha. Components are expected from 0 to 1;
        // 0.5 becomes 127.
        pT[0] = static_cast<BYTE>(static_cast<int>(CColor.b * 255.0f));
        pT[1] = static_cast<BYTE>(static_cast<int>(CColor.g * 255.0f));
        pT[2] = static_cast<BYTE>(static_cast<int>(CColor.r * 255.0f));
        pT[3] = static_cast<BYTE>(iValue);
      } else if (uAlphaBytes == 1) {
        // With no diffuse the alpha is inverted: a source byte of 200 gives black with alpha 55,
        // so bright areas turn transparent.
        pT[0] = pT[1] = pT[2] = 0;
        pT[3] = static_cast<BYTE>(255 - iValue);
      } else {
        // A colour image without a diffuse keeps its own colours and takes the inverted mean as
        // alpha, so white becomes fully transparent.
        pT[0] = pA[0];
        pT[1] = pA[1];
        pT[2] = pA[2];
        pT[3] = static_cast<BYTE>(255 - iValue);
      }
    }
  }

  MVLogLine(MV_LOG_DEBUG, "[vantor][texture]: Applied alpha, trying to unlock and release.");
  {
    // One text buffer serves every 64-bit value: each is copied before the next is made.
    CMVString CSurfaces("[vantor][texture]: img = ");
    CSurfaces += Morvek::Data::CMVValueTraits<__int64>::ToText(static_cast<__int64>(reinterpret_cast<intptr_t>(pDiffuseSurface)));
    CSurfaces += ", alpha = ";
    CSurfaces += Morvek::Data::CMVValueTraits<__int64>::ToText(static_cast<__int64>(reinterpret_cast<intptr_t>(pAlphaSurface)));
    MVLogLine(MV_LOG_DEBUG, CSurfaces);
  }
  // The locks and surface references must go before the source textures are unloaded.
  Cleanup();
  // The texels are copied, so the sources can leave memory; anyone who draws with them has to call
  // Load again. If both are the same 2D texture, the second Unload finds the flag clear and
  // returns.
  pAlpha->Unload();
  if (pDiffuse) pDiffuse->Unload();
  // Registered last, so the lookup at the top finds only finished results.
  pManager->Register(pResult, false);
  return pResult;
}

// ---------------------------------------------------------------- CubeTexture

CubeTexture::CubeTexture(const CMVString& CName) : ITexture(CName), m_pCubeTexture(nullptr) { m_bCube = true; }

// Creates an empty cube with one mip level per face and marks it loaded, so Load will not search
// for a file. A failed creation throws.
CubeTexture::CubeTexture(const CMVString& CName, UINT uEdge)
    : ITexture(CName, uEdge, uEdge, 1, D3DFMT_A8R8G8B8, 0), m_pCubeTexture(nullptr) {
  m_bCube = true;
  m_pCubeTexture = Core::GetInstance()->MVCreateCubeTexture(uEdge, 1);
  if (!m_pCubeTexture)
    throw Morvek::Data::Exceptions::CMVException("[vantor][cubetexture]: Error while creating custom cube map.");
  m_bLoaded = true;
}

CubeTexture::~CubeTexture() {
  if (m_pCubeTexture) m_pCubeTexture->Release();
  m_pCubeTexture = nullptr;
}

void CubeTexture::Load() {
  if (m_bLoaded) return;
  Morvek::DemoSys::CMVStreamDispatcher& CDispatcher = Morvek::DemoSys::CMVStreamDispatcher::GetInstance();
  HRESULT hr = E_FAIL;
  IDirect3DCubeTexture9* pLoaded = nullptr;
  IDirect3DDevice9* pDevice = Core::GetInstance()->GetDevice();
  bool bOpened = false;
  try {
    // A missing device is treated like a file that cannot be opened: hr keeps E_FAIL and the
    // common failure path below throws.
    bOpened = pDevice && CDispatcher.Open(m_CName.c_str()) && CDispatcher.GetData() && CDispatcher.GetSize() > 0;
  } catch (Morvek::Data::Exceptions::CMVException&) {
    bOpened = false;
  }
  if (bOpened) {
    hr = D3DXCreateCubeTextureFromFileInMemoryEx(pDevice, CDispatcher.GetData(), static_cast<UINT>(CDispatcher.GetSize()),
                                                 D3DX_DEFAULT, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                                                 D3DX_FILTER_LINEAR, D3DX_FILTER_LINEAR, 0, nullptr, nullptr, &pLoaded);
  }
  // D3DX has finished reading the dispatcher's buffer by now, and closing before the check covers
  // the failure path too.
  CDispatcher.Close();
  if (FAILED(hr) || !pLoaded) {
    if (pLoaded) pLoaded->Release();
    m_pCubeTexture = nullptr;
    throw Morvek::Data::Exceptions::CMVException(CMVString("Failed to create cube texture from file ") + m_CName + ".");
  }
  m_pCubeTexture = pLoaded;
  D3DSURFACE_DESC Desc;
  if (FAILED(m_pCubeTexture->GetLevelDesc(0, &Desc))) {
    // Not loaded: the texture goes so that a later Load starts clean.
    m_pCubeTexture->Release();
    m_pCubeTexture = nullptr;
    throw Morvek::Data::Exceptions::CMVException(CMVString("Failed to retrieve descriptor of cube texture ") + m_CName + ".");
  }
  m_uWidth = Desc.Width;
  m_uHeight = Desc.Height;
  m_Format = Desc.Format;
  m_Pool = Desc.Pool;
  m_bLoaded = true;
}

// Needs no test of the loaded flag: the pointer is null after the first call, so repeating it is
// harmless.
void CubeTexture::Unload() {
  if (m_pCubeTexture) m_pCubeTexture->Release();
  m_pCubeTexture = nullptr;
  m_bLoaded = false;
}

// Called by D3DX for each texel with the direction it faces. The unit vector's components, from -1
// to 1, are packed into 0 to 1: direction (0, 0, 2) becomes (0, 0, 1) and is stored as (0.5, 0.5,
// 1). A shader unpacks it with 2c - 1.
void WINAPI CubeTexture::NormalizationFill(D3DXVECTOR4* pOut, const D3DXVECTOR3* pTexCoord, const D3DXVECTOR3*,
                                           LPVOID) {
  Vector CN(pTexCoord->x, pTexCoord->y, pTexCoord->z);
  CN.Normalize();
  pOut->x = 0.5f * CN.x + 0.5f;
  pOut->y = 0.5f * CN.y + 0.5f;
  pOut->z = 0.5f * CN.z + 0.5f;
  pOut->w = 1.0f;
}

// Replaces the cube's content with a lookup table that returns the normalised direction as a
// colour. The old map is released only after the new one exists, so a failed creation leaves the
// cube as it was.
void CubeTexture::MakeNormalizationCubeMap(CubeTexture* pCube) {
  IDirect3DDevice9* pDevice = Core::GetInstance()->GetDevice();
  IDirect3DCubeTexture9* pMap = nullptr;
  // Zero levels ask for the full mip chain, 256 down to 1, and the fill call below writes them
  // all.
  if (!pCube || !pDevice ||
      FAILED(pDevice->CreateCubeTexture(256, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &pMap, nullptr)) || !pMap)
    throw Morvek::Data::Exceptions::CMVException("[vantor][texture]: Cubemap creation failed (MakeNormalizationCubeMap(..)).");
  D3DXFillCubeTexture(pMap, &CubeTexture::NormalizationFill, nullptr);
  if (pCube->m_pCubeTexture) pCube->m_pCubeTexture->Release();
  pCube->m_pCubeTexture = pMap;
  pCube->m_bLoaded = true;
}

// ---------------------------------------------------------------- warm-up

void WarmUpTexture(Texture* pTexture) {
  // Loads the texture if needed and draws with it once, so that the managed copy reaches video
  // memory now rather than at its first visible use. Load's exceptions pass through to the caller.
  if (!pTexture) return;
  if (!pTexture->IsLoaded()) pTexture->Load();
  Core* pCore = Core::GetInstance();
  if (!pCore->GetDevice()) return;
  // Starts a scene only when none is running and ends only the one it started, so it can also be
  // called in the middle of a frame.
  const bool bBegan = !pCore->IsInScene();
  if (bBegan) pCore->MVBeginRender(false);
  pCore->MVSetVertexShader(nullptr);
  pCore->MVSetPixelShader(nullptr);
  pCore->MVSetTexture(0, pTexture->GetTexture());
  pCore->MVSetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
  pCore->MVFlushStates();
  // Three points in a row cover no pixel.
  const WarmUpVertex Vertices[3] = {
      {0.0f, 0.0f, 0.5f, 0xFFFFFFFF, 0.0f, 0.0f},
      {0.0f, 0.0f, 0.5f, 0xFFFFFFFF, 1.0f, 1.0f},
      {0.0f, 0.0f, 0.5f, 0xFFFFFFFF, 1.0f, 1.0f},
  };
  pCore->MVDrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 1, Vertices, sizeof(WarmUpVertex));
  // Unbinds the texture so that stage 0 does not keep referring to it after the warm-up.
  pCore->MVSetTexture(0, nullptr);
  if (bBegan) pCore->MVEndRender(false);
}

// ---------------------------------------------------------------- TextureManager

TextureManager* TextureManager::s_pInstance = nullptr;

// Made on first use; once that instance is destroyed, the next call makes a new one.
TextureManager* TextureManager::GetInstance() {
  if (!s_pInstance) s_pInstance = new TextureManager();
  return s_pInstance;
}

TextureManager::~TextureManager() {
  Clear();
  if (s_pInstance == this) s_pInstance = nullptr;
}

namespace {
// Folds only A to Z, independent of locale. The final comparison is true only if both strings
// ended together, so "abc" and "abcd" differ.
bool EqualsNoCase(const char* pszA, const char* pszB) {
  for (; *pszA && *pszB; ++pszA, ++pszB) {
    char a = *pszA, b = *pszB;
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return *pszA == *pszB;
}
}  // namespace

// Loads and registers a texture by file name; a name already registered is left alone. If loading
// fails nothing is registered and the exception reaches the caller.
void TextureManager::Create(const CMVString& CName) {
  if (IsRegistered(CName)) return;
  // This name gets no file load; the call returns without registering anything.
  if (EqualsNoCase(CName.c_str(), "Vantor_Font_Texture")) return;
  ITexture* pTexture = nullptr;
  // A .dds file may hold a cube or a flat image, so the cube is tried first. Its failure is
  // swallowed, pTexture stays null, and the 2D path below gets its turn.
  if (CName.Find(".dds") >= 0) {
    CubeTexture* pCube = new CubeTexture(CName);
    try {
      pCube->Load();
      pTexture = pCube;
    } catch (...) {
      delete pCube;
    }
  }
  if (!pTexture) {
    Texture* p2D = new Texture(CName);
    try {
      // This call also does the loading, so a missing or unreadable file throws from here and the
      // new object is deleted before the exception goes on.
      WarmUpTexture(p2D);
    } catch (...) {
      delete p2D;
      throw;
    }
    pTexture = p2D;
  }
  // Reached only with a loaded texture, so failed files add nothing to the total.
  m_iTotal += pTexture->GetSize();
  Register(pTexture, false);
}

}  // namespace vantor
