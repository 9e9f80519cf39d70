// vantor::fx::FXMaterial: a material (kind 1) whose look is a D3DX effect file from the data
// pack. Load compiles the effect (includes through the dispatcher too), lists its techniques,
// builds the vertex declaration from the input semantics of the first technique's first
// pass, binds the parameters whose semantics the engine knows (the 15 transform matrices,
// POSITION and LIGHTCOLOR of the lights, the camera position, TIME) and turns every other
// parameter it can handle into an FXParameter (a demo parameter). The render queue's effect
// pass selects the technique, pushes parameters (UpdateParameters), lights (SetLights) and
// matrices (SetMatrices) and runs the passes; every state of the effect goes through the one
// effect state manager into the Core's cache.
// Record (scene files, after the kind word 1): u32 name length and bytes, u32 effect file
//   name length and bytes (no directories), u16 parameter count, then per parameter a u32
//   size n (at most 1024) and n value bytes, in the effect's parameter order. Values land by
//   position in the parameters of the effect as it is now: reading takes as many entries as
//   the count says, gives the first of them to the parameters, reads past the ones the effect
//   no longer has, and logs one error line when the count differs from the effect's.
// Failures (CMVException): any compiler message, errors or warnings, with the compiler's
//   text (the material stays unloaded); an effect that cannot be made without a message
//   ("[vantor][fxmaterial]: Could not create effect from file '<name>'."); a DIRECTION
//   semantic ("[vantor][fxmaterial](CheckSemantic()): Directional light not supported yet!",
//   after the effect was made: the parameters before it are kept); the procedural-texture
//   failures of FXParameter.h. Deserialize refuses a loaded material, strings of 1024 bytes
//   or more and parameter entries above 1024 bytes; a record that ends early leaves the
//   remaining parameters at their effect defaults. Results of the effect's Set calls are
//   not examined.
// Ownership: the material owns its effect, declaration, parameters and techniques; lights,
//   matrices and the eye vector passed in are borrowed for the call.
// Threads: main thread, or the command thread under the editor lock.
#pragma once

#include <d3dx9.h>

#include "demosys/MVModifierData.h"
#include "engine/core/Material.h"
#include "engine/fx/FXParameter.h"
#include "framework/common/MVArray.h"
#include "framework/common/MVSmartPtr.h"
#include "framework/common/MVString.h"

namespace vantor {
class Light;
class VantorEffectStateManager;
namespace fx {
class FXMaterial;
}  // namespace fx
}  // namespace vantor
MV_TYPE_NAME(vantor::fx::FXMaterial, "class vantor::fx::FXMaterial")

namespace vantor {
namespace fx {

class Technique : public IAnnotatable {
 public:
  Technique() : m_hHandle(nullptr), m_pEffect(nullptr), m_Desc() {}
  Technique(D3DXHANDLE hHandle, ID3DXEffect* pEffect);

  UINT GetAnnotationCount() override { return m_Desc.Annotations; }
  D3DXPARAMETER_DESC GetAnnotationDesc(UINT uIndex) override;
  D3DXHANDLE GetAnnotation(UINT uIndex) override;

  D3DXHANDLE m_hHandle;
  ID3DXEffect* m_pEffect;  // not owned
  D3DXTECHNIQUE_DESC m_Desc;
};

class FXMaterial : public Material, public Morvek::DemoSys::CMVModifierData<FXMaterial> {
 public:
  enum { MATRIX_SEMANTICS = 15, MAX_STRING = 1024, MAX_ENTRY = 1024 };
  // The bits of the bound-matrix set.
  enum {
    WORLD, WORLD_I, WORLD_IT, VIEW, VIEW_I, VIEW_IT, PROJECTION, PROJECTION_I, PROJECTION_IT,
    WORLDVIEW, WORLDVIEW_I, WORLDVIEW_IT, WORLDVIEWPROJ, WORLDVIEWPROJ_I, WORLDVIEWPROJ_IT
  };

  explicit FXMaterial(const Morvek::Data::CMVString& CName);
  ~FXMaterial() override;

  // The material's Load: sets the loaded flag (an FX material has no stages).
  using Material::Load;
  void Unload() override;
  virtual void Load(const Morvek::Data::CMVString& CFileName);

  void Serialize(Morvek::IO::IMVOStream<char>* pStream,
                 Morvek::Data::Serialization::CMVSerializationContext* pContext) override;
  void Deserialize(Morvek::IO::IMVIStream<char>* pStream,
                   Morvek::Data::Serialization::CMVSerializationContext* pContext) override;

  // Both modifier-data parts answer with the FX material's tag; neither is animatable.
  Morvek::DemoSys::IModifierDataType* GetDataType() override;
  Morvek::DemoSys::IAnimatable* GetAnimatable() override { return nullptr; }
  using Material::GetName;

  Morvek::Data::CMVArray<Technique>& GetTechniques() { return m_CTechniques; }
  // The caller keeps the index within the technique count.
  void SetTechnique(int iIndex) { m_iSelectedTechnique = iIndex; }
  int GetSelectedTechnique() const { return m_iSelectedTechnique; }
  void UpdateParameters();
  // Positions and diffuse colours of the lights by index (enabled or not), the eye position
  // and the time, into the bound handles.
  void SetLights(Morvek::Data::CMVArray<Light*>* pLights, const Vector* pEye, float fTime);
  void SetMatrices(const D3DXMATRIX* pWorld, const D3DXMATRIX* pView, const D3DXMATRIX* pProjection);
  void EnumerateParameters(const void* pSource, unsigned int uSize);
  bool CheckSemantic(const D3DXPARAMETER_DESC& Desc, D3DXHANDLE hHandle);

  ID3DXEffect* GetEffect() const { return m_pEffect; }
  const Morvek::Data::CMVString& GetFileName() const { return m_CFileName; }
  Morvek::Data::CMVArray<Morvek::Common::CMVSmartPtr<FXParameter>>& GetParameters() { return m_CParameters; }

  static VantorEffectStateManager* GetStateManager();

  ID3DXEffect* m_pEffect;
  Morvek::Data::CMVString m_CFileName;
  DWORD m_dwBoundMatrices;
  D3DXHANDLE m_hMatrices[MATRIX_SEMANTICS];
  Morvek::Data::CMVArray<D3DXHANDLE> m_CPositionHandles;
  Morvek::Data::CMVArray<D3DXHANDLE> m_CLightColorHandles;
  D3DXHANDLE m_hCameraPosition;
  D3DXHANDLE m_hTime;
  Morvek::Data::CMVArray<Morvek::Common::CMVSmartPtr<FXParameter>> m_CParameters;
  Morvek::Data::CMVArray<Technique> m_CTechniques;
  int m_iSelectedTechnique;

 protected:
  using Ressource::m_CName;

 private:
  FXMaterial(const FXMaterial&) = delete;
  FXMaterial& operator=(const FXMaterial&) = delete;
};

}  // namespace fx
}  // namespace vantor
