// CMVContextManager (namespace Morvek::Data::Serialization): the singleton that registers
// value handlers per context name and makes contexts. Its first GetInstance registers the
// handlers of MVContextHandlers.h ("text": every scalar type and CMVString; "binary": int,
// short, float, double; "compression": none).
// CreateContext(name): "text", "binary" or "compression" (ignoring case) make the matching
//   context (named in lower case) with a copy of every handler registered under that name,
//   in registration order (a later handler for a type replaces an earlier one); any other
//   name gives an empty pointer.
// Threads: register at start-up; CreateContext may then run on any thread.
#pragma once

#include "framework/Data/Serialization/MVSerializationContext.h"
#include "framework/common/MVArray.h"
#include "framework/common/MVSingleton.h"
#include "framework/common/MVSmartPtr.h"

namespace Morvek {
namespace Data {
namespace Serialization {

class CMVContextManager : public Common::CMVSingleton<CMVContextManager> {
 public:
  struct _sSerializationHandlerInfo {
    CMVString m_CTypeName;
    MVSerializationWriter m_pfnWriter;
    MVSerializationReader m_pfnReader;
  };

  ~CMVContextManager() override;

  void RegisterHandler(const CMVString& CContextName, const CMVString& CTypeName, MVSerializationWriter pfnWriter,
                       MVSerializationReader pfnReader);
  Common::CMVSmartPtr<CMVSerializationContext> CreateContext(const CMVString& CName);

 private:
  friend class Common::CMVSingleton<CMVContextManager>;
  CMVContextManager();

  CMVMap<CMVString, CMVArray<_sSerializationHandlerInfo>> m_CHandlers;
};

}  // namespace Serialization
}  // namespace Data

namespace Common {
extern template class CMVSingleton<Data::Serialization::CMVContextManager>;
}  // namespace Common
}  // namespace Morvek
