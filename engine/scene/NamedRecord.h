// vantor::NamedRecord<T>: what the scene's named records (cameras, lights) share as modifier
// data: a name that is also the data's name, a record that T reads and writes through
// Serialize and Deserialize, and no animatable side. Copies copy the name.
#pragma once

#include "demosys/MVModifierData.h"
#include "framework/Data/Serialization/MVSerializable.h"
#include "framework/common/MVString.h"

namespace vantor {

template <class T>
class NamedRecord : public Morvek::Data::Serialization::CMVSerializable,
                    public Morvek::DemoSys::CMVModifierData<T> {
 public:
  explicit NamedRecord(const Morvek::Data::CMVString& CName) : m_Name(CName) {}

  Morvek::DemoSys::IAnimatable* GetAnimatable() override { return nullptr; }
  Morvek::Data::CMVString* GetName() override { return &m_Name; }

  Morvek::Data::CMVString m_Name;
};

}  // namespace vantor
