// The project's own shaders of one kind, for tests that run every one of them: the engine's
// built-in assembly files (.psh or .vsh) assembled, and each function the bundled demo's
// effects compile for that kind.
#pragma once

#include <gtest/gtest.h>

#include <d3d9.h>
#include <d3dx9.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tools/shasm/Assembler.h"

namespace mvtest {

struct ProjectShader {
  std::string name;  // the file, and ":function" for an effect's
  std::vector<DWORD> tokens;
};

enum class ShaderKind { kPixel, kVertex };

inline std::string ReadProjectText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::vector<ProjectShader> ProjectShaders(ShaderKind kind) {
  const bool pixel = kind == ShaderKind::kPixel;
  std::vector<ProjectShader> out;
  const std::filesystem::path root = MV_SOURCE_DIR;
  for (const auto& entry : std::filesystem::directory_iterator(root / "engine/core/shaders")) {
    if (entry.path().extension() != (pixel ? ".psh" : ".vsh")) continue;
    std::vector<uint32_t> tokens;
    std::string error;
    EXPECT_TRUE(shasm::Assemble(ReadProjectText(entry.path()), &tokens, &error)) << entry.path() << ": " << error;
    out.push_back({entry.path().filename().string(), std::vector<DWORD>(tokens.begin(), tokens.end())});
  }
  const std::regex compile(std::string("compile (") + (pixel ? "ps" : "vs") + "_[0-9_]+) ([A-Za-z0-9_]+)\\(");
  for (const auto& entry : std::filesystem::directory_iterator(root / "demo")) {
    if (entry.path().extension() != ".fx") continue;
    const std::string text = ReadProjectText(entry.path());
    ID3DXEffectCompiler* compiler = nullptr;
    EXPECT_EQ(S_OK, D3DXCreateEffectCompiler(text.data(), UINT(text.size()), nullptr, nullptr, 0, &compiler,
                                             nullptr)) << entry.path();
    if (!compiler) continue;
    for (std::sregex_iterator m(text.begin(), text.end(), compile), end; m != end; ++m) {
      const std::string profile = (*m)[1], function = (*m)[2];
      ID3DXBuffer* code = nullptr;
      EXPECT_EQ(S_OK, compiler->CompileShader(compiler->GetFunctionByName(function.c_str()), profile.c_str(), 0,
                                              &code, nullptr, nullptr)) << function;
      if (!code) continue;
      const DWORD* p = static_cast<const DWORD*>(code->GetBufferPointer());
      out.push_back({entry.path().filename().string() + ":" + function,
                     std::vector<DWORD>(p, p + code->GetBufferSize() / 4)});
      code->Release();
    }
    compiler->Release();
  }
  return out;
}

}  // namespace mvtest
