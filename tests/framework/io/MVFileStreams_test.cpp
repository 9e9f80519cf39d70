// Streams: file streams (open modes, exclusive access, mapping, writing, failure texts).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <windows.h>

#include <cstdlib>
#include <string>

#include "framework/common/MVException.h"
#include "framework/common/MVSystemInfo.h"
#include "framework/io/MVFileStreams.h"
#include "platform/testing/Testing.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/ThrownText.h"

namespace {

using Morvek::Data::CMVString;
using Morvek::Data::MVFormat;
using Morvek::Data::Exceptions::CMVException;
using Morvek::Data::Exceptions::CMVFileNotFoundException;
using Morvek::IO::CMVIFStream;
using Morvek::IO::CMVOFStream;

// The system's text for an error code, as the streams put it into their messages.
std::string SystemText(DWORD dwCode) {
  // The text travels through the thread's last error, so a call here overwrites any error still
  // pending; read a real one first.
  SetLastError(dwCode);
  return Morvek::Common::MVGetLastErrorString();
}

// Asks for the whole size from wherever the stream stands, then cuts the string to the count Read
// returned. At position 0 that is the whole file; after an earlier read it is only the rest.
std::string ReadAll(CMVIFStream<char>& CStream) {
  std::string CBytes(static_cast<size_t>(CStream.GetSize()), '\0');
  CBytes.resize(static_cast<size_t>(CStream.Read(&CBytes[0], CStream.GetSize())));
  return CBytes;
}

TEST(CMVIFStream, OpenFailuresThrowFileNotFoundWithNameAndSystemText) {
  platform::testing::Scope CScope;
  CScratchDir CDir;
  const std::string CEmpty = CDir.Write("empty.bin", "");
  const std::string CSome = CDir.Write("some.bin", "x");
  const std::string CMissing = CDir / "missing.bin";
  // A row sets either dwError or pszText. The other stays 0 or null, which switches off its exact
  // comparison below, while the check for the file name runs for every row.
  struct Case {
    std::string CName;
    // 0x21 opens an existing file; 0x01 lacks the 0x20 bit and is refused before the file's
    // content matters.
    int iMode;
    DWORD dwError;
    const char* pszText;  // the text instead of the system's, when there is one
  };
  // Nothing that cannot be mapped is called "no longer valid": it is empty, or no file.
  const Case kCases[] = {
      {CMissing, 0x21, ERROR_FILE_NOT_FOUND, nullptr},
      {CEmpty, 0x21, 0, "The file is empty."},
      {CSome, 0x01, ERROR_INVALID_PARAMETER, nullptr},  // no disposition bit
      {"/dev/zero", 0x21, 0, "This is not a regular file."},
      {"/dev/urandom", 0x21, 0, "This is not a regular file."},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.CName + " mode " + std::to_string(c.iMode));
    try {
      CMVIFStream<char> CStream(c.CName.c_str(), c.iMode);
      // Reached only when the constructor throws nothing. An exception of another type is not
      // caught here and fails the test by leaving it.
      ADD_FAILURE() << "opened";
    } catch (const CMVFileNotFoundException& e) {
      const std::string CText = e.What();
      EXPECT_NE(std::string::npos, CText.find(" Filename: '" + c.CName + "'")) << CText;
      if (c.dwError) {
        EXPECT_EQ(SystemText(c.dwError) + " Filename: '" + c.CName + "'", CText);
      }
      if (c.pszText) {
        EXPECT_EQ(std::string(c.pszText) + " Filename: '" + c.CName + "'", CText);
      }
      EXPECT_STREQ("file not found exception", e.GetTypeName());
    }
  }
}

// An input stream only reads: it opens read-only files, shares the file with other readers
// (in this process and in others), and a writer still cannot open the file under it.
TEST(CMVIFStream, InputFilesAreOpenedReadOnlyAndShared) {
  platform::testing::Scope CScope;
  CScratchDir CDir;
  const std::string CName = CDir.Write("held.bin", "held");
  ::chmod(CName.c_str(), 0444);
  // The file has lost its write permission by now, so this open succeeds only if the stream does
  // not ask for write access.
  CMVIFStream<char> CFirst(CName.c_str(), 0x21);
  EXPECT_EQ(static_cast<DWORD>(GENERIC_READ), CFirst.GetDesiredAccess());
  CMVIFStream<char> CSecond;
  // CFirst is still open, so this shows two readers within one process; Open gets by with the name
  // alone.
  CSecond.Open(CName.c_str());
  EXPECT_EQ("held", ReadAll(CFirst));
  EXPECT_EQ("held", ReadAll(CSecond));
  // Another process reads it too (the locks between processes are advisory file locks).
  const std::string CCommand = "flock --shared --nonblock '" + CName + "' true";
  // With --nonblock, flock exits with an error instead of waiting when the lock is refused. A
  // result of 0 therefore means the two open streams hold nothing that excludes a shared lock.
  EXPECT_EQ(0, std::system(CCommand.c_str()));
  ::chmod(CName.c_str(), 0644);
  // Write permission was given back just before, which leaves the two open readers as the reason
  // for the refusal.
  EXPECT_THROW(CMVOFStream<char>(CName.c_str(), 0x20), CMVFileNotFoundException);
  // Asking for write access as well still refuses a read-only file.
  ::chmod(CName.c_str(), 0444);
  CMVIFStream<char> CWriting;
  // The access has to be set before Open, which is why this stream is built without a name.
  CWriting.SetDesiredAccess(GENERIC_READ | GENERIC_WRITE);
  // Both readers are closed first, so that the refusal below comes from the file's permission and
  // not from sharing.
  CFirst.Close();
  CSecond.Close();
  EXPECT_THROW(CWriting.Open(CName.c_str()), CMVFileNotFoundException);
}

TEST(CMVIFStream, OpenClosesTheCurrentFileAndMapsTheNamedOne) {
  platform::testing::Scope CScope;
  CScratchDir CDir;
  const std::string CA = CDir.Write("a.bin", "first");
  const std::string CB = CDir.Write("b.bin", "second!");
  CMVIFStream<char> CStream(CA.c_str(), 0x21);
  CStream.Open(CB.c_str());
  // Open was given no mode, and the one from the constructor still stands.
  EXPECT_EQ(0x21, CStream.GetMode());
  EXPECT_EQ(7, CStream.GetSize());
  EXPECT_EQ("second!", ReadAll(CStream));
  CMVIFStream<char> COther(CA.c_str(), 0x21);  // a.bin was released
  // The view is the file's raw bytes with no terminator of their own, so the length 5 is passed
  // along.
  EXPECT_EQ("first", std::string(COther.GetView(), 5));
}

TEST(CMVIFStream, SystemFailuresGiveTheirTexts) {
  platform::testing::Scope CScope;
  CScratchDir CDir;
  const std::string CName = CDir.Write("f.bin", "0123456789");
  // Fetched before any fault is armed, as the expected text for every failure below.
  const std::string CSystem = SystemText(ERROR_GEN_FAILURE);

  // Makes the next single call of the named function fail with this error. A mapping that cannot
  // be created counts as a file that cannot be opened: same exception type, with the file name
  // appended.
  platform::testing::FailNext("CreateFileMappingA", 1, ERROR_GEN_FAILURE);
  try {
    CMVIFStream<char> CStream(CName.c_str(), 0x21);
    ADD_FAILURE();
  } catch (const CMVFileNotFoundException& e) {
    EXPECT_EQ(CSystem + " Filename: '" + CName + "'", e.What());
  }

  // One step later than the mapping, the failure changes its type, and its text is the system's
  // alone, without a file name. The file-not-found handler stands first to tell the two apart.
  platform::testing::FailNext("MapViewOfFile", 1, ERROR_GEN_FAILURE);
  try {
    CMVIFStream<char> CStream(CName.c_str(), 0x21);
    ADD_FAILURE();
  } catch (const CMVFileNotFoundException&) {
    ADD_FAILURE() << "a view failure is a plain exception";
  } catch (const CMVException& e) {
    EXPECT_EQ(CSystem, e.What());
  }

  CMVIFStream<char> CStream(CName.c_str(), 0x21);  // the failed opens left nothing held
  // A failing system call makes Seek throw, unlike a target outside the file, for which it returns
  // -1.
  platform::testing::FailNext("SetFilePointer", 1, ERROR_GEN_FAILURE);
  EXPECT_EQ(CSystem, testsupport::ThrownText([&] { CStream.Seek(2, 0); }));

  struct CloseCase {
    const char* pszFunction;
    // Calls of the function let through before the fault strikes. Close unmaps the view, then
    // closes the mapping, then the file, so CloseHandle with 0 skipped hits the mapping and with 1
    // skipped hits the file.
    int iSkip;
    const char* pszFormat;
  };
  const CloseCase kCloseCases[] = {
      {"UnmapViewOfFile", 0, "An error occurred when unmapping a view for file '%s' :'%s'"},
      {"CloseHandle", 0, "An error occurred closing the file mapping object for file '%s' :'%s'"},
      {"CloseHandle", 1, "An error occurred closing the file '%s' :'%s'"},
  };
  for (const CloseCase& c : kCloseCases) {
    SCOPED_TRACE(c.pszFormat);
    CMVIFStream<char> CClosing(CDir.Write("c.bin", "c").c_str(), 0x21);
    platform::testing::FailNext(c.pszFunction, 1, ERROR_GEN_FAILURE, c.iSkip);
    EXPECT_EQ(std::string(MVFormat(c.pszFormat, CClosing.GetFileName().c_str(), CSystem.c_str()).c_str()),
              testsupport::ThrownText([&] { CClosing.Close(); }));
    // Runs while CClosing still exists, so a fault that was never used up cannot strike in its
    // destructor or in the next round.
    platform::testing::ClearFaults();
  }
}

TEST(CMVOFStream, CreatesTruncatesAndAppendsByMode) {
  platform::testing::Scope CScope;
  CScratchDir CDir;
  const std::string CName = CDir / "out.txt";
  {
    // 0x06 creates the file when it is missing and empties it when it exists; the third block
    // relies on the second half.
    CMVOFStream<char> COut(CName.c_str(), 0x06);
    EXPECT_EQ(5, COut.Write("hello", 5));
    EXPECT_EQ(5, COut.GetBytesWritten());
    EXPECT_EQ(0, COut.GetPosition());  // writing moves neither position nor size
    EXPECT_EQ(0, COut.GetSize());
  }
  // The block above has ended the stream, so the file is closed before it is read back.
  EXPECT_EQ("hello", CDir.Read("out.txt"));
  {
    CMVOFStream<char> COut(CName.c_str(), 0x10);
    // 0x10 keeps the content but does not move to its end. Without this seek the six bytes of "
    // again" would start at 0 and cover all five of "hello".
    EXPECT_EQ(5, COut.Seek(0, 2));
    COut.Write(" again", 6);
  }
  EXPECT_EQ("hello again", CDir.Read("out.txt"));
  {
    CMVOFStream<char> COut(CName.c_str(), 0x06);  // emptied
    COut.Write("x", 1);
  }
  EXPECT_EQ("x", CDir.Read("out.txt"));
  EXPECT_THROW(CMVOFStream<char>(CName.c_str(), 0x08), CMVFileNotFoundException);  // CREATE_NEW on an existing file
}

TEST(CMVOFStream, WriteFailureNamesTheFile) {
  platform::testing::Scope CScope;
  CScratchDir CDir;
  CMVOFStream<char> COut((CDir / "w.txt").c_str(), 0x06);
  platform::testing::FailNext("WriteFile", 1, ERROR_GEN_FAILURE);
  EXPECT_EQ("Error writing to file '" + CDir / "w.txt" + "' : '" + SystemText(ERROR_GEN_FAILURE) + "'",
            testsupport::ThrownText([&] { COut.Write("abc", 3); }));
  // The count grows only with bytes that were really written; a failed write adds nothing.
  EXPECT_EQ(0, COut.GetBytesWritten());
}

}  // namespace
