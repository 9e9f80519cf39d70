// Entity makers for the plug-in tests: an entity of a built-in type made by its factory and
// given back to it at the end; its parameters by name come from ParamByName.h.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "demosys/MVAnimatable.h"
#include "demosys/MVParam.h"
#include "plugins/PluginFactory.h"
#include "tests/support/ParamByName.h"

namespace testsupport {

template <class T>
struct CBuiltInEntity {
  explicit CBuiltInEntity(const char* pszType) {
    Morvek::DemoSys::IEntityFactory* pFactory =
        CPluginFactory::GetInstance().FindFactory(Morvek::Data::CMVString(pszType), false);
    EXPECT_NE(nullptr, pFactory) << pszType;
    p = pFactory ? dynamic_cast<T*>(pFactory->Create()) : nullptr;
  }
  ~CBuiltInEntity() {
    if (p) p->Release();
  }
  CBuiltInEntity(const CBuiltInEntity&) = delete;
  CBuiltInEntity& operator=(const CBuiltInEntity&) = delete;
  T* operator->() const { return p; }
  T* p;
};

}  // namespace testsupport
