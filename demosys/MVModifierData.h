// Modifier data (namespace Morvek::DemoSys): the objects that travel along connections
// between modifiers (IModifierData, CMVModifierData<T> with T the engine or plug-in class)
// and the type tags by which an input accepts them (IModifierDataType, CMVModifierDataType<T>).
// A tag's name is the class's type name from the name table ("class vantor::Camera"); tags
// match by that name alone, so two tags of one T are interchangeable.
// The producer is the entity whose output the object is (null unless that entity sets it);
// it is not owned. CMVModifierData<T>::GetDataType returns one static tag per T, built on first
// use and kept until exit. GetAnimatable is the object's IAnimatable side, null when T has none.
// Threads: one thread at a time.
#pragma once

#include "demosys/MVAnimatable.h"
#include "framework/Data/MVTypeNames.h"
#include "framework/common/MVString.h"

namespace Morvek {
namespace DemoSys {

class IEntity;

class IModifierDataType {
 public:
  virtual ~IModifierDataType() {}
  virtual Data::CMVString* GetName() = 0;
  virtual Data::CMVString* GetDescription() { return GetName(); }
};

template <class T>
class CMVModifierDataType : public IModifierDataType {
 public:
  CMVModifierDataType() : m_CName(Data::MVTypeName<T>::Get()) {}
  Data::CMVString* GetName() override { return &m_CName; }

 private:
  Data::CMVString m_CName;
};

class IModifierData {
 public:
  IModifierData() : m_pProducer(nullptr) {}
  virtual ~IModifierData() {}
  virtual IModifierDataType* GetDataType() = 0;
  virtual IAnimatable* GetAnimatable() = 0;
  virtual bool IsAnimatable() { return GetAnimatable() != nullptr; }
  // One shared, empty string unless a class names its objects.
  virtual Data::CMVString* GetName() {
    static Data::CMVString s_CEmpty;
    return &s_CEmpty;
  }

  IEntity* GetProducer() const { return m_pProducer; }
  void SetProducer(IEntity* pProducer) { m_pProducer = pProducer; }

 protected:
  IEntity* m_pProducer;
};

template <class T>
class CMVModifierData : public IModifierData {
 public:
  IModifierDataType* GetDataType() override {
    static CMVModifierDataType<T> s_CType;
    return &s_CType;
  }
  IAnimatable* GetAnimatable() override { return dynamic_cast<IAnimatable*>(this); }

 protected:
  Data::CMVString m_CName;
};

}  // namespace DemoSys
}  // namespace Morvek
