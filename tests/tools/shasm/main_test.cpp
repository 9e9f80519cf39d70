// The shasm program as the build runs it: headers on success, "file:line: error" and no
// output file on failure.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// A file that cannot be opened gives an empty string, so a missing output shows up as a failed
// comparison.
std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Gives each test its own temporary folder and runs the built program there through the shell,
// keeping its output and messages in files.
class ShasmTool : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
    char pattern[] = "/tmp/shasm_test_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    m_dir = pattern;
  }
  void TearDown() override {
    // rmdir removes only an empty folder, so the files go first. Removing one that a test never
    // made fails harmlessly.
    for (const char* f : {"/in.vsh", "/out.h", "/err.txt", "/out.txt"}) std::remove((m_dir + f).c_str());
    rmdir(m_dir.c_str());
  }
  int Run(const std::string& source, const std::string& args) {
    // The unnamed stream closes at the end of this statement, so the source is on disk before the
    // program starts.
    std::ofstream(m_dir + "/in.vsh") << source;
    const std::string cmd = std::string(MV_BUILD_DIR) + "/bin/shasm " + m_dir + "/in.vsh " + args + " >" + m_dir +
                            "/out.txt 2>" + m_dir + "/err.txt";
    const int status = std::system(cmd.c_str());
    // system returns a wait status, not the exit code. A program ended by a signal gives -1, which
    // no test expects.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string m_dir;
};

TEST_F(ShasmTool, WritesAHeaderWithTheArrayAndItsLength) {
  ASSERT_EQ(0, Run("vs_1_1\ndcl_position v0\nmov oPos, v0\n", "-o " + m_dir + "/out.h --name kShader_in_vsh"));
  const std::string h = Slurp(m_dir + "/out.h");
  EXPECT_NE(std::string::npos, h.find("static const DWORD kShader_in_vsh[] = {")) << h;
  EXPECT_NE(std::string::npos, h.find("0xfffe0101, 0x0000001f, 0x80000000, 0x900f0000, 0x00000001, 0xc00f0000, "
                                      "0x90e40000, 0x0000ffff,")) << h;
  // Eight tokens of 4 bytes each make the 32 bytes checked next.
  EXPECT_NE(std::string::npos, h.find("kShader_in_vsh_length = 8;")) << h;
  EXPECT_NE(std::string::npos, h.find("kShader_in_vsh_bytes = 32;")) << h;
}

TEST_F(ShasmTool, ReportsTheLineAndWritesNothingOnError) {
  EXPECT_EQ(1, Run("vs_1_1\ndcl_position v0\nfrob r0, v0\n", "-o " + m_dir + "/out.h --name kX"));
  EXPECT_NE(std::string::npos, Slurp(m_dir + "/err.txt").find("in.vsh:3: error: unknown instruction 'frob'"))
      << Slurp(m_dir + "/err.txt");
  EXPECT_FALSE(std::ifstream(m_dir + "/out.h").good());
  // An unknown option exits with 2, apart from the 1 of a source error.
  EXPECT_EQ(2, Run("vs_1_1\n", "--bogus"));
}

TEST_F(ShasmTool, PrintsTokensWithoutAnOutputFile) {
  ASSERT_EQ(0, Run("ps_1_1\nmov r0, v0\n", ""));
  EXPECT_EQ("ffff0101 00000001 800f0000 90e40000 0000ffff\n", Slurp(m_dir + "/out.txt"));
}

}  // namespace
