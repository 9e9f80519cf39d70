// Shared by the device-layer tests: the log's error and debug channels captured into
// strings, and a fixture with a Core of its own on the software device.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/D3DEnumeration.h"
#include "engine/core/mvcore.h"
#include "framework/common/MVLog.h"
#include "framework/io/MVOStream.h"
#include "platform/testing/D3D9Testing.h"
#include "platform/testing/Testing.h"

namespace coretest {

// Never destroyed: the log writes its end lines at exit, after function-local statics
// made later than the log are gone.
inline std::string& ErrorLog() {
  static std::string* s_pCText = new std::string();
  return *s_pCText;
}
inline std::string& DebugLog() {
  static std::string* s_pCText = new std::string();
  return *s_pCText;
}

template <std::string& (*pfnTarget)()>
class CCaptureChannel : public Morvek::IO::CMVOStream<char> {
 public:
  void Close() override {}
  int Write(const char* pData, int iCount) override {
    if (iCount > 0) pfnTarget().append(pData, static_cast<size_t>(iCount));
    return iCount;
  }
};

template <std::string& (*pfnTarget)()>
Morvek::Common::CMVSmartPtr<Morvek::IO::IMVOStream<char>> CaptureFactory() {
  return Morvek::Common::CMVSmartPtr<Morvek::IO::IMVOStream<char>>(new CCaptureChannel<pfnTarget>());
}

// Routes the process log's error and debug channels into ErrorLog() and DebugLog(), whatever
// opened them before, and empties both.
inline void CaptureLog() {
  Morvek::IO::CMVLog& CLog = Morvek::IO::CMVLog::GetInstance();
  CLog.SetErrorFactory(&CaptureFactory<ErrorLog>, true);
  CLog.SetDebugFactory(&CaptureFactory<DebugLog>, true);
  CLog.GetErrorStream();
  CLog.GetDebugStream();
  ErrorLog().clear();
  DebugLog().clear();
}

// The device calls whose text begins with `prefix`, in order.
inline std::vector<std::string> Calls(IDirect3DDevice9* pDevice, const std::string& prefix = "") {
  std::vector<std::string> calls;
  for (const std::string& call : platform::testing::CallLog(pDevice))
    if (call.compare(0, prefix.size(), prefix) == 0) calls.push_back(call);
  return calls;
}

using vantor::WindowedSettings;

// The process Core as a test starts with it: whatever an earlier test left (device, render
// targets, vertex pool, bound buffers and textures) released, so that nothing a test sees
// comes from the test before. MVCreateDevice then starts the state cache unknown. Engine
// objects reach the Core through GetInstance, so tests of them cannot use a Core of their own.
inline vantor::Core* ResetProcessCore() {
  vantor::Core* pCore = vantor::Core::GetInstance();
  pCore->MVRelease();
  return pCore;
}

// A Core of its own per test on the default software adapter, created through settings
// made by hand (a windowed A8R8G8B8 back buffer with a D24S8 depth buffer).
class CoreFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    CaptureLog();
    m_pCore.reset(new vantor::Core());
  }
  void TearDown() override {
    if (m_pCore) m_pCore->MVRelease();
    m_pCore.reset();
  }

  vantor::D3DDisplaySettings Settings(UINT uWidth, UINT uHeight, D3DFORMAT Depth = D3DFMT_D24S8) {
    return WindowedSettings(m_Combo, uWidth, uHeight, Depth);
  }

  // MVPREINIT and MVCreateDevice; the log is emptied afterwards unless asked to keep it.
  HRESULT Create(UINT uWidth = 8, UINT uHeight = 8, float fAspect = 4.0f / 3.0f, bool bKeepLog = false) {
    if (FAILED(m_pCore->MVPREINIT(nullptr))) return E_FAIL;
    m_pCore->SetAspect(fAspect);
    HRESULT hr = m_pCore->MVCreateDevice(nullptr, Settings(uWidth, uHeight));
    if (!bKeepLog) {
      ErrorLog().clear();
      DebugLog().clear();
    }
    if (m_pCore->GetDevice()) platform::testing::ClearD3D9Records(m_pCore->GetDevice());
    return hr;
  }

  IDirect3DDevice9* Device() const { return m_pCore->GetDevice(); }

  platform::testing::Scope m_CScope;
  platform::testing::D3D9Scope m_CD3D9Scope;
  vantor::D3DDeviceCombo m_Combo;
  std::unique_ptr<vantor::Core> m_pCore;
};

}  // namespace coretest
