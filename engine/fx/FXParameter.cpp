/*
 * Wraps single effect parameters as editable values: a factory picks the parameter class from the
 * D3DX description, and visitors move values to and from the bytes of a material record. A
 * parameter is usable after Bind has given it an effect and a handle; Push then sends its current
 * value to that effect. Most of the code serves textures, which come either from the texture
 * registry by name or, for parameters with a "function" annotation, from a texture shader compiled
 * out of the effect's own source. A generated texture sets m_bProcedural, and from then on
 * LoadTexture leaves it alone.
 */
#include "engine/fx/FXParameter.h"

#include <cstring>
#include <string>

#include "engine/core/Texture.h"
#include "engine/fx/D3DXInclude.h"
#include "engine/fx/FXMaterial.h"
#include "framework/common/MVException.h"
#include "framework/common/MVLog.h"
#include "framework/common/MVPath.h"
#include "framework/gui/MVMessageBox.h"

namespace vantor {
namespace fx {

using Morvek::Data::CMVMap;
using Morvek::Data::CMVString;
using Morvek::Data::Exceptions::CMVException;

namespace {

// Releases a COM object at scope end, on every path.
template <class T>
struct ComHolder {
  T* p = nullptr;
  ComHolder() = default;
  // Two holders of one pointer would release it twice, so copying is ruled out.
  ComHolder(const ComHolder&) = delete;
  ComHolder& operator=(const ComHolder&) = delete;
  ~ComHolder() {
    if (p) p->Release();
  }
};

}  // namespace

// ---------------------------------------------------------------- FXParameter

FXParameter::FXParameter(Morvek::Data::IObject* pValue, const char* pszName)
    : Morvek::DemoSys::CMVParam(pValue, CMVString(pszName)),
      m_pEffect(nullptr),
      m_hHandle(nullptr),
      m_Desc(),
      m_pCName(new CMVString(pszName)) {}

// The variant with a value range, which the factory uses for float scalars.
FXParameter::FXParameter(Morvek::Data::IObject* pValue, const char* pszName, const char* pszRange)
    : Morvek::DemoSys::CMVParam(pValue, CMVString(pszName), CMVString(pszRange)),
      m_pEffect(nullptr),
      m_hHandle(nullptr),
      m_Desc(),
      m_pCName(new CMVString(pszName)) {}

FXParameter::~FXParameter() { delete m_pCName; }

// Reads the description, which is zeroed until Bind fills it, so an unbound parameter reports no
// annotations.
UINT FXParameter::GetAnnotationCount() { return m_Desc.Annotations; }

D3DXHANDLE FXParameter::GetAnnotation(UINT uIndex) {
  return m_pEffect ? m_pEffect->GetAnnotation(m_hHandle, uIndex) : nullptr;
}

// Unbound, or with a null annotation handle, the result is a zeroed description.
D3DXPARAMETER_DESC FXParameter::GetAnnotationDesc(UINT uIndex) {
  D3DXPARAMETER_DESC Desc = {};
  D3DXHANDLE hAnnotation = GetAnnotation(uIndex);
  if (m_pEffect && hAnnotation) m_pEffect->GetParameterDesc(hAnnotation, &Desc);
  return Desc;
}

// ---------------------------------------------------------------- the factory

FXParameter* CreateParameterForEffect(const CMVMap<CMVString, D3DXHANDLE>& CAnnotations, ID3DXEffect* pEffect,
                                      const D3DXPARAMETER_DESC& Desc) {
  // The description's name may be null, while the constructors build strings from it.
  const char* pszName = Desc.Name ? Desc.Name : "";
  if (Desc.Class == D3DXPC_SCALAR) {
    switch (Desc.Type) {
      case D3DXPT_BOOL:
        return new ScalarFXParameter<FXBoolValue>(pszName);
      case D3DXPT_INT:
        return new ScalarFXParameter<FXIntValue>(pszName);
      case D3DXPT_FLOAT: {
        // The range without annotations. Each end is replaced separately: a minVal of 1 and no
        // maxVal gives 1 to 100.
        float fMin = 0.0f, fMax = 100.0f;
        if (pEffect) {
          CMVMap<CMVString, D3DXHANDLE>::ConstIterator it = CAnnotations.Find(CMVString("minVal"));
          if (it != CAnnotations.End()) pEffect->GetFloat(it->value, &fMin);
          it = CAnnotations.Find(CMVString("maxVal"));
          if (it != CAnnotations.End()) pEffect->GetFloat(it->value, &fMax);
        }
        // The range travels as text, the two ends in square brackets with a comma between them.
        CMVString CRange("[");
        CRange += Morvek::Data::MVToString(fMin);
        CRange += ",";
        CRange += Morvek::Data::MVToString(fMax);
        CRange += "]";
        return new ScalarFXParameter<FXFloatValue>(pszName, CRange.c_str());
      }
      default:
        // Null means the parameter is not supported; FXMaterial then leaves it out of its list and
        // its record.
        return nullptr;
    }
  }
  // Vectors are handled as floats with two, three or four columns. Integer and bool vectors, and
  // vectors of one column, give null.
  if (Desc.Class == D3DXPC_VECTOR && Desc.Type == D3DXPT_FLOAT) {
    switch (Desc.Columns) {
      case 4:
        return new ScalarFXParameter<Vector4>(pszName);
      case 3:
        return new ScalarFXParameter<Vector>(pszName);
      case 2:
        return new ScalarFXParameter<Vector2>(pszName);
      default:
        return nullptr;
    }
  }
  if (Desc.Class == D3DXPC_OBJECT && IsTextureType(Desc.Type)) return new TextureFXParameter(pszName);
  return nullptr;
}

FXParameter* CreateParameter(const CMVMap<CMVString, D3DXHANDLE>& CAnnotations, FXMaterial* pMaterial,
                             const D3DXPARAMETER_DESC& Desc) {
  // Without a material there is no effect to read annotations from, and a float keeps the default
  // range.
  return CreateParameterForEffect(CAnnotations, pMaterial ? pMaterial->GetEffect() : nullptr, Desc);
}

// ---------------------------------------------------------------- TextureFXParameter

TextureFXParameter::TextureFXParameter(const char* pszName)
    : FXParameter(new CMVString(), pszName), m_pCTextureName(nullptr), m_pTexture(nullptr), m_bProcedural(false) {
  // Both pointers refer to one string: the value the base class holds is the texture name itself.
  m_pCTextureName = static_cast<CMVString*>(m_pValue);
}

// Deletes the string through its own typed pointer. No texture is released, as the parameter holds
// no reference to one.
TextureFXParameter::~TextureFXParameter() { delete m_pCTextureName; }

HRESULT TextureFXParameter::Bind(ID3DXEffect* pEffect, D3DXHANDLE hHandle) {
  m_pEffect = pEffect;
  m_hHandle = hHandle;
  pEffect->GetParameterDesc(hHandle, &m_Desc);
  IDirect3DBaseTexture9* pTexture = nullptr;
  HRESULT hr = pEffect->GetTexture(hHandle, &pTexture);
  // The effect's default belongs to the effect: the parameter keeps no reference.
  if (pTexture) pTexture->Release();
  // Kept although not owned, so that a Push before a name has been set gives the effect its own
  // default back.
  m_pTexture = pTexture;
  return hr;
}

HRESULT TextureFXParameter::Push(bool bByName) {
  if (!m_pEffect) return D3DERR_INVALIDCALL;
  // D3DX accepts a parameter's name in place of a handle, which is what the cast-free use of the
  // string relies on.
  D3DXHANDLE hTarget = bByName ? m_pCName->c_str() : m_hHandle;
  return m_pEffect->SetTexture(hTarget, m_pTexture);
}

// The source may be an object of another type, as its text form is taken for the name. The result
// is that of LoadTexture and does not say whether the texture was found.
bool TextureFXParameter::SetValue(Morvek::Data::IObject* pSource) {
  if (!pSource) return false;
  *m_pCTextureName = CMVString(pSource->ToString());
  return LoadTexture();
}

// Returns true when this call made the registry entry. A texture that was already registered gives
// false although it is loaded and used.
bool TextureFXParameter::LoadTexture() {
  if (m_bProcedural) return false;
  TextureManager* pManager = TextureManager::GetInstance();
  bool bCreated = false;
  if (!pManager->IsRegistered(*m_pCTextureName)) {
    pManager->Create(*m_pCTextureName);
    bCreated = true;
  }
  // If the registry's object is not a texture, the cast gives null and the previous texture stays
  // in place.
  ITexture* pTexture = dynamic_cast<ITexture*>(pManager->Get(*m_pCTextureName));
  if (pTexture) {
    pTexture->Load();
    m_pTexture = pTexture->GetTexture();
  }
  return bCreated;
}

// Turns a bound texture parameter into a generated one, if its annotations ask for it. Without
// "function", or with a ResourceType other than the two known ones, it returns and the parameter
// stays an ordinary texture.
void TextureFXParameter::CreateProceduralTexture(ID3DXEffect* pEffect, TextureFXParameter* pParameter,
                                                 const void* pSource, unsigned int uSize, const char* pszEffectName) {
  if (!pEffect || !pParameter) return;
  D3DXHANDLE hHandle = pParameter->m_hHandle;
  D3DXHANDLE hFunction = pEffect->GetAnnotationByName(hHandle, "function");
  if (!hFunction) return;
  LPCSTR pszFunction = nullptr;
  pEffect->GetString(hFunction, &pszFunction);
  CMVString CFunction(pszFunction);

  D3DXHANDLE hType = pEffect->GetAnnotationByName(hHandle, "ResourceType");
  if (!hType) return;
  LPCSTR pszType = nullptr;
  pEffect->GetString(hType, &pszType);
  if (!pszType) return;
  // The first two characters, letter case significant.
  bool b2D = std::strncmp(pszType, "2D", 2) == 0;
  // "3D" leads to a cube texture here, not to a volume; its edge length is the first dimension and
  // the second is not used.
  bool b3D = std::strncmp(pszType, "3D", 2) == 0;
  if (!b2D && !b3D) return;

  // Each procedural parameter gets its own registry entry; the name is still empty here,
  // and sharing the empty name would give every later parameter the first one's texture.
  CMVString CName("<");
  // Effect a.fx with parameter Noise gives a.fx:Noise in angle brackets, so materials made from
  // the same effect file arrive at the same name.
  CName += pszEffectName ? pszEffectName : "";
  CName += ":";
  CName += pParameter->GetName();
  CName += ">";
  TextureManager* pManager = TextureManager::GetInstance();
  if (pManager->IsRegistered(CName)) {
    // Another material of the same effect generated it already: same function, same size.
    ITexture* pShared = dynamic_cast<ITexture*>(pManager->Get(CName));
    if (pShared && pShared->GetTexture()) {
      *pParameter->m_pCTextureName = CName;
      pParameter->m_pTexture = pShared->GetTexture();
      pParameter->m_bProcedural = true;
      pEffect->SetTexture(hHandle, pParameter->m_pTexture);
    }
    // Returns in both cases, so a name that is already taken is not registered a second time.
    return;
  }

  D3DXHANDLE hDimensions = pEffect->GetAnnotationByName(hHandle, "Dimensions");
  if (!hDimensions) throw CMVException("[vantor][fx][textureparameter]: No dimensions specified for scratch texture");
  D3DXVECTOR4 Dimensions = {0.0f, 0.0f, 0.0f, 0.0f};
  pEffect->GetVector(hDimensions, &Dimensions);
  // Tested before the cast, because converting a negative float to an unsigned integer is
  // undefined. Fractions are cut off: 256.7 becomes 256.
  UINT uWidth = Dimensions.x > 0.0f ? static_cast<UINT>(Dimensions.x) : 0;
  UINT uHeight = Dimensions.y > 0.0f ? static_cast<UINT>(Dimensions.y) : 0;

  ITexture* pNew = nullptr;
  if (b2D)
    pNew = new Texture(CName, uWidth, uHeight, 1, D3DFMT_A8R8G8B8, 0);
  else
    pNew = new CubeTexture(CName, uWidth);
  // Done before the compile, so the exceptions further down have no texture to delete.
  pManager->Register(pNew, false);  // the registry owns it from here on
  *pParameter->m_pCTextureName = CName;

  // Declared ahead of the compiler and therefore destroyed after it, so the include handler
  // outlives the object that uses it.
  D3DXInclude CInclude;
  ComHolder<ID3DXEffectCompiler> CCompiler;
  // The finished effect does not give out its functions for compiling, so the source is parsed
  // again with an effect compiler.
  if (FAILED(D3DXCreateEffectCompiler(static_cast<LPCSTR>(pSource), uSize, nullptr, &CInclude, 0, &CCompiler.p,
                                      nullptr)) ||
      !CCompiler.p)
    throw CMVException("[vantor][fx][textureparameter]: Creating fx compiler for texture function failed!");

  ComHolder<ID3DXBuffer> CShader;
  ComHolder<ID3DXBuffer> CErrors;
  D3DXHANDLE hFunctionHandle = CCompiler.p->GetFunctionByName(CFunction.c_str());
  // Texture shaders have a profile of their own, and D3DXCreateTextureShader needs code compiled
  // for it.
  HRESULT hr = CCompiler.p->CompileShader(hFunctionHandle, "tx_1_0", 0, &CShader.p, &CErrors.p, nullptr);
  // An error in the shader function is shown in a message box and the material goes on loading,
  // while the other failures from here on throw.
  if (FAILED(hr) || !CShader.p) {
    CMVString CText;
    if (CErrors.p && CErrors.p->GetBufferPointer())
      CText = CMVString(static_cast<const char*>(CErrors.p->GetBufferPointer()));
    Morvek::GUI::CMVMessageBox CBox;
    CBox.Show(CText);
    return;
  }

  ComHolder<ID3DXTextureShader> CTextureShader;
  hr = D3DXCreateTextureShader(static_cast<const DWORD*>(CShader.p->GetBufferPointer()), &CTextureShader.p);
  if (SUCCEEDED(hr)) {
    // A cube texture takes the cube fill: the 2D fill cannot write its faces.
    if (b2D)
      hr = D3DXFillTextureTX(static_cast<Texture*>(pNew)->GetTexture2D(), CTextureShader.p);
    else
      hr = D3DXFillCubeTextureTX(static_cast<CubeTexture*>(pNew)->GetCubeTexture(), CTextureShader.p);
  }
  // Catches a texture shader that could not be created as well as a failed fill, since hr carries
  // over from one to the other.
  if (FAILED(hr)) throw CMVException("[vantor][fx][textureparameter]: Texture fill failed.");

  // Reached only after a successful fill. The flag and the pointer are set together, because
  // LoadTexture would otherwise look for the generated name as a file.
  pParameter->m_pTexture = pNew->GetTexture();
  pParameter->m_bProcedural = true;
  pEffect->SetTexture(hHandle, pParameter->m_pTexture);
}

// ---------------------------------------------------------------- visitors

void SetParamVisitor::CopyValue(FXParameter& CParameter, void* pValue, unsigned int uValueBytes) {
  // A short entry would leave part of the value to stale bytes: keep the value as it is.
  if (!m_pData || m_uSize < uValueBytes) {
    // Logged rather than thrown, so one short entry does not stop the remaining parameters from
    // being read.
    Morvek::IO::MVLogLine(
        Morvek::IO::MV_LOG_ERROR,
        Morvek::Data::MVFormat(
            "[vantor][fxmaterial]: Entry of parameter '%s' holds %d bytes, its value needs %d; value kept.",
            CParameter.GetName(), static_cast<int>(m_uSize), static_cast<int>(uValueBytes)));
    return;
  }
  // A longer entry is accepted and its tail ignored: 16 stored bytes for a 12-byte value copy the
  // first 12.
  std::memcpy(pValue, m_pData, uValueBytes);
}

void SetParamVisitor::Visit(TextureFXParameter& CParameter) {
  // A name needs at least one character and its NUL. An empty name is stored as the NUL alone, one
  // byte, so reading it back leaves the current texture in place.
  if (!m_pData || m_uSize < 2) return;
  // The name ends at the first NUL or at the end of the entry, whichever comes first.
  const char* pszBytes = reinterpret_cast<const char*>(m_pData);
  size_t uLength = 0;
  while (uLength < m_uSize && pszBytes[uLength] != '\0') ++uLength;
  // The string is built with a length because the entry may hold no NUL at all.
  CMVString CStored(std::string(pszBytes, uLength).c_str());
  *CParameter.m_pCTextureName = Morvek::Common::CMVPath::GetFileName(CStored);
  // A procedural parameter returns from this at once and keeps its generated texture.
  CParameter.LoadTexture();
}

// Writes its own size word, which FXMaterial::Serialize leaves out for object parameters. The name
// "abc" becomes 04 00 00 00, the three letters and a NUL.
void SerializingParamVisitor::Visit(TextureFXParameter& CParameter) {
  const CMVString& CName = *CParameter.m_pCTextureName;
  unsigned int uCount = static_cast<unsigned int>(std::strlen(CName.c_str())) + 1;
  unsigned char Size[4] = {static_cast<unsigned char>(uCount), static_cast<unsigned char>(uCount >> 8),
                           static_cast<unsigned char>(uCount >> 16), static_cast<unsigned char>(uCount >> 24)};
  m_pStream->Write(reinterpret_cast<const char*>(Size), 4);
  m_pStream->Write(CName.c_str(), static_cast<int>(uCount));  // the characters and their NUL
}

}  // namespace fx
}  // namespace vantor
