// Plug-in loading and plug-in reports.
// Plug-ins are the .so files of the plug-in directory that export the C++ function
// GetPluginFactory() (looked up by its mangled name). Each plug-in keeps one type name per
// factory position, modifiers first; a factory that makes no entity keeps an empty name at
// its place, so that the names after it still lead to their own factories.
#include <windows.h>

#include "demosys/MVController.h"
#include "demosys/MVModifier.h"
#include "demosys/MVParam.h"
#include "demosys/MVPluginFactory.h"
#include "framework/Data/MVParamContainer.h"
#include "framework/common/MVException.h"
#include "framework/common/MVLog.h"
#include "framework/common/MVPath.h"
#include "player/Zirbel.h"

using Morvek::Data::CMVMessage;
using Morvek::Data::CMVString;
using Morvek::Data::MVFormat;
using Morvek::Data::Exceptions::CMVException;
using Morvek::DemoSys::CMVParam;
using Morvek::DemoSys::CMVParamBlock;
using Morvek::DemoSys::CMVPluginFactory;
using Morvek::DemoSys::IController;
using Morvek::DemoSys::IEntity;
using Morvek::DemoSys::IEntityFactory;
using Morvek::DemoSys::IModifier;
using Morvek::IO::MV_LOG_ERROR;
using Morvek::IO::MV_LOG_INFO;
using Morvek::IO::MVLogLine;

namespace {

// The entry point as g++ decorates "CMVPluginFactory* GetPluginFactory()": a plain C symbol of
// that name is not accepted.
const char* const kEntryPoint = "_Z16GetPluginFactoryv";
typedef CMVPluginFactory* (*PluginEntry)();

// Gives every factory position of the plug-in a name slot (empty until a probe names it).
void SizeTypeNames(CZirbel::_sPluginInfo& CPlugin) {
  const unsigned int uCount =
      CPlugin.m_pFactory->GetModifierFactoryCount() + CPlugin.m_pFactory->GetControllerFactoryCount();
  while (CPlugin.m_CTypeNames.Size() < uCount) CPlugin.m_CTypeNames.push_back(CMVString());
}

const char* TextOf(const char* pszText) { return pszText ? pszText : ""; }

// A factory may refuse to make its entity (one that allows a single instance while it lives):
// that counts as a factory that makes none; its exception has logged the reason.
IEntity* Probe(IEntityFactory* pFactory) {
  try {
    return pFactory->Create();
  } catch (const CMVException&) {
    return nullptr;
  }
}

}  // namespace

void CZirbel::LoadPlugins() {
  const CMVString CPattern = m_CPluginDirectory + "\\*.so";
  Morvek::Common::CMVPath CSearch;
  try {
    while (CSearch.FindNext(CPattern)) {
      const WIN32_FIND_DATAA& CFound = CSearch.GetFindData();
      if (CFound.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
      const CMVString CPath = m_CPluginDirectory + "\\" + CFound.cFileName;
      HMODULE hModule = LoadLibraryA(CPath.c_str());
      if (!hModule) continue;
      PluginEntry pfnEntry = reinterpret_cast<PluginEntry>(GetProcAddress(hModule, kEntryPoint));
      // A plug-in without a factory has nothing to offer, just like one without the entry point.
      CMVPluginFactory* pFactory = pfnEntry ? pfnEntry() : nullptr;
      if (!pFactory) {
        MVLogLine(MV_LOG_ERROR, "Error loading plugins from file '" + CPath + "'.");
        FreeLibrary(hModule);
        continue;
      }
      _sPluginInfo CPlugin;
      CPlugin.m_pFactory = pFactory;
      CPlugin.m_CFileName = CFound.cFileName;
      m_CPlugins.push_back(CPlugin);
      m_CPluginModules.push_back(hModule);
    }
  } catch (const CMVException& e) {
    // A plug-in directory that cannot be searched offers no plug-ins; the others stay.
    MVLogLine(MV_LOG_ERROR, "Error searching plugins in '" + m_CPluginDirectory + "': " + e.What());
  }

  bool bFirst = true;
  for (_sPluginInfo& CPlugin : m_CPlugins) {
    if (!CPlugin.m_pFactory) continue;
    if (m_pReplyStream) {
      if (bFirst) SendText(4, "(EnumStart)");
      bFirst = false;
      MVLogLine(MV_LOG_INFO, "Loading plugins from file '" + CPlugin.m_CFileName + "'");
      DescribePlugin(m_pReplyStream, CPlugin, true);
      DescribePlugin(m_pReplyStream, CPlugin, false);
      continue;
    }
    SizeTypeNames(CPlugin);
    CMVPluginFactory* pFactory = CPlugin.m_pFactory;
    const unsigned int uModifiers = pFactory->GetModifierFactoryCount();
    const unsigned int uCount = uModifiers + pFactory->GetControllerFactoryCount();
    for (unsigned int i = 0; i < uCount; ++i) {
      IEntityFactory* pEntityFactory =
          i < uModifiers ? pFactory->GetModifierFactory(i) : pFactory->GetControllerFactory(i - uModifiers);
      IEntity* pProbe = pEntityFactory ? Probe(pEntityFactory) : nullptr;
      if (!pProbe) continue;
      CPlugin.m_CTypeNames[i] = *pProbe->GetTypeName();
      pProbe->Release();
    }
  }
  if (!m_pReplyStream) return;
  if (!m_CPlugins.IsEmpty())
    SendText(5, "(EnumEnd)");
  else
    SendText(2, MVFormat("No plugins found in %s\r\n", m_CPluginDirectory.c_str()));
}

void CZirbel::DescribePlugin(Morvek::IO::IMVOStream<char>* pStream, _sPluginInfo& CPlugin, bool bModifiers) {
  const char* pszKinds = bModifiers ? "modifiers" : "controllers";
  CMVPluginFactory* pFactory = CPlugin.m_pFactory;
  if (!pFactory) return;
  SizeTypeNames(CPlugin);
  CMVMessage CMsg;
  auto send = [&](int iType, const CMVString& CText) {
    CMsg.SetType(iType);
    CMsg.SetText(CText);
    if (pStream && m_CContext.Get()) CMsg.Serialize(pStream, m_CContext.Get());
  };
  const unsigned int uModifiers = pFactory->GetModifierFactoryCount();
  const unsigned int uCount = bModifiers ? uModifiers : pFactory->GetControllerFactoryCount();
  if (uCount == 0) {
    send(2, MVFormat("No %s found.", pszKinds));
    return;
  }
  send(4, "(EnumStart)");
  send(4, MVFormat("Loading plugin from '%s'.\r\nFound %d %s:", CPlugin.m_CFileName.c_str(), static_cast<int>(uCount),
                   pszKinds));
  for (unsigned int i = 0; i < uCount; ++i) {
    IEntityFactory* pEntityFactory = bModifiers ? pFactory->GetModifierFactory(i) : pFactory->GetControllerFactory(i);
    if (!pEntityFactory) {
      MVLogLine(MV_LOG_ERROR, MVFormat("Error: EntityFactory #%d could not be created!", static_cast<int>(i)));
      continue;
    }
    IEntity* pProbe = Probe(pEntityFactory);
    if (!pProbe) {
      MVLogLine(MV_LOG_ERROR, MVFormat("Error: EntityFactory #%dcould not create an entity!", static_cast<int>(i)));
      continue;
    }
    pProbe->SetOwner(this);
    const CMVString CTypeName = *pProbe->GetTypeName();
    CPlugin.m_CTypeNames[bModifiers ? i : uModifiers + i] = CTypeName;
    if (pProbe->IsModifier() != bModifiers) {
      MVLogLine(MV_LOG_ERROR,
                "Error: Entity of type '" + CTypeName + "' is not a " + (bModifiers ? "modifier" : "controller") + "!");
      pProbe->Release();
      continue;
    }
    CMVString CHead = CTypeName + (pProbe->IsAnimatable() ? ";ANIMATABLE" : ";NONANIMATABLE");
    if (!bModifiers)
      CHead += static_cast<IController*>(pProbe)->IsKeyFrameable() ? ";KEYFRAMEABLE" : ";NONKEYFRAMEABLE";
    send(4, CHead);
    Morvek::DemoSys::IAnimatable* pAnimatable = pProbe->IsAnimatable() ? pProbe->GetAnimatable() : nullptr;
    if (pAnimatable && m_pReplyStream) {
      CMVString CParams;
      DescribeParams(pAnimatable->GetParamBlock(), CParams);
      send(4, CParams);
    }
    CMVString CTypes;
    if (bModifiers) {
      IModifier* pModifier = static_cast<IModifier*>(pProbe);
      for (unsigned int j = 0; j < pModifier->GetNumInputs(); ++j) {
        Morvek::DemoSys::IModifierDataType* pType = pModifier->GetInputType(j);
        if (!pType) continue;
        CTypes += *pType->GetName() + ";" + *pType->GetDescription() + ";";
      }
    } else {
      for (Morvek::Data::IType* pType : *static_cast<IController*>(pProbe)->GetValueTypes()) {
        if (!pType) continue;
        CTypes += pType->GetName();
        CTypes += ";";
      }
    }
    send(4, CTypes);
    pEntityFactory->Destroy(pProbe);
  }
  send(5, "(EnumEnd)");
}

void CZirbel::DescribeParams(CMVParamBlock* pBlock, CMVString& CText) {
  if (!pBlock) return;
  const Morvek::Data::IType* pContainerType = Morvek::Data::CMVType<Morvek::Data::CMVParamContainer>::Get();
  for (CMVParam* pParam : pBlock->m_CParams) {
    if (!pParam || !pParam->m_pValue) continue;
    Morvek::Data::IObject* pValue = pParam->m_pValue;
    CText += TextOf(pValue->GetName());
    CText += ";";
    CText += TextOf(pValue->GetType()->GetName());
    CText += ";";
    CText += TextOf(pValue->ToString());
    CText += pValue->IsFixedSet() ? ";FIXEDSET;" : ";NONFIXEDSET;";
    if (pValue->GetType()->IsSameType(pContainerType)) {
      CText += "<N/A>;";
    } else {
      CText += TextOf(pValue->GetRange());
      CText += ";";
    }
    if (CMVParamBlock* pGizmo = dynamic_cast<CMVParamBlock*>(pParam)) DescribeParams(pGizmo, CText);
  }
}

void CZirbel::OnLoadPlugins(CMVMessage&) { LoadPlugins(); }

void CZirbel::OnInitEngine(CMVMessage&) {
  // A second start-up would release the device that every live texture and material uses.
  if (m_CEngine.Get()) return;
  InitEngine(true);
}

void CZirbel::OnGetPlugins(CMVMessage& CMsg) {
  if (!m_pReplyStream) return;
  CMsg.SetType(4);
  CMsg.SetText("(EnumStart)");
  SendMessage(CMsg);
  for (_sPluginInfo& CPlugin : m_CPlugins) DescribePlugin(m_pReplyStream, CPlugin, true);
  if (m_CPlugins.IsEmpty()) {
    CMsg.SetType(2);
    CMsg.SetText("No plugins loaded.\r\n");
    SendMessage(CMsg);
  }
  CMsg.SetType(5);
  CMsg.SetText("(EnumEnd)");
  SendMessage(CMsg);
}
