// Serializable objects (namespace Morvek::Data::Serialization): CMVSerializationSchema with its
// field record _sObjInfo, and CMVSerializable, the base of objects that write and read their
// registered fields through a serialization context.
// A field is a name and a CMVAny holding a const pointer to the member (T const*); the type
// name of that pointer type ("int const *", "class Morvek::Data::CMVString const *", ...)
// selects the context's handler. Fields are registered with RegisterField (or
// _sObjInfo::Set), which also enters the pointer type's name in the type-name registry that
// contexts read.
// CMVSerializable::Serialize / Deserialize set the context's stream and handle every field in
// the order of the schema's keys (names ignoring case). A failure is the context's exception;
// fields before it have already been written or read.
// Copying an object copies its schema, whose pointers still point into the source: classes
// whose fields are their own members register them again when they are copied.
// Threads: one thread at a time.
#pragma once

#include <typeinfo>

#include "framework/Data/MVAny.h"
#include "framework/common/MVMap.h"
#include "framework/common/MVString.h"
#include "framework/io/MVIStream.h"
#include "framework/io/MVOStream.h"

namespace Morvek {
namespace Data {
namespace Serialization {

class CMVSerializationContext;
class CMVSerializable;

namespace Detail {
// The type-name registry: the table text of each pointer type a field or handler has used.
void MVRegisterSerializedType(const std::type_info& CType, const char* pszName);
// The registered text of a held type; "void" for an empty value, "<unkown>" for a type
// never registered.
const char* MVSerializedTypeName(const std::type_info& CType);
}  // namespace Detail

// Enters T's table name in the registry (once per type) and returns it.
template <class T>
const char* MVSerializedTypeNameOf() {
  static const char* s_pszName = [] {
    const char* pszName = MVTypeName<T>::Get();
    Detail::MVRegisterSerializedType(typeid(T), pszName);
    return pszName;
  }();
  return s_pszName;
}

class CMVSerializationSchema {
 public:
  struct _sObjInfo {
    CMVString m_CName;
    CMVAny m_CValue;

    template <class T>
    void Set(const CMVString& CName, const T* pMember) {
      MVSerializedTypeNameOf<const T*>();
      m_CName = CName;
      m_CValue = CMVAny(pMember);
    }
  };
  typedef CMVMap<CMVString, _sObjInfo> Map;
};

class CMVSerializable {
 public:
  CMVSerializable() {}
  CMVSerializable(const CMVSerializable& other) : m_CSchema(other.m_CSchema) {}
  // Clears this schema and inserts every entry of the other's, in key order.
  CMVSerializable& operator=(const CMVSerializable& other);
  virtual void Serialize(IO::IMVOStream<char>* pStream, CMVSerializationContext* pContext);
  virtual void Deserialize(IO::IMVIStream<char>* pStream, CMVSerializationContext* pContext);
  virtual ~CMVSerializable() {}

  // Enters (or replaces) the field under its name.
  template <class T>
  void RegisterField(const CMVString& CName, const T* pMember) {
    m_CSchema[CName].Set(CName, pMember);
  }

  const CMVSerializationSchema::Map& GetSchema() const { return m_CSchema; }

 protected:
  CMVSerializationSchema::Map m_CSchema;
};

}  // namespace Serialization
}  // namespace Data
}  // namespace Morvek

MV_TYPE_NAME(Morvek::Data::Serialization::CMVSerializable, "class Morvek::Data::Serialization::CMVSerializable")
// Value types that only serialized fields use, in the table's spelling.
MV_TYPE_NAME(signed char, "signed char")
MV_TYPE_NAME(uint64_t, "unsigned __int64")
MV_TYPE_NAME(long double, "long double")
