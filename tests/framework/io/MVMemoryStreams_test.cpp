// Streams: memory and resource streams (Open refused, ownership, resource failures) and the
// streams without a store (null, fan-out, debugger) with the text insertion operators.
#include <gtest/gtest.h>
#include <resourcetable.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "framework/common/MVException.h"
#include "framework/common/MVSystemInfo.h"
#include "framework/io/MVMemoryStreams.h"
#include "framework/io/MVUtilityStreams.h"
#include "platform/testing/Testing.h"
#include "platform/testing/Win32Testing.h"
#include "tests/support/CaptureStream.h"
#include "tests/support/ThrownText.h"

namespace {

using Morvek::Data::CMVString;
using Morvek::Data::Exceptions::CMVException;
using Morvek::IO::CMVIMStream;
using Morvek::IO::CMVIONullStream;
using Morvek::IO::CMVIResByteStream;
using Morvek::IO::CMVOByteDbgStream;
using Morvek::IO::CMVOMultiStream;
using Morvek::IO::IMVOStream;

// Checks who owns the bytes behind a stream, what its failures say, and how output streams without
// storage treat what they are given. Memory streams get heap copies made here, since they free
// their block on Close and a literal could not be freed. Resource streams read bytes registered
// under a number beforehand. Output is observed through capture streams or the recorded debugger
// text, so the tests compare exactly what arrived.
char* Copy(const char* pszText) {
  char* pBuffer = static_cast<char*>(std::malloc(std::strlen(pszText) + 1));
  std::strcpy(pBuffer, pszText);
  return pBuffer;
}

std::string SystemText(DWORD dwCode) {
  SetLastError(dwCode);
  return Morvek::Common::MVGetLastErrorString();
}

TEST(CMVIMStream, OwnsItsBlockRefusesOpenAndKeepsPositionAfterClose) {
  // The copy takes seven bytes with its terminator, but the stream is told 6 and never delivers
  // the zero.
  CMVIMStream<char> CStream(Copy("abcdef"), 6);
  // 0 is what the constructor sets when no ownership is given, and with it Close frees the block.
  EXPECT_EQ(0, CStream.GetOwnership());
  char szBuffer[4] = {0};
  CStream.Read(szBuffer, 3);
  EXPECT_EQ("Open is not supported on CMVIMStream", testsupport::ThrownText([&] { CStream.Open("x"); }));
  CStream.Close();  // frees the block (the sanitizer build checks it)
  EXPECT_EQ(nullptr, CStream.GetBuffer());
  EXPECT_EQ(3, CStream.GetPosition());
  EXPECT_EQ(6, CStream.GetSize());
  CStream.Close();  // a second close releases nothing twice
}

TEST(CMVIResByteStream, ReadsTheModulesBytesAndNamesItsFailures) {
  platform::testing::Scope CScope;
  ASSERT_TRUE(platform::RegisterResource(109, "IMAGE", "loading-bar", 11));
  {
    CMVIResByteStream CStream(109);
    EXPECT_EQ(11, CStream.GetSize());
    // Differs from the memory stream's 0: these bytes belong to the module and are not freed as a
    // heap block.
    EXPECT_EQ(3, CStream.GetOwnership());
    // The resource was registered with 11 bytes and no terminator. The zeros left in the buffer
    // end the text for the comparison.
    char szBuffer[16] = {0};
    EXPECT_EQ(11, CStream.Read(szBuffer, 16));
    EXPECT_STREQ("loading-bar", szBuffer);
    EXPECT_THROW(CStream.Open("x"), CMVException);
  }
  try {
    CMVIResByteStream CStream(4242);
    ADD_FAILURE();
  } catch (const CMVException& e) {
    EXPECT_EQ("Finding resource of type 'IMAGE' failed: " + SystemText(ERROR_RESOURCE_NAME_NOT_FOUND) + ".",
              std::string(e.What()));
  }
  // Number 109 is still registered, so the search succeeds and the failure falls on the loading
  // step.
  platform::testing::FailNext("LoadResource", 1, ERROR_GEN_FAILURE);
  try {
    CMVIResByteStream CStream(109);
    ADD_FAILURE();
  } catch (const CMVException& e) {
    // No final period here, unlike the finding failure.
    EXPECT_EQ("Loading resource of type 'IMAGE' failed: " + SystemText(ERROR_GEN_FAILURE), std::string(e.What()));
  }
}

TEST(CMVIONullStream, AcceptsEverythingAndKeepsNothing) {
  CMVIONullStream<char> CNull;
  char c = 'x';
  EXPECT_EQ(0, CNull.Read(&c, 1));
  // The caller is told that all 7 bytes were taken, yet the stream's own count stays 0, as checked
  // below.
  EXPECT_EQ(7, CNull.Write("ignored", 7));
  CNull.Open("anything");
  CNull.Close();
  EXPECT_FALSE(CNull.IsOpen());
  EXPECT_EQ(0, CNull.GetBytesWritten());
  EXPECT_EQ(0, CNull.GetBytesRead());
}

TEST(CMVOMultiStream, WritesToEveryTargetInOrderAndOwnsNone) {
  CCaptureStream CFirst, CSecond;
  {
    // The inner block ends the fan-out before the targets are examined. It keeps plain pointers,
    // so the targets have to outlive it.
    CMVOMultiStream<char> CFan;
    EXPECT_EQ(3, CFan.Write("abc", 3));  // no targets: still accepted
    CFan.m_CTargets.push_back(&CFirst);
    CFan.m_CTargets.push_back(&CSecond);
    // The result is the count given, not the sum over the targets: 2, although 4 bytes were passed
    // on.
    EXPECT_EQ(2, CFan.Write("OK", 2));
    EXPECT_EQ(0, CFan.GetBytesWritten());
    // Closing is handed on to each target. The counts of 1 below also show that the destructor
    // does not close them again.
    CFan.Close();
  }
  EXPECT_EQ("OK", CFirst.m_CBytes);
  EXPECT_EQ("OK", CSecond.m_CBytes);
  EXPECT_EQ(1, CFirst.m_iCloses);
  EXPECT_EQ(1, CSecond.m_iCloses);  // and the fan-out's end deleted neither
}

TEST(CMVOByteDbgStream, SendsExactlyTheCountGiven) {
  platform::testing::Scope CScope;
  CMVOByteDbgStream CDebug;
  // The text is longer than the count, and the debugger call takes a terminated string, so the
  // stream has to cut it to "Set" itself.
  EXPECT_EQ(3, CDebug.Write("SetPos: 5\r\n", 3));
  CDebug.Close();
  const std::vector<std::string> COutput = platform::testing::DebugOutput();
  ASSERT_EQ(1u, COutput.size());
  EXPECT_EQ("Set", COutput[0]);
}

TEST(InsertionOperators, WriteValueTextsWithoutTerminator) {
  using Morvek::IO::operator<<;
  struct Case {
    const char* pszName;
    void (*Insert)(IMVOStream<char>&);
    const char* pszBytes;
  };
  // The values sit where a wrong conversion shows: 4294967295 would print as -1 if taken as
  // signed, and -9000000000 does not fit 32 bits. A whole float keeps its point, giving "1.".
  const Case kCases[] = {
      {"int", [](IMVOStream<char>& s) { s << -7; }, "-7"},
      {"unsigned", [](IMVOStream<char>& s) { s << 4294967295u; }, "4294967295"},
      {"__int64", [](IMVOStream<char>& s) { s << static_cast<__int64>(-9000000000LL); }, "-9000000000"},
      {"bool", [](IMVOStream<char>& s) { s << true << false; }, "truefalse"},
      {"float", [](IMVOStream<char>& s) { s << 1.0f << "|" << 0.5f; }, "1.|0.5"},
      {"text", [](IMVOStream<char>& s) { s << "a" << CMVString("b"); }, "ab"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pszName);
    CCaptureStream CStream;
    c.Insert(CStream);
    EXPECT_EQ(c.pszBytes, CStream.m_CBytes);
  }
  CCaptureStream CEmpty;
  CEmpty << "" << CMVString();
  // Counts the calls, since the captured bytes would be empty even if Write had been called with
  // length 0.
  EXPECT_EQ(0, CEmpty.m_iWrites);
}

}  // namespace
