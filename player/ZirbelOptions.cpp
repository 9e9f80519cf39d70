// The command line: the option table (one row per option, read by the parser, the usage text
// and the README's check), the parser and the options' handlers.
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

#include "framework/common/MVException.h"
#include "framework/common/MVLog.h"
#include "framework/common/MVPath.h"
#include "framework/common/MVSystemInfo.h"
#include "player/Zirbel.h"

using Morvek::Data::CMVArray;
using Morvek::Data::CMVString;
using Morvek::Data::MVFormat;
using Morvek::Data::Exceptions::CMVException;
using Morvek::IO::CMVLog;

long long ReadOptionDecimal(const char* pszText) { return std::strtoll(pszText, nullptr, 10); }

namespace {

int ReadInt(const char* pszText) {
  long long value = ReadOptionDecimal(pszText);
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

}  // namespace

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
  const long long llHandle = ReadOptionDecimal(CWords[i + 1]->c_str());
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
  Morvek::Common::CMVPath CSearch;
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
