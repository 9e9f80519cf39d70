// Named engine resources and their registries (namespace vantor).
// Ressource: a name fixed at construction (the registry key), a size (0 unless a subclass sets
//   it) and a loaded flag that the subclasses' Load sets and Unload clears.
// RessourceManager: maps names to resources, names compared ignoring the case of 'A'..'Z',
//   walked in ascending name order. Each registry defines Create (name): make, load and
//   register the resource of that name, doing nothing for a registered name, so the pattern
//   Create(name) then Get(name) loads a resource once however many users name it.
// Ownership: the manager owns the resources in its map (Remove, Clear and the destructor
//   delete them). Register hands a resource over, unless an entry of that name exists and
//   replace is false: then nothing changes and the caller keeps it. A resource taken out by
//   Unregister or pushed out by Register with replace is unloaded and no longer owned.
// Failures: Unregister of an unknown name throws CMVException "[vantor]: Tried to unregister
//   unknown Ressource: <name>"; Get of an unknown name writes "[vantor]: Requested unknown
//   Ressource: <name>.\r\n" to the log's error channel and returns null; Remove of an unknown
//   name does nothing. Clear (used by the destructor) leaves every name registered with a null
//   resource; Get then returns null without a log line, and the walks skip those entries.
// Threads: none of its own; used by one thread at a time.
#pragma once

#include "framework/common/MVMap.h"
#include "framework/common/MVString.h"

namespace vantor {

class Ressource {
 public:
  explicit Ressource(const Morvek::Data::CMVString& CName);
  virtual ~Ressource();

  virtual int GetSize() const;
  virtual void Load() = 0;
  // Does nothing unless a subclass frees something.
  virtual void Unload();

  const Morvek::Data::CMVString& GetName() const { return m_CName; }
  bool IsLoaded() const { return m_bLoaded; }

 protected:
  // Set at construction; a subclass that reads itself from a file (a material of a scene
  // file, made with an empty name) fills it before registering.
  Morvek::Data::CMVString m_CName;
  int m_iSize;
  bool m_bLoaded;
};

class RessourceManager {
 public:
  typedef Morvek::Data::CMVMap<Morvek::Data::CMVString, Ressource*> RessourceMap;

  RessourceManager();
  // Clear, then the map goes.
  virtual ~RessourceManager();

  // Enters the resource under its name when the name is free. When it is taken: with bReplace
  // false nothing changes; with bReplace true the registered resource is unloaded (not
  // deleted) and the new one takes the entry. A null resource does nothing.
  virtual void Register(Ressource* pRessource, bool bReplace);
  // Unloads the resource registered under pRessource's name and removes the entry, deleting
  // nothing. Null does nothing; an unknown name throws.
  virtual void Unregister(Ressource* pRessource);
  // Makes, loads and registers the resource of that name; adds its size to the total.
  virtual void Create(const Morvek::Data::CMVString& CName) = 0;
  virtual Ressource* Get(const Morvek::Data::CMVString& CName);
  // Unloads, deletes and forgets a registered resource; an unknown name does nothing.
  virtual void Remove(const Morvek::Data::CMVString& CName);
  // Unloads and deletes every resource in name order; the names stay with null resources.
  virtual void Clear();
  virtual void LoadAll();
  virtual void UnloadAll();

  // Whether the name has an entry (asked before Get where a miss must not be logged).
  bool IsRegistered(const Morvek::Data::CMVString& CName) const;

  // The sum of the sizes the Create operations added.
  int GetTotal() const { return m_iTotal; }
  // The name map, for walks in name order (the scene export); the manager still owns it all.
  const RessourceMap& GetRessources() const { return m_CRessources; }

 protected:
  RessourceMap m_CRessources;
  int m_iTotal;

 private:
  RessourceManager(const RessourceManager&) = delete;
  RessourceManager& operator=(const RessourceManager&) = delete;
};

}  // namespace vantor
