/*
 * Writes and reads an object's registered fields by choosing a handler for the type each field
 * holds. CMVSerializable walks its schema and passes each field to the context, which looks up the
 * type's name in a shared registry and finds the handler by that name. Found handlers are
 * remembered per context until SetWriter or SetReader changes the set. For a field that points to
 * another CMVSerializable the context can call back into that object with the same stream.
 */
#include "framework/Data/Serialization/MVSerializationContext.h"

#include <map>
#include <mutex>
#include <typeindex>

#include "framework/common/MVException.h"

namespace Morvek {
namespace Data {
namespace Serialization {

using Exceptions::CMVException;

namespace Detail {

namespace {
// Lock guards Names. The map stores the text pointers as given, so a registered name must stay
// valid until exit.
struct CTypeRegistry {
  std::mutex Lock;
  std::map<std::type_index, const char*> Names;
};
CTypeRegistry& Registry() {
  // Never destroyed: fields may be serialized from exit-time destructors.
  static CTypeRegistry* s_pRegistry = new CTypeRegistry;
  return *s_pRegistry;
}
}  // namespace

void MVRegisterSerializedType(const std::type_info& CType, const char* pszName) {
  CTypeRegistry& CRegistry = Registry();
  std::lock_guard<std::mutex> CGuard(CRegistry.Lock);
  CRegistry.Names[std::type_index(CType)] = pszName;
}

const char* MVSerializedTypeName(const std::type_info& CType) {
  if (CType == typeid(void)) return "void";
  CTypeRegistry& CRegistry = Registry();
  std::lock_guard<std::mutex> CGuard(CRegistry.Lock);
  auto it = CRegistry.Names.find(std::type_index(CType));
  return it == CRegistry.Names.end() ? "<unkown>" : it->second;  // "unkown" as the editor knows it; keep.
}

}  // namespace Detail

CMVSerializable& CMVSerializable::operator=(const CMVSerializable& other) {
  if (this == &other) return *this;
  // The copy is completed before this schema is cleared, so a failure while copying leaves the old
  // fields in place.
  CMVSerializationSchema::Map CCopy;
  for (auto it = other.m_CSchema.Begin(); it != other.m_CSchema.End(); ++it) CCopy.Insert(*it);
  m_CSchema.Clear();
  for (auto it = CCopy.Begin(); it != CCopy.End(); ++it) m_CSchema.Insert(*it);
  return *this;
}

void CMVSerializable::Serialize(IO::IMVOStream<char>* pStream, CMVSerializationContext* pContext) {
  pContext->SetOutputStream(pStream);
  // Neither field names nor types are written here, so reading back needs a schema with the same
  // keys and types.
  for (auto it = m_CSchema.Begin(); it != m_CSchema.End(); ++it) pContext->SerializeObject(it->value);
}

void CMVSerializable::Deserialize(IO::IMVIStream<char>* pStream, CMVSerializationContext* pContext) {
  pContext->SetInputStream(pStream);
  for (auto it = m_CSchema.Begin(); it != m_CSchema.End(); ++it) pContext->DeserializeObject(it->value);
}

CMVSerializationContext::CMVSerializationContext(const CMVString& CName)
    : m_CName(CName), m_pOutput(nullptr), m_pInput(nullptr) {}

CMVSerializationContext::~CMVSerializationContext() {}

void CMVSerializationContext::SetWriter(const CMVString& CTypeName, MVSerializationWriter pfnWriter) {
  m_CWriters[CTypeName] = pfnWriter;
  // Drops the remembered writers, since one of them may be the handler just replaced.
  m_CResolvedWriters.m_uCount = 0;
}

void CMVSerializationContext::SetReader(const CMVString& CTypeName, MVSerializationReader pfnReader) {
  m_CReaders[CTypeName] = pfnReader;
  m_CResolvedReaders.m_uCount = 0;
}

// Returns the handler for CType, or null if there is none. Once the list holds kResolvedTypes
// entries, further types still resolve but go through the registry lock and the map on each call.
template <class F>
F CMVSerializationContext::Resolve(_sResolvedList<F>& CList, const CMVMap<CMVString, F>& CHandlers,
                                   const std::type_info& CType) {
  // Kept by the address of the type's record: a type with two records (one per shared
  // library) is only looked up twice, never given another type's handler.
  for (unsigned int i = 0; i < CList.m_uCount; ++i)
    if (CList.m_aEntries[i].m_pType == &CType) return CList.m_aEntries[i].m_pfnHandler;
  auto it = CHandlers.Find(CMVString(Detail::MVSerializedTypeName(CType)));
  // A handler registered as a null function counts as missing.
  if (it == CHandlers.End() || !it->value) return nullptr;
  // Only found handlers are kept: a type without one may still have its name registered later.
  if (CList.m_uCount < kResolvedTypes) CList.m_aEntries[CList.m_uCount++] = _sResolved<F>{&CType, it->value};
  return it->value;
}

void CMVSerializationContext::SerializeObject(const CMVSerializationSchema::_sObjInfo& CInfo) {
  const std::type_info& CHeld = CInfo.m_CValue.GetTypeInfo();
  // A registered writer comes first, even for a CMVSerializable pointer; the nested call below is
  // only the fallback.
  if (MVSerializationWriter pfnWriter = Resolve(m_CResolvedWriters, m_CWriters, CHeld)) {
    pfnWriter(CInfo, m_pOutput);
    return;
  }
  // Matches only members declared as CMVSerializable*. A member declared as a pointer to a derived
  // class has another type and ends in the exception below.
  if (CHeld == typeid(CMVSerializable* const*)) {
    CMVSerializable* const* ppObject = *any_cast<CMVSerializable* const*>(&CInfo.m_CValue);
    // A null object writes nothing, not even a marker, so the reading side must have null in the
    // same place to stay in step.
    if (ppObject && *ppObject) (*ppObject)->Serialize(m_pOutput, this);
    return;
  }
  const CMVString CType(Detail::MVSerializedTypeName(CHeld));
  throw CMVException(MVFormat("Could not serialize object %s of type %s", CInfo.m_CName.c_str(), CType.c_str()));
}

void CMVSerializationContext::DeserializeObject(CMVSerializationSchema::_sObjInfo& CInfo) {
  const std::type_info& CHeld = CInfo.m_CValue.GetTypeInfo();
  if (MVSerializationReader pfnReader = Resolve(m_CResolvedReaders, m_CReaders, CHeld)) {
    pfnReader(CInfo, m_pInput);
    return;
  }
  if (CHeld == typeid(CMVSerializable* const*)) {
    CMVSerializable* const* ppObject = *any_cast<CMVSerializable* const*>(&CInfo.m_CValue);
    // Fills the object already there and creates none, so the owner has to allocate nested objects
    // before reading.
    if (ppObject && *ppObject) (*ppObject)->Deserialize(m_pInput, this);
    return;
  }
  const CMVString CType(Detail::MVSerializedTypeName(CHeld));
  throw CMVException(MVFormat("Could not deserialize object %s of type %s", CInfo.m_CName.c_str(), CType.c_str()));
}

}  // namespace Serialization
}  // namespace Data
}  // namespace Morvek
