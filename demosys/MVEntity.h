// IEntity and CMVEntity (namespace Morvek::DemoSys): every object a demo script creates.
// An entity is made only by its factory (IEntityFactory::Create) and given back only through
// Release, which hands it to the factory that made it; nothing else deletes an entity.
// Fields every entity carries: the skip flag (while set the complex does not execute it,
// because a consumer runs it itself), the owner (the player, as the entity directory through
// which plug-ins reach its entities; see MVEntityDirectory.h) and the interval of the
// timeline entry being executed (written by the complex before each Execute; modifiers
// subtract its start from the time). None is owned.
// A CMVEntity is named "<Unnamed>" until SetName. An entity without a factory (the player's
// own global entity, a local of the player) ignores Release instead of freeing itself.
// Threads: the command and frame thread only (the player serialises them).
#pragma once

#include "framework/common/MVString.h"

namespace Morvek {
namespace Time {
template <class T>
class CMVGenInterval;
}  // namespace Time

namespace DemoSys {

class IAnimatable;
class IEntityDirectory;
class IEntityFactory;

class IEntity {
 public:
  IEntity() : m_bSkip(false), m_pOwner(nullptr), m_pInterval(nullptr) {}
  IEntity(const IEntity&) = delete;
  IEntity& operator=(const IEntity&) = delete;
  virtual ~IEntity() {}

  // The demo time in ms; the complex ignores the result.
  virtual bool Execute(const int* piTimeMs) = 0;
  // The menu path by which the editor lists and creates the entity ("Scene Part\Camera").
  virtual const Data::CMVString* GetTypeName() = 0;
  virtual Data::CMVString* GetName() = 0;
  virtual void SetName(const Data::CMVString& CName) = 0;
  virtual IAnimatable* GetAnimatable() = 0;
  virtual bool IsAnimatable() = 0;
  virtual bool IsModifier() { return false; }
  virtual bool IsController() { return false; }
  virtual void Release() = 0;
  virtual void SetOwner(IEntityDirectory* pOwner) { m_pOwner = pOwner; }

  IEntityDirectory* GetOwner() const { return m_pOwner; }
  bool IsSkipped() const { return m_bSkip; }
  void SetSkip(bool bSkip) { m_bSkip = bSkip; }
  Time::CMVGenInterval<int>* GetInterval() const { return m_pInterval; }
  void SetInterval(Time::CMVGenInterval<int>* pInterval) { m_pInterval = pInterval; }

 protected:
  bool m_bSkip;
  IEntityDirectory* m_pOwner;
  Time::CMVGenInterval<int>* m_pInterval;
};

class CMVEntity : public IEntity {
 public:
  explicit CMVEntity(IEntityFactory* pFactory);
  ~CMVEntity() override;

  Data::CMVString* GetName() override { return &m_CName; }
  void SetName(const Data::CMVString& CName) override { m_CName = CName; }
  bool IsAnimatable() override { return GetAnimatable() != nullptr; }
  // The entity is gone afterwards (unless it has no factory).
  void Release() override;

  IEntityFactory* GetFactory() const { return m_pFactory; }
  // How many CMVEntity objects live in the process (any thread), for finding entities nothing
  // released.
  static long LiveCount();

 protected:
  IEntityFactory* m_pFactory;
  Data::CMVString m_CName;
};

}  // namespace DemoSys
}  // namespace Morvek
