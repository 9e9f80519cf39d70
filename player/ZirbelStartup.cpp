// Player start-up, command line and shutdown.
#include <windows.h>
#include <vfw.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "demosys/MVComplex.h"
#include "demosys/MVEntity.h"
#include "demosys/MVPluginFactory.h"
#include "demosys/MVTimeLine.h"
#include "engine/core/Engine.h"
#include "framework/Data/Serialization/MVContextManager.h"
#include "framework/common/MVException.h"
#include "framework/common/MVLog.h"
#include "framework/common/MVPath.h"
#include "framework/common/MVSystemInfo.h"
#include "framework/io/MVIRARStream.h"
#include "framework/io/MVStreamDispatcher.h"
#include "framework/net/MVServer.h"
#include "framework/net/MVSocket.h"
#include "framework/sound/MVMusicPlayer.h"
#include "player/GlobalModifier.h"
#include "player/Zirbel.h"

using Morvek::Common::CMVPath;
using Morvek::Common::CMVSmartPtr;
using Morvek::Data::CMVArray;
using Morvek::Data::CMVString;
using Morvek::Data::MVFormat;
using Morvek::Data::Exceptions::CMVException;
using Morvek::DemoSys::CMVComplex;
using Morvek::DemoSys::CMVStreamDispatcher;
using Morvek::DemoSys::CMVTimeLine;
using Morvek::IO::CMVLog;

BYTE g_byFullscreen = 1;
unsigned short g_usRenderWidth = 640;
unsigned short g_usRenderHeight = 480;
CRITICAL_SECTION g_CEditorModeSection;
HANDLE g_hPlayerEvent = NULL;

void MVPureCallHandler() { throw CMVException("Pure virtual function call!"); }

namespace {

// A decimal reading as the command line needs it: leading blanks, a sign, the digits up to
// the first other character; saturates instead of overflowing.
long long ReadDecimal(const char* pszText) { return std::strtoll(pszText, nullptr, 10); }

int ReadInt(const char* pszText) {
  long long value = ReadDecimal(pszText);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

bool CopyField(char* pszField, size_t uSize, const char* pszText) {
  // The fields keep their fixed size; a longer text is refused rather than cut, so that a
  // cut name never opens another file or port.
  size_t uLength = std::strlen(pszText);
  if (uLength + 1 > uSize) return false;
  std::memcpy(pszField, pszText, uLength + 1);
  return true;
}

// A word that looks like an option: a dash and a letter, or two dashes. "-3" stays a value of
// its own.
bool LooksLikeOption(const CMVString& CWord) {
  const char* psz = CWord.c_str();
  return psz[0] == '-' && ((psz[1] >= 'a' && psz[1] <= 'z') || (psz[1] >= 'A' && psz[1] <= 'Z') || psz[1] == '-');
}

// The map mvscript writes beside a script, for the error lines' source lines: the plain file
// pszName on disk, or with null the archive's member "script.txt.map" (the dispatcher's source,
// whose current stream is then closed). A map that is missing, unreadable or refused leaves
// the map empty and writes no error line.
void LoadScriptMap(CScriptMap& CMap, const char* pszName, size_t uScriptSize) {
  // A map runs to some tens of bytes a line: anything larger is no map of a script.
  const DWORD kMaxMap = 64u << 20;
  std::string CText;
  if (pszName) {
    HANDLE hFile = CreateFileA(pszName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                               nullptr);
    if (hFile == INVALID_HANDLE_VALUE) return;
    const DWORD dwSize = GetFileSize(hFile, nullptr);
    DWORD dwRead = 0;
    if (dwSize != INVALID_FILE_SIZE && dwSize <= kMaxMap) {
      CText.resize(dwSize);
      if (dwSize && (!ReadFile(hFile, &CText[0], dwSize, &dwRead, nullptr) || dwRead != dwSize)) CText.clear();
    }
    CloseHandle(hFile);
  } else {
    CMVStreamDispatcher& CDispatcher = CMVStreamDispatcher::GetInstance();
    CDispatcher.Open("script.txt.map");
    if (CDispatcher.GetMemberState() == Morvek::IO::CMVIRARStream<char>::MV_MEMBER_READ && CDispatcher.GetData() &&
        CDispatcher.GetSize() > 0 && static_cast<DWORD>(CDispatcher.GetSize()) <= kMaxMap)
      CText.assign(CDispatcher.GetData(), static_cast<size_t>(CDispatcher.GetSize()));
    CDispatcher.Close();
  }
  CMap.Load(CText, uScriptSize);
}

// An empty file cannot be mapped, so opening it fails like a missing one; this tells the two
// apart for the message.
bool IsEmptyFile(const char* pszName) {
  HANDLE hFile = CreateFileA(pszName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                             nullptr);
  if (hFile == INVALID_HANDLE_VALUE) return false;
  const DWORD dwSize = GetFileSize(hFile, nullptr);
  CloseHandle(hFile);
  return dwSize == 0;
}

// Why "script.txt" just opened from an archive gives nothing to play, or empty when it does.
// CWhere names the archive in the text ("the archive 'x.rar'", "the data pack of 'prog'").
CMVString ArchiveScriptProblem(const CMVStreamDispatcher& CDispatcher, const CMVString& CWhere) {
  CMVString CText;
  switch (CDispatcher.GetMemberState()) {
    case Morvek::IO::CMVIRARStream<char>::MV_MEMBER_MISSING:
      CText.Format("There is no demo to play: %s holds no 'script.txt'.", CWhere.c_str());
      break;
    case Morvek::IO::CMVIRARStream<char>::MV_MEMBER_DAMAGED:
      CText.Format("The 'script.txt' in %s is damaged and cannot be read.", CWhere.c_str());
      break;
    default:
      if (CDispatcher.GetSize() == 0)
        CText.Format("The 'script.txt' in %s is empty: there is nothing to play.", CWhere.c_str());
      break;
  }
  return CText;
}

// The program's own file, at any length of path.
CMVString ProgramFileName() {
  CMVArray<char> CBuffer;
  CBuffer.resize(4096, '\0');
  DWORD dwLength = GetModuleFileNameA(NULL, CBuffer.data(), static_cast<DWORD>(CBuffer.size()));
  if (dwLength == 0) return CMVString("");
  return CMVString(CBuffer.data());
}

}  // namespace

CZirbel::CZirbel()
    : m_pContextManager(&Morvek::Data::Serialization::CMVContextManager::GetInstance()),
      m_bScriptRunning(false),
      m_bShowSettingsDialog(false),
      m_uExternalWindow(0),
      m_CWindow(GetModuleHandleA(NULL)),
      m_bRunning(true),
      m_pReplyStream(nullptr),
      m_pCommandStream(nullptr),
      m_bAutoReply(true),
      m_pSelectedEntity(nullptr),
      m_pSelectedAnimatable(nullptr),
      m_pCurrentTimeLine(nullptr),
      m_bDebug(false),
      m_bEditorMode(false),
      m_bLoopDemo(false),
      m_fAspectRatio(4.0f / 3.0f),
      m_bVideo(false),
      m_dwCodec(0),
      m_lCodecQuality(ICQUALITY_DEFAULT),
      m_bProgressInPlace(false),
      m_iExitStatus(MV_EXIT_OK),
      m_bShutDown(false),
      m_uErrorLinesBefore(Morvek::IO::MVTaggedErrorLines()),
      m_uDroppedLinesBefore(Morvek::IO::MVDroppedErrorLines()) {
  m_szSourceKind[0] = '\0';
  m_szSourceName[0] = '\0';
  CMVTimeLine* pDefault = new CMVTimeLine();
  m_CDefaultTimeLine = CMVSmartPtr<CMVTimeLine>(pDefault);
  m_CTimeLines.push_back(pDefault);
  m_pCurrentTimeLine = pDefault;
  InitializeCriticalSection(&g_CEditorModeSection);
  BuildCommandTable();
  m_CContext = m_pContextManager->CreateContext(CMVString("text"));
  m_CStartDirectory = CMVPath::GetCurrentDirectory();
  // "setcurdir" moves where a script's media come from, not where the logs go.
  Morvek::IO::MVSetLogFolder(m_CStartDirectory);
  m_CPluginDirectory = m_CStartDirectory + CMVString("\\Plugins");
  // The report waits for the processor's measurement (started before WinMain), so it is
  // not made for a channel that drops it; "-dbg" writes it once the debug file is open.
  if (!CMVLog::GetInstance().DebugDiscards())
    Morvek::Common::MVWriteSystemInfo(*CMVLog::GetInstance().GetDebugStream());
  _sPluginInfo CInternal;
  CInternal.m_pFactory = MVGetBuiltInPluginFactory();
  CInternal.m_CFileName = "<internal>";
  if (CInternal.m_pFactory) m_CPlugins.push_back(CInternal);
}

CZirbel::~CZirbel() {
  // Nothing may escape a destructor; Shutdown's own failures are logged by the exceptions.
  try {
    Shutdown();
  } catch (...) {
  }
  m_CSettingsPicture.Release();
}

void CZirbel::ShowBox(const CMVString& CText) { m_CMessageBox.Show(CMVString(""), CText, CMVString(""), 0); }

void CZirbel::ShowUsage() {
  CMVString CUsage;
  CUsage.Format("Usage: %s %s", ProgramFileName().c_str(), GetUsageText());
  MessageBoxA(GetDesktopWindow(), CUsage.c_str(), "Demosystem options", MB_OK);
}

void CZirbel::ShowSourceProblem() {
  ShowBox(m_CSourceProblem);
  *CMVLog::GetInstance().GetErrorStream() << m_CSourceProblem << "\r\n";
}

// One row per option: the parser, the usage text and the README's check read this table.
const CZirbel::_sOption CZirbel::s_COptions[] = {
    {"-i", nullptr, "stream option",
     "Indicates the source stream for commands sent to the demo. Valid\n"
     "values are either 'FILE' or 'NET'\n"
     "For FILE, option indicates the file to read the commands from;\n"
     "In case the file is a rar file, searches for a file 'script.txt'\n"
     "inside the rar archive.\n"
     "NET expects a port to listen.\n"
     "If no stream is indicated, the application uses an internal\n"
     "stream if there is any.",
     false, &CZirbel::ApplySource},
    {"-s", nullptr, nullptr, "Skips the demo-configuration dialog.", false, &CZirbel::ApplySkipDialog},
    {"-w", nullptr, nullptr, "Changes the default visualization property from fullscreen\nto windowed.", false,
     &CZirbel::ApplyWindowed},
    {"-h", "/?", nullptr, "Shows this helptext and ignores further commandline arguments.", true,
     &CZirbel::ApplyHelp},
    {"-wh", nullptr, "handle",
     "Provides the engine with a different window handle to use to display\n"
     "images. On Linux no other program can hand over a window: the number\n"
     "is taken, but nothing is shown and no keys or messages arrive.",
     false, &CZirbel::ApplyWindowHandle},
    {"-pl", nullptr, "directory",
     "Indicates a nonstandard plugin directory. The directory has to exist.\n"
     "Defaults to Plugins in the current directory.",
     false, &CZirbel::ApplyPluginDirectory},
    {"-dim", nullptr, "width height", "Indicates render width and height. Defaults to 640 480.", false,
     &CZirbel::ApplyDimensions},
    {"-dbg", nullptr, nullptr, "Plot diagnostic information into a debug log.", false, &CZirbel::ApplyDebug},
    {"-ratio", nullptr, "width:height", "Indicates the display's aspect ratio, such as 16:9. Defaults to 4:3.", false,
     &CZirbel::ApplyRatio},
    {"-video", nullptr, nullptr,
     "Captures every frame and the sound into AVI files, ~/tmp/bla.01.avi\n"
     "and on, instead of playing in real time.",
     false, &CZirbel::ApplyVideo},
    {"-codec", nullptr, "name[:quality]",
     "With -video: the codec, by FOURCC or short name (case ignored),\n"
     "such as h264, FFV1 or mjpg:9000, and the quality 0..10000 (default:\n"
     "the codec's own); 'list' lists the codecs there are and ends.\n"
     "Without it the frames are stored uncompressed.",
     true, &CZirbel::ApplyCodec},
    {"-dump", nullptr, nullptr,
     "Writes the data pack appended to this program to demo.rar in the\n"
     "current directory, and ends.",
     true, &CZirbel::ApplyDump},
    {"-noseh", nullptr, nullptr,
     "As the very first option: leaves a crash to the system instead of\n"
     "reporting it in a box.",
     false, nullptr},
};

namespace {

// The options as a range for the loops below.
struct COptionRange {
  const CZirbel::_sOption* pBegin;
  unsigned int uCount;
  const CZirbel::_sOption* begin() const { return pBegin; }
  const CZirbel::_sOption* end() const { return pBegin + uCount; }
};

COptionRange Options() {
  COptionRange CRange{nullptr, 0};
  CRange.pBegin = CZirbel::GetOptions(&CRange.uCount);
  return CRange;
}

const CZirbel::_sOption* FindOption(const CMVString& CWord) {
  for (const CZirbel::_sOption& COption : Options())
    if (CWord == COption.pszName || (COption.pszAlias && CWord == COption.pszAlias)) return &COption;
  return nullptr;
}

std::string BuildUsageText() {
  // The synopsis in lines of about 60 characters, then each option's lines with its name
  // before the first and the same indentation before the rest.
  const size_t kColumn = 10;
  std::string CText, CLine;
  for (const CZirbel::_sOption& COption : Options()) {
    std::string CEntry = std::string(" [") + COption.pszName;
    if (COption.pszValues) CEntry += std::string(" ") + COption.pszValues;
    CEntry += "]";
    if (!CLine.empty() && CLine.size() + CEntry.size() > 60) {
      CText += CLine + "\r\n";
      CLine.clear();
    }
    CLine += CEntry;
  }
  CText += CLine + "\r\n";
  for (const CZirbel::_sOption& COption : Options()) {
    std::string CHead = std::string("  ") + COption.pszName;
    CHead.resize(std::max(kColumn, CHead.size() + 1), ' ');
    CText += "\r\n" + CHead;
    for (const char* psz = COption.pszUsage; *psz; ++psz) {
      if (*psz == '\n')
        CText += "\r\n" + std::string(kColumn, ' ');
      else
        CText += *psz;
    }
  }
  return CText;
}

// A whole decimal number from 1 to uMax, and nothing else in the word.
bool ReadPositive(const char* pszText, unsigned long uMax, unsigned long* puValue) {
  if (*pszText < '0' || *pszText > '9') return false;
  char* pszEnd = nullptr;
  const unsigned long long uValue = std::strtoull(pszText, &pszEnd, 10);
  if (*pszEnd != '\0' || uValue < 1 || uValue > uMax) return false;
  *puValue = static_cast<unsigned long>(uValue);
  return true;
}

}  // namespace

const CZirbel::_sOption* CZirbel::GetOptions(unsigned int* puCount) {
  if (puCount) *puCount = sizeof(s_COptions) / sizeof(s_COptions[0]);
  return s_COptions;
}

const char* CZirbel::GetUsageText() {
  static const std::string s_CText = BuildUsageText();
  return s_CText.c_str();
}

int CZirbel::OptionError(const CMVString& CText, const CMVString& CCause) {
  m_CMessageBox.Show(CMVString(""), CText, CCause, 0);
  return 1;
}

int CZirbel::ParseCommandLine(const char* pszCommandLine) {
  const COptionWords CWords = Morvek::Common::MVSplitCommandLine(pszCommandLine ? pszCommandLine : "");
  // "-h", "/?" and "-dump" decide before any other option is read; in the second pass a word
  // that is no option (a value not taken) is passed over, and "-noseh" was WinMain's.
  for (const bool bFirstPass : {true, false}) {
    for (unsigned int i = 1; i < CWords.Size(); ++i) {
      const CMVString& CWord = *CWords[i];
      const _sOption* pOption = FindOption(CWord);
      if (!pOption) {
        if (bFirstPass || !LooksLikeOption(CWord)) continue;
        // A mistyped option would otherwise play the demo as if it were not there.
        CMVString CText;
        CText.Format("Unknown option '%s'.", CWord.c_str());
        ShowBox(CText);
        return 1;
      }
      if (pOption->bFirstPass != bFirstPass || !pOption->pfnApply) continue;
      const int iResult = (this->*pOption->pfnApply)(CWords, i);
      if (iResult != kParseGoOn) return iResult;
    }
  }
  return 0;
}

int CZirbel::ApplyHelp(const COptionWords&, unsigned int&) { return 1; }

int CZirbel::ApplyDump(const COptionWords&, unsigned int&) {
  DumpArchive();
  return 2;
}

int CZirbel::ApplyWindowed(const COptionWords&, unsigned int&) {
  g_byFullscreen = 0;
  return kParseGoOn;
}

int CZirbel::ApplySkipDialog(const COptionWords&, unsigned int&) {
  m_bShowSettingsDialog = false;
  return kParseGoOn;
}

int CZirbel::ApplySource(const COptionWords& CWords, unsigned int& i) {
  const CMVString CInvalid("Option -i: Invalid arguments.");
  if (i + 2 >= CWords.Size())
    return OptionError(CInvalid, CMVString("-i takes a kind, FILE or NET, and then a file name or a port."));
  if (!CopyField(m_szSourceKind, sizeof(m_szSourceKind), CWords[i + 1]->c_str()) ||
      !CopyField(m_szSourceName, sizeof(m_szSourceName), CWords[i + 2]->c_str()))
    return OptionError(CInvalid, MVFormat("The kind may hold at most %d characters and the name at most %d.",
                                          kSourceKindSize - 1, kSourceNameSize - 1));
  i += 2;
  if (OpenCommandSource() == 0) return kParseGoOn;
  // A script or archive that is there but holds nothing to play is no argument error.
  if (!m_CSourceProblem.IsEmpty()) {
    ShowSourceProblem();
    if (m_iExitStatus == MV_EXIT_OK) m_iExitStatus = MV_EXIT_NO_DEMO;
    return 3;
  }
  // Another kind reads the program's own data pack, as without "-i": with none there, the box
  // says that, not nothing.
  if (m_CSourceError.IsEmpty())
    m_CSourceError.Format("The kind '%s' is neither FILE nor NET, and this program carries no data pack to play instead.",
                          m_szSourceKind);
  return OptionError(CInvalid, m_CSourceError);
}

int CZirbel::ApplyWindowHandle(const COptionWords& CWords, unsigned int& i) {
  if (i + 1 >= CWords.Size()) {
    ShowBox(CMVString("You have to specify a valid window handle after the -wh option."));
    return kParseGoOn;
  }
  const long long llHandle = ReadDecimal(CWords[i + 1]->c_str());
  if (llHandle <= 0) {
    *CMVLog::GetInstance().GetErrorStream() << "Handle '" << *CWords[i + 1] << "' can not be used!"
                                            << "\r\n" << "Usage: " << *CWords[0];
    return 1;
  }
  m_uExternalWindow = static_cast<UINT_PTR>(llHandle);
  ++i;
  return kParseGoOn;
}

int CZirbel::ApplyPluginDirectory(const COptionWords& CWords, unsigned int& i) {
  if (i + 1 >= CWords.Size()) {
    ShowBox(CMVString("You have to specify a valid plugin dir after the -pl option."));
    return kParseGoOn;
  }
  const CMVString& CDirectory = *CWords[++i];
  CMVPath CSearch;
  bool bFound = false, bDirectory = false;
  try {
    bFound = CSearch.FindNext(CDirectory);
    bDirectory = bFound && (CSearch.GetFindData().dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  } catch (const CMVException&) {
    // An unreadable name keeps the default directory, like a missing one.
  }
  if (bDirectory) {
    m_CPluginDirectory = CDirectory;
    return kParseGoOn;
  }
  // The default directory stays and the demo plays on; the user learns that the given one
  // was not used.
  CMVArray<char> CDefault;
  CDefault.assign(m_CPluginDirectory.c_str(), m_CPluginDirectory.c_str() + m_CPluginDirectory.Length() + 1);
  std::replace(CDefault.begin(), CDefault.end(), '\\', '/');  // the folder as the user writes it
  ShowBox(MVFormat("Option -pl: '%s' %s; the plug-ins are loaded from '%s'.", CDirectory.c_str(),
                   bFound ? "is no directory" : "does not exist", CDefault.data()));
  return kParseGoOn;
}

int CZirbel::ApplyDimensions(const COptionWords& CWords, unsigned int& i) {
  if (i + 2 >= CWords.Size()) {
    ShowBox(CMVString("Option -dim: Insufficient arguments."));
    return 1;
  }
  unsigned long uSides[2] = {0, 0};
  const char* const kSides[2] = {"width", "height"};
  for (int k = 0; k < 2; ++k) {
    const char* pszValue = CWords[i + 1 + k]->c_str();
    if (!ReadPositive(pszValue, 65535, &uSides[k]))
      return OptionError(MVFormat("Option -dim: '%s' is no %s.", pszValue, kSides[k]),
                         CMVString("Width and height are whole numbers from 1 to 65535."));
  }
  g_usRenderWidth = static_cast<unsigned short>(uSides[0]);
  g_usRenderHeight = static_cast<unsigned short>(uSides[1]);
  i += 2;
  return kParseGoOn;
}

int CZirbel::ApplyRatio(const COptionWords& CWords, unsigned int& i) {
  if (i + 1 >= CWords.Size()) {
    ShowBox(CMVString("Option -ratio: Insufficient arguments."));
    return 1;
  }
  const char* pszValue = CWords[++i]->c_str();
  const char* pszColon = std::strchr(pszValue, ':');
  const int iWidth = pszColon ? ReadInt(pszValue) : 0;
  const int iHeight = pszColon ? ReadInt(pszColon + 1) : 0;
  // Zero or negative sides would give an empty or inverted viewport: refused like a missing
  // ':'.
  if (!pszColon || pszColon == pszValue || iWidth <= 0 || iHeight <= 0) {
    ShowBox(CMVString("Option -ratio: argument such as 16:9 expected."));
    return kParseGoOn;
  }
  m_fAspectRatio = static_cast<float>(iWidth) / static_cast<float>(iHeight);
  return kParseGoOn;
}

int CZirbel::ApplyVideo(const COptionWords&, unsigned int&) {
  m_bVideo = true;
  return kParseGoOn;
}

std::string FourccText(DWORD dwCode) {
  std::string CText;
  for (int i = 0; i < 4; ++i) CText += static_cast<char>((dwCode >> (8 * i)) & 0xFF);
  return CText;
}

namespace {

// The codecs the system offers: ICInfo's list, place by place.
std::vector<ICINFO> InstalledCodecs() {
  std::vector<ICINFO> CCodecs;
  ICINFO CInfo;
  for (DWORD i = 0; i < 256 && ICInfo(ICTYPE_VIDEO, i, &CInfo); ++i) CCodecs.push_back(CInfo);
  return CCodecs;
}

std::string Narrow(const WCHAR* pszText) {
  std::string CText;
  for (; *pszText; ++pszText) CText += static_cast<char>(*pszText);
  return CText;
}

bool SameText(const std::string& CA, const std::string& CB) {
  if (CA.size() != CB.size()) return false;
  for (size_t i = 0; i < CA.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(CA[i])) != std::tolower(static_cast<unsigned char>(CB[i]))) return false;
  return true;
}

}  // namespace

int CZirbel::ApplyCodec(const COptionWords& CWords, unsigned int& i) {
  if (i + 1 >= CWords.Size())
    return OptionError(CMVString("Option -codec: Insufficient arguments."),
                       CMVString("-codec takes a codec's name or FOURCC, such as h264, or 'list'."));
  const std::string CValue = CWords[++i]->c_str();
  const std::vector<ICINFO> CCodecs = InstalledCodecs();
  if (SameText(CValue, "list")) {
    std::printf("Codecs for -video -codec NAME[:QUALITY] (QUALITY 0..10000):\n");
    for (const ICINFO& CInfo : CCodecs)
      std::printf("  %-4s  %-6s  %s\n", FourccText(CInfo.fccHandler).c_str(), Narrow(CInfo.szName).c_str(),
                  Narrow(CInfo.szDescription).c_str());
    std::fflush(stdout);
    m_iExitStatus = MV_EXIT_OK;
    return 3;
  }
  std::string CNames;
  for (const ICINFO& CInfo : CCodecs)
    CNames += (CNames.empty() ? "" : ", ") + Narrow(CInfo.szName) + " (" + FourccText(CInfo.fccHandler) + ")";
  const size_t uColon = CValue.find(':');
  std::string CName = CValue.substr(0, uColon);
  const ICINFO* pFound = nullptr;
  for (const ICINFO& CInfo : CCodecs) {
    // A FOURCC's trailing blanks may be left off ("dib" for "DIB ").
    std::string CCode = FourccText(CInfo.fccHandler);
    while (!CCode.empty() && CCode.back() == ' ') CCode.pop_back();
    if (SameText(CName, CCode) || SameText(CName, FourccText(CInfo.fccHandler)) || SameText(CName, Narrow(CInfo.szName)))
      pFound = &CInfo;
  }
  if (!pFound)
    return OptionError(MVFormat("Option -codec: there is no codec '%s' here.", CName.c_str()),
                       CMVString(("The codecs there are: " + CNames + ".").c_str()));
  LONG lQuality = ICQUALITY_DEFAULT;
  if (uColon != std::string::npos) {
    unsigned long uQuality = 0;
    const std::string CQuality = CValue.substr(uColon + 1);
    // ReadPositive takes 1 and up; a quality may be 0.
    if (CQuality == "0")
      lQuality = 0;
    else if (ReadPositive(CQuality.c_str(), 10000, &uQuality))
      lQuality = static_cast<LONG>(uQuality);
    else
      return OptionError(MVFormat("Option -codec: '%s' is no quality.", CQuality.c_str()),
                         CMVString("The quality is a whole number from 0 to 10000."));
  }
  m_dwCodec = pFound->fccHandler;
  m_lCodecQuality = lQuality;
  return kParseGoOn;
}

int CZirbel::ApplyDebug(const COptionWords&, unsigned int&) {
  m_bDebug = true;
  CMVLog& CLog = CMVLog::GetInstance();
  CLog.EnableDebugFile();
  *CLog.GetDebugStream() << "[Zirbel] Debug mode enabled!" << "\r\n";
  Morvek::Common::MVWriteSystemInfo(*CLog.GetDebugStream());
  return kParseGoOn;
}

int CZirbel::OpenCommandSource() {
  CMVStreamDispatcher& CDispatcher = CMVStreamDispatcher::GetInstance();
  m_CSourceProblem = CMVString("");
  m_CSourceError = CMVString("");
  if (CMVString(m_szSourceKind) == "FILE") {
    CMVArray<char> CLower;
    CLower.assign(m_szSourceName, m_szSourceName + std::strlen(m_szSourceName) + 1);
    Morvek::Data::MVToLower(CLower.data());
    const CMVString CName(CLower.data());
    try {
      const bool bArchive = CName.Find(".rar") >= 0;
      if (bArchive) {
        CDispatcher.Init(CName.c_str(), CMVStreamDispatcher::MV_SOURCE_RAR_FILE, 0);
        CDispatcher.Open("script.txt");
        m_CSourceProblem = ArchiveScriptProblem(CDispatcher, MVFormat("the archive '%s'", m_szSourceName));
      } else {
        CDispatcher.Init(nullptr, CMVStreamDispatcher::MV_SOURCE_FILES, 0);
        CDispatcher.Open(CName.c_str());
      }
      const size_t uScriptSize = static_cast<size_t>(std::max(CDispatcher.GetSize(), 0));
      m_CCommandStreamOwner = CDispatcher.GetStream();
      if (m_CSourceProblem.IsEmpty())
        LoadScriptMap(m_CScriptMap, bArchive ? nullptr : (std::string(CName.c_str()) + ".map").c_str(), uScriptSize);
    } catch (const CMVException& e) {
      // A script or archive that cannot be opened is an invalid "-i", not a crash; an empty
      // script cannot be mapped either, and is said as what it is.
      m_CCommandStreamOwner = CMVSmartPtr<Morvek::IO::IMVIStream<char>>();
      m_CSourceError.Format("'%s' cannot be opened: %s", m_szSourceName, e.What());
      if (IsEmptyFile(CName.c_str()))
        m_CSourceProblem.Format("The script '%s' is empty: there is nothing to play.", m_szSourceName);
    }
    if (!m_CSourceProblem.IsEmpty()) m_CCommandStreamOwner = CMVSmartPtr<Morvek::IO::IMVIStream<char>>();
    m_pCommandStream = m_CCommandStreamOwner.Get();
    m_pReplyStream = nullptr;
  } else if (CMVString(m_szSourceKind) == "NET") {
    long long llPort = ReadDecimal(m_szSourceName);
    if (llPort <= 0 || llPort > 65535) {
      m_CSourceError.Format("The port '%s' is no number from 1 to 65535.", m_szSourceName);
      return 1;
    }
    Morvek::Net::CMVWinSock::GetInstance()->Startup();
    Morvek::IO::CMVIOServerSocketStream* pSocket = nullptr;
    try {
      pSocket = new Morvek::IO::CMVIOServerSocketStream(static_cast<int>(llPort));
    } catch (const CMVException&) {
      // Another player (or program) waiting on the port is the usual cause: say that, not
      // the socket call's text.
      if (WSAGetLastError() != WSAEADDRINUSE) throw;
      m_CSourceProblem.Format("Port %d is in use: another program, perhaps another player waiting for its editor, "
                              "listens on it.",
                              static_cast<int>(llPort));
      m_iExitStatus = MV_EXIT_FAILURE;
      return 1;
    }
    m_CCommandStreamOwner = CMVSmartPtr<Morvek::IO::IMVIStream<char>>(pSocket);
    m_pCommandStream = pSocket;
    m_pReplyStream = pSocket;
    CDispatcher.Init(nullptr, CMVStreamDispatcher::MV_SOURCE_FILES, 0);
  } else {
    const CMVString CProgram = ProgramFileName();
    try {
      if (!m_CProgramFile.IsOpen()) {
        m_CProgramFile.SetDesiredAccess(GENERIC_READ);
        m_CProgramFile.Open(CProgram);
      }
      int iArchiveSize = 0;
      const char* pArchive =
          CMVStreamDispatcher::FindDataPack(m_CProgramFile.GetView(), m_CProgramFile.GetSize(), &iArchiveSize);
      const CMVString CWhere = MVFormat("the data pack of '%s'", CProgram.c_str());
      if (pArchive) {
        CDispatcher.Init(pArchive, CMVStreamDispatcher::MV_SOURCE_RAR_MEMORY, iArchiveSize);
        CDispatcher.Open("script.txt");
        m_CSourceProblem = ArchiveScriptProblem(CDispatcher, CWhere);
        const size_t uScriptSize = static_cast<size_t>(std::max(CDispatcher.GetSize(), 0));
        m_CCommandStreamOwner = CDispatcher.GetStream();
        if (m_CSourceProblem.IsEmpty()) LoadScriptMap(m_CScriptMap, nullptr, uScriptSize);
        if (!m_CSourceProblem.IsEmpty()) m_CCommandStreamOwner = CMVSmartPtr<Morvek::IO::IMVIStream<char>>();
        m_pCommandStream = m_CCommandStreamOwner.Get();
      } else if (const int iLength =
                     CMVStreamDispatcher::ReadPackLength(m_CProgramFile.GetView(), m_CProgramFile.GetSize())) {
        // A file cut short ends inside its pack: its last bytes then read as a length no file
        // of its size can hold, a number that would tell the user nothing.
        if (iLength < 0 || iLength > m_CProgramFile.GetSize() - 4)
          m_CSourceProblem.Format("There is no demo to play: %s is cut short: the program file does not end with the "
                                  "pack's length, as a copy or download that stopped early leaves it.",
                                  CWhere.c_str());
        else
          m_CSourceProblem.Format("There is no demo to play: %s is damaged (its length field says %d bytes, "
                                  "which do not lead to an archive).",
                                  CWhere.c_str(), iLength);
      }
    } catch (const CMVException& e) {
      // A program file that cannot be read carries no data pack.
      m_CSourceProblem.Format("There is no demo to play: the program file '%s' cannot be read: %s", CProgram.c_str(),
                              e.What());
    }
  }
  return m_pCommandStream ? 0 : 1;
}

void CZirbel::DumpArchive() {
  // The file is created first, as before, so that a program without a pack leaves an empty
  // demo.rar; a write that fails removes what was written, so no cut archive stays behind.
  Morvek::IO::CMVOFStream<char>* pOut = nullptr;
  try {
    pOut = new Morvek::IO::CMVOFStream<char>(CMVString("demo.rar"), 6);
    if (!m_CProgramFile.IsOpen()) {
      m_CProgramFile.SetDesiredAccess(GENERIC_READ);
      m_CProgramFile.Open(ProgramFileName());
    }
    int iArchiveSize = 0;
    const char* pArchive =
        CMVStreamDispatcher::FindDataPack(m_CProgramFile.GetView(), m_CProgramFile.GetSize(), &iArchiveSize);
    int iWritten = 0;
    if (pArchive && iArchiveSize > 0) {
      iWritten = pOut->Write(pArchive, iArchiveSize);
      if (iWritten != iArchiveSize)
        throw CMVException(MVFormat("Error writing to file 'demo.rar' : '%d of %d bytes written'", iWritten,
                                    iArchiveSize));
    }
    const CMVString CName(pOut->GetFileName());
    pOut->Close();
    delete pOut;
    pOut = nullptr;
    if (!pArchive || iArchiveSize <= 0) return;
    CMVString CText;
    CText.Format("Dumped %s. %d bytes written.", CName.c_str(), iWritten);
    ShowBox(CText);
  } catch (const CMVException& e) {
    if (pOut) {
      try {
        pOut->Close();
      } catch (const CMVException&) {
      }
      delete pOut;
      DeleteFileA("demo.rar");
    }
    CMVString CText;
    CText.Format("Could not dump the data pack to demo.rar: %s", e.What());
    *CMVLog::GetInstance().GetErrorStream() << CText << "\r\n";
    ShowBox(CText);
    m_iExitStatus = MV_EXIT_DUMP_FAILED;
  }
}

int CZirbel::Run() {
  if (!m_pCommandStream && OpenCommandSource() != 0) {
    if (m_CSourceProblem.IsEmpty()) {
      // A plain player without "-i": name what is missing, then the ways to give a demo.
      m_CSourceProblem = CMVString(
          "There is no demo to play: this program carries no data pack, and no script, archive or editor port was "
          "given with -i.");
      ShowSourceProblem();
      ShowUsage();
    } else {
      ShowSourceProblem();
    }
    return MV_EXIT_NO_DEMO;
  }
  const bool bSeekable = dynamic_cast<Morvek::IO::IMVSeekableStream*>(m_pCommandStream) != nullptr;
  InitEngine(!bSeekable);
  // Cancel in the settings dialog is the user's choice; an engine that did not start is not.
  if (!m_bRunning) return m_iExitStatus;
  if (!m_CEngine.Get()) return MV_EXIT_ENGINE;
  if (!m_pReplyStream) LoadPlugins();

  CGlobalModifier CGlobal;
  CGlobal.SetName(CMVString("$global"));
  CGlobal.m_pPlayer = this;
  CMVComplex CGlobalComplex;
  CGlobalComplex.SetName(CMVString("__global__"));
  m_CComplexes.insert(m_CComplexes.begin(), &CGlobalComplex);
  m_pRunComplex = &CGlobalComplex;
  CGlobalComplex.AddEntity(&CGlobal);
  CGlobalComplex.UpdateEvaluationOrder();

  // The listener may use both locals until it has ended: end it before they go, on every
  // way out of Run.
  struct CLocalsGuard {
    CZirbel* m_pPlayer;
    CMVComplex* m_pComplex;
    CGlobalModifier* m_pGlobal;
    ~CLocalsGuard() {
      m_pPlayer->StopThreads();
      m_pPlayer->TakeOverRunComplex(m_pGlobal);
      for (auto it = m_pPlayer->m_CComplexes.begin(); it != m_pPlayer->m_CComplexes.end(); ++it) {
        if (*it == m_pComplex) {
          m_pPlayer->m_CComplexes.erase(it);
          break;
        }
      }
      m_pPlayer->m_pRunComplex = nullptr;
      // A script may run "__global__" on the timeline (a controller of "$global" runs only
      // there); its entries must not outlive the complex.
      if (const unsigned int uEntries = m_pPlayer->RemoveTimeLineEntriesOf(m_pComplex))
        Morvek::IO::MVLogLine(
            Morvek::IO::MV_LOG_INFO,
            MVFormat("The run's end takes the global complex '%s' off the timeline (entries removed: %d).",
                     m_pComplex->GetName().c_str(), static_cast<int>(uEntries)));
      Morvek::DemoSys::DisconnectEverywhere(m_pPlayer->m_CComplexes, m_pGlobal, m_pPlayer->EntityListeners());
    }
  } CGuard{this, &CGlobalComplex, &CGlobal};

  bool bPrepare = false;
  if (bSeekable) {
    bPrepare = WantsPreparedRoutines();
    if (bPrepare) BeginPreparedRoutines();
    if (bPrepare) m_fLoadTo = kFirstLoadShare;
    // A script the interpreter gave up on ends the player with a failure; its frames would
    // only wait, paused, for a "play" that never comes.
    if (Listen(this) != 0) return MV_EXIT_FAILURE;
    // Only a script could start the timeline here: one that ended with it standing (cut or
    // damaged before its "play", or ending paused) would leave the frames waiting for ever.
    // A capture draws a paused timeline and drives the clock itself ("play" changes nothing
    // there), so it plays the demo to its end all the same.
    if (m_bRunning && !m_bVideo && m_pCurrentTimeLine && m_pCurrentTimeLine->IsPaused()) {
      m_CSourceProblem = CMVString("The script ended without starting the timeline (\"play\"); there is nothing to play.");
      ShowSourceProblem();
      return MV_EXIT_NO_DEMO;
    }
  } else {
    HANDLE hThread = CreateThread(NULL, 0, &CZirbel::Listen, this, 0, NULL);
    if (hThread) m_CThreads.push_back(hThread);
  }
  if (bPrepare && m_bRunning && PrepareRoutines()) {
    m_fLoadFrom = 1.0f - kSecondLoadShare;
    m_fLoadTo = 1.0f;
    // The first run wrote the replay's info lines already; its errors would be new ones.
    m_bReplaying = true;
    Morvek::IO::MVHoldInfoLines(true);
    const DWORD dwReplay = Listen(this);
    Morvek::IO::MVHoldInfoLines(false);
    m_bReplaying = false;
    if (dwReplay != 0) return MV_EXIT_FAILURE;
  }
  if (m_bVideo) {
    MVMusicStop();
    Morvek::Sound::CMVMusicPlayer::GetInstance().SetPos(0);
  }
  MainLoop();
  if (bPrepare) EndPreparedRoutines();
  // The last frames may still be on their way to the file: a write of theirs that fails
  // belongs to this run's status too.
  if (m_CEngine.Get()) m_CEngine->FinishCapture();
  if (m_bVideo) ReportCaptureDone();
  // A capture that failed part-way was reported once and the demo played on: the run still
  // did not do what it was asked.
  if (m_CEngine.Get() && m_CEngine->m_bCaptureFailureReported && m_iExitStatus == MV_EXIT_OK)
    m_iExitStatus = MV_EXIT_FAILURE;
  return m_iExitStatus;
}

void CZirbel::StopThreads() {
  if (m_CThreads.empty()) return;
  // A listener blocked in a socket read never looks at the running flag: closing the socket
  // stream wakes it with a failure, after which it sees the flag and ends.
  m_bRunning = false;
  if (m_pReplyStream && m_CCommandStreamOwner.Get()) m_CCommandStreamOwner->Close();
  while (!m_CThreads.empty()) {
    for (unsigned int i = 0; i < m_CThreads.Size();) {
      if (WaitForSingleObject(m_CThreads[i], 100) == WAIT_TIMEOUT) {
        ++i;
        continue;
      }
      CloseHandle(m_CThreads[i]);
      m_CThreads.erase(m_CThreads.begin() + i);
    }
  }
}

void CZirbel::Shutdown() {
  if (m_bShutDown) return;
  m_bShutDown = true;
  StopThreads();
  if (g_hPlayerEvent) {
    CloseHandle(g_hPlayerEvent);
    g_hPlayerEvent = NULL;
  }
  DeleteCriticalSection(&g_CEditorModeSection);
  // Run has taken its "__global__" out of the list before it returned: what is left is the
  // player's own.
  ForgetControllersFrom(0);
  Morvek::DemoSys::DisconnectComplexes(m_CComplexes, m_CComplexes, EntityListeners());
  for (unsigned int i = 0; i < m_CComplexes.Size(); ++i) {
    CMVComplex* pComplex = m_CComplexes[i];
    pComplex->DestroyEntities();
    delete pComplex;
  }
  m_CComplexes.clear();
  for (unsigned int i = 0; i < m_CPluginModules.Size(); ++i) FreeLibrary(m_CPluginModules[i]);
  m_CPluginModules.clear();
  while (!m_CArguments.IsEmpty()) {
    *CMVLog::GetInstance().GetErrorStream() << "Warning: Argument stack is not empty: Popping element '"
                                            << m_CArguments.Top() << "'" << "\r\n";
    m_CArguments.Pop();
  }
}
