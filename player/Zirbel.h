// CZirbel (global namespace): the player application. WinMain builds one on its stack; it owns
// the engine, the command and reply streams, the window, the plug-in list, the complexes, the
// timelines and the command table, and runs start-up, the command interpreter and the frame loop.
//
// Start-up: the constructor builds the default timeline, the editor-mode critical section, the
// command table, the "text" context, the plug-in directory (cwd + "\Plugins") and the
// built-in plug-in "<internal>"; ParseCommandLine reads the options; Run opens the command
// source (the data pack appended to the program file, "-i FILE name" or "-i NET port"), starts
// the engine, loads the plug-ins, builds "__global__" with "$global", executes the script (or
// starts the listener thread for an editor connection) and runs the frame loop.
// Commands: every argument arrives as a type-3 message and is pushed on the argument stack; a
//   command (type 1) is looked up case-insensitively and its handler pops its arguments. A
//   handler's CMVException becomes the reply "FAILED: %s"; a handler that answered itself
//   clears the auto-reply flag; ReportError logs, sends a type-2 message and suppresses "OK".
// Refuses: a data pack whose stored length does not fit the program file or that does not
//   start with the RAR marker is no data pack; a "-i" kind or name longer than its field is
//   refused; a port outside 1..65535 is refused; a "-dim" side that is no whole number from 1
//   to 65535 is refused; an option it does not know is refused with the usage box (a word
//   that is no option is passed over). Each refusal names the value and why in its box.
// Failures: start-up and frame failures are shown in message boxes (headless ones record
//   themselves) and end Run, which returns the exit status (MV_EXIT_*): a program without a
//   pack, a pack or archive without a readable script and an empty script are said in a box,
//   never played as silence; a script the interpreter gave up on ends Run with a failure,
//   and one that ends with the timeline standing (no "play") with nothing to play.
// Threads: the main thread runs everything except the listener (a "NET" source only). The
//   listener and the frames take turns in the editor-mode critical section (every message
//   and every frame, whether editor mode is on or not, since either may free what the other
//   uses);
//   Shutdown (from the destructor) ends the listener by closing its socket before joining it,
//   and Run joins it before its locals ("$global", "__global__") go away.
// Ownership: the complexes from index 1 on and their entities are the player's; element 0 is
//   Run's local "__global__". Plug-in factories belong to their modules (or the program).
#pragma once

#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include <windows.h>
#include <d3d9prepare.h>

#include <atomic>
#include <functional>

#include "demosys/MVEntityDirectory.h"
#include "demosys/MVEntityIndex.h"
#include "framework/common/MVArray.h"
#include "framework/common/MVMap.h"
#include "framework/common/MVSingleton.h"
#include "framework/common/MVSmartPtr.h"
#include "framework/common/MVStack.h"
#include "framework/common/MVString.h"
#include "framework/gui/MVMessageBox.h"
#include "framework/gui/MVPicture.h"
#include "framework/gui/MVWindow.h"
#include "framework/io/MVFileStreams.h"
#include "framework/io/MVIStream.h"
#include "framework/io/MVOStream.h"
#include "framework/net/MVMessage.h"
#include "player/CommandSyntax.h"
#include "player/FrameFaults.h"
#include "player/ScriptMap.h"

namespace vantor {
class Engine;
}  // namespace vantor

namespace Morvek {
namespace Data {
namespace Serialization {
class CMVContextManager;
class CMVSerializationContext;
}  // namespace Serialization
}  // namespace Data
namespace DemoSys {
class CMVComplex;
class CMVKeyFrameable;
class CMVParam;
class CMVParamBlock;
class CMVPluginFactory;
class CMVTimeLine;
class IAnimatable;
class IEntity;
}  // namespace DemoSys
}  // namespace Morvek

// Process-wide display choices of the command line: fullscreen (1) or windowed (0), and the
// render size the display-settings choice starts from.
extern BYTE g_byFullscreen;
extern unsigned short g_usRenderWidth;
extern unsigned short g_usRenderHeight;
// Guards command execution and frames while editor mode is on (initialised by the
// constructor, deleted by Shutdown).
extern CRITICAL_SECTION g_CEditorModeSection;
// "WIBEX_player_event", opened by the frame loop and closed by Shutdown.
extern HANDLE g_hPlayerEvent;


// The program's exit statuses (the README lists them). Any part of the player that ends the
// program because of a failure sets the player's exit status, which Run returns.
enum {
  MV_EXIT_OK = 0,           // played to its end, or ended by ESC, the window, "quit", Cancel
  MV_EXIT_USAGE = 1,        // the usage box was shown; also "-dump" once demo.rar is written
  MV_EXIT_NO_DEMO = 2,      // nothing to play: no pack or a damaged one; a script that is
                            // missing, empty or damaged, or that never starts the timeline
  MV_EXIT_ENGINE = 3,       // the engine could not start
  MV_EXIT_FAILURE = 4,      // an error ended the program (a port in use, "An exception
                            // occurred. Terminating.", a failure during the demo)
  MV_EXIT_DUMP_FAILED = 5,  // "-dump" could not write demo.rar
};

// A codec's FOURCC as its four characters, blanks kept ("DIB ").
std::string FourccText(DWORD dwCode);

// A decimal reading as the command line needs it (an option's number, the "-i NET" port):
// leading blanks, a sign, the digits up to the first other character; saturates instead of
// overflowing.
long long ReadOptionDecimal(const char* pszText);

// Throws CMVException "Pure virtual function call!"; the runtime's pure-call hook.
void MVPureCallHandler();

// The player is the entity directory of the entities it makes (their owner): its complexes
// and its editor mode (ZirbelEntityDirectory.cpp).
class CZirbel : public Morvek::Common::CMVSingleton<CZirbel>, public Morvek::DemoSys::IEntityDirectory {
 public:
  typedef void (CZirbel::*Handler)(Morvek::Data::CMVMessage&);

  // One plug-in: its factory (not owned), its file name ("<internal>" for the built-in one)
  // and the type names of the entities its factories make, modifiers first, in factory order.
  struct _sPluginInfo {
    _sPluginInfo() : m_pFactory(nullptr) {}
    Morvek::DemoSys::CMVPluginFactory* m_pFactory;
    Morvek::Data::CMVString m_CFileName;
    Morvek::Data::CMVArray<Morvek::Data::CMVString> m_CTypeNames;
  };

  CZirbel();
  ~CZirbel() override;

  // The words of a command line, the program's name first.
  typedef Morvek::Data::CMVArray<Morvek::Common::CMVSmartPtr<Morvek::Data::CMVString>> COptionWords;
  // Reads the values of the option at CWords[i], sets what the option sets and moves i past
  // the values it took; returns kParseGoOn, or the result ParseCommandLine ends with.
  typedef int (CZirbel::*OptionHandler)(const COptionWords& CWords, unsigned int& i);
  enum { kParseGoOn = -1 };
  // One option of the command line; the one table serves the parser, the usage text and the
  // README's check.
  struct _sOption {
    const char* pszName;     // compared ignoring case
    const char* pszAlias;    // another spelling ("/?" for "-h"), or null
    const char* pszValues;   // the values as the usage names them, or null
    const char* pszUsage;    // its usage lines, "\n" between them
    bool bFirstPass;         // read before every other option ("-h", "/?", "-dump")
    OptionHandler pfnApply;  // null for an option read elsewhere ("-noseh", by WinMain)
  };
  static const _sOption* GetOptions(unsigned int* puCount);
  // The usage text shown after "Usage: " and the program's name: the options' values, then
  // each option with its usage lines, "\r\n" between lines.
  static const char* GetUsageText();

  // 0 to go on, 1 to show the usage box, 2 after "-dump", 3 when a box has said why the
  // program ends (a script or archive with nothing to play, an editor port in use) and the
  // exit status is set. The text is the argument text (the words after the program's name).
  int ParseCommandLine(const char* pszCommandLine);
  // 0 when a command stream is open, nonzero otherwise; then m_CSourceProblem says why when
  // the source exists but holds nothing to play (empty until then).
  int OpenCommandSource();
  // A failure to write demo.rar is shown, the partial file removed, and m_iExitStatus set.
  void DumpArchive();
  // The program's exit status (MV_EXIT_*).
  int Run();
  // After Run: when the commands made mistakes, one line on standard error says how many,
  // and with the script's map their source lines ("3 errors while loading (hello.src: lines
  // 8, 9), see Error.log"). A mistake is a message that wrote error lines (however many); the
  // lines that follow from a failed creation are in Error.log and counted with it.
  void SayErrorCount() const;
  // The usage box, "Usage: " with the program's name and the usage text.
  void ShowUsage();
  void Shutdown();
  static long OnSetCursor(Morvek::GUI::CMVWindow& CWindow, long wParam, long lParam);

  // The interpreter (thread procedure and plain call); pPlayer is the CZirbel. Returns 0, or 1
  // when it gave up on its commands (its box and error-log line say why and at which message).
  static DWORD WINAPI Listen(LPVOID pPlayer);
  // Acts on one message read by Listen: a command, a text, an argument, or another type.
  void Dispatch(Morvek::Data::CMVMessage& CMsg);
  // A script's message that is neither a command, a text nor an argument, and not the empty
  // message read at its end: Listen says it (box, error line) and passes it over.
  bool IsMalformed(const Morvek::Data::CMVMessage& CMsg) const;
  // Whether commands and frames take the editor-mode section: in editor mode, and always
  // while commands come over the editor link beside the frames.
  bool TakesEditorLock() const { return m_bEditorMode || m_pReplyStream != nullptr; }
  void BuildCommandTable();
  // The text goes to the error log (with CLogDetail after it) and to the editor as a type-2
  // message; the automatic "OK" is suppressed.
  void ReportError(const Morvek::Data::CMVString& CText,
                   const Morvek::Data::CMVString& CLogDetail = Morvek::Data::CMVString());
  // ReportError with a caught exception's text; its line is the exception's only one.
  void ReportCaught(const Morvek::Data::Exceptions::CMVException& e);

  // Engine start-up and the frame loop.
  void InitEngine(bool bMultithreaded);
  int MainLoop();
  // After a script, before the first frame of a real-time run (ZirbelPrepare.cpp): every
  // state the timeline draws gets its compiled routines, under the loading bar. True when it
  // stepped the demo: the entities are gone then (their history is the steps'), and the
  // script is replayed to make them anew (PassedOverInReplay). MV_PREPARE=0 leaves it out,
  // MV_PREPARE=1 does it for a capture too.
  bool PrepareRoutines();
  bool WantsPreparedRoutines() const;
  // Before the script: the load's start. After the run: the demo's state list is kept again
  // when the demo drew a state it lacked.
  void BeginPreparedRoutines();
  void EndPreparedRoutines();
  // The script's bytes and its source, telling demos apart for the list; empty when the
  // script cannot be read again.
  std::string DemoIdentity();
  // The load's parts on the log and the debug output, once the demo can start.
  void ReportLoad(DWORD dwScriptEnd, DWORD dwStepsEnd, int iSteppingMs);
  // In the replay that makes the entities anew after the steps: whether the command is one
  // whose work lies outside the entities (done by the first run), then passed over with its
  // arguments.
  bool PassedOverInReplay(const Morvek::Data::CMVString& CCommand, unsigned int uArguments);
  struct CPrepareRecord {
    bool m_bBegun = false;
    DWORD m_dwStart = 0;
    std::string m_CFolder;  // the current folder before the script
    std::string m_CDemo;
    unsigned int m_uListed = 0;  // the list's routines queued to load
    unsigned int m_uKnownAtStart = 0;  // routines known when the demo could start
    platform::D3D9RoutineCount m_CBefore;
  };
  CPrepareRecord m_CPrepare;
  bool m_bReplaying = false;
  // The demo times stepped through: every 100 ms of each entry from its start, and its last
  // millisecond.
  std::vector<int> PrepareSteps();
  // The loading bar's shares: the script's first run and its second after the steps.
  static constexpr float kFirstLoadShare = 0.2f, kSecondLoadShare = 0.2f;
  Morvek::DemoSys::IEntity* GetEntity(int iIndex, const Morvek::Data::CMVString& CTypeFilter);
  Morvek::DemoSys::IEntity* GetEntity(int iIndex);
  unsigned int GetComplexCount() const override;
  Morvek::DemoSys::CMVComplex* GetComplex(unsigned int uIndex) const override;
  bool IsEditorMode() const override;

  // Plug-ins.
  void LoadPlugins();
  void DescribePlugin(Morvek::IO::IMVOStream<char>* pStream, _sPluginInfo& CPlugin, bool bModifiers);
  void DescribeParams(Morvek::DemoSys::CMVParamBlock* pBlock, Morvek::Data::CMVString& CText);

  // Shared helpers of the entity and timeline commands.
  Morvek::Data::CMVString GetUnusedComplexName();
  // The first listed complex of the name (bLast: the last), or null.
  Morvek::DemoSys::CMVComplex* GetComplexByName(const Morvek::Data::CMVString& CName, bool bLast = false);
  // Gives a listed complex a new name, in step with the name index.
  void RenameComplex(Morvek::DemoSys::CMVComplex* pComplex, const Morvek::Data::CMVString& CName);
  // Adds a named complex at the end of the list, and to the name index while it is in step.
  void AppendComplex(Morvek::DemoSys::CMVComplex* pComplex);
  // Takes the complex at that place out of the list and the name index (not deleting it).
  void RemoveComplexAt(unsigned int uIndex);
  // Whether an entry of one of the timelines runs the complex.
  bool IsOnATimeLine(Morvek::DemoSys::CMVComplex* pComplex);
  // Takes every entry that runs pComplex off every timeline; returns how many went.
  unsigned int RemoveTimeLineEntriesOf(Morvek::DemoSys::CMVComplex* pComplex);
  // Before the complexes from uFirst on are released: no parameter still names one of their
  // controllers (an effect host's end calls the controller of each of its parameters, and the
  // complexes go in the order their entities were made).
  void ForgetControllersFrom(unsigned int uFirst);
  // Before Run's "__global__" and "$global" go: the other entities there (controllers a script
  // attached to "$global", which moved into its complex) are detached from "$global" and move
  // into a complex of the list, which the player's end releases.
  void TakeOverRunComplex(Morvek::DemoSys::IEntity* pGlobal);
  // "createmodifier" and "createcontroller": the selection is cleared, then CreateEntity with
  // the two arguments.
  void CreateFromArguments(Morvek::Data::CMVMessage& CMsg, bool bModifier);
  Morvek::DemoSys::IEntity* CreateEntity(const Morvek::Data::CMVString& CTypeName,
                                          const Morvek::Data::CMVString& CEntityName, bool bModifier);
  Morvek::DemoSys::CMVKeyFrameable* GetKeyFrameable(const Morvek::Data::CMVString& CComplexName,
                                                    const Morvek::Data::CMVString& CEntityName,
                                                    Morvek::Data::CMVString& CError);
  // What the error line of a failed lookup adds about an entity the commands named: when its
  // creation failed, ": 'E' does not exist: follows from line L, where its creation failed"
  // (the script's source line; "message N" without a map), and the message's error lines are
  // a follow-on, not a mistake of their own (a type's typo makes every later command naming
  // the entity fail too); otherwise "".
  Morvek::Data::CMVString FollowsFromFailedCreation(const Morvek::Data::CMVString& CEntity);
  // Why a controller named in a complex cannot make keys, for the error line after "Couldn't
  // create keyframe!": it drives no parameter (perhaps one of its name in another complex
  // does), or its parameter's type takes no keys.
  Morvek::Data::CMVString WhyNoKeyFrame(const Morvek::Data::CMVString& CComplexName,
                                        const Morvek::Data::CMVString& CEntityName);
  // GetKeyFrameable for a command: a failure is reported with its text, and null returned.
  Morvek::DemoSys::CMVKeyFrameable* FindKeyFrameable(const Morvek::Data::CMVString& CComplexName,
                                                     const Morvek::Data::CMVString& CEntityName);
  // Whether pKeys has a key at iIndex; when not, reports "Index out of bounds".
  bool HasKeyFrame(Morvek::DemoSys::CMVKeyFrameable* pKeys, int iIndex);
  // The selected entity's parameter named by the argument on top, which is taken. Without a
  // selection reports pszNoSelection; when the lookup throws, takes uExtra more arguments and
  // reports its text. Null in both cases.
  Morvek::DemoSys::CMVParam* TakeSelectedParam(const char* pszNoSelection, unsigned int uExtra);
  // Whether the stack holds at least uCount arguments; when not, reports pszError and leaves
  // the stack as it is.
  bool HasArguments(unsigned int uCount, const char* pszError);
  // The command's next argument, taken off the stack: the one way handlers take arguments.
  // An empty stack throws "FATAL: A stack underflow occurred!". A handler whose failing step
  // must leave its argument behind reads it with m_CArguments.Top() and pops it afterwards.
  Morvek::Data::CMVString TakeArgument();
  // The next argument read as a 32-bit decimal, as the typed values read one (saturating; a
  // malformed text reads as its leading number or 0).
  int TakeInt32Argument();
  // The next argument read as a 64-bit decimal, kept as its low 32 bits.
  int TakeInt64ArgumentAs32();
  // Before a command whose row refuses numbers without a leading number (kRefusesNoNumber):
  // with all its arguments on the stack, each number argument must start with a number, or
  // CMVException "Conversion fault converting '%s' to a number!" is thrown with the stack as it
  // was. A number with more after it is read as its leading number ("12abc" as 12), and the
  // error log says what is dropped.
  void CheckNumberArguments(const zirbel::_sCommandSyntax& CSyntax);

  // The command handlers, one per row of the command list (CommandSyntax.h).
#define ZIRBEL_DECLARE_HANDLER(name, handler, arguments, numbers, flags) void handler(Morvek::Data::CMVMessage& CMsg);
  ZIRBEL_COMMANDS(ZIRBEL_DECLARE_HANDLER)
#undef ZIRBEL_DECLARE_HANDLER

  // Sends a message through the "text" context to the reply stream (nothing without one).
  void SendMessage(Morvek::Data::CMVMessage& CMsg);
  // Sends a new message of the given type and text to the reply stream (nothing without one).
  void SendText(int iType, const Morvek::Data::CMVString& CText);

  // The program's exit status so far (MV_EXIT_*), which Run returns.
  int GetExitStatus() const { return m_iExitStatus; }
  // Editor mode on or off (the global-settings entity's "dumpfiles").
  void SetEditorMode(bool bOn) { m_bEditorMode = bOn; }
  // Whether the demo starts again at its end (the settings dialog's "Loop Demo").
  void SetLoopDemo(bool bLoop) { m_bLoopDemo = bLoop; }
  // The timeline at iIndex becomes the current one (the global-settings entity's "curtl"); an
  // index outside the list throws "Index out of bounds" and the current timeline stays.
  void SelectTimeLine(int iIndex);

  enum { kSourceKindSize = 20, kSourceNameSize = 256 };

 private:
  // The tests' way to set up and inspect the player's state (tests/support/ZirbelTestAccess.h).
  friend struct CZirbelTestAccess;

  CZirbel(const CZirbel&) = delete;
  CZirbel& operator=(const CZirbel&) = delete;

  // One row of the command table: the command as a script writes it, with the flags Dispatch
  // reads, and its handler.
  struct _sCommand {
    zirbel::_sCommandSyntax m_CSyntax;
    Handler m_pfnHandler;
  };
  // The rows in table order (zirbel::kCommandCount of them); the command map holds indices
  // into it.
  static const _sCommand s_CCommands[];

  // Ends the listener thread (closes its socket) and joins every thread; safe to call twice.
  void StopThreads();
  void ShowBox(const Morvek::Data::CMVString& CText);
  // A box with the option's own text and the cause as its footer; returns 1 (the usage box
  // follows).
  int OptionError(const Morvek::Data::CMVString& CText, const Morvek::Data::CMVString& CCause);

  // With "-video", once a second of the wall clock since ulLastTick: the demo time of its
  // total, the frames and the bytes written, on standard error (ulLastTick moves on).
  void ReportCaptureProgress(unsigned int uFrames, unsigned long& ulLastTick);
  // After the capture: one line naming the files written, their sizes and the codec.
  void ReportCaptureDone();

  // The option table (ZirbelOptions.cpp); GetOptions hands it out.
  static const _sOption s_COptions[];
  // The options' handlers.
  int ApplyHelp(const COptionWords& CWords, unsigned int& i);
  int ApplyDump(const COptionWords& CWords, unsigned int& i);
  int ApplyWindowed(const COptionWords& CWords, unsigned int& i);
  int ApplySkipDialog(const COptionWords& CWords, unsigned int& i);
  int ApplySource(const COptionWords& CWords, unsigned int& i);
  int ApplyWindowHandle(const COptionWords& CWords, unsigned int& i);
  int ApplyPluginDirectory(const COptionWords& CWords, unsigned int& i);
  int ApplyDimensions(const COptionWords& CWords, unsigned int& i);
  int ApplyRatio(const COptionWords& CWords, unsigned int& i);
  int ApplyVideo(const COptionWords& CWords, unsigned int& i);
  int ApplyCodec(const COptionWords& CWords, unsigned int& i);
  int ApplyDebug(const COptionWords& CWords, unsigned int& i);
  // m_CSourceProblem in a box and in the error log.
  void ShowSourceProblem();

  // The members, in the order of their construction.
  Morvek::Common::CMVSmartPtr<vantor::Engine> m_CEngine;
  Morvek::Common::CMVSmartPtr<Morvek::IO::IMVIStream<char>> m_CCommandStreamOwner;
  Morvek::Data::Serialization::CMVContextManager* m_pContextManager;
  Morvek::Common::CMVSmartPtr<Morvek::Data::Serialization::CMVSerializationContext> m_CContext;
  std::atomic<bool> m_bScriptRunning;
  bool m_bShowSettingsDialog;
  UINT_PTR m_uExternalWindow;
  Morvek::GUI::CMVWindow m_CWindow;
  Morvek::GUI::CMVMessageBox m_CMessageBox;
  char m_szSourceKind[kSourceKindSize];
  char m_szSourceName[kSourceNameSize];
  std::atomic<bool> m_bRunning;
  Morvek::Data::CMVString m_CPluginDirectory;
  // The folder the player started in: a script (a downloaded demo) writes files only below it,
  // whatever "setcurdir" made the current folder since.
  Morvek::Data::CMVString m_CStartDirectory;
  Morvek::IO::IMVOStream<char>* m_pReplyStream;
  Morvek::IO::IMVIStream<char>* m_pCommandStream;
  Morvek::IO::CMVIFStream<char> m_CProgramFile;
  bool m_bAutoReply;
  Morvek::DemoSys::IEntity* m_pSelectedEntity;
  Morvek::DemoSys::IAnimatable* m_pSelectedAnimatable;
  // The entity whose parameters m_pSelectedAnimatable are (it may be other than the selected
  // entity: a "selectentity" that finds no entity keeps the parameters' owner).
  Morvek::DemoSys::IEntity* m_pSelectedAnimatableOwner = nullptr;
  // The selection as the graph's rule for what goes tells it: an entity that goes is no longer
  // selected, nor its parameters.
  class CSelectionKeeper : public Morvek::DemoSys::IDataHolder {
   public:
    explicit CSelectionKeeper(CZirbel* pPlayer) : m_pPlayer(pPlayer) {}
    void LetGoOfEntities(const std::function<bool(const Morvek::DemoSys::IEntity*)>& Goes) override;

   private:
    CZirbel* m_pPlayer;
  };
  CSelectionKeeper m_CSelectionKeeper{this};
  // Selects the entity and its parameters.
  void Select(Morvek::DemoSys::IEntity* pEntity);
  // What else keeps pointers into entities, told before entities go: the selection and the
  // frame faults.
  std::vector<Morvek::DemoSys::IDataHolder*> EntityListeners();
  Morvek::Data::CMVStack<Morvek::Data::CMVString> m_CArguments;
  Morvek::Data::CMVMap<Morvek::Data::CMVString, int> m_CCommands;
  Morvek::Data::CMVArray<_sPluginInfo> m_CPlugins;
  Morvek::Data::CMVArray<HINSTANCE> m_CPluginModules;
  Morvek::Data::CMVArray<void*> m_CThreads;
  Morvek::Data::CMVArray<Morvek::DemoSys::CMVComplex*> m_CComplexes;
  // Run's "__global__" (a local of Run), whatever a "renamecplx" has named it since: the
  // player never deletes it, even when a "delen" leaves it empty.
  Morvek::DemoSys::CMVComplex* m_pRunComplex = nullptr;
  Morvek::DemoSys::IEntity* m_pRunGlobal = nullptr;  // Run's "$global", while m_pRunComplex is set
  // The complexes by name (ASCII letters folded, as names compare): each name's places in the
  // list, lowest first, so that the first complex of a name is found at once: thousands of
  // entities each in a complex of its own are looked up by name for every command. Kept in
  // step by AppendComplex, RenameComplex and RemoveComplexAt; made again when the list
  // changed its length behind them. A hit is checked against the list before it is used.
  std::unordered_map<std::string, std::set<unsigned int>> m_CComplexIndex;
  // The listed complexes' entities by name, for "renamecplx": every listed complex is joined
  // (AppendComplex, RebuildComplexIndex) and leaves when it leaves the list (RemoveComplexAt).
  Morvek::DemoSys::CMVEntityIndex m_CEntityIndex;
  // The first listed complex holding an entity of that name, or null.
  Morvek::DemoSys::CMVComplex* ComplexHoldingEntity(const Morvek::Data::CMVString& CName);
  unsigned int m_uIndexedComplexes = 0;
  bool m_bComplexIndexValid = false;
  // How often it was made from the whole list.
  unsigned int m_uComplexIndexBuilds = 0;
  // No "Complex %d" below this number is free (see GetUnusedComplexName).
  int m_iFreeComplexFrom = 0;
  bool ComplexIndexInStep() const;
  // Made from the list; bKeepFreeMark when the caller knows which names went.
  void RebuildComplexIndex(bool bKeepFreeMark);
  // Takes one place of a name out; a name of the form "Complex %d" that no complex bears any
  // more lowers the free mark.
  void UnindexComplex(const std::string& CKey, unsigned int uIndex);
  // A name's key in the name index (and among the failed creations): ASCII letters folded.
  static std::string IndexKey(const Morvek::Data::CMVString& CName);
  Morvek::DemoSys::CMVTimeLine* m_pCurrentTimeLine;
  Morvek::Common::CMVSmartPtr<Morvek::DemoSys::CMVTimeLine> m_CDefaultTimeLine;
  Morvek::Data::CMVArray<Morvek::DemoSys::CMVTimeLine*> m_CTimeLines;
  Morvek::GUI::CMVPicture m_CSettingsPicture;
  bool m_bDebug;
  std::atomic<bool> m_bEditorMode;
  bool m_bLoopDemo;
  float m_fAspectRatio;
  bool m_bVideo;
  // The compressor "-codec" chose (FOURCC and quality), 0 for the choice's own default.
  DWORD m_dwCodec;
  LONG m_lCodecQuality;
  bool m_bProgressInPlace;  // the progress line is redrawn (standard error is a console)
  // Why the command source holds nothing to play (see OpenCommandSource).
  Morvek::Data::CMVString m_CSourceProblem;
  // Why the command source named with "-i" cannot be opened at all (see OpenCommandSource).
  Morvek::Data::CMVString m_CSourceError;
  // Returned by Run; a part that ends the program for a failure sets it.
  std::atomic<int> m_iExitStatus;
  // The message being executed (Listen counts them from 1), and what Dispatch adds to the
  // error line of a command that fails (a handler sets it before it throws; cleared for each
  // command).
  unsigned int m_uMessage = 0;
  Morvek::Data::CMVString m_CFailureDetail;
  // The entities whose creation failed (names with ASCII letters folded), each with its
  // message; the entity last asked for when a failed creation left nothing selected.
  std::unordered_map<std::string, unsigned int> m_CFailedCreations;
  Morvek::Data::CMVString m_CUnselectedBy;
  // Whether the message being executed failed for a failed creation before it (its lines are
  // a follow-on), and the messages that made mistakes of their own, for SayErrorCount.
  bool m_bFollowOn = false;
  unsigned int m_uMistakes = 0;
  // The frames' way with a failing entity while the editor link drives the player.
  CFrameFaults m_CFrameFaults;
  // The script's source lines, from the map beside it (empty without one).
  CScriptMap m_CScriptMap;
  // The part of the loading bar a run of the script fills (a replay after the steps fills the rest).
  float m_fLoadFrom = 0.0f, m_fLoadTo = 1.0f;
  bool m_bShutDown;
  // The log's counts of tagged and dropped error lines before this player, for its own count.
  unsigned int m_uErrorLinesBefore;
  unsigned int m_uDroppedLinesBefore;
};
