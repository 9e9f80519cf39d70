// mvpack: the build's packer of data packs.
//   mvpack --pad PROGRAM                 appends 4 zero bytes to PROGRAM (a player without a
//                                        pack then reads as "no pack")
//   mvpack OUT PROGRAM NAME=FILE ...     writes OUT: PROGRAM as it is, a RAR 2.0 archive of
//                                        the FILEs stored under their NAMEs, and the archive's
//                                        length (32-bit little-endian); OUT is executable
// Exit status 0 on success, 1 with a message on standard error otherwise.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/pack/RarStoredWriter.h"

namespace {

bool ReadFile(const std::string& path, std::vector<uint8_t>* pBytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  pBytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

int Fail(const std::string& text) {
  std::fprintf(stderr, "mvpack: %s\n", text.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--pad") {
    std::ofstream out(argv[2], std::ios::binary | std::ios::app);
    const char zeros[4] = {0, 0, 0, 0};
    if (!out.write(zeros, 4)) return Fail(std::string("cannot append to ") + argv[2]);
    return 0;
  }
  if (argc < 4) return Fail("usage: mvpack --pad PROGRAM | mvpack OUT PROGRAM NAME=FILE...");
  std::vector<uint8_t> program;
  if (!ReadFile(argv[2], &program)) return Fail(std::string("cannot read ") + argv[2]);
  mvpack::RarStoredWriter writer;
  for (int i = 3; i < argc; ++i) {
    const std::string member(argv[i]);
    const size_t equals = member.find('=');
    if (equals == std::string::npos || equals == 0) return Fail("member without NAME=FILE: " + member);
    std::vector<uint8_t> bytes;
    if (!ReadFile(member.substr(equals + 1), &bytes)) return Fail("cannot read " + member.substr(equals + 1));
    writer.Add(member.substr(0, equals), bytes);
  }
  if (!WriteFile(argv[1], mvpack::RarStoredWriter::MakeDataPack(program, writer.Build())))
    return Fail(std::string("cannot write ") + argv[1]);
  std::error_code error;
  std::filesystem::permissions(argv[1],
                               std::filesystem::perms::owner_exec | std::filesystem::perms::group_exec |
                                   std::filesystem::perms::others_exec,
                               std::filesystem::perm_options::add, error);
  if (error) return Fail(std::string("cannot make executable: ") + argv[1]);
  return 0;
}
