// The stream dispatcher: plain files, archives in memory and on disk, member lookup, missing
// members, handing files on with GetStream, the list of opened files, and the data pack at
// the end of a program file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "framework/common/MVException.h"
#include "framework/common/MVLog.h"
#include "framework/common/MVPath.h"
#include "framework/io/MVFileStreams.h"
#include "framework/io/MVStreamDispatcher.h"
#include "platform/testing/Testing.h"
#include "tests/support/RarStoredWriter.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/ThrownText.h"

namespace {

using Morvek::Common::CMVPath;
using Morvek::Common::CMVSmartPtr;
using Morvek::Data::Exceptions::CMVException;
using Morvek::Data::Exceptions::CMVFileNotFoundException;
using Morvek::DemoSys::CMVStreamDispatcher;
using Morvek::IO::CMVIFStream;
using Morvek::IO::IMVIStream;
using Morvek::IO::IMVSeekableStream;

// Reads from the stream's current position without rewinding, so a second call on the same stream
// gives "". The 7-byte buffer makes longer content span several Read calls: the 14-byte script
// takes two full reads, and a third returning 0 ends the loop.
std::string ReadAll(IMVIStream<char>* pStream) {
  std::string out;
  char buffer[7];
  for (int n; (n = pStream->Read(buffer, sizeof(buffer))) > 0;) out.append(buffer, static_cast<size_t>(n));
  return out;
}

// Null data gives "", so a comparison through this helper cannot tell null from empty. Tests that
// care about the difference check GetData separately.
std::string Bytes(const char* pData, int iSize) { return pData ? std::string(pData, static_cast<size_t>(iSize)) : ""; }

const std::string kScript = "script bytes\r\n";
const std::string kTexture(3000, 'T');

// The order of the members matters: the damaged-archive check expects script.txt to come before
// data\Tex.bin. The stored name with a backslash and a capital T gives the lookup tests something
// to differ from.
std::vector<uint8_t> Archive() {
  return testsupport::RarStoredWriter().Add("script.txt", kScript).Add("data\\Tex.bin", kTexture).Add("empty", "").Build();
}

// The dispatcher is one instance shared by the whole process, so a source or file list left behind
// by one test would be seen by the next.
class StreamDispatcher : public ::testing::Test {
 protected:
  // Runs before the fixture's fields are destroyed, so the dispatcher is back on plain files while
  // m_CArchive, whose bytes it was given by pointer, still exists.
  void TearDown() override {
    m_D.SetDumpFiles(false);
    m_D.Init(nullptr, 1, 0);
  }
  void UseArchive() {
    // The bytes are kept in a field rather than a local because Init receives a raw pointer to
    // them, and members are opened after this method returns.
    m_CArchive = Archive();
    m_D.Init(reinterpret_cast<const char*>(m_CArchive.data()), 2, static_cast<int>(m_CArchive.size()));
  }

  platform::testing::Scope m_Scope;
  CMVStreamDispatcher& m_D = CMVStreamDispatcher::GetInstance();
  std::vector<uint8_t> m_CArchive;
};

// First in the file: the dispatcher has no source yet in a fresh process.
TEST_F(StreamDispatcher, GetStreamBeforeAnySourceIsEmpty) {
  // TearDown calls Init, so once another test of this fixture has run, the state checked here
  // cannot come back in the same process. That happens with a shuffled or repeated run.
  if (m_D.IsInitialised()) GTEST_SKIP() << "another test chose a source in this process";
  EXPECT_TRUE(m_D.GetStream().IsNull());
  // Asking for a stream must not choose a source as a side effect.
  EXPECT_FALSE(m_D.IsInitialised());
}

TEST_F(StreamDispatcher, MemberLookupIgnoresCaseAndSeparator) {
  UseArchive();
  const struct {
    const char* name;
    const std::string* bytes;
  } kCases[] = {{"script.txt", &kScript},     {"SCRIPT.TXT", &kScript},     {"data\\Tex.bin", &kTexture},
                {"DATA/tex.BIN", &kTexture}, {"data/tex.bin", &kTexture}, {"Data\\TEX.bin", &kTexture}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    IMVIStream<char>* pStream = m_D.Open(c.name);
    ASSERT_NE(nullptr, pStream);
    EXPECT_TRUE(pStream->IsOpen());
    // Checked before ReadAll: the member's full bytes are available from the dispatcher without
    // reading the stream. There is no Close between cases, so Open also has to replace the
    // previous member.
    EXPECT_EQ(*c.bytes, Bytes(m_D.GetData(), m_D.GetSize()));
    EXPECT_EQ(*c.bytes, ReadAll(pStream));
  }
}

TEST_F(StreamDispatcher, MissingMemberIsAnOpenEmptyStream) {
  UseArchive();
  // The near misses show that a whole name must match: "script.txt.bak" only begins with a
  // member's name, and "data" is just the folder part of one.
  for (const char* name : {"missing.txt", "script.txt.bak", "data", ""}) {
    SCOPED_TRACE(name);
    IMVIStream<char>* pStream = m_D.Open(name);
    ASSERT_NE(nullptr, pStream);
    EXPECT_TRUE(pStream->IsOpen());
    char c = 'x';
    EXPECT_EQ(0, pStream->Read(&c, 1));
    EXPECT_EQ(0, dynamic_cast<IMVSeekableStream*>(pStream)->GetSize());
    EXPECT_EQ(nullptr, m_D.GetData());
    EXPECT_EQ(0, m_D.GetSize());
  }
  // An empty member is found: open, nothing to read.
  IMVIStream<char>* pStream = m_D.Open("EMPTY");
  EXPECT_TRUE(pStream->IsOpen());
  EXPECT_EQ(0, m_D.GetSize());
  // A damaged archive reads as missing members.
  std::vector<uint8_t> damaged = Archive();
  // The index is measured with an archive holding script.txt alone, which puts the damage behind
  // that member. XOR with 0xFF flips all eight bits, so the byte is certain to change. script.txt
  // must still read, while data\tex.bin counts as missing.
  damaged[testsupport::RarStoredWriter().Add("script.txt", kScript).Build().size() - 7 + 40] ^= 0xFF;
  m_D.Init(reinterpret_cast<const char*>(damaged.data()), 2, static_cast<int>(damaged.size()));
  EXPECT_EQ(kScript, ReadAll(m_D.Open("script.txt")));
  m_D.Open("data\\tex.bin");
  EXPECT_EQ(0, m_D.GetSize());
  EXPECT_EQ(nullptr, m_D.GetData());
}

TEST_F(StreamDispatcher, MemberStreamSeeksLikeAMemoryStream) {
  UseArchive();
  IMVIStream<char>* pStream = m_D.Open("script.txt");
  IMVSeekableStream* pSeek = dynamic_cast<IMVSeekableStream*>(pStream);
  ASSERT_NE(nullptr, pSeek);
  EXPECT_EQ(static_cast<int>(kScript.size()), pSeek->GetSize());
  EXPECT_EQ(0, pSeek->GetPosition());
  // From the end counts from the last byte; the size itself is outside.
  EXPECT_EQ(static_cast<int>(kScript.size()) - 2, pSeek->Seek(-1, 2));
  // The last of the 14 bytes is at position 13, so -1 from the end gave 12, leaving two bytes to
  // read.
  EXPECT_EQ("\r\n", ReadAll(pStream));
  EXPECT_TRUE(pStream->IsEOS());
  EXPECT_EQ(-1, pSeek->Seek(static_cast<int>(kScript.size()), 0));
  EXPECT_EQ("", ReadAll(pStream));
  // A successful seek makes the stream readable again after its end was reached. Seven bytes in,
  // past "script ", the rest is "bytes\r\n".
  EXPECT_EQ(7, pSeek->Seek(7, 0));
  EXPECT_EQ(kScript.substr(7), ReadAll(pStream));
  // Close must leave the stream object itself alive, since the checks below still call it through
  // pStream. It then reports closed and reads nothing.
  m_D.Close();
  EXPECT_FALSE(pStream->IsOpen());
  EXPECT_EQ(nullptr, m_D.GetData());
  EXPECT_EQ("", ReadAll(pStream));
}

TEST_F(StreamDispatcher, GetStreamHandsTheMemberOn) {
  UseArchive();
  m_D.Open("data\\tex.bin");
  const char* pData = m_D.GetData();
  // Ownership moves to the caller here: the dispatcher drops its data pointer and size, and later
  // Open and Close calls must not affect this stream.
  CMVSmartPtr<IMVIStream<char>> CStream = m_D.GetStream();
  ASSERT_FALSE(CStream.IsNull());
  EXPECT_EQ(nullptr, m_D.GetData());
  EXPECT_EQ(0, m_D.GetSize());
  // The next member does not touch the bytes given away.
  EXPECT_EQ(kScript, ReadAll(m_D.Open("script.txt")));
  m_D.Close();
  EXPECT_EQ(kTexture, ReadAll(CStream.Get()));
  EXPECT_NE(nullptr, pData);
  // A missing member hands on an open, empty stream.
  m_D.Open("missing");
  CMVSmartPtr<IMVIStream<char>> CEmpty = m_D.GetStream();
  ASSERT_FALSE(CEmpty.IsNull());
  EXPECT_TRUE(CEmpty->IsOpen());
  EXPECT_EQ("", ReadAll(CEmpty.Get()));
}

TEST_F(StreamDispatcher, PlainFiles) {
  CScratchDir CDir;
  const std::string CPath = CDir.Write("Level.txt", "plain bytes");
  m_D.Init(nullptr, 1, 0);
  IMVIStream<char>* pStream = m_D.Open(CPath.c_str());
  EXPECT_EQ("plain bytes", Bytes(m_D.GetData(), m_D.GetSize()));
  EXPECT_EQ("plain bytes", ReadAll(pStream));
  CMVSmartPtr<IMVIStream<char>> CStream = m_D.GetStream();
  ASSERT_FALSE(CStream.IsNull());
  EXPECT_EQ(nullptr, m_D.GetData());
  // The dispatcher holds no file now: Close does nothing, the stream stays open.
  m_D.Close();
  EXPECT_TRUE(CStream->IsOpen());
  // The file was already handed on, so a second request gives null rather than the same stream
  // again.
  EXPECT_TRUE(m_D.GetStream().IsNull());
  CStream.Reset();

  // Opens a file first so that the failing Open has something to let go of: after the exception
  // the dispatcher holds neither the old file nor a new one.
  m_D.Open(CPath.c_str());
  EXPECT_THROW(m_D.Open((CDir / "missing.txt").c_str()), CMVFileNotFoundException);
  EXPECT_EQ(nullptr, m_D.GetData());
  EXPECT_EQ(0, m_D.GetSize());
  EXPECT_TRUE(m_D.GetStream().IsNull());
}

TEST_F(StreamDispatcher, ArchiveFileAndUnknownTypes) {
  CScratchDir CDir;
  const std::vector<uint8_t> rar = Archive();
  const std::string CPath = CDir.Write("demo.rar", std::string(rar.begin(), rar.end()));
  m_D.Init(CPath.c_str(), 3, 0);
  EXPECT_EQ(3, m_D.GetType());
  EXPECT_EQ(kTexture, ReadAll(m_D.Open("DATA/TEX.BIN")));
  EXPECT_EQ(kTexture, Bytes(m_D.GetData(), m_D.GetSize()));

  // An archive file that cannot be opened keeps the previous source.
  EXPECT_THROW(m_D.Init((CDir / "none.rar").c_str(), 3, 0), CMVFileNotFoundException);
  EXPECT_EQ(3, m_D.GetType());
  // The type was 3 before the failed Init as well, so it proves little; reading a member shows
  // that the earlier archive is still in use.
  EXPECT_EQ(kScript, ReadAll(m_D.Open("script.txt")));

  // These values lie just outside the accepted types 1 to 3, plus a negative one. The message is
  // compared as a whole, so its spelling must stay as it is.
  for (int type : {0, 4, -1}) {
    SCOPED_TRACE(type);
    EXPECT_EQ("Unkown stream type for Init", testsupport::ThrownText([&] { m_D.Init(nullptr, type, 0); }));
  }
}

TEST_F(StreamDispatcher, FileListWritesOneAbsoluteLinePerOpen) {
  CScratchDir CDir(true);
  UseArchive();
  // Has to come after UseArchive, because Init ends the list.
  m_D.SetDumpFiles(true);
  EXPECT_EQ("", CDir.Read("filelist.txt"));
  m_D.Open("script.txt");
  m_D.Open("data\\tex.bin");
  m_D.Open("missing.txt");
  const std::string CCwd = CMVPath::GetCurrentDirectory().c_str();
  // Archive members are listed like files, as absolute paths under the current directory, and a
  // member that is not found gets its line too.
  const std::string CExpected = std::string(CMVPath::MakeAbsolute("script.txt").c_str()) + "\r\n" +
                                CMVPath::MakeAbsolute("data\\tex.bin").c_str() + "\r\n" +
                                CMVPath::MakeAbsolute("missing.txt").c_str() + "\r\n";
  // Read while the list is still switched on, so a line must reach the file by the time its Open
  // returns.
  EXPECT_EQ(CExpected, CDir.Read("filelist.txt"));
  EXPECT_EQ(0u, CExpected.find(CCwd));
  // Switched on again: a new, empty list.
  m_D.SetDumpFiles(true);
  EXPECT_EQ("", CDir.Read("filelist.txt"));
  m_D.Open("script.txt");
  EXPECT_EQ(std::string(CMVPath::MakeAbsolute("script.txt").c_str()) + "\r\n", CDir.Read("filelist.txt"));
  // Init ends the list; names that fail to open (plain files) are listed too.
  m_D.Init(nullptr, 1, 0);
  m_D.Open((CDir / "filelist.txt").c_str());
  EXPECT_EQ(std::string(CMVPath::MakeAbsolute("script.txt").c_str()) + "\r\n", CDir.Read("filelist.txt"));
  m_D.Close();
  m_D.SetDumpFiles(true);
  EXPECT_THROW(m_D.Open("nowhere.txt"), CMVFileNotFoundException);
  m_D.SetDumpFiles(false);
  EXPECT_EQ(std::string(CMVPath::MakeAbsolute("nowhere.txt").c_str()) + "\r\n", CDir.Read("filelist.txt"));
}

// The list goes into the folder current when it is switched on (the one a script's
// "setcurdir" left), not the logs' folder the program started in.
TEST_F(StreamDispatcher, FileListGoesIntoTheCurrentDirectory) {
  CScratchDir CDir(true);
  ASSERT_EQ(0, ::mkdir((CDir / "sub").c_str(), 0700));
  // Points the log folder at the starting directory before moving into "sub", so the two differ
  // and the test can tell which one the list uses.
  Morvek::IO::MVSetLogFolder(CMVPath::GetCurrentDirectory());
  ASSERT_TRUE(SetCurrentDirectoryA("sub"));
  m_D.Init(nullptr, 1, 0);
  m_D.SetDumpFiles(true);
  EXPECT_THROW(m_D.Open("tex.png"), CMVFileNotFoundException);
  m_D.SetDumpFiles(false);
  // Must be worked out while "sub" is still current; after the move back, the same name would give
  // a different path.
  const std::string CListed = std::string(CMVPath::MakeAbsolute("tex.png").c_str()) + "\r\n";
  ASSERT_TRUE(SetCurrentDirectoryA(".."));
  Morvek::IO::MVSetLogFolder(Morvek::Data::CMVString());
  EXPECT_EQ(CListed, CDir.Read("sub/filelist.txt"));
  EXPECT_FALSE(CDir.Exists("filelist.txt"));
  // Guards the expected text itself: without "sub" in it, the comparison above would not show
  // which directory was used.
  EXPECT_NE(std::string::npos, CListed.find("sub")) << CListed;
}

TEST_F(StreamDispatcher, DataPackAtTheEndOfTheProgramFile) {
  CScratchDir CDir;
  const std::vector<uint8_t> program = {'E', 'L', 'F', 1, 2, 3, 0, 0, 0, 0};  // ends with the 4 zero bytes
  const std::vector<uint8_t> rar = Archive();
  const std::vector<uint8_t> exe = testsupport::RarStoredWriter::MakeDataPack(program, rar);
  const std::string CPath = CDir.Write("player", std::string(exe.begin(), exe.end()));
  CMVIFStream<char> CFile(CPath.c_str(), 0x21);
  // Starts at -1 so the check below shows that FindDataPack wrote the size.
  int iArchiveSize = -1;
  const char* pArchive = CMVStreamDispatcher::FindDataPack(CFile.GetView(), CFile.GetSize(), &iArchiveSize);
  ASSERT_NE(nullptr, pArchive);
  EXPECT_EQ(static_cast<int>(rar.size()), iArchiveSize);
  EXPECT_EQ(CFile.GetView() + program.size(), pArchive);
  m_D.Init(pArchive, 2, iArchiveSize);
  EXPECT_EQ(kScript, ReadAll(m_D.Open("script.txt")));
  // The source points into CFile's view, and CFile is destroyed when this body ends, before
  // TearDown runs. The dispatcher is therefore switched away here.
  m_D.Init(nullptr, 1, 0);
}

TEST_F(StreamDispatcher, DataPackLengthIsChecked) {
  const std::vector<uint8_t> rar = Archive();
  // Builds 64 zero bytes, the archive, then N in four bytes, lowest first. The cast to unsigned
  // fixes the bytes of a negative N: -5 becomes FB FF FF FF. Without the marker, the archive's
  // first byte is overwritten.
  auto WithLength = [&](int32_t n, bool marker) {
    std::vector<uint8_t> file(64, 0);
    std::vector<uint8_t> body = rar;
    if (!marker) body[0] = 'X';
    file.insert(file.end(), body.begin(), body.end());
    for (int i = 0; i < 4; ++i) file.push_back(static_cast<uint8_t>(static_cast<uint32_t>(n) >> (8 * i)));
    return file;
  };
  const int32_t size = static_cast<int32_t>(rar.size());
  // The limits follow from the 64 bytes of padding: N = size + 64 reaches exactly back to the
  // file's start, where there is no marker, and size + 65 is one byte too many. For 0x7FFFFFFF,
  // adding the 4 length bytes would overflow a 32-bit int.
  const struct {
    const char* name;
    std::vector<uint8_t> file;
    bool present;
  } kCases[] = {
      {"the archive", WithLength(size, true), true},
      {"the archive and the padding before it", WithLength(size + 64, false), false},
      {"a plain player (N = 0)", WithLength(0, true), false},
      {"negative N", WithLength(-5, true), false},
      {"N beyond the file", WithLength(size + 65, true), false},
      {"N far beyond the file", WithLength(0x7FFFFFFF, true), false},
      {"no RAR marker", WithLength(size, false), false},
      {"N shorter than the marker", WithLength(3, true), false},
      {"a file of 3 bytes", std::vector<uint8_t>{1, 0, 0}, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    int iArchiveSize = -1;
    const char* pArchive = CMVStreamDispatcher::FindDataPack(reinterpret_cast<const char*>(c.file.data()),
                                                             static_cast<int>(c.file.size()), &iArchiveSize);
    EXPECT_EQ(c.present, pArchive != nullptr);
    // When no pack is found the size must be set to 0, not left at -1.
    EXPECT_EQ(c.present ? size : 0, iArchiveSize);
  }
  // Null data is refused even with a positive size, and the size pointer may be null too.
  EXPECT_EQ(nullptr, CMVStreamDispatcher::FindDataPack(nullptr, 100, nullptr));
}

}  // namespace
