// Helpers of the HLSL compiler tests: compile one function of a source and load it into the
// shader interpreter; constant registers laid out as the effect runtime would upload them.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "platform/d3d9/ShaderInterpreter.h"
#include "platform/d3dx9/effect/EffectParser.h"
#include "platform/d3dx9/effect/HlslCompiler.h"

namespace hlsl_test {

using namespace platform::d3dx9::effect;
using platform::d3d9::CompiledShader;
using platform::d3d9::ShaderPixelInput;
using platform::d3d9::ShaderPixelOutput;
using platform::d3d9::ShaderPixelParams;
using platform::d3d9::ShaderVertexInput;
using platform::d3d9::ShaderVertexOutput;

struct Compiled {
  bool ok = false;
  CompiledShaderCode code;
  std::vector<Diagnostic> diagnostics;
  std::string messages;
  CompiledShader shader;
  std::string interpreterError;
};

inline Compiled Compile(const std::string& source, const char* function, ShaderTarget target) {
  Compiled c;
  EffectFile file;
  LexerOptions options;
  options.sourceName = "test.fx";
  if (!ParseEffect(source.data(), source.size(), options, &file, &c.diagnostics)) {
    c.messages = FormatDiagnostics(c.diagnostics);
    return c;
  }
  int index = -1;
  for (size_t i = 0; i < file.functions.size(); ++i)
    if (file.functions[i].name == function) index = int(i);
  c.ok = CompileFunction(file, index, target, &c.code, &c.diagnostics);
  c.messages = FormatDiagnostics(c.diagnostics);
  if (c.ok) {
    const DWORD* tokens = c.code.tokens.data();
    if (target == ShaderTarget::TX10) ++tokens;
    EXPECT_TRUE(c.shader.CompileTokens(tokens, c.code.tokens.size(), &c.interpreterError))
        << c.interpreterError;
  }
  return c;
}

// Constant registers as the effect runtime would upload them: bindings by variable index.
struct Constants {
  float c[256][4] = {};
  void Set(const Compiled& s, int variable, std::initializer_list<float> values) {
    for (const ConstantBinding& b : s.code.constants)
      if (b.variable == variable) {
        size_t k = 0;
        for (float v : values) c[b.reg + k / 4][k % 4] = v, ++k;
        return;
      }
    ADD_FAILURE() << "variable " << variable << " has no registers";
  }
};

inline void ExpectNear4(const float* got, std::initializer_list<float> want, float tolerance = 1e-4f) {
  size_t i = 0;
  for (float w : want) {
    EXPECT_NEAR(w, got[i], tolerance) << "component " << i;
    ++i;
  }
}

}  // namespace hlsl_test
