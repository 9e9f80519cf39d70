/*
 * Keeps lists of value handlers by context name and builds contexts filled from them. The
 * constructor has the standard handlers registered, so they are in place before a caller can reach
 * the manager. CreateContext picks the context class by name and copies the matching list into it.
 */
#include "framework/Data/Serialization/MVContextManager.h"

#include "framework/Data/Serialization/MVContextHandlers.h"

namespace Morvek {
namespace Common {
template class CMVSingleton<Data::Serialization::CMVContextManager>;
}  // namespace Common

namespace Data {
namespace Serialization {

CMVContextManager::CMVContextManager() { MVRegisterContextHandlers(*this); }

CMVContextManager::~CMVContextManager() {}

void CMVContextManager::RegisterHandler(const CMVString& CContextName, const CMVString& CTypeName,
                                        MVSerializationWriter pfnWriter, MVSerializationReader pfnReader) {
  _sSerializationHandlerInfo CInfo;
  CInfo.m_CTypeName = CTypeName;
  CInfo.m_pfnWriter = pfnWriter;
  CInfo.m_pfnReader = pfnReader;
  // Duplicates are kept; when CreateContext replays the list, the last entry for a type wins.
  m_CHandlers[CContextName].push_back(CInfo);
}

Common::CMVSmartPtr<CMVSerializationContext> CMVContextManager::CreateContext(const CMVString& CName) {
  Common::CMVSmartPtr<CMVSerializationContext> CContext;
  if (CName == "text")
    CContext.Reset(new CMVTextContext());
  else if (CName == "binary")
    CContext.Reset(new CMVBinaryContext());
  else if (CName == "compression")
    CContext.Reset(new CMVCompressionContext());
  else
    return CContext;
  auto it = m_CHandlers.Find(CName);
  if (it != m_CHandlers.End()) {
    for (const _sSerializationHandlerInfo& CInfo : it->value) {
      // The context gets its own copies, so handlers registered later reach only contexts created
      // afterwards.
      CContext->SetWriter(CInfo.m_CTypeName, CInfo.m_pfnWriter);
      CContext->SetReader(CInfo.m_CTypeName, CInfo.m_pfnReader);
    }
  }
  return CContext;
}

}  // namespace Serialization
}  // namespace Data
}  // namespace Morvek
