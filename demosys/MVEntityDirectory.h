// IEntityDirectory (namespace Morvek::DemoSys): the player's entities as the plug-ins may see
// them, without a link to the player. The player implements it and is the owner of every
// entity it makes (IEntity::GetOwner), which is how an entity reaches the others.
// What it offers: the complexes in order, whether editor mode is on, and on top of these the
// one walk over the entities: the running index numbers the entities of the complexes in
// order, a complex's entities in vertex order, from 0; a type filter (a type name, empty for
// none) skips the entities of other types without numbering them.
// Handles: a null complex and an empty vertex are passed over by the walk; an index below 0
//   or past the last entity gives null, an entity the directory does not hold the index -1.
// Ownership: the complexes and entities are the directory's; a pointer stays valid until the
//   player deletes that entity or complex ("delen", "reset", shutdown).
// Threads: the command and frame thread only (the player serialises them).
#pragma once

#include "framework/common/MVString.h"

namespace Morvek {
namespace DemoSys {

class CMVComplex;
class IEntity;

class IEntityDirectory {
 public:
  virtual unsigned int GetComplexCount() const = 0;
  // Null for an index past the last.
  virtual CMVComplex* GetComplex(unsigned int uIndex) const = 0;
  virtual bool IsEditorMode() const = 0;

  IEntity* GetEntityAt(int iIndex, const Data::CMVString& CTypeFilter = Data::CMVString()) const;
  int IndexOf(const IEntity* pEntity) const;

 protected:
  // Not deleted through the directory: the player owns itself.
  ~IEntityDirectory() {}
};

}  // namespace DemoSys
}  // namespace Morvek
