// Serialization contexts (namespace Morvek::Data::Serialization): CMVSerializationContext and
// its three kinds CMVTextContext ("text": every value as text followed by ";"),
// CMVBinaryContext ("binary": raw little-endian values) and CMVCompressionContext
// ("compression": no value handlers; objects that pack their data look at the name).
// A context holds a writer and a reader per type name (names compared ignoring case), its
// current output and input streams (not owned; set by each Serialize / Deserialize) and its
// public name, which objects compare.
// SerializeObject(field): the writer for the field's type name; else, for a nested
//   CMVSerializable (a field of type CMVSerializable* const*), that object's Serialize with
//   this context (a null object writes nothing); else CMVException "Could not serialize object
//   %s of type %s" (field name, type name). DeserializeObject likewise with the readers and
//   "Could not deserialize object %s of type %s".
// Contexts are made by CMVContextManager::CreateContext with the registered handlers; a
// context built directly from a name has none.
// The handler of a field's type is looked up by name once per type and then kept by the
// type's identity (a message reads three fields each time, and the name lookup compares texts
// ignoring case); SetWriter and SetReader drop what was kept.
// Threads: one thread at a time per context (the text handlers share per-thread buffers).
#pragma once

#include <typeinfo>

#include "framework/Data/Serialization/MVSerializable.h"

namespace Morvek {
namespace Data {
namespace Serialization {

typedef void (*MVSerializationWriter)(const CMVSerializationSchema::_sObjInfo& CInfo, IO::IMVOStream<char>* pStream);
typedef void (*MVSerializationReader)(CMVSerializationSchema::_sObjInfo& CInfo, IO::IMVIStream<char>* pStream);

class CMVSerializationContext {
 public:
  explicit CMVSerializationContext(const CMVString& CName);
  virtual ~CMVSerializationContext();

  virtual void SerializeObject(const CMVSerializationSchema::_sObjInfo& CInfo);
  void DeserializeObject(CMVSerializationSchema::_sObjInfo& CInfo);

  void SetWriter(const CMVString& CTypeName, MVSerializationWriter pfnWriter);
  void SetReader(const CMVString& CTypeName, MVSerializationReader pfnReader);
  bool HasWriter(const CMVString& CTypeName) const { return m_CWriters.Contains(CTypeName); }
  bool HasReader(const CMVString& CTypeName) const { return m_CReaders.Contains(CTypeName); }

  void SetOutputStream(IO::IMVOStream<char>* pStream) { m_pOutput = pStream; }
  void SetInputStream(IO::IMVIStream<char>* pStream) { m_pInput = pStream; }
  IO::IMVOStream<char>* GetOutputStream() const { return m_pOutput; }
  IO::IMVIStream<char>* GetInputStream() const { return m_pInput; }

  CMVString m_CName;

 private:
  CMVSerializationContext(const CMVSerializationContext&) = delete;
  CMVSerializationContext& operator=(const CMVSerializationContext&) = delete;

  // A handler found for a held type (null: none is registered for it).
  template <class F>
  struct _sResolved {
    const std::type_info* m_pType;
    F m_pfnHandler;
  };
  enum { kResolvedTypes = 16 };
  template <class F>
  struct _sResolvedList {
    _sResolved<F> m_aEntries[kResolvedTypes];
    unsigned int m_uCount = 0;
  };
  template <class F>
  static F Resolve(_sResolvedList<F>& CList, const CMVMap<CMVString, F>& CHandlers, const std::type_info& CType);

  IO::IMVOStream<char>* m_pOutput;
  IO::IMVIStream<char>* m_pInput;
  CMVMap<CMVString, MVSerializationWriter> m_CWriters;
  CMVMap<CMVString, MVSerializationReader> m_CReaders;
  _sResolvedList<MVSerializationWriter> m_CResolvedWriters;
  _sResolvedList<MVSerializationReader> m_CResolvedReaders;
};

class CMVTextContext : public CMVSerializationContext {
 public:
  CMVTextContext() : CMVSerializationContext("text") {}
};

class CMVBinaryContext : public CMVSerializationContext {
 public:
  CMVBinaryContext() : CMVSerializationContext("binary") {}
};

class CMVCompressionContext : public CMVSerializationContext {
 public:
  CMVCompressionContext() : CMVSerializationContext("compression") {}
};

}  // namespace Serialization
}  // namespace Data
}  // namespace Morvek
