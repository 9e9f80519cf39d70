// CMVEntityIndex (namespace Morvek::DemoSys): the complexes' entities by name (ASCII letters
// folded, as names compare), so that the complex holding an entity of a name is found without
// a walk of every complex. A complex joined to the index (CMVComplex::SetEntityIndex) keeps
// it in step itself: every vertex it gains or loses, by creation, merge, split, removal or
// clearing, and every rename through CMVComplex::RenameEntity. A complex leaves the index
// when it is destroyed or joined to another.
// Entities renamed behind the complex's back are not followed: Holders checks each entry's
// current name, so such an entity is missed, never wrongly reported.
// Threads: one thread at a time (the player's command thread).
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "demosys/MVDAG.h"
#include "demosys/MVEntity.h"
#include "framework/common/MVString.h"

namespace Morvek {
namespace DemoSys {

class CMVComplex;

class CMVEntityIndex {
 public:
  typedef Data::CMVDAG<IEntity*>::CVertex CVertex;

  CMVEntityIndex() {}
  CMVEntityIndex(const CMVEntityIndex&) = delete;
  CMVEntityIndex& operator=(const CMVEntityIndex&) = delete;
  // Complexes still joined leave it.
  ~CMVEntityIndex();

  // The complexes holding an entity of that name, each once, in no particular order.
  std::vector<CMVComplex*> Holders(const Data::CMVString& CName) const;
  // The first listed vertex of the name's key (the others follow in CVertex::m_pIndexNext),
  // or null; the entries' current names may differ from the key (see above).
  CVertex* FirstOfKey(const Data::CMVString& CName) const;
  // The complexes joined, each once.
  const std::vector<CMVComplex*>& Complexes() const { return m_CJoined; }

 private:
  friend class CMVComplex;
  static std::string Key(const char* pszName);
  void Join(CMVComplex* pComplex);
  void Leave(CMVComplex* pComplex);
  // A vertex of the complex with an entity; a vertex already listed moves to the new name.
  void Add(CVertex* pVertex);
  // A vertex just made, not listed yet.
  void AddNew(CVertex* pVertex);
  void Remove(CVertex* pVertex);

  // Each key's first vertex; the others follow it in their own links (CVertex::m_pIndexNext).
  std::unordered_map<std::string, CVertex*> m_CFirst;
  // The complexes joined, in the order they joined (each in its m_uIndexPos), so that one
  // leaves in constant time.
  std::vector<CMVComplex*> m_CJoined;
};

}  // namespace DemoSys
}  // namespace Morvek
