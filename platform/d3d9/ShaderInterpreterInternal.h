// The interpreter's internal program form, shared by its translation (ShaderInterpreter.cpp),
// its execution (ShaderInterpreterRun.cpp) and the code generators that lower the same ops
// (jit/ShaderLowering.h). Not for use outside the device.
#pragma once

#include <cstdint>

#include "platform/d3d9/ShaderInterpreter.h"

namespace platform {
namespace d3d9 {

// Every register a run keeps lives in one block of four-float slots per lane.
enum ShaderSlot : uint16_t {
  kSlotR = 0,        // r0..r11
  kSlotV = 12,       // v0..v15 (vs inputs; ps colours v0, v1)
  kSlotT = 28,       // ps_1_1..1_3 texture registers t0..t7 (values written by texture ops)
  kSlotTc = 36,      // ps texture coordinate sets (t# of ps_1_4 and ps_2_0)
  kSlotOC = 44,      // oC0..oC3
  kSlotODepth = 48,  // oDepth (also texdepth, texm3x2depth)
  kSlotOPos = 49,
  kSlotOFog = 50,
  kSlotOPts = 51,
  kSlotOD = 52,      // oD0, oD1
  kSlotOT = 54,      // oT0..oT7
  kSlotA0 = 62,      // a0 (floored), vs only
  kSlotPad = 63,     // texm3x2/texm3x3 pad results (x, y)
  kSlotCount = 64,
};

enum ShaderOperandFile : uint8_t {
  kFileSlot,   // a lane slot
  kFileConst,  // c#: def value, else caller constant, else zero
};

struct ShaderOperand {
  uint8_t file = kFileSlot;
  uint8_t modifier = 0;     // ShaderSrcModifier
  bool relative = false;    // c[a0.x + index]
  bool clampConst = false;  // ps 1.x: constants read as [-1, 1]
  bool identity = true;     // swizzle .xyzw
  uint16_t index = 0;       // slot or constant register
  uint8_t swizzle[4] = {0, 1, 2, 3};
};

struct ShaderInterpreterOp {
  WORD opcode = 0;
  BYTE control = 0;      // texldp 1, texldb 2
  bool pairNext = false;  // co-issued with the next op: both compute before either writes
  bool texture = false;   // runs across the lanes (sampling, kill, depth)
  BYTE mask = 0xF;
  bool saturate = false;
  float scale = 1.0f;     // result shift
  float range = 0.0f;     // ps 1.x register range; 0: none
  uint16_t dst = 0;       // destination slot
  BYTE regIndex = 0;      // destination register number (stage for ps 1.x texture ops)
  BYTE stage = 0;         // sampler/stage to sample
  BYTE kind = kShaderTextureBound;
  BYTE pad = 0;           // texm pads: which pad component this one fills
  BYTE srcCount = 0;
  ShaderOperand src[3];
};

}  // namespace d3d9
}  // namespace platform
