// TextureModifierData ("class TextureModifierData"): one texture role (kind 1 diffuse,
// 2 bump, 3 reflection "Env", 6 alpha) of the material a CMaterialModifier edits; that
// modifier owns it, is its producer and is told of every new name given through SetTexture.
// CTextureModifier ("Texture", made by CTextureModifierFactory): takes one such data on its
// input, shows the role ("Type") and its texture ("Currently loaded"), lets "Name" or
// "HACK HACK" give the role another texture and sets the sampling filters of the texture
// registered under the role's name. No outputs, no per-frame work.
// Refuses: data of an unknown kind, with CMVException "Unknown texture type in texture
//   modifier." (the data is then already connected). Failures of the material modifier's
//   reaction to a new name pass to the caller. Without data every callback does nothing.
// Ownership: the connected data is borrowed. Threads: command thread under the editor lock.
#pragma once

#include "demosys/MVAnimatable.h"
#include "demosys/MVModifier.h"
#include "demosys/MVModifierData.h"
#include "framework/Data/MVEnum.h"
#include "framework/common/MVString.h"
#include "plugins/BuiltInEntityFactory.h"

class CMaterialModifier;
class TextureModifierData;
class CTextureModifier;
MV_TYPE_NAME(TextureModifierData, "class TextureModifierData")
MV_TYPE_NAME(CTextureModifier, "class CTextureModifier")

class TextureModifierData : public Morvek::DemoSys::CMVModifierData<TextureModifierData> {
 public:
  explicit TextureModifierData(CMaterialModifier* pOwner);
  ~TextureModifierData() override;

  Morvek::DemoSys::IAnimatable* GetAnimatable() override { return nullptr; }
  bool IsAnimatable() override { return false; }
  Morvek::Data::CMVString* GetName() override { return &m_CTextureName; }

  // Tells the owner first (which may throw, leaving the name as it was), then stores.
  void SetTexture(const Morvek::Data::CMVString& CName);
  void SetTextureName(const Morvek::Data::CMVString& CName) { m_CTextureName = CName; }
  const Morvek::Data::CMVString& GetTextureName() const { return m_CTextureName; }
  void SetKind(int iKind) { m_iKind = iKind; }
  int GetKind() const { return m_iKind; }

  Morvek::Data::CMVString m_CTextureName;
  int m_iKind;

 private:
  CMaterialModifier* m_pOwner;
};

class CTextureModifier : public Morvek::DemoSys::CMVModifier<CTextureModifier>, public Morvek::DemoSys::CMVAnimatable {
 public:
  explicit CTextureModifier(Morvek::DemoSys::IEntityFactory* pFactory);
  ~CTextureModifier() override;

  const Morvek::Data::CMVString* GetTypeName() override;
  bool Execute(const int* piTimeMs) override;
  void SetInput(unsigned int uIndex, Morvek::DemoSys::IModifierData* pData) override;

  void OnNameChanged();
  void OnHackChanged();
  void ApplyFilters();

  TextureModifierData* m_pData;

 private:
  // Parameters (reached by name).
  Morvek::Data::CMVFileName m_CName;
  Morvek::Data::CMVString m_CCurrentlyLoaded;
  Morvek::Data::CMVString m_CType;
  Morvek::Data::CMVEditableString m_CHack;
  Morvek::Data::CMVEnum m_CMinFilter;
  Morvek::Data::CMVEnum m_CMagFilter;
  Morvek::Data::CMVEnum m_CMipFilter;

  void SetTexture(const Morvek::Data::CMVString& CName);
};

class CTextureModifierFactory : public CBuiltInEntityFactory<CTextureModifier> {};
