// Player start-up: the command line with its boxes and results, the command sources, the data
// pack and its dump, WinMain's exit codes, and shutdown.
#include <gtest/gtest.h>

#include <vfw.h>

#include <windows.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "framework/common/MVLog.h"
#include "framework/common/MVPath.h"
#include "framework/io/MVStreamDispatcher.h"
#include "framework/sound/MVMusicPlayer.h"
#include "platform/testing/Testing.h"
#include "platform/testing/UiTesting.h"
#include "platform/testing/Win32Testing.h"
#include "player/Zirbel.h"
#include "plugins/PluginFactory.h"
#include "resources/Resources.h"
#include "tests/player/PlayerTesting.h"
#include "tests/player/editor_harness.h"
#include "tests/support/RarStoredWriter.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/ZirbelTestAccess.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int);

namespace {


std::string ReadAll(const std::string& CPath) {
  std::ifstream in(CPath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& CPath, const std::string& CBytes) {
  std::ofstream out(CPath, std::ios::binary | std::ios::trunc);
  out.write(CBytes.data(), static_cast<std::streamsize>(CBytes.size()));
}

std::vector<uint8_t> Bytes(const std::string& CText) { return std::vector<uint8_t>(CText.begin(), CText.end()); }

// A player program without a pack: some code bytes and the 4 zero bytes the build appends.
std::string PlainProgram() { return std::string("\x7f" "ELF fake program bytes", 23) + std::string(4, '\0'); }

std::string ProgramWithPack(const std::string& CScript) {
  std::vector<uint8_t> CArchive = testsupport::RarStoredWriter().Add("script.txt", CScript).Build();
  std::vector<uint8_t> CProgram = testsupport::RarStoredWriter::MakeDataPack(Bytes(PlainProgram()), CArchive);
  return std::string(CProgram.begin(), CProgram.end());
}

class PlayerStartup : public ::testing::Test {
 protected:
  void SetUp() override {
    MVRegisterProgramResources();
    g_byFullscreen = 1;
    g_usRenderWidth = 640;
    g_usRenderHeight = 480;
  }
  platform::testing::Scope m_CScope;
  playertest::CUiMark m_CUi;
  CScratchDir m_CDir{true};
};

// The first of "-h", "/?" and "-dump" decides; the usage comes back as 1, the dump as 2.
TEST_F(PlayerStartup, FirstHelpOrDumpWordDecides) {
  struct Case {
    const char* pszLine;
    int iResult;
    bool bDumped;
  };
  const Case kCases[] = {
      {"-h", 1, false},          {"/?", 1, false},        {"-w -H", 1, false},         {"-dump -h", 2, true},
      {"-h -dump", 1, false},    {"-noseh -dump", 2, true}, {"-w -s", 0, false},       {"", 0, false},
      {"unknown words", 0, false},
  };
  platform::testing::InjectModuleFileName(m_CDir / "zirbel");
  WriteAll(m_CDir / "zirbel", PlainProgram());
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pszLine);
    std::remove((m_CDir / "demo.rar").c_str());
    CZirbel CPlayer;
    EXPECT_EQ(c.iResult, CPlayer.ParseCommandLine(c.pszLine));
    EXPECT_EQ(c.bDumped, std::ifstream(m_CDir / "demo.rar").good());
  }
}

// Each option with its values: what it sets, the box it shows and whether parsing stops.
TEST_F(PlayerStartup, OptionsSetTheirValuesAndShowTheirBoxes) {
  WriteAll(m_CDir / "plain.txt", editortest::Command("push"));
  std::filesystem::create_directory(m_CDir / "plugs");
  struct Case {
    std::string CLine;
    int iResult;
    std::vector<std::string> CBoxes;
    float fAspect;
    int iWidth, iHeight;
  };
  const float k43 = 4.0f / 3.0f;
  const std::string kRatio = "Option -ratio: argument such as 16:9 expected.";
  const std::vector<Case> kCases = {
      {"-ratio 16:9", 0, {}, 16.0f / 9.0f, 640, 480},
      {"-ratio :9", 0, {kRatio}, k43, 640, 480},
      {"-ratio 169", 0, {kRatio}, k43, 640, 480},
      {"-ratio 16:0", 0, {kRatio}, k43, 640, 480},
      {"-ratio 0:9", 0, {kRatio}, k43, 640, 480},
      {"-ratio -16:9", 0, {kRatio}, k43, 640, 480},
      {"-ratio", 1, {"Option -ratio: Insufficient arguments."}, k43, 640, 480},
      {"-dim 800 600", 0, {}, k43, 800, 600},
      {"-dim abc def", 1, {"Option -dim: 'abc' is no width."}, k43, 640, 480},
      {"-dim 800x 600", 1, {"Option -dim: '800x' is no width."}, k43, 640, 480},
      {"-dim 800 0", 1, {"Option -dim: '0' is no height."}, k43, 640, 480},
      {"-dim 800 -600", 1, {"Option -dim: '-600' is no height."}, k43, 640, 480},
      {"-dim 800 65536", 1, {"Option -dim: '65536' is no height."}, k43, 640, 480},
      {"-dim 65535 1", 0, {}, k43, 65535, 1},
      {"-DIM 1024", 1, {"Option -dim: Insufficient arguments."}, k43, 640, 480},
      {"-wh", 0, {"You have to specify a valid window handle after the -wh option."}, k43, 640, 480},
      {"-wh 0", 1, {}, k43, 640, 480},
      {"-pl", 0, {"You have to specify a valid plugin dir after the -pl option."}, k43, 640, 480},
      {"-i NET 0", 1, {"Option -i: Invalid arguments."}, k43, 640, 480},
      {"-i NET 70000", 1, {"Option -i: Invalid arguments."}, k43, 640, 480},
      {"-i FILE", 1, {"Option -i: Invalid arguments."}, k43, 640, 480},
      {"-i FILE " + (m_CDir / "missing.txt"), 1, {"Option -i: Invalid arguments."}, k43, 640, 480},
      {"-i FILE " + (m_CDir / "missing.rar"), 1, {"Option -i: Invalid arguments."}, k43, 640, 480},
      {"-i FILE " + std::string(300, 'x'), 1, {"Option -i: Invalid arguments."}, k43, 640, 480},
      {"-i FILE " + (m_CDir / "plain.txt") + " -dim 320 200", 0, {}, k43, 320, 200},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.CLine);
    m_CUi.Restart();
    g_usRenderWidth = 640;
    g_usRenderHeight = 480;
    CZirbel CPlayer;
    EXPECT_EQ(c.iResult, CPlayer.ParseCommandLine(c.CLine.c_str()));
    EXPECT_EQ(c.CBoxes, m_CUi.BoxTexts());
    EXPECT_FLOAT_EQ(c.fAspect, CZirbelTestAccess::AspectRatio(CPlayer));
    EXPECT_EQ(c.iWidth, g_usRenderWidth);
    EXPECT_EQ(c.iHeight, g_usRenderHeight);
  }
}

// "-codec": a FOURCC or short name in any case, a quality 0..10000; what cannot be had is
// refused before anything starts, naming the codecs there are.
TEST_F(PlayerStartup, CodecOptionChoosesOrRefuses) {
  struct Case {
    const char* pszLine;
    int iResult;
    const char* pszCodec;  // the FOURCC chosen, or the box's text
    LONG lQuality;
  };
  const Case kCases[] = {
      {"-video -codec h264", 0, "H264", ICQUALITY_DEFAULT},
      {"-codec FFV1 -video", 0, "FFV1", ICQUALITY_DEFAULT},
      {"-video -codec mjpg:9000", 0, "MJPG", 9000},
      {"-video -codec MJPEG:0", 0, "MJPG", 0},
      {"-video -codec dib", 0, "DIB ", ICQUALITY_DEFAULT},
      {"-video -codec h264:10000", 0, "H264", 10000},
      {"-video -codec xvid", 1, "Option -codec: there is no codec 'xvid' here.", 0},
      {"-video -codec h264:10001", 1, "Option -codec: '10001' is no quality.", 0},
      {"-video -codec h264:-1", 1, "Option -codec: '-1' is no quality.", 0},
      {"-video -codec h264:", 1, "Option -codec: '' is no quality.", 0},
      {"-video -codec", 1, "Option -codec: Insufficient arguments.", 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pszLine);
    m_CUi.Restart();
    CZirbel CPlayer;
    EXPECT_EQ(c.iResult, CPlayer.ParseCommandLine(c.pszLine));
    if (c.iResult != 0) {
      ASSERT_EQ(1u, m_CUi.Boxes().size());
      EXPECT_EQ(c.pszCodec, m_CUi.Boxes()[0].text);
      if (std::string(c.pszLine).find("xvid") != std::string::npos) {
        EXPECT_EQ("The codecs there are: dib (DIB ), ffv1 (FFV1), h264 (H264), mjpeg (MJPG).", m_CUi.Boxes()[0].footer);
      }
      continue;
    }
    EXPECT_TRUE(m_CUi.Boxes().empty());
    const DWORD dwCodec = CZirbelTestAccess::Codec(CPlayer);
    EXPECT_EQ(std::string(c.pszCodec), std::string(reinterpret_cast<const char*>(&dwCodec), 4));
    EXPECT_EQ(c.lQuality, CZirbelTestAccess::CodecQuality(CPlayer));
  }
}

// A plug-in directory that is missing or a file keeps the default, and a box says so.
TEST_F(PlayerStartup, FlagOptionsAndPluginDirectory) {
  std::filesystem::create_directory(m_CDir / "plugs");
  WriteAll(m_CDir / "afile", "x");
  CZirbel CPlayer;
  const std::string CDefault = CZirbelTestAccess::PluginDirectory(CPlayer);
  EXPECT_EQ(Morvek::Common::CMVPath::GetCurrentDirectory().c_str() + std::string("\\Plugins"), CDefault);
  EXPECT_EQ(0, CPlayer.ParseCommandLine(("-pl " + (m_CDir / "nothing") + " -pl " + (m_CDir / "afile")).c_str()));
  EXPECT_EQ(CDefault, CZirbelTestAccess::PluginDirectory(CPlayer));
  const std::string CShown = Morvek::Common::CMVPath::GetCurrentDirectory().c_str() + std::string("/Plugins");
  const std::vector<std::string> CPlBoxes = {
      "Option -pl: '" + (m_CDir / "nothing") + "' does not exist; the plug-ins are loaded from '" + CShown + "'.",
      "Option -pl: '" + (m_CDir / "afile") + "' is no directory; the plug-ins are loaded from '" + CShown + "'."};
  EXPECT_EQ(CPlBoxes, m_CUi.BoxTexts());
  m_CUi.Restart();
  EXPECT_EQ(0, CPlayer.ParseCommandLine(("-w -video -wh 77 -pl " + (m_CDir / "plugs")).c_str()));
  EXPECT_EQ(0, g_byFullscreen);
  EXPECT_TRUE(CZirbelTestAccess::CapturesVideo(CPlayer));
  EXPECT_EQ(77u, CZirbelTestAccess::ExternalWindow(CPlayer));
  EXPECT_EQ(m_CDir / "plugs", CZirbelTestAccess::PluginDirectory(CPlayer));
  EXPECT_FALSE(CZirbelTestAccess::ShowsSettingsDialog(CPlayer));
  EXPECT_TRUE(m_CUi.BoxTexts().empty());
}

TEST_F(PlayerStartup, BadWindowHandleIsLoggedWithTheUsage) {
  editortest::CEditorHarness h(false);
  EXPECT_EQ(1, h.m_CPlayer.ParseCommandLine("-wh -3"));
  EXPECT_NE(std::string::npos, editortest::ErrorLogText().find("Handle '-3' can not be used!\r\nUsage: "));
  EXPECT_TRUE(m_CUi.BoxTexts().empty());
}

// "-i FILE": a ".rar" anywhere in the lower-cased name is an archive with "script.txt".
TEST_F(PlayerStartup, FileSourcesOpenScriptsAndArchives) {
  const std::string kScript = editortest::Command("push");
  WriteAll(m_CDir / "Script.TXT", kScript);
  std::vector<uint8_t> CArchive = testsupport::RarStoredWriter().Add("SCRIPT.TXT", kScript).Build();
  for (const char* pszName : {"DEMO.RAR", "x.rarscript"}) WriteAll(m_CDir / pszName, std::string(CArchive.begin(), CArchive.end()));
  for (const char* pszName : {"Script.TXT", "DEMO.RAR", "x.rarscript"}) {
    SCOPED_TRACE(pszName);
    CZirbel CPlayer;
    ASSERT_EQ(0, CPlayer.ParseCommandLine(("-i file " + (m_CDir / pszName)).c_str()));
    ASSERT_NE(nullptr, CZirbelTestAccess::CommandStream(CPlayer));
    EXPECT_EQ(nullptr, CZirbelTestAccess::ReplyStream(CPlayer));
    char szBuffer[64] = {0};
    EXPECT_EQ(static_cast<int>(kScript.size()), CZirbelTestAccess::CommandStream(CPlayer)->Read(szBuffer, sizeof(szBuffer)));
    EXPECT_EQ(kScript, szBuffer);
  }
}

// The stored length is checked against the file: a pack is there only when it fits and starts
// with the RAR marker; otherwise there is no command source and "-dump" writes an empty file.
TEST_F(PlayerStartup, DataPackLengthIsChecked) {
  const std::string kScript = editortest::Command("quit");
  const std::string CGood = ProgramWithPack(kScript);
  auto WithLength = [](std::string CFile, uint32_t uLength) {
    for (int i = 0; i < 4; ++i) CFile[CFile.size() - 4 + i] = static_cast<char>(uLength >> (8 * i));
    return CFile;
  };
  struct Case {
    const char* pszName;
    std::string CFile;
    bool bPack;
  };
  const std::vector<Case> kCases = {
      {"good pack", CGood, true},
      {"no pack", PlainProgram(), false},
      {"length past the start", WithLength(CGood, static_cast<uint32_t>(CGood.size())), false},
      {"huge length", WithLength(CGood, 0x7fffffff), false},
      {"negative length", WithLength(CGood, 0xfffffff0u), false},
      {"not an archive", WithLength(PlainProgram() + std::string(16, 'z') + "1234", 16), false},
      {"shorter than a length", std::string("ab"), false},
  };
  platform::testing::InjectModuleFileName(m_CDir / "zirbel");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pszName);
    m_CUi.Restart();
    WriteAll(m_CDir / "zirbel", c.CFile);
    {
      CZirbel CPlayer;
      EXPECT_EQ(c.bPack ? 0 : 1, CPlayer.OpenCommandSource());
      EXPECT_EQ(c.bPack, CZirbelTestAccess::CommandStream(CPlayer) != nullptr);
    }
    {
      CZirbel CPlayer;
      EXPECT_EQ(2, CPlayer.ParseCommandLine("-dump"));
    }
    const std::string CDumped = ReadAll(m_CDir / "demo.rar");
    if (c.bPack) {
      std::vector<uint8_t> CArchive = testsupport::RarStoredWriter().Add("script.txt", kScript).Build();
      EXPECT_EQ(std::string(CArchive.begin(), CArchive.end()), CDumped);
      ASSERT_EQ(1u, m_CUi.Boxes().size());
      EXPECT_EQ("Dumped demo.rar. " + std::to_string(CArchive.size()) + " bytes written.", m_CUi.Boxes()[0].text);
    } else {
      EXPECT_EQ("", CDumped);
      EXPECT_TRUE(m_CUi.Boxes().empty());
    }
  }
}

int RunWinMain(const std::string& CArguments) {
  std::string CLine(CArguments);
  return WinMain(GetModuleHandleA(NULL), NULL, &CLine[0], 1);
}

// WinMain's results: 1 after the usage box (an unknown option too) or a dump, 2 for a plain
// player that has nothing to play; the usage box names every option.
TEST_F(PlayerStartup, WinMainResultsAndUsageBox) {
  platform::testing::InjectModuleFileName(m_CDir / "zirbel");
  WriteAll(m_CDir / "zirbel", PlainProgram());
  struct Case {
    const char* pszLine;
    int iResult;
    std::vector<std::string> CBoxes;  // the texts before the usage box
  };
  const std::string kNoDemo =
      "There is no demo to play: this program carries no data pack, and no script, archive or editor port was given "
      "with -i.";
  const std::vector<Case> kCases = {
      {"-h", 1, {}},
      {"-dump", 1, {}},
      {"", 2, {kNoDemo}},
      {"-noseh -w", 2, {kNoDemo}},
      {"-dim 1", 1, {"Option -dim: Insufficient arguments."}},
      {"-w -wat", 1, {"Unknown option '-wat'."}},
      {"-W -noseh", 2, {kNoDemo}},
  };
  const std::string CUsage = "Usage: " + (m_CDir / "zirbel") + " " + CZirbel::GetUsageText();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pszLine);
    m_CUi.Restart();
    EXPECT_EQ(c.iResult, RunWinMain(c.pszLine));
    std::vector<std::string> CExpected = c.CBoxes;
    if (c.iResult != 1 || std::string(c.pszLine) != "-dump") CExpected.push_back(CUsage);
    EXPECT_EQ(CExpected, m_CUi.BoxTexts());
  }
  m_CUi.Restart();
  RunWinMain("-h");
  ASSERT_EQ(1u, m_CUi.Boxes().size());
  EXPECT_EQ("Demosystem options", m_CUi.Boxes()[0].caption);
  const std::string CText = m_CUi.Boxes()[0].text;
  for (const char* pszOption : {"-i", "-s", "-w", "-h", "-wh", "-pl", "-dim", "-dbg", "-ratio", "-video", "-codec",
                                "-dump", "-noseh"}) {
    SCOPED_TRACE(pszOption);
    EXPECT_NE(std::string::npos, CText.find(std::string("\r\n  ") + pszOption + " "));
  }
  // Lines a terminal shows as they are: no tabs, no Windows paths, and the real default.
  EXPECT_EQ(std::string::npos, CText.find('\t'));
  EXPECT_EQ(std::string::npos, CText.find('\\'));
  EXPECT_NE(std::string::npos, CText.find("Defaults to Plugins in the current directory."));
  EXPECT_NE(std::string::npos, CText.find(" [-i stream option] [-s] [-w] [-h] [-wh handle]"));
  // Every line after the first, which carries the program's path, fits 80 columns.
  for (size_t uStart = CText.find("\r\n") + 2; uStart < CText.size();) {
    const size_t uEnd = std::min(CText.find("\r\n", uStart), CText.size());
    EXPECT_LE(uEnd - uStart, 80u) << CText.substr(uStart, uEnd - uStart);
    uStart = uEnd + 2;
  }
}

// "-codec list" lists every codec with its FOURCC on standard output and ends with status 0;
// a codec that is not there ends with the usage's status before anything plays.
TEST_F(PlayerStartup, CodecListAndRefusalEndTheProgram) {
  platform::testing::InjectModuleFileName(m_CDir / "zirbel");
  WriteAll(m_CDir / "zirbel", PlainProgram());
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(MV_EXIT_OK, RunWinMain("-codec list"));
  const std::string CList = ::testing::internal::GetCapturedStdout();
  for (const char* pszLine : {"  DIB   dib ", "  FFV1  ffv1 ", "  H264  h264 ", "  MJPG  mjpeg "})
    EXPECT_NE(std::string::npos, CList.find(pszLine)) << CList;
  EXPECT_TRUE(m_CUi.Boxes().empty());
  m_CUi.Restart();
  EXPECT_EQ(MV_EXIT_USAGE, RunWinMain("-w -video -codec vp80"));
  ASSERT_FALSE(m_CUi.Boxes().empty());
  EXPECT_EQ("Option -codec: there is no codec 'vp80' here.", m_CUi.Boxes()[0].text);
}

// "-i" that cannot be used keeps its box text and names the cause in the box's footer.
TEST_F(PlayerStartup, InvalidSourceNamesItsCause) {
  struct Case {
    std::string CLine;
    std::string CCause;  // the start of the footer
  };
  const std::vector<Case> kCases = {
      {"-i FILE", "-i takes a kind, FILE or NET, and then a file name or a port."},
      {"-i FILE " + (m_CDir / "missing.txt"), "'" + (m_CDir / "missing.txt") + "' cannot be opened: "},
      {"-i FILE " + (m_CDir / "missing.rar"), "'" + (m_CDir / "missing.rar") + "' cannot be opened: "},
      {"-i NET 70000", "The port '70000' is no number from 1 to 65535."},
      {"-i NET x", "The port 'x' is no number from 1 to 65535."},
      {"-i FILE " + std::string(300, 'x'), "The kind may hold at most 19 characters and the name at most 255."},
      {"-i XYZ f", "The kind 'XYZ' is neither FILE nor NET, and this program carries no data pack to play instead."},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.CLine);
    m_CUi.Restart();
    CZirbel CPlayer;
    EXPECT_EQ(1, CPlayer.ParseCommandLine(c.CLine.c_str()));
    ASSERT_EQ(1u, m_CUi.Boxes().size());
    EXPECT_EQ("Option -i: Invalid arguments.", m_CUi.Boxes()[0].text);
    EXPECT_EQ(0u, m_CUi.Boxes()[0].footer.find(c.CCause)) << m_CUi.Boxes()[0].footer;
  }
}

// The README's table of options holds one row per option of the player's table, in its order,
// and its counts of built-in types are the type table's.
TEST(PlayerOptions, ReadmeAgreesWithTheTables) {
  const std::string CText = ReadAll(std::string(MV_PROJECT_FIXTURES) + "/../../README.md");
  ASSERT_FALSE(CText.empty());
  const unsigned int uModifiers = CPluginFactory::GetTypeCount(false);
  const unsigned int uControllers = CPluginFactory::GetTypeCount(true);
  // Every count the text gives, wherever a line break falls in it.
  const struct {
    const char* pszPattern;
    unsigned int uCount;
  } kCounts[] = {{R"((\d+)\s+built-in\s+entity\s+types)", uModifiers + uControllers},
                 {R"(Found\s+(\d+)\s+modifiers)", uModifiers}};
  for (const auto& c : kCounts) {
    SCOPED_TRACE(c.pszPattern);
    const std::regex CPattern(c.pszPattern);
    int iFound = 0;
    for (auto it = std::sregex_iterator(CText.begin(), CText.end(), CPattern); it != std::sregex_iterator(); ++it, ++iFound)
      EXPECT_EQ(std::to_string(c.uCount), (*it)[1].str());
    EXPECT_GT(iFound, 0);
  }
  std::istringstream CReadme(CText);
  std::vector<std::string> CRows;
  bool bInTable = false;
  for (std::string CLine; std::getline(CReadme, CLine);) {
    if (CLine == "| option | what it does |") bInTable = true;
    else if (bInTable && CLine.rfind("| `", 0) != 0 && CLine.rfind("|---", 0) != 0) break;
    else if (bInTable && CLine.rfind("| `", 0) == 0) {
      // The option's name: the row's first word; "-i FILE" and "-i NET" are one option.
      const std::string CName = CLine.substr(3, CLine.find_first_of(" `", 3) - 3);
      if (CRows.empty() || CRows.back() != CName) CRows.push_back(CName);
    }
  }
  unsigned int uCount = 0;
  const CZirbel::_sOption* pOptions = CZirbel::GetOptions(&uCount);
  std::vector<std::string> CExpected;
  for (unsigned int i = 0; i < uCount; ++i) CExpected.push_back(pOptions[i].pszName);
  EXPECT_EQ(CExpected, CRows);
}

// A program, script or archive with nothing to play says what is missing (a box and an
// error-log line) and ends with status 2, before the engine starts; it never plays silence.
TEST_F(PlayerStartup, NothingToPlayIsSaidAndEndsWithStatusTwo) {
  const std::string kScript = editortest::Command("quit");
  testsupport::RarStoredWriter CWriter;
  CWriter.Add("script.txt", kScript);
  std::vector<uint8_t> CDamaged = CWriter.Build();
  CDamaged[CWriter.HeaderOffset(0) + 32 + std::string("script.txt").size()] ^= 0x20;
  auto Pack = [](const std::vector<uint8_t>& CArchive) {
    std::vector<uint8_t> CFile = testsupport::RarStoredWriter::MakeDataPack(Bytes(PlainProgram()), CArchive);
    return std::string(CFile.begin(), CFile.end());
  };
  // A length field whose top byte was hit: far more bytes than the file holds.
  std::string CBadLength = ProgramWithPack(kScript);
  CBadLength[CBadLength.size() - 1] = 0x40;
  // A program cut short: its last four bytes are some inside its pack.
  std::string CCut = ProgramWithPack(kScript + std::string(64, '\x9c'));
  CCut.resize(CCut.size() - 30);
  // A length that fits the file but leads to no archive: bytes added behind the pack.
  std::string CShortLength = ProgramWithPack(kScript);
  const int iShortLength = 8;
  for (int i = 0; i < 4; ++i) CShortLength[CShortLength.size() - 4 + i] = static_cast<char>(iShortLength >> (8 * i));
  const std::vector<uint8_t> CNoScript = testsupport::RarStoredWriter().Add("tune.ogg", "x").Build();
  WriteAll(m_CDir / "empty.txt", "");
  WriteAll(m_CDir / "noscript.rar", std::string(CNoScript.begin(), CNoScript.end()));
  const std::string CPack = "the data pack of '" + (m_CDir / "zirbel") + "'";
  struct Case {
    const char* pszName;
    std::string CProgram;
    std::string CArguments;
    std::string CText;
  };
  const std::vector<Case> kCases = {
      {"length field", CBadLength, "",
       "There is no demo to play: " + CPack + " is cut short: the program file does not end with the pack's length, "
           "as a copy or download that stopped early leaves it."},
      {"cut program", CCut, "",
       "There is no demo to play: " + CPack + " is cut short: the program file does not end with the pack's length, "
           "as a copy or download that stopped early leaves it."},
      {"length that leads nowhere", CShortLength, "",
       "There is no demo to play: " + CPack + " is damaged (its length field says " + std::to_string(iShortLength) +
           " bytes, which do not lead to an archive)."},
      {"pack without a script", Pack(CNoScript), "", "There is no demo to play: " + CPack + " holds no 'script.txt'."},
      {"damaged script", Pack(CDamaged), "", "The 'script.txt' in " + CPack + " is damaged and cannot be read."},
      {"empty script", ProgramWithPack(""), "", "The 'script.txt' in " + CPack + " is empty: there is nothing to play."},
      {"empty script file", PlainProgram(), "-i FILE " + (m_CDir / "empty.txt"),
       "The script '" + (m_CDir / "empty.txt") + "' is empty: there is nothing to play."},
      {"archive without a script", PlainProgram(), "-w -i FILE " + (m_CDir / "noscript.rar"),
       "There is no demo to play: the archive '" + (m_CDir / "noscript.rar") + "' holds no 'script.txt'."},
  };
  platform::testing::InjectModuleFileName(m_CDir / "zirbel");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pszName);
    m_CUi.Restart();
    WriteAll(m_CDir / "zirbel", c.CProgram);
    const size_t uLogged = editortest::ErrorLogText().size();
    EXPECT_EQ(2, RunWinMain(c.CArguments));
    EXPECT_EQ(std::vector<std::string>{c.CText}, m_CUi.BoxTexts());
    EXPECT_NE(std::string::npos, editortest::ErrorLogText().find(c.CText + "\r\n", uLogged));
    // No line before it says something else is wrong.
    EXPECT_EQ(std::string::npos, editortest::ErrorLogText().find("no longer valid", uLogged));
    EXPECT_FALSE(Morvek::Sound::CMVMusicPlayer::GetInstance().m_bInitialised);
  }
}

// "-dump" on a full disk: the failure is shown and logged, no cut demo.rar stays, status 5.
TEST_F(PlayerStartup, DumpThatCannotWriteRemovesThePartialFile) {
  platform::testing::InjectModuleFileName(m_CDir / "zirbel");
  WriteAll(m_CDir / "zirbel", ProgramWithPack(editortest::Command("quit")));
  platform::testing::FailNext("WriteFile", 1, ERROR_DISK_FULL);
  EXPECT_EQ(5, RunWinMain("-dump"));
  EXPECT_FALSE(std::ifstream(m_CDir / "demo.rar").good());
  ASSERT_EQ(1u, m_CUi.BoxTexts().size());
  EXPECT_EQ(0u, m_CUi.BoxTexts()[0].find("Could not dump the data pack to demo.rar: Error writing to file 'demo.rar'"))
      << m_CUi.BoxTexts()[0];
  EXPECT_NE(std::string::npos, editortest::ErrorLogText().find(m_CUi.BoxTexts()[0] + "\r\n"));
  m_CUi.Restart();
  EXPECT_EQ(1, RunWinMain("-dump"));  // with room again it writes the pack
  EXPECT_TRUE(std::ifstream(m_CDir / "demo.rar").good());
}

// Failures after the command line end with their own statuses: an engine that cannot start
// 3, an editor port already in use 4 (a box names the port).
TEST_F(PlayerStartup, EngineAndPortFailuresEndWithTheirStatuses) {
  platform::testing::InjectModuleFileName(m_CDir / "zirbel");
  WriteAll(m_CDir / "zirbel", ProgramWithPack(editortest::Command("quit")));
  platform::testing::FailNext("Direct3DCreate9", 1, 0);
  EXPECT_EQ(3, RunWinMain("-w"));
  EXPECT_EQ(std::vector<std::string>{"Could not initialise DirectX"}, m_CUi.BoxTexts());

  const int iListener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(iListener, 0);
  sockaddr_in CAddress = {};
  CAddress.sin_family = AF_INET;
  CAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(0, ::bind(iListener, reinterpret_cast<sockaddr*>(&CAddress), sizeof(CAddress)));
  ASSERT_EQ(0, ::listen(iListener, 1));
  socklen_t uLength = sizeof(CAddress);
  ASSERT_EQ(0, ::getsockname(iListener, reinterpret_cast<sockaddr*>(&CAddress), &uLength));
  m_CUi.Restart();
  const int iPort = ntohs(CAddress.sin_port);
  EXPECT_EQ(4, RunWinMain("-w -i NET " + std::to_string(iPort)));
  ::close(iListener);
  EXPECT_EQ(std::vector<std::string>{"Port " + std::to_string(iPort) +
                                     " is in use: another program, perhaps another player waiting for its editor, "
                                     "listens on it."},
            m_CUi.BoxTexts());
}

// Shutdown logs each argument left on the stack once, top first.
TEST_F(PlayerStartup, LeftoverArgumentsAreLoggedTopFirst) {
  {
    editortest::CEditorHarness h(false);
    h.Run(editortest::Arg("first") + editortest::Arg("second"));
    // As Run does before it returns: "__global__" is not the player's to delete.
    CZirbelTestAccess::RemoveComplex(h.m_CPlayer, &h.m_CGlobalComplex);
    h.m_CPlayer.Shutdown();
  }
  const std::string& CLog = editortest::ErrorLogText();
  const size_t uSecond = CLog.find("Warning: Argument stack is not empty: Popping element 'second'\r\n");
  const size_t uFirst = CLog.find("Warning: Argument stack is not empty: Popping element 'first'\r\n");
  ASSERT_NE(std::string::npos, uSecond);
  ASSERT_NE(std::string::npos, uFirst);
  EXPECT_LT(uSecond, uFirst);
}

}  // namespace
