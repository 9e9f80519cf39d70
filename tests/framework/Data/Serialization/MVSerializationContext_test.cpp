// Serialization contexts: the text and binary handlers, GetValue's bounds, the context
// manager, schema order, nested objects and missing handlers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "framework/Data/Serialization/MVContextHandlers.h"
#include "framework/Data/Serialization/MVContextManager.h"
#include "framework/Data/Serialization/MVSerializable.h"
#include "framework/common/MVException.h"
#include "framework/io/MVMemoryStreams.h"
#include "tests/support/CaptureStream.h"
#include "tests/support/ThrownText.h"

namespace {

using Morvek::Common::CMVSmartPtr;
using Morvek::Data::CMVString;
using Morvek::Data::Exceptions::CMVException;
using Morvek::IO::CMVIMStream;
using namespace Morvek::Data::Serialization;

CMVSmartPtr<CMVSerializationContext> Context(const char* pszName) {
  return CMVContextManager::GetInstance().CreateContext(pszName);
}

// An input stream over a copy of the bytes.
CMVIMStream<char>* Input(const std::string& CBytes) {
  char* pBuffer = static_cast<char*>(std::malloc(CBytes.size() + 1));
  std::memcpy(pBuffer, CBytes.data(), CBytes.size());
  return new CMVIMStream<char>(pBuffer, static_cast<int>(CBytes.size()));
}

// An object with one field of type T.
template <class T>
class COne : public CMVSerializable {
 public:
  explicit COne(const T& value = T()) : m_Value(value) { RegisterField("value", &m_Value); }
  T m_Value;
};

template <class T>
std::string Write(const char* pszContext, const T& value) {
  COne<T> CObject(value);
  CCaptureStream CStream;
  CObject.Serialize(&CStream, Context(pszContext).Get());
  return CStream.m_CBytes;
}

template <class T>
T Read(const char* pszContext, const std::string& CBytes, T initial = T()) {
  COne<T> CObject(initial);
  CMVSmartPtr<CMVIMStream<char>> CStream(Input(CBytes));
  CObject.Deserialize(CStream.Get(), Context(pszContext).Get());
  return CObject.m_Value;
}

TEST(TextContext, WritesEveryValueAsTextAndSemicolon) {
  EXPECT_EQ("42;", Write("text", 42));
  EXPECT_EQ("-7;", Write("text", -7));
  EXPECT_EQ("-128;", Write("text", static_cast<signed char>(-128)));
  EXPECT_EQ("-32768;", Write("text", static_cast<short>(-32768)));
  EXPECT_EQ("255;", Write("text", static_cast<unsigned char>(255)));
  EXPECT_EQ("65535;", Write("text", static_cast<unsigned short>(65535)));
  EXPECT_EQ("4294967295;", Write("text", 4294967295u));
  EXPECT_EQ("-9223372036854775808;", Write("text", std::numeric_limits<__int64>::min()));
  EXPECT_EQ("18446744073709551615;", Write("text", std::numeric_limits<uint64_t>::max()));
  EXPECT_EQ("1.;", Write("text", 1.0f));
  EXPECT_EQ("5.00000007451e-002;", Write("text", 0.05f));  // the float's own value, widened
  EXPECT_EQ("5.e-002;", Write("text", 0.05));
  EXPECT_EQ("1.5;", Write("text", static_cast<long double>(1.5)));
  EXPECT_EQ("<ERROR>;", Write("text", std::nan("")));
  EXPECT_EQ(";", Write("text", CMVString()));
  EXPECT_EQ("setparam;", Write("text", CMVString("setparam")));
}

TEST(TextContext, ReadsValuesUpToEachSemicolonOrTheEnd) {
  EXPECT_EQ(12, Read<int>("text", "12;"));
  EXPECT_EQ(56, Read<int>("text", "56"));  // the stream simply ends
  EXPECT_EQ(0, Read<int>("text", "abc;"));
  EXPECT_EQ(0, Read<int>("text", "", 99));  // nothing left reads as an empty value
  EXPECT_EQ(-128, Read<signed char>("text", "-128;"));
  EXPECT_EQ(4464, Read<short>("text", "70000;"));  // kept in 16 bits
  EXPECT_EQ(44, Read<unsigned char>("text", "300;"));
  EXPECT_EQ(4294967295u, Read<unsigned int>("text", "-1;"));
  EXPECT_EQ(std::numeric_limits<__int64>::max(), Read<__int64>("text", "99999999999999999999;"));
  EXPECT_EQ(0.5f, Read<float>("text", "0.5;"));
  EXPECT_EQ(0.05, Read<double>("text", "5.e-002;"));
  EXPECT_STREQ("", Read<CMVString>("text", ";", "x").c_str());
  EXPECT_STREQ("a b", Read<CMVString>("text", "a b;c;").c_str());

  COne<int> CFirst, CSecond;
  CMVSmartPtr<CMVIMStream<char>> CStream(Input("12;34;"));
  CMVSmartPtr<CMVSerializationContext> CText = Context("text");
  CFirst.Deserialize(CStream.Get(), CText.Get());
  CSecond.Deserialize(CStream.Get(), CText.Get());
  EXPECT_EQ(12, CFirst.m_Value);
  EXPECT_EQ(34, CSecond.m_Value);
  EXPECT_TRUE(CStream->IsEOS());
}

TEST(TextContext, LongDoubleIsConsumedThenRefused) {
  COne<long double> CObject;
  CMVSmartPtr<CMVIMStream<char>> CStream(Input("1.5;7;"));
  EXPECT_EQ("MVFromString failed. Type is not supported!",
            testsupport::ThrownText([&] { CObject.Deserialize(CStream.Get(), Context("text").Get()); }));
  EXPECT_EQ(4, CStream->GetPosition());
}

TEST(GetValue, TakesAtMost255CharactersAndNeverOverrunsItsBuffer) {
  const std::string C255(255, 'v');
  {
    CMVSmartPtr<CMVIMStream<char>> CStream(Input(C255 + ";next;"));
    EXPECT_EQ(C255, MVContextHandlers::GetValue(CStream.Get()));
    EXPECT_STREQ("next", MVContextHandlers::GetValue(CStream.Get()));
  }
  for (size_t uLength : {256u, 300u}) {
    SCOPED_TRACE(uLength);
    CMVSmartPtr<CMVIMStream<char>> CStream(Input(std::string(uLength, 'v') + ";"));
    try {
      MVContextHandlers::GetValue(CStream.Get());
      ADD_FAILURE();
    } catch (const CMVException& e) {
      EXPECT_EQ("Buffer overflow at GetValue (.\\Data\\Serialization\\MVContextHandlers:90)! val: " + C255,
                std::string(e.What()));
    }
    EXPECT_EQ(256, CStream->GetPosition());  // it stopped reading there
  }
}

TEST(CMVContextManager, MakesTheThreeContextsByNameIgnoringCase) {
  struct Case {
    const char* pszAsked;
    const char* pszName;
  };
  const Case kCases[] = {{"text", "text"}, {"TEXT", "text"}, {"Binary", "binary"}, {"compression", "compression"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pszAsked);
    CMVSmartPtr<CMVSerializationContext> CContext = Context(c.pszAsked);
    ASSERT_TRUE(CContext);
    EXPECT_STREQ(c.pszName, CContext->m_CName.c_str());
  }
  EXPECT_TRUE(Context("dummy").IsNull());
  EXPECT_TRUE(Context("").IsNull());
  EXPECT_TRUE(Context("text")->HasWriter("int const *"));
  EXPECT_TRUE(Context("text")->HasReader("class Morvek::Data::CMVString const *"));
  EXPECT_FALSE(Context("binary")->HasWriter("unsigned char const *"));
}

TEST(BinaryContext, RawLittleEndianValuesAndShortReads) {
  EXPECT_EQ(std::string("\x01\x00\x00\x00", 4), Write("binary", 1));
  EXPECT_EQ(std::string("\xfe\xff", 2), Write("binary", static_cast<short>(-2)));
  EXPECT_EQ(std::string("\x00\x00\x80\x3f", 4), Write("binary", 1.0f));
  EXPECT_EQ(std::string("\x00\x00\x00\x00\x00\x00\xf0\x3f", 8), Write("binary", 1.0));
  EXPECT_EQ(0x01020304, Read<int>("binary", std::string("\x04\x03\x02\x01", 4)));
  EXPECT_EQ(1.0, Read<double>("binary", Write("binary", 1.0)));
  // Two bytes left: they replace the low half; the rest of the value stays.
  EXPECT_EQ(0x7F7F0201, Read<int>("binary", std::string("\x01\x02", 2), 0x7F7F7F7F));
}

class CThree : public CMVSerializable {
 public:
  CThree() {
    RegisterField("beta", &m_iBeta);
    RegisterField("Alpha", &m_iAlpha);
    RegisterField("gamma", &m_CGamma);
  }
  int m_iAlpha = 1, m_iBeta = 2;
  CMVString m_CGamma = "three";
};

class COuter : public CMVSerializable {
 public:
  COuter() {
    RegisterField("a", &m_iA);
    RegisterField("child", &m_pChild);
  }
  int m_iA = 7;
  CMVSerializable* m_pChild = nullptr;
};

TEST(CMVSerializable, WritesFieldsInKeyOrderAndRecursesIntoNestedObjects) {
  CThree CObject;
  CCaptureStream CStream;
  CObject.Serialize(&CStream, Context("text").Get());
  EXPECT_EQ("1;2;three;", CStream.m_CBytes);  // Alpha, beta, gamma

  COuter COuterObject;
  CThree CChild;
  COuterObject.m_pChild = &CChild;
  for (const char* pszContext : {"text", "compression"}) {
    SCOPED_TRACE(pszContext);
    CCaptureStream COut;
    CMVSmartPtr<CMVSerializationContext> CContext = Context(pszContext);
    if (std::string(pszContext) == "text") {
      COuterObject.Serialize(&COut, CContext.Get());
      EXPECT_EQ("7;1;2;three;", COut.m_CBytes);
    } else {
      // No value handlers: the first plain field fails.
      EXPECT_EQ("Could not serialize object a of type int const *",
                testsupport::ThrownText([&] { COuterObject.Serialize(&COut, CContext.Get()); }));
    }
  }

  CThree CRead;
  COuter CReader;
  CReader.m_pChild = &CRead;
  CMVSmartPtr<CMVIMStream<char>> CIn(Input("70;10;20;thirty;"));
  CReader.Deserialize(CIn.Get(), Context("text").Get());
  EXPECT_EQ(70, CReader.m_iA);
  EXPECT_EQ(10, CRead.m_iAlpha);
  EXPECT_EQ(20, CRead.m_iBeta);
  EXPECT_STREQ("thirty", CRead.m_CGamma.c_str());
}

TEST(CMVSerializable, FieldsWithoutHandlerAreRefusedByName) {
  COne<bool> CObject(true);
  CCaptureStream CStream;
  EXPECT_EQ("Could not serialize object value of type bool const *",
            testsupport::ThrownText([&] { CObject.Serialize(&CStream, Context("text").Get()); }));
  CMVSmartPtr<CMVIMStream<char>> CIn(Input("true;"));
  EXPECT_EQ("Could not deserialize object value of type bool const *",
            testsupport::ThrownText([&] { CObject.Deserialize(CIn.Get(), Context("binary").Get()); }));
  EXPECT_EQ(0u, CStream.m_CBytes.size());
}

TEST(CMVSerializable, AssignedSchemaReplacesTheTargetsEntries) {
  CThree CSource;
  COne<int> CTarget(5);
  static_cast<CMVSerializable&>(CTarget) = CSource;
  CCaptureStream CStream;
  CTarget.Serialize(&CStream, Context("text").Get());
  EXPECT_EQ("1;2;three;", CStream.m_CBytes);  // the source's fields, in key order
}

// A context keeps the handler it found for a type; a handler set later for that type's name
// still takes over, for writing and for reading.
void WriteMarked(const CMVSerializationSchema::_sObjInfo&, Morvek::IO::IMVOStream<char>* pStream) {
  pStream->Write("marked;", 7);
}
void ReadMarked(CMVSerializationSchema::_sObjInfo& CInfo, Morvek::IO::IMVIStream<char>* pStream) {
  MVContextHandlers::GetValue(pStream);
  *const_cast<int*>(*Morvek::Data::any_cast<const int*>(&CInfo.m_CValue)) = -1;
}

TEST(CMVSerializationContext, AHandlerSetLaterReplacesTheOneInUse) {
  CMVSmartPtr<CMVSerializationContext> CText = Context("text");
  COne<int> CObject(42);
  CCaptureStream CStream;
  CObject.Serialize(&CStream, CText.Get());
  CText->SetWriter("int const *", &WriteMarked);
  CObject.Serialize(&CStream, CText.Get());
  EXPECT_EQ("42;marked;", CStream.m_CBytes);

  CMVSmartPtr<CMVIMStream<char>> CIn(Input("7;8;"));
  CObject.Deserialize(CIn.Get(), CText.Get());
  EXPECT_EQ(7, CObject.m_Value);
  CText->SetReader("INT CONST *", &ReadMarked);  // type names compare ignoring case
  CObject.Deserialize(CIn.Get(), CText.Get());
  EXPECT_EQ(-1, CObject.m_Value);
}

}  // namespace
