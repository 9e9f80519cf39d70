// Effect parameters that are demo parameters (namespace vantor::fx).
// FXParameter: one parameter of a compiled effect that the engine does not bind itself, made
//   by CreateParameter from its description and at the same time a CMVParam whose typed value
//   scripts, the editor and controllers read and animate. Bind attaches it to the effect and
//   reads the effect's default into the value; Push writes the value into the effect (by
//   handle, or by the parameter's name).
// Classes made: ScalarFXParameter<T> for bool (as unsigned int), int, float (with a range text
//   "[min,max]" from the "minVal"/"maxVal" annotations, default "[0.,100.]"; the value itself
//   is never clamped), float2/3/4 (vantor::Vector2/Vector/Vector4), and TextureFXParameter for
//   the texture types. Every other class or type gives null (not an error). Array parameters
//   get the class of one element and carry one element's bytes.
// Textures: a texture parameter names a texture of the TextureManager (LoadTexture creates it
//   on first use) or is procedural: its "function" annotation names a texture function of the
//   effect source, compiled for tx_1_0 and filled into a new 2D ("ResourceType" "2D") or cube
//   ("3D") texture of the "Dimensions" annotation's size. Generated textures are registered
//   under "<" effect file ":" parameter name ">" (so each procedural parameter has its own)
//   and shared by materials that load the same effect.
// Visitors: SetParamVisitor sets a parameter from the bytes of an FX material record entry,
//   SerializingParamVisitor writes them (cyclic visitors over FXParameterTypes, Visitor.h).
// Failures: procedural textures throw CMVException for a missing "Dimensions" annotation
//   ("[vantor][fx][textureparameter]: No dimensions specified for scratch texture"), an
//   effect compiler that cannot be made and a failing fill; a texture function that does not
//   compile is shown in a message box and leaves the parameter without a generated texture.
//   LoadTexture passes the texture registry's exceptions on. Results of the effect calls are
//   returned, never thrown. A record entry shorter than the value is skipped with a log line
//   (the value keeps what it had); texture names never read past the entry.
// Ownership: each parameter owns its typed value and its name copy; the effect and textures
//   are not owned (file and generated textures belong to the TextureManager).
// Threads: none of its own; the script thread and the drawing thread take turns under the
//   editor lock.
#pragma once

#include <d3dx9.h>

#include "demosys/MVParam.h"
#include "engine/core/Vector.h"
#include "engine/fx/Visitor.h"
#include "framework/Data/MVObject.h"
#include "framework/Data/Serialization/MVSerializationContext.h"
#include "framework/common/MVMap.h"
#include "framework/common/MVString.h"
#include "framework/io/MVOStream.h"

namespace vantor {
namespace fx {

class FXMaterial;
class FXParameter;
class TextureFXParameter;
class SamplerFXParameter;
template <class T>
class ScalarFXParameter;
// Visitor-list entries only: no parameter of these classes is ever made.
template <>
class ScalarFXParameter<Morvek::Data::CMVString>;

// Effect objects that carry annotations (techniques and parameters).
class IAnnotatable {
 public:
  virtual ~IAnnotatable() {}
  virtual UINT GetAnnotationCount() = 0;
  virtual D3DXPARAMETER_DESC GetAnnotationDesc(UINT uIndex) = 0;
  virtual D3DXHANDLE GetAnnotation(UINT uIndex) = 0;
};

typedef Morvek::Data::CMVObject<unsigned int, unsigned int> FXBoolValue;
typedef Morvek::Data::CMVObject<int, int> FXIntValue;
typedef Morvek::Data::CMVObject<float, float> FXFloatValue;

typedef Morvek::Loki::Typelist<
    FXParameter,
    Morvek::Loki::Typelist<
        ScalarFXParameter<FXBoolValue>,
        Morvek::Loki::Typelist<
            ScalarFXParameter<FXIntValue>,
            Morvek::Loki::Typelist<
                ScalarFXParameter<FXFloatValue>,
                Morvek::Loki::Typelist<
                    ScalarFXParameter<Morvek::Data::CMVString>,
                    Morvek::Loki::Typelist<
                        ScalarFXParameter<Vector4>,
                        Morvek::Loki::Typelist<
                            ScalarFXParameter<Vector>,
                            Morvek::Loki::Typelist<
                                ScalarFXParameter<Vector2>,
                                Morvek::Loki::Typelist<
                                    TextureFXParameter,
                                    Morvek::Loki::Typelist<SamplerFXParameter,
                                                           Morvek::Loki::NullType>>>>>>>>>>
    FXParameterTypes;

typedef Morvek::Loki::CyclicVisitor<void, FXParameterTypes> FXParameterVisitor;

class FXParameter : public IAnnotatable, public Morvek::DemoSys::CMVParam {
 public:
  FXParameter(Morvek::Data::IObject* pValue, const char* pszName);
  FXParameter(Morvek::Data::IObject* pValue, const char* pszName, const char* pszRange);
  ~FXParameter() override;

  UINT GetAnnotationCount() override;
  D3DXPARAMETER_DESC GetAnnotationDesc(UINT uIndex) override;
  D3DXHANDLE GetAnnotation(UINT uIndex) override;

  virtual void Accept(FXParameterVisitor& CVisitor) = 0;
  // Stores effect and handle, reads the description and the effect's current value.
  virtual HRESULT Bind(ID3DXEffect* pEffect, D3DXHANDLE hHandle) = 0;
  virtual HRESULT Push(bool bByName) = 0;
  // Copies the value of a typed value of the parameter's own class; values of any other
  // class are ignored. The texture form returns LoadTexture's result, the others false.
  virtual bool SetValue(Morvek::Data::IObject* pSource) = 0;
  // The bytes Push and the visitors move for a numeric value (one element of an array);
  // 0 for textures, whose record entry carries its own size.
  virtual unsigned int GetValueBytes() const = 0;

  const char* GetName() const { return m_pCName->c_str(); }
  D3DXPARAMETER_TYPE GetType() const { return m_Desc.Type; }
  D3DXPARAMETER_CLASS GetClass() const { return m_Desc.Class; }
  ID3DXEffect* GetEffect() const { return m_pEffect; }
  D3DXHANDLE GetHandle() const { return m_hHandle; }
  const D3DXPARAMETER_DESC& GetDesc() const { return m_Desc; }

 protected:
  ID3DXEffect* m_pEffect;
  D3DXHANDLE m_hHandle;
  D3DXPARAMETER_DESC m_Desc;
  Morvek::Data::CMVString* m_pCName;

 private:
  FXParameter(const FXParameter&) = delete;
  FXParameter& operator=(const FXParameter&) = delete;
};

// T is the typed value class; its GetValue is the value's bytes (4 for the scalars, 8, 12
// and 16 for the vectors, components x, y, z, w in order).
template <class T>
class ScalarFXParameter : public FXParameter {
 public:
  enum { VALUE_BYTES = sizeof(typename T::ValueType) };

  explicit ScalarFXParameter(const char* pszName) : FXParameter(new T(), pszName) {}
  ScalarFXParameter(const char* pszName, const char* pszRange) : FXParameter(new T(), pszName, pszRange) {}
  ~ScalarFXParameter() override { delete static_cast<T*>(m_pValue); }

  void Accept(FXParameterVisitor& CVisitor) override { CVisitor.GenericVisit(*this); }
  HRESULT Bind(ID3DXEffect* pEffect, D3DXHANDLE hHandle) override {
    m_pEffect = pEffect;
    m_hHandle = hHandle;
    pEffect->GetParameterDesc(hHandle, &m_Desc);
    return pEffect->GetValue(hHandle, GetBytes(), VALUE_BYTES);
  }
  HRESULT Push(bool bByName) override {
    if (!m_pEffect) return D3DERR_INVALIDCALL;
    D3DXHANDLE hTarget = bByName ? m_pCName->c_str() : m_hHandle;
    return m_pEffect->SetValue(hTarget, GetBytes(), VALUE_BYTES);
  }
  bool SetValue(Morvek::Data::IObject* pSource) override {
    GetTypedValue()->Assign(pSource);
    return false;
  }
  unsigned int GetValueBytes() const override { return VALUE_BYTES; }

  T* GetTypedValue() const { return static_cast<T*>(m_pValue); }
  // The value's bytes, read and written in place by Bind and the visitors.
  void* GetBytes() { return const_cast<typename T::ValueType*>(&GetTypedValue()->GetValue()); }
};

class TextureFXParameter : public FXParameter {
 public:
  explicit TextureFXParameter(const char* pszName);
  ~TextureFXParameter() override;

  void Accept(FXParameterVisitor& CVisitor) override { CVisitor.GenericVisit(*this); }
  HRESULT Bind(ID3DXEffect* pEffect, D3DXHANDLE hHandle) override;
  HRESULT Push(bool bByName) override;
  bool SetValue(Morvek::Data::IObject* pSource) override;
  unsigned int GetValueBytes() const override { return 0; }

  // Fetches the named texture through the TextureManager (creating it when unregistered);
  // true when it had to be created. A procedural parameter keeps its texture: false.
  bool LoadTexture();
  // Generates the parameter's texture from its texture function when its annotations ask
  // for one (see the header comment); pszEffectName names the registry entry.
  static void CreateProceduralTexture(ID3DXEffect* pEffect, TextureFXParameter* pParameter,
                                      const void* pSource, unsigned int uSize,
                                      const char* pszEffectName = "");

  Morvek::Data::CMVString* m_pCTextureName;  // the typed value
  IDirect3DBaseTexture9* m_pTexture;         // not owned
  bool m_bProcedural;
};

// The effect parameter types that name a texture (any dimension); an object parameter of one
// of them becomes a TextureFXParameter.
inline bool IsTextureType(D3DXPARAMETER_TYPE Type) { return Type >= D3DXPT_TEXTURE && Type <= D3DXPT_TEXTURECUBE; }

// The factory: a new unbound parameter owned by the caller, or null for classes and types
// the engine does not handle. The material is read for its effect (range annotations).
FXParameter* CreateParameter(const Morvek::Data::CMVMap<Morvek::Data::CMVString, D3DXHANDLE>& CAnnotations,
                             FXMaterial* pMaterial, const D3DXPARAMETER_DESC& Desc);
// The same, with the effect given directly (what CreateParameter reads of the material).
FXParameter* CreateParameterForEffect(const Morvek::Data::CMVMap<Morvek::Data::CMVString, D3DXHANDLE>& CAnnotations,
                                      ID3DXEffect* pEffect, const D3DXPARAMETER_DESC& Desc);

// Sets a parameter's value from the bytes of a record entry.
class SetParamVisitor : public FXParameterVisitor {
 public:
  SetParamVisitor(const BYTE* pData, unsigned int uSize) : m_pData(pData), m_uSize(uSize) {}

  void Visit(FXParameter& CParameter) override { CParameter.Accept(*this); }
  void Visit(ScalarFXParameter<FXBoolValue>& CParameter) override { SetBytes(CParameter); }
  void Visit(ScalarFXParameter<FXIntValue>& CParameter) override { SetBytes(CParameter); }
  void Visit(ScalarFXParameter<FXFloatValue>& CParameter) override { SetBytes(CParameter); }
  void Visit(ScalarFXParameter<Morvek::Data::CMVString>&) override {}
  void Visit(ScalarFXParameter<Vector4>& CParameter) override { SetBytes(CParameter); }
  void Visit(ScalarFXParameter<Vector>& CParameter) override { SetBytes(CParameter); }
  void Visit(ScalarFXParameter<Vector2>& CParameter) override { SetBytes(CParameter); }
  void Visit(TextureFXParameter& CParameter) override;
  void Visit(SamplerFXParameter&) override {}

 private:
  template <class T>
  void SetBytes(ScalarFXParameter<T>& CParameter) {
    CopyValue(CParameter, CParameter.GetBytes(), ScalarFXParameter<T>::VALUE_BYTES);
  }
  void CopyValue(FXParameter& CParameter, void* pValue, unsigned int uValueBytes);

  const BYTE* m_pData;
  unsigned int m_uSize;
};

// Writes a parameter's value: the value bytes of the numeric kinds (the material writes
// their size word), a texture's name as a size word, the characters and one NUL.
class SerializingParamVisitor : public FXParameterVisitor {
 public:
  SerializingParamVisitor(Morvek::IO::IMVOStream<char>* pStream,
                          Morvek::Data::Serialization::CMVSerializationContext* pContext)
      : m_pStream(pStream), m_pContext(pContext) {}

  void Visit(FXParameter& CParameter) override { CParameter.Accept(*this); }
  void Visit(ScalarFXParameter<FXBoolValue>& CParameter) override { WriteBytes(CParameter); }
  void Visit(ScalarFXParameter<FXIntValue>& CParameter) override { WriteBytes(CParameter); }
  void Visit(ScalarFXParameter<FXFloatValue>& CParameter) override { WriteBytes(CParameter); }
  void Visit(ScalarFXParameter<Morvek::Data::CMVString>&) override {}
  void Visit(ScalarFXParameter<Vector4>& CParameter) override { WriteBytes(CParameter); }
  void Visit(ScalarFXParameter<Vector>& CParameter) override { WriteBytes(CParameter); }
  void Visit(ScalarFXParameter<Vector2>& CParameter) override { WriteBytes(CParameter); }
  void Visit(TextureFXParameter& CParameter) override;
  void Visit(SamplerFXParameter&) override {}

 private:
  template <class T>
  void WriteBytes(ScalarFXParameter<T>& CParameter) {
    m_pStream->Write(static_cast<const char*>(CParameter.GetBytes()), ScalarFXParameter<T>::VALUE_BYTES);
  }

  Morvek::IO::IMVOStream<char>* m_pStream;
  Morvek::Data::Serialization::CMVSerializationContext* m_pContext;
};

}  // namespace fx
}  // namespace vantor
