// CZirbelTestAccess: how tests, benchmarks and fuzz targets set up and inspect a player without
// its data being public. Each call names what it does to the player (the streams it reads and
// answers, the complexes and plug-ins it knows, its command-line results), not a member.
// Complexes and plug-ins added here stay the caller's: remove them before they go (the player
// deletes the complexes it still lists at Shutdown).
// Threads: as the player's own calls; nothing here takes the editor-mode section.
#pragma once

#include <initializer_list>
#include <string>

#include "player/Zirbel.h"

struct CZirbelTestAccess {
  typedef Morvek::IO::IMVIStream<char> InStream;
  typedef Morvek::IO::IMVOStream<char> OutStream;

  // The streams: commands are read from one, replies go to the other (none: a script). Each
  // setter returns the stream it replaced.
  static InStream* CommandStream(const CZirbel& P) { return P.m_pCommandStream; }
  static InStream* UseCommandStream(CZirbel& P, InStream* pStream) { return Swap(P.m_pCommandStream, pStream); }
  static OutStream* ReplyStream(const CZirbel& P) { return P.m_pReplyStream; }
  static OutStream* UseReplyStream(CZirbel& P, OutStream* pStream) { return Swap(P.m_pReplyStream, pStream); }

  // The interpreter's and the frames' running flag ("quit" and ESC clear it).
  static bool IsRunning(const CZirbel& P) { return P.m_bRunning; }
  static void SetRunning(CZirbel& P, bool bRunning) { P.m_bRunning = bRunning; }
  static bool IsScriptRunning(const CZirbel& P) { return P.m_bScriptRunning; }
  static void SetReplaying(CZirbel& P, bool bReplaying) { P.m_bReplaying = bReplaying; }

  // Complexes the caller made, listed after the player's own.
  static void AddComplex(CZirbel& P, Morvek::DemoSys::CMVComplex* pComplex) { P.m_CComplexes.push_back(pComplex); }
  // As Run lists its "__global__": the player never deletes it.
  static void AddRunComplex(CZirbel& P, Morvek::DemoSys::CMVComplex* pComplex) {
    P.m_CComplexes.push_back(pComplex);
    P.m_pRunComplex = pComplex;
  }
  // Takes pComplex out of the list without deleting it (nothing when it is not listed).
  static void RemoveComplex(CZirbel& P, Morvek::DemoSys::CMVComplex* pComplex) {
    if (P.m_pRunComplex == pComplex) P.m_pRunComplex = nullptr;
    for (auto it = P.m_CComplexes.begin(); it != P.m_CComplexes.end(); ++it) {
      if (*it != pComplex) continue;
      P.m_CComplexes.erase(it);
      return;
    }
  }

  // Plug-ins: the list, a plug-in known before any is loaded (with the type names already
  // found for it, and its module, which the player then frees at Shutdown), the last one
  // taken back, and an empty list.
  static const Morvek::Data::CMVArray<CZirbel::_sPluginInfo>& Plugins(const CZirbel& P) { return P.m_CPlugins; }
  static void AddPlugin(CZirbel& P, Morvek::DemoSys::CMVPluginFactory* pFactory, const char* pszFileName,
                        std::initializer_list<const char*> CTypeNames = {}, HINSTANCE hModule = nullptr) {
    CZirbel::_sPluginInfo CInfo;
    CInfo.m_pFactory = pFactory;
    CInfo.m_CFileName = pszFileName;
    for (const char* pszName : CTypeNames) CInfo.m_CTypeNames.push_back(pszName);
    P.m_CPlugins.push_back(CInfo);
    if (hModule) P.m_CPluginModules.push_back(hModule);
  }
  static void RemoveLastPlugin(CZirbel& P) { P.m_CPlugins.pop_back(); }
  static void ForgetPlugins(CZirbel& P) { P.m_CPlugins.clear(); }
  static unsigned int PluginModuleCount(const CZirbel& P) { return P.m_CPluginModules.Size(); }
  static std::string PluginDirectory(const CZirbel& P) { return P.m_CPluginDirectory.c_str(); }
  static void SetPluginDirectory(CZirbel& P, const std::string& CDir) { P.m_CPluginDirectory = CDir.c_str(); }

  // The argument stack of the commands.
  static unsigned int ArgumentCount(const CZirbel& P) { return P.m_CArguments.Size(); }
  static std::string TopArgument(const CZirbel& P) { return P.m_CArguments.Top().c_str(); }
  static void PopArgument(CZirbel& P) { P.m_CArguments.Pop(); }
  static void DropArguments(CZirbel& P) {
    while (!P.m_CArguments.IsEmpty()) P.m_CArguments.Pop();
  }

  // The command table.
  static unsigned int CommandCount(const CZirbel& P) { return P.m_CCommands.Size(); }
  static unsigned int HandlerCount(const CZirbel&) { return zirbel::kCommandCount; }
  static int CommandIndex(const CZirbel& P, const char* pszName) { return P.m_CCommands.Lookup(pszName); }
  static CZirbel::Handler HandlerAt(const CZirbel&, unsigned int uIndex) { return CZirbel::s_CCommands[uIndex].m_pfnHandler; }
  static const zirbel::_sCommandSyntax& SyntaxAt(unsigned int uIndex) { return CZirbel::s_CCommands[uIndex].m_CSyntax; }
  // A command the interpreter no longer knows (answered as unrecognised).
  static void RemoveCommand(CZirbel& P, const char* pszName) { P.m_CCommands.Erase(Morvek::Data::CMVString(pszName)); }

  // What the commands and the frames work on.
  static vantor::Engine* Engine(const CZirbel& P) { return P.m_CEngine.Get(); }
  static DWORD Codec(const CZirbel& P) { return P.m_dwCodec; }
  static LONG CodecQuality(const CZirbel& P) { return P.m_lCodecQuality; }
  static HWND WindowHandle(const CZirbel& P) { return P.m_CWindow.GetHandle(); }
  static Morvek::DemoSys::CMVTimeLine* CurrentTimeLine(const CZirbel& P) { return P.m_pCurrentTimeLine; }
  static Morvek::DemoSys::CMVTimeLine* TimeLineAt(const CZirbel& P, unsigned int uIndex) { return P.m_CTimeLines[uIndex]; }
  static Morvek::DemoSys::IEntity* SelectedEntity(const CZirbel& P) { return P.m_pSelectedEntity; }
  static Morvek::DemoSys::IAnimatable* SelectedAnimatable(const CZirbel& P) { return P.m_pSelectedAnimatable; }
  static const CFrameFaults& FrameFaults(const CZirbel& P) { return P.m_CFrameFaults; }
  // How often the complexes' name index was made from the whole list.
  static unsigned int ComplexIndexBuilds(const CZirbel& P) { return P.m_uComplexIndexBuilds; }
  // A script writes files only below this folder.
  static void SetStartDirectory(CZirbel& P, const Morvek::Data::CMVString& CDir) { P.m_CStartDirectory = CDir; }

  // Threads Run or Shutdown ends and joins.
  static unsigned int ThreadCount(const CZirbel& P) { return P.m_CThreads.Size(); }
  static void AddThread(CZirbel& P, HANDLE hThread) { P.m_CThreads.push_back(hThread); }

  // The command line's choices.
  static float AspectRatio(const CZirbel& P) { return P.m_fAspectRatio; }
  static UINT_PTR ExternalWindow(const CZirbel& P) { return P.m_uExternalWindow; }
  static bool CapturesVideo(const CZirbel& P) { return P.m_bVideo; }
  static void SetCaptureVideo(CZirbel& P, bool bVideo) { P.m_bVideo = bVideo; }
  static bool ShowsSettingsDialog(const CZirbel& P) { return P.m_bShowSettingsDialog; }
  static void SetShowSettingsDialog(CZirbel& P, bool bShow) { P.m_bShowSettingsDialog = bShow; }
  static bool LoopsDemo(const CZirbel& P) { return P.m_bLoopDemo; }

 private:
  template <class T>
  static T* Swap(T*& pMember, T* pNew) {
    T* pOld = pMember;
    pMember = pNew;
    return pOld;
  }
};
