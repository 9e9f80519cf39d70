// The archive-member stream: names in the OEM code page, archive files, handing a member on,
// and closing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/common/MVException.h"
#include "framework/io/MVIRARStream.h"
#include "platform/testing/Testing.h"
#include "tests/support/RarStoredWriter.h"
#include "tests/support/ScratchDir.h"

namespace {

using Morvek::Common::CMVSmartPtr;
using Morvek::Data::Exceptions::CMVFileNotFoundException;
using Morvek::IO::CMVIRARStream;
using Morvek::IO::IMVIStream;

std::string ReadAll(IMVIStream<char>& CStream) {
  std::string out;
  char buffer[5];
  for (int n; (n = CStream.Read(buffer, sizeof(buffer))) > 0;) out.append(buffer, static_cast<size_t>(n));
  return out;
}

TEST(CMVIRARStream, AnsiNamesFindMembersStoredInTheOemCodePage) {
  // "Müsik.ogg": u-umlaut is 0xFC in the ANSI code page and 0x81 in the OEM one.
  const std::vector<uint8_t> rar = testsupport::RarStoredWriter().Add("M\x81sik.ogg", "tune").Build();
  CMVIRARStream<char> CStream(reinterpret_cast<const char*>(rar.data()), static_cast<int>(rar.size()));
  CStream.Open("m\xFCSIK.OGG");
  EXPECT_EQ(4, CStream.GetMemberSize());
  EXPECT_EQ("tune", ReadAll(CStream));
}

TEST(CMVIRARStream, ArchiveFileTakeStreamAndClose) {
  CScratchDir CDir;
  const std::vector<uint8_t> rar = testsupport::RarStoredWriter().Add("a.txt", "alpha").Add("b.txt", "bravo!").Build();
  const std::string CPath = CDir.Write("pack.rar", std::string(rar.begin(), rar.end()));
  EXPECT_THROW(CMVIRARStream<char>((CDir / "none.rar").c_str()), CMVFileNotFoundException);

  CMVIRARStream<char> CStream(CPath.c_str());
  CStream.Open("a.txt");
  EXPECT_TRUE(CStream.IsOpen());
  EXPECT_EQ("alpha", std::string(CStream.GetData(), 5));
  CMVSmartPtr<IMVIStream<char>> CTaken = CStream.TakeStream();
  EXPECT_FALSE(CStream.IsOpen());
  EXPECT_EQ(nullptr, CStream.GetData());
  EXPECT_EQ(0, CStream.GetMemberSize());
  EXPECT_EQ("", ReadAll(CStream));

  // The archive stays for the next member; closing keeps position and size as memory
  // streams do, and reads nothing.
  CStream.Open("B.TXT");
  EXPECT_EQ(3, CStream.Seek(3, 0));
  EXPECT_EQ("vo!", ReadAll(CStream));
  CStream.Close();
  EXPECT_FALSE(CStream.IsOpen());
  EXPECT_EQ(6, CStream.GetSize());
  EXPECT_EQ(nullptr, CStream.GetData());
  EXPECT_EQ("", ReadAll(CStream));
  EXPECT_EQ("alpha", ReadAll(*CTaken));
}

// A member that cannot be had is empty and at its end at once (so a reader looping to the end
// stops), and the stream tells a member the archive does not list from one whose data is
// damaged (here its CRC no longer matches).
TEST(CMVIRARStream, MissingAndDamagedMembersAreEmptyAndToldApart) {
  testsupport::RarStoredWriter CWriter;
  CWriter.Add("script.txt", "commands").Add("empty.txt", "");
  std::vector<uint8_t> rar = CWriter.Build();
  std::vector<uint8_t> damaged = rar;
  damaged[CWriter.HeaderOffset(0) + 32 + std::string("script.txt").size()] ^= 0x20;
  struct Case {
    const char* pszName;
    const std::vector<uint8_t>* pArchive;
    const char* pszMember;
    int iState;
    std::string CBytes;
  };
  const Case kCases[] = {
      {"read", &rar, "SCRIPT.TXT", CMVIRARStream<char>::MV_MEMBER_READ, "commands"},
      {"empty", &rar, "empty.txt", CMVIRARStream<char>::MV_MEMBER_READ, ""},
      {"missing", &rar, "other.txt", CMVIRARStream<char>::MV_MEMBER_MISSING, ""},
      {"damaged", &damaged, "script.txt", CMVIRARStream<char>::MV_MEMBER_DAMAGED, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pszName);
    CMVIRARStream<char> CStream(reinterpret_cast<const char*>(c.pArchive->data()),
                                static_cast<int>(c.pArchive->size()));
    EXPECT_EQ(CMVIRARStream<char>::MV_MEMBER_NONE, CStream.GetMemberState());
    CStream.Open(c.pszMember);
    EXPECT_EQ(c.iState, CStream.GetMemberState());
    EXPECT_TRUE(CStream.IsOpen());
    EXPECT_EQ(c.CBytes.empty(), CStream.IsEOS());
    CMVSmartPtr<IMVIStream<char>> CTaken = CStream.TakeStream();
    EXPECT_EQ(c.CBytes.empty(), CTaken->IsEOS());
    EXPECT_EQ(c.CBytes, ReadAll(*CTaken));
    CStream.Close();
    EXPECT_EQ(CMVIRARStream<char>::MV_MEMBER_NONE, CStream.GetMemberState());
  }
}

}  // namespace
