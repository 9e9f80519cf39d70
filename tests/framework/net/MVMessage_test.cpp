// Editor message: the wire form, the size rule, reading and writing through the "text"
// context, script files, and bad input.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "framework/Data/Serialization/MVContextManager.h"
#include "framework/common/MVException.h"
#include "framework/io/MVFileStreams.h"
#include "framework/io/MVMemoryStreams.h"
#include "framework/net/MVMessage.h"
#include "tests/support/CaptureStream.h"

namespace {

using Morvek::Common::CMVSmartPtr;
using Morvek::Data::CMVMessage;
using Morvek::Data::CMVString;
using Morvek::Data::Exceptions::CMVException;
using Morvek::Data::Serialization::CMVContextManager;
using Morvek::Data::Serialization::CMVSerializationContext;
using Morvek::IO::CMVIFStream;
using Morvek::IO::CMVIMStream;
using Morvek::IO::IMVIStream;

class CMVMessageTest : public ::testing::Test {
 protected:
  std::string Bytes(CMVMessage& CMessage) {
    CCaptureStream CStream;
    CMessage.Serialize(&CStream, m_CText.Get());
    return CStream.m_CBytes;
  }
  void Input(const std::string& CBytes) {
    char* pBuffer = static_cast<char*>(std::malloc(CBytes.size() + 1));
    std::memcpy(pBuffer, CBytes.data(), CBytes.size());
    m_CInput.Reset(new CMVIMStream<char>(pBuffer, static_cast<int>(CBytes.size())));
  }
  // Reads messages until the stream ends: (size, type, text) of each.
  std::vector<std::string> ReadAll(IMVIStream<char>* pStream) {
    std::vector<std::string> CRead;
    while (!pStream->IsEOS() && CRead.size() < 1000) {
      CMVMessage CMessage;
      CMessage.Deserialize(pStream, m_CText.Get());
      CRead.push_back(std::to_string(CMessage.m_iSize) + "|" + std::to_string(CMessage.GetType()) + "|" +
                      CMessage.m_CMsg.c_str());
      EXPECT_EQ(CMessage.GetType(), CMessage.m_byType);
    }
    return CRead;
  }

  CMVSmartPtr<CMVSerializationContext> m_CText = CMVContextManager::GetInstance().CreateContext("text");
  CMVSmartPtr<CMVIMStream<char>> m_CInput;
};

TEST_F(CMVMessageTest, WireFormIsSizeTypeTextEachEndedBySemicolon) {
  CMVMessage COk("OK");
  EXPECT_EQ("4;2;OK;", Bytes(COk));
  EXPECT_EQ(2, COk.GetType());

  Input("4;1;OK;");
  CMVMessage CReply;
  CReply.Deserialize(m_CInput.Get(), m_CText.Get());
  EXPECT_EQ(4, CReply.m_iSize);
  EXPECT_EQ(1, CReply.m_byType);
  EXPECT_EQ(1, CReply.GetType());
  EXPECT_STREQ("OK", CReply.m_CMsg.c_str());
  EXPECT_EQ("4;1;OK;", Bytes(CReply));

  Input("16;3;setdemolength;");
  CMVMessage CArgument;
  CArgument.Deserialize(m_CInput.Get(), m_CText.Get());
  CArgument.SetText("OK");  // the reply keeps the type it answers
  EXPECT_EQ("4;3;OK;", Bytes(CArgument));

  CMVMessage CEmpty;
  EXPECT_EQ(0, CEmpty.m_iSize);
  CEmpty.SetText("");
  EXPECT_EQ("2;2;;", Bytes(CEmpty));
}

TEST_F(CMVMessageTest, SizeCountsItsOwnDigitsAndCarriesOnce) {
  struct Case {
    unsigned int uLength;
    int iType;
    int iSize;
  };
  const Case kCases[] = {
      {2, 2, 4},     {0, 2, 2},     {7, 2, 9},     {8, 2, 11},  // 9 -> 10 carries: 11
      {96, 1, 99},   {97, 1, 101},  // 99 -> 100 carries: 101
      {98, 1, 102},  {5, 10, 8},    {5, -1, 8},  // a minus sign counts
      {995, 1, 999}, {996, 1, 1001},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.uLength) + " characters, type " + std::to_string(c.iType));
    EXPECT_EQ(c.iSize, CMVMessage::ComputeSize(c.uLength, c.iType));
  }
  // The size is what the three fields take on the wire.
  for (int iType : {1, 3, 255}) {
    for (unsigned int uLength = 0; uLength < 1100; ++uLength) {
      CMVMessage CMessage;
      CMessage.SetType(iType);
      CMessage.SetText(std::string(uLength, 'x').c_str());
      ASSERT_EQ(static_cast<size_t>(CMessage.m_iSize) + 3, Bytes(CMessage).size()) << uLength << " type " << iType;
    }
  }
}

TEST_F(CMVMessageTest, ScriptFileIsMessagesEachFollowedByOneNul) {
  CMVIFStream<char> CScript(MV_PROJECT_FIXTURES "/scripts/scene.txt", 0x21);
  const std::vector<std::string> CRead = ReadAll(&CScript);
  // Every size after the first reads the NUL before it: 0. The last NUL is an empty message.
  const std::vector<std::string> kExpected = {
      "13|3|__global__", "0|1|selectcomplex", "0|3|Scene Part\\Camera", "0|3|cam01", "0|1|addentity",
      "0|3|cam01",       "0|1|selectentity",  "0|3|45.",                "0|3|fov",   "0|1|setparam",
      "0|3|0",           "0|3|10000",         "0|3|0",                  "0|1|addentry", "0|1|play",
      "0|0|"};
  EXPECT_EQ(kExpected, CRead);

  // Written back message by message, the same bytes come out.
  std::string CWritten;
  CScript.Seek(0, 0);
  for (size_t i = 0; i + 1 < kExpected.size(); ++i) {
    CMVMessage CMessage;
    CMessage.Deserialize(&CScript, m_CText.Get());
    CMessage.SetText(CMessage.m_CMsg);
    CWritten += Bytes(CMessage) + std::string(1, '\0');
  }
  EXPECT_EQ(std::string(CScript.GetView(), static_cast<size_t>(CScript.GetSize())), CWritten);
}

// NUL bytes between messages only separate them, however many there are: each message after
// them reads as sent (its size as 0, as after a script's one NUL), and none is refused.
TEST_F(CMVMessageTest, SeparatorsBetweenMessagesAreNeverAField) {
  for (size_t uNuls : {1u, 252u, 253u, 300u, 5000u}) {
    SCOPED_TRACE(uNuls);
    const std::string CNuls(uNuls, '\0');
    Input(CNuls + "4;3;OK;" + CNuls + "14;1;selectentity;" + CNuls);
    EXPECT_EQ((std::vector<std::string>{"0|3|OK", "0|1|selectentity", "0|0|"}), ReadAll(m_CInput.Get()));
  }
}

TEST_F(CMVMessageTest, BadInputGivesShortMessagesOrTheOverflowText) {
  struct Case {
    const char* pszName;
    std::string CBytes;
    std::vector<std::string> CMessages;
  };
  const Case kCases[] = {
      {"truncated text", "4;1;O", {"4|1|O"}},
      {"only a size", "4", {"4|0|"}},
      {"missing last ';'", "7;3;70000", {"7|3|70000"}},
      {"garbled numbers", "x;y;z;", {"0|0|z"}},
      {"type beyond a byte", "5;300;ab;", {"5|44|ab"}},
      {"nul inside", std::string("4;1;O\0K;", 8), {"4|1|O"}},
      {"two and a half", "4;1;OK;4;3;OK;9;1", {"4|1|OK", "4|3|OK", "9|1|"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pszName);
    Input(c.CBytes);
    EXPECT_EQ(c.CMessages, ReadAll(m_CInput.Get()));
  }

  Input("300;1;" + std::string(300, 'x') + ";");
  CMVMessage CMessage;
  try {
    CMessage.Deserialize(m_CInput.Get(), m_CText.Get());
    ADD_FAILURE();
  } catch (const CMVException& e) {
    EXPECT_EQ("Buffer overflow at GetValue (.\\Data\\Serialization\\MVContextHandlers:90)! val: " +
                  std::string(255, 'x'),
              std::string(e.What()));
  }

  // Random bytes: every read either ends or throws, and the stream always moves on.
  std::mt19937 CRandom(1234);
  for (int iRound = 0; iRound < 200; ++iRound) {
    std::string CBytes(CRandom() % 2000, '\0');
    for (char& c : CBytes) c = static_cast<char>(CRandom() % 4 == 0 ? ';' : CRandom());
    Input(CBytes);
    int iMessages = 0;
    while (!m_CInput->IsEOS()) {
      const int iBefore = m_CInput->GetPosition();
      try {
        CMVMessage CRead;
        CRead.Deserialize(m_CInput.Get(), m_CText.Get());
      } catch (const CMVException&) {
      }
      ASSERT_GT(m_CInput->GetPosition(), iBefore);
      ASSERT_LT(++iMessages, 2001);
    }
  }
}

// A field over the limit throws its overflow text with the rest of its message skipped: by
// the size where it tells the end of the text, else field by field to each ";". The next
// message then reads as sent.
TEST_F(CMVMessageTest, OverlongFieldSkipsTheRestOfItsMessage) {
  const std::string C300(300, 'x');
  std::string CWithSeparator = C300;
  CWithSeparator[280] = ';';  // not for the player, but the size still says where the text ends
  struct Case {
    const char* pszName;
    std::string CBytes;
    int iType;  // the type the refused message keeps (0: not read)
  };
  const Case kCases[] = {
      {"text, by its size", "304;3;" + C300 + ";", 3},
      {"text holding ';', by its size", "304;1;" + CWithSeparator + ";", 1},
      {"text of a script (size read as 0)", std::string("\0") + "304;3;" + C300 + ";", 3},
      {"text with a size too small", "10;3;" + C300 + ";", 3},
      {"size", std::string(300, '7') + ";3;abc;", 0},
      {"type", "9;" + std::string(300, '1') + ";abc;", 0},
  };
  const std::string COverflow =
      "Buffer overflow at GetValue (.\\Data\\Serialization\\MVContextHandlers:90)! val: ";
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pszName);
    Input(c.CBytes + "4;1;OK;");
    CMVMessage CMessage;
    try {
      CMessage.Deserialize(m_CInput.Get(), m_CText.Get());
      ADD_FAILURE() << "no overflow";
    } catch (const CMVException& e) {
      EXPECT_EQ(0u, std::string(e.What()).find(COverflow)) << e.What();
    }
    EXPECT_EQ(c.iType, CMessage.GetType());
    EXPECT_STREQ("", CMessage.m_CMsg.c_str());
    EXPECT_EQ(std::vector<std::string>{"4|1|OK"}, ReadAll(m_CInput.Get()));
  }
}

TEST_F(CMVMessageTest, CopiesSerializeTheirOwnFields) {
  CMVMessage* pSource = new CMVMessage("selectentity");
  pSource->SetType(1);
  CMVMessage CCopy(*pSource);
  CMVMessage CAssigned;
  CAssigned = *pSource;
  delete pSource;  // the copies must not point into it
  EXPECT_EQ("15;1;selectentity;", Bytes(CCopy));
  EXPECT_EQ("15;1;selectentity;", Bytes(CAssigned));
  Input("4;3;OK;");
  CCopy.Deserialize(m_CInput.Get(), m_CText.Get());
  EXPECT_STREQ("OK", CCopy.m_CMsg.c_str());
  EXPECT_EQ(3, CCopy.GetType());
}

}  // namespace
