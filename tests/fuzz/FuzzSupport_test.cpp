// What the fuzz programs share, in the normal build: the quiet log.
#include <gtest/gtest.h>

#include <string>

#include "framework/common/MVException.h"
#include "framework/common/MVLog.h"
#include "framework/io/MVOStream.h"

// The fuzz build names the source folder so; the tests know it by another name.
#define MV_FUZZ_ROOT MV_SOURCE_DIR
#include "fuzz/FuzzSupport.h"

namespace {

std::string& Caught() {
  static std::string* s_pText = new std::string();  // outlives the log's end lines at exit
  return *s_pText;
}

class CCatch : public Morvek::IO::CMVOStream<char> {
 public:
  void Close() override {}
  int Write(const char* pData, int iCount) override {
    Caught().append(pData, static_cast<size_t>(iCount));
    return iCount;
  }
};

Morvek::Common::CMVSmartPtr<Morvek::IO::IMVOStream<char>> CatchFactory() {
  return Morvek::Common::CMVSmartPtr<Morvek::IO::IMVOStream<char>>(new CCatch());
}

// An exception destroyed before the quiet log opens the error channel on its factory of the
// time (in a fuzz run, Error.log in the current folder): the quiet log still holds after it.
TEST(FuzzSupport, TheQuietLogHoldsAfterAnExceptionOpenedTheErrorChannel) {
  Morvek::IO::CMVLog& CLog = Morvek::IO::CMVLog::GetInstance();
  CLog.SetErrorFactory(&CatchFactory, true);
  { Morvek::Data::Exceptions::CMVException CEarly("before the quiet log"); }
  ASSERT_NE(std::string::npos, Caught().find("before the quiet log"));
  fuzzsupport::QuietLog();
  *CLog.GetErrorStream() << "after the quiet log" << "\r\n";
  { Morvek::Data::Exceptions::CMVException CLater("an exception after it"); }
  EXPECT_EQ(std::string::npos, Caught().find("after the quiet log")) << Caught();
  EXPECT_EQ(std::string::npos, Caught().find("an exception after it")) << Caught();
}

}  // namespace
