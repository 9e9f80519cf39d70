// Materials of the engine (namespace vantor): vantor::Material, the engine's own description of
// a surface (four colours, specular power, opacity, blending, bump scale) with up to seven
// vantor::ShaderStage objects, one per render pass (0 ambient, 1 diffuse, 2-5 the additive
// light passes, 6 alpha). A stage names the built-in vertex shader of its pass, up to eight
// texture layers and each layer's colour and alpha combiners.
// Materials are resources (named, kept in material managers, loaded = their textures fetched),
// modifier data (they travel along connections) and serializable: the material record of the
// scene and ribbon files, the same bytes in every serialization context.
// Device state goes through the Core's state cache; nothing here flushes.
// Reading: Deserialize refuses a record whose name or texture-name length exceeds what is left
//   of the stream, or whose layer count lies outside 0..8, with a CMVException naming the
//   record, before anything of the material changes (see the texts in Material.cpp). A record
//   that merely ends early leaves the fields after its end as they were. Texture-manager
//   failures while a stage is taken over pass to the caller.
// Ownership: a material owns its stages; a stage owns only its strings (textures belong to the
//   TextureManager). The vertex declaration is the FX material's business.
// Threads: none of its own; main thread, or the command thread under the editor lock.
// MadeBefore orders materials by when they were made (null first): the render queue visits its
// materials in that order, so a scene draws the same way in every run.
#pragma once

#include <d3d9.h>

#include "demosys/MVModifierData.h"
#include "engine/core/Ressource.h"
#include "engine/core/Vector.h"
#include "framework/Data/Serialization/MVSerializable.h"
#include "framework/common/MVString.h"

namespace vantor {
class Material;
class ITexture;
class Scene;
}  // namespace vantor
MV_TYPE_NAME(vantor::Material, "class vantor::Material")

namespace vantor {

class ShaderStage {
 public:
  enum { MAX_LAYERS = 8 };

  // One fixed-function combiner: operation (D3DTOP_...) and its two arguments (D3DTA_...).
  struct _sStageOp {
    DWORD m_dwOperation;
    DWORD m_dwArg1;
    DWORD m_dwArg2;
  };

  // No layers, no shader, mix 1.0; layer 0 modulates texture by diffuse (alpha: current by
  // texture), layers 1-7 are disabled.
  ShaderStage();
  virtual ~ShaderStage();

  virtual void Serialize(Morvek::IO::IMVOStream<char>* pStream,
                         Morvek::Data::Serialization::CMVSerializationContext* pContext);
  // Reads the stage record; every non-empty texture name is created in the TextureManager
  // (fetched later by LoadTextures). Refuses damaged records as the file comment says.
  virtual void Deserialize(Morvek::IO::IMVIStream<char>* pStream,
                           Morvek::Data::Serialization::CMVSerializationContext* pContext);

  // Stores the layer's name, raises the layer count to cover it and takes the registered
  // texture of that name when there is one (a miss is not logged; manager errors are
  // swallowed). Layers outside 0..7 are the caller's error and are ignored.
  void SetTexture(int iLayer, const Morvek::Data::CMVString& CName);
  // Throws "[vantor][ShaderStage]: Layer to high or to low!" outside 0..count-1.
  Morvek::Data::CMVString GetTextureName(int iLayer) const;
  void SetAlphaOp(DWORD dwOperation, DWORD dwArg1, DWORD dwArg2);
  void SetMixAmount(float fMix) { m_fMixAmount = fMix; }
  float GetMixAmount() const { return m_fMixAmount; }
  Morvek::Data::CMVString* GetVertexShaderName() { return &m_CVertexShaderName; }
  void SetVertexShader(const Morvek::Data::CMVString& CName);

  // Fetches and loads each named layer's texture from the TextureManager.
  void LoadTextures();
  // Textures, texture-coordinate sets and samplers of the used layers.
  void ApplyTextures();
  // The named built-in shader (vertex and pixel), or none.
  void ApplyShaders();
  // Modulate for every used layer with its arguments and alpha entry; the rest disabled.
  void ApplyStageStates();
  // Turns the stage into the alpha stage: one layer merges into an alpha map of itself
  // tinted by the colour (errors swallowed), two layers merge layer 1 as alpha into layer 0.
  void BuildAlphaMap(const Color& CDiffuse);

  int m_iLayerCount;
  float m_fMixAmount;
  Morvek::Data::CMVString m_CVertexShaderName;
  bool m_bVertexShaderSet;
  Morvek::Data::CMVString m_CTextureNames[MAX_LAYERS];
  ITexture* m_pTextures[MAX_LAYERS];
  _sStageOp m_ColorStages[MAX_LAYERS];
  _sStageOp m_AlphaStages[MAX_LAYERS];

 private:
  ShaderStage(const ShaderStage&) = delete;
  ShaderStage& operator=(const ShaderStage&) = delete;

  void SetDefaultStates();
};

class Material : public Ressource,
                 public Morvek::Data::Serialization::CMVSerializable,
                 public Morvek::DemoSys::CMVModifierData<Material> {
 public:
  enum { STAGES = 7 };

  explicit Material(const Morvek::Data::CMVString& CName);
  // Unload: the stages go.
  ~Material() override;

  // Fetches and loads the textures of every stage; nothing when loaded.
  void Load() override;
  // Destroys every stage and clears the loaded flag.
  void Unload() override;
  // Specular, material sources, vertex colour, the device material and (when blending) the
  // texture factor and blend states.
  virtual void Apply();

  void Serialize(Morvek::IO::IMVOStream<char>* pStream,
                 Morvek::Data::Serialization::CMVSerializationContext* pContext) override;
  void Deserialize(Morvek::IO::IMVIStream<char>* pStream,
                   Morvek::Data::Serialization::CMVSerializationContext* pContext) override;

  // The modifier-data name: the resource name. (Through a Ressource the name is a reference.)
  Morvek::Data::CMVString* GetName() override { return &m_CName; }

  // Slot 0..6; null when empty or out of range.
  ShaderStage* GetStage(int iSlot) const;
  // Takes ownership; a different stage already in the slot is logged and destroyed.
  void SetStage(int iSlot, ShaderStage* pStage);
  void SetBlendMode(DWORD dwBlendOp, DWORD dwSrcBlend, DWORD dwDestBlend);
  void SetBumpScale(float fScale) { m_fBumpScale = fScale; }
  float GetBumpScale() const { return m_fBumpScale; }
  void SetDiffuse(const Color& CColor);
  void SetAmbient(const Color& CColor);
  void SetSpecular(const Color& CColor);
  void SetEmissive(const Color& CColor);
  bool GetSpecularEnable() const { return m_bSpecularEnable; }
  // The device material from the four colours and the power.
  void UpdateD3DMaterial();

  Color m_CDiffuse;
  Color m_CAmbient;
  Color m_CSpecular;
  Color m_CEmissive;
  float m_fPower;
  float m_fAlpha;
  // Blend operation and factors as the record stores them: any 32-bit value, which the device
  // refuses or takes, never read as an enumeration it may lie outside of.
  DWORD m_BlendOp;
  DWORD m_SrcBlend;
  DWORD m_DestBlend;
  D3DMATERIAL9 m_D3DMaterial;
  ShaderStage* m_pStages[STAGES];
  bool m_bAlphaBlending;
  bool m_bSpecularEnable;
  bool m_bVertexColor;
  bool m_bNeedsTangents;
  float m_fBumpScale;
  IDirect3DVertexDeclaration9* m_pVertexDeclaration;  // set by FX materials only
  int m_iKind;                                         // 0 plain, 1 FX material
  Scene* m_pScene;                                     // set by the scene-file reader
  // Counts the materials made in this process, from 1: what orders them where their
  // addresses would order them by the heap's layout.
  const unsigned long long m_ullSerial;

 protected:
  using Ressource::m_CName;

 private:
  Material(const Material&) = delete;
  Material& operator=(const Material&) = delete;
};

// The order in which two materials were made; null before any.
struct MadeBefore {
  bool operator()(const Material* pA, const Material* pB) const {
    return (pA ? pA->m_ullSerial : 0) < (pB ? pB->m_ullSerial : 0);
  }
};

}  // namespace vantor
