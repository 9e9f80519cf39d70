// Streams: the contract every input stream over stored bytes keeps (file, memory and resource
// streams), one suite instantiated per class.
#include <gtest/gtest.h>
#include <resourcetable.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "framework/common/MVException.h"
#include "framework/common/MVSmartPtr.h"
#include "framework/io/MVFileStreams.h"
#include "framework/io/MVMemoryStreams.h"
#include "platform/testing/Testing.h"
#include "tests/support/ScratchDir.h"

namespace {

using Morvek::Common::CMVSmartPtr;
using Morvek::IO::CMVIFStream;
using Morvek::IO::CMVIMStream;
using Morvek::IO::CMVIResByteStream;
using Morvek::IO::IMVIStream;
using Morvek::IO::IMVSeekableStream;

// Runs one set of tests over three kinds of input stream, so that code holding only the stream
// interfaces can rely on the same behaviour from each. A kind supplies a factory and one flag for
// the single point where the kinds differ, seeking from the end. The fixture's Open builds the
// stream from the given bytes and must come first in every test, since Read and the seek pointer
// depend on it. To cover another stream class, add an entry to kInputKinds.
struct InputKind {
  const char* pszName;
  // Makes a stream over the bytes; the scratch directory lives as long as the test.
  std::function<IMVIStream<char>*(const std::string& CBytes, CScratchDir& CDir)> Make;
  // Memory streams count a seek from the end from the last byte and refuse the size itself.
  bool bEndFromLastByte;
};

void PrintTo(const InputKind& CKind, std::ostream* pOut) { *pOut << CKind.pszName; }

const InputKind kInputKinds[] = {
    {"File",
     [](const std::string& CBytes, CScratchDir& CDir) -> IMVIStream<char>* {
       return new CMVIFStream<char>(CDir.Write("data.bin", CBytes).c_str(), 0x21);
     },
     false},
    {"Memory",
     [](const std::string& CBytes, CScratchDir&) -> IMVIStream<char>* {
       // The stream takes over this block and releases it with free, so it must come from malloc
       // and cannot be the string's own memory.
       char* pBuffer = static_cast<char*>(std::malloc(CBytes.size()));
       std::memcpy(pBuffer, CBytes.data(), CBytes.size());
       return new CMVIMStream<char>(pBuffer, static_cast<int>(CBytes.size()));
     },
     true},
    {"Resource",
     [](const std::string& CBytes, CScratchDir&) -> IMVIStream<char>* {
       // The stream finds its bytes by number and type, so they have to be registered before it is
       // built.
       platform::RegisterResource(4711, "IMAGE", CBytes.data(), CBytes.size());
       return new CMVIResByteStream(4711);
     },
     true},
};

class InputStream : public ::testing::TestWithParam<InputKind> {
 protected:
  void Open(const std::string& CBytes) {
    m_CStream.Reset(GetParam().Make(CBytes, m_CDir));
    // The stream interface has no seeking, hence the cast to the object's other base. The pointer
    // owns nothing and is valid until the next Reset.
    m_pSeek = dynamic_cast<IMVSeekableStream*>(m_CStream.Get());
    // A failed ASSERT leaves only this helper; the calling test would carry on.
    ASSERT_NE(nullptr, m_pSeek);
  }
  // Eight spare '#' follow the requested room. For a count of 4 the buffer holds 12, and after a
  // read of 4 bytes index 4 must still be '#'.
  std::string Read(int iCount) {
    std::string CBuffer(static_cast<size_t>(iCount > 0 ? iCount : 0) + 8, '#');
    const int iRead = m_CStream->Read(&CBuffer[0], iCount);
    EXPECT_EQ('#', CBuffer[static_cast<size_t>(iRead)]) << "wrote past what it reports";
    return CBuffer.substr(0, static_cast<size_t>(iRead));
  }

  platform::testing::Scope m_CScope;
  CScratchDir m_CDir;
  // Declared after the directory and therefore destroyed before it, so a file stream lets go of
  // its file before the directory goes.
  CMVSmartPtr<IMVIStream<char>> m_CStream;
  IMVSeekableStream* m_pSeek = nullptr;
};

TEST_P(InputStream, ReadsInPiecesUpToTheEndThenNothing) {
  Open("0123456789");
  EXPECT_TRUE(m_CStream->IsOpen());
  EXPECT_EQ(10, m_pSeek->GetSize());
  EXPECT_EQ("0123", Read(4));
  EXPECT_EQ(4, m_pSeek->GetPosition());
  EXPECT_FALSE(m_CStream->IsEOS());
  EXPECT_EQ("456789", Read(100));  // only what is left
  EXPECT_TRUE(m_CStream->IsEOS());
  EXPECT_EQ("", Read(4));
  // 4 + 6 bytes; the empty read at the end adds nothing.
  EXPECT_EQ(10, m_CStream->GetBytesRead());
}

TEST_P(InputStream, SeeksFromStartAndFromCurrent) {
  Open("0123456789");
  EXPECT_EQ(3, m_pSeek->Seek(3, 0));
  EXPECT_EQ("34", Read(2));
  // The two bytes read moved the position from 3 to 5, and 5 - 2 is 3.
  EXPECT_EQ(3, m_pSeek->Seek(-2, 1));
  EXPECT_EQ("3", Read(1));
  Read(100);
  ASSERT_TRUE(m_CStream->IsEOS());
  EXPECT_EQ(0, m_pSeek->Seek(0, 0));
  EXPECT_FALSE(m_CStream->IsEOS());
  EXPECT_EQ("01", Read(2));
}

TEST_P(InputStream, ReadsNothingAfterAFailedSeekUntilASeekSucceeds) {
  Open("0123456789");
  Read(5);
  EXPECT_EQ(-1, m_pSeek->Seek(-1, 0));
  EXPECT_EQ(-1, m_pSeek->GetPosition());
  EXPECT_EQ("", Read(20));
  // 11 lies beyond the end for every kind. The size itself, 10, is left to the next test because
  // the kinds disagree on it.
  EXPECT_EQ(-1, m_pSeek->Seek(11, 0));
  EXPECT_EQ("", Read(20));
  EXPECT_EQ(8, m_pSeek->Seek(8, 0));
  EXPECT_EQ("89", Read(20));
}

TEST_P(InputStream, SeekFromTheEndFollowsTheStreamKind) {
  Open("0123456789");
  if (GetParam().bEndFromLastByte) {
    EXPECT_EQ(9, m_pSeek->Seek(0, 2));
    EXPECT_FALSE(m_CStream->IsEOS());
    EXPECT_EQ("9", Read(4));
    EXPECT_EQ(-1, m_pSeek->Seek(10, 0));
    // Counted from the last byte: 9 - 3 = 6. A file counts from its size, so the other branch
    // needs -4 for the same place.
    EXPECT_EQ(6, m_pSeek->Seek(-3, 2));
    EXPECT_EQ("6789", Read(10));
  } else {
    EXPECT_EQ(10, m_pSeek->Seek(0, 2));
    EXPECT_TRUE(m_CStream->IsEOS());
    EXPECT_EQ("", Read(4));
    EXPECT_EQ(10, m_pSeek->Seek(10, 0));
    EXPECT_EQ(6, m_pSeek->Seek(-4, 2));
    EXPECT_EQ("6789", Read(10));
  }
}

TEST_P(InputStream, CloseClearsTheOpenFlagAndKeepsPositionAndSize) {
  Open("abc");
  Read(2);
  m_CStream->Close();
  EXPECT_FALSE(m_CStream->IsOpen());
  EXPECT_EQ(3, m_pSeek->GetSize());
  // The "c" was never read, so it is the closing that makes this empty, not the end of the data.
  EXPECT_EQ("", Read(1));
}

// The kind's name becomes the last part of the test's name, so it must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Kinds, InputStream, ::testing::ValuesIn(kInputKinds),
                         [](const ::testing::TestParamInfo<InputKind>& info) { return std::string(info.param.pszName); });

}  // namespace
