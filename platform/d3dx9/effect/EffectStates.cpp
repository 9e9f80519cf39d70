// State and value name tables of effect passes (the published numbers).
#include "platform/d3dx9/effect/EffectStates.h"

#include <cctype>
#include <cstring>

namespace platform {
namespace d3dx9 {
namespace effect {

namespace {

enum Table { kBool, kBlend, kCmp, kCull, kBlendOp, kAddress, kFilter, kFill, kShade, kTop, kTarg, kStencilOp };

struct Named {
  const char* name;
  DWORD value;
};

const Named kBools[] = {{"true", 1}, {"false", 0}};
const Named kBlends[] = {{"zero", 1}, {"one", 2}, {"srccolor", 3}, {"invsrccolor", 4}, {"srcalpha", 5},
                         {"invsrcalpha", 6}, {"destalpha", 7}, {"invdestalpha", 8}, {"destcolor", 9},
                         {"invdestcolor", 10}, {"srcalphasat", 11}, {"blendfactor", 14}, {"invblendfactor", 15}};
const Named kCmps[] = {{"never", 1}, {"less", 2}, {"equal", 3}, {"lessequal", 4}, {"greater", 5},
                       {"notequal", 6}, {"greaterequal", 7}, {"always", 8}};
const Named kCulls[] = {{"none", 1}, {"cw", 2}, {"ccw", 3}};
const Named kBlendOps[] = {{"add", 1}, {"subtract", 2}, {"revsubtract", 3}, {"min", 4}, {"max", 5}};
const Named kAddresses[] = {{"wrap", 1}, {"mirror", 2}, {"clamp", 3}, {"border", 4}, {"mirroronce", 5}};
const Named kFilters[] = {{"none", 0}, {"point", 1}, {"linear", 2}, {"anisotropic", 3}};
const Named kFills[] = {{"point", 1}, {"wireframe", 2}, {"solid", 3}};
const Named kShades[] = {{"flat", 1}, {"gouraud", 2}, {"phong", 3}};
const Named kTops[] = {{"disable", 1}, {"selectarg1", 2}, {"selectarg2", 3}, {"modulate", 4}, {"modulate2x", 5},
                       {"modulate4x", 6}, {"add", 7}, {"addsigned", 8}, {"addsigned2x", 9}, {"subtract", 10},
                       {"addsmooth", 11}, {"blenddiffusealpha", 12}, {"blendtexturealpha", 13},
                       {"blendfactoralpha", 14}, {"blendcurrentalpha", 16}, {"dotproduct3", 24},
                       {"multiplyadd", 25}, {"lerp", 26}};
const Named kTargs[] = {{"diffuse", 0}, {"current", 1}, {"texture", 2}, {"tfactor", 3}, {"specular", 4},
                        {"temp", 5}, {"constant", 6}};
const Named kStencilOps[] = {{"keep", 1}, {"zero", 2}, {"replace", 3}, {"incrsat", 4}, {"decrsat", 5},
                             {"invert", 6}, {"incr", 7}, {"decr", 8}};

struct TableDef {
  const Named* names;
  size_t count;
  const char* prefix;
};
#define MV_TABLE(t, p) {t, sizeof(t) / sizeof(t[0]), p}
const TableDef kTables[] = {MV_TABLE(kBools, ""),        MV_TABLE(kBlends, "d3dblend_"),
                            MV_TABLE(kCmps, "d3dcmp_"),  MV_TABLE(kCulls, "d3dcull_"),
                            MV_TABLE(kBlendOps, "d3dblendop_"), MV_TABLE(kAddresses, "d3dtaddress_"),
                            MV_TABLE(kFilters, "d3dtexf_"), MV_TABLE(kFills, "d3dfill_"),
                            MV_TABLE(kShades, "d3dshade_"), MV_TABLE(kTops, "d3dtop_"),
                            MV_TABLE(kTargs, "d3dta_"),  MV_TABLE(kStencilOps, "d3dstencilop_")};
#undef MV_TABLE

struct NamedState {
  const char* name;
  StateKind kind;
  DWORD number;
  int values;
};

const NamedState kStates[] = {
    {"zenable", StateKind::Render, 7, kBool}, {"fillmode", StateKind::Render, 8, kFill},
    {"shademode", StateKind::Render, 9, kShade}, {"zwriteenable", StateKind::Render, 14, kBool},
    {"alphatestenable", StateKind::Render, 15, kBool}, {"lastpixel", StateKind::Render, 16, kBool},
    {"srcblend", StateKind::Render, 19, kBlend}, {"destblend", StateKind::Render, 20, kBlend},
    {"cullmode", StateKind::Render, 22, kCull}, {"zfunc", StateKind::Render, 23, kCmp},
    {"alpharef", StateKind::Render, 24, -1}, {"alphafunc", StateKind::Render, 25, kCmp},
    {"ditherenable", StateKind::Render, 26, kBool}, {"alphablendenable", StateKind::Render, 27, kBool},
    {"fogenable", StateKind::Render, 28, kBool}, {"specularenable", StateKind::Render, 29, kBool},
    {"fogcolor", StateKind::Render, 34, -1}, {"stencilenable", StateKind::Render, 52, kBool},
    {"stencilfail", StateKind::Render, 53, kStencilOp}, {"stencilzfail", StateKind::Render, 54, kStencilOp},
    {"stencilpass", StateKind::Render, 55, kStencilOp}, {"stencilfunc", StateKind::Render, 56, kCmp},
    {"stencilref", StateKind::Render, 57, -1}, {"stencilmask", StateKind::Render, 58, -1},
    {"stencilwritemask", StateKind::Render, 59, -1}, {"texturefactor", StateKind::Render, 60, -1},
    {"lighting", StateKind::Render, 137, kBool}, {"ambient", StateKind::Render, 139, -1},
    {"colorvertex", StateKind::Render, 141, kBool}, {"normalizenormals", StateKind::Render, 143, kBool},
    {"pointsize", StateKind::Render, 154, -1}, {"pointspriteenable", StateKind::Render, 156, kBool},
    {"pointscaleenable", StateKind::Render, 157, kBool}, {"multisampleantialias", StateKind::Render, 161, kBool},
    {"colorwriteenable", StateKind::Render, 168, -1}, {"blendop", StateKind::Render, 171, kBlendOp},
    {"scissortestenable", StateKind::Render, 174, kBool}, {"twosidedstencilmode", StateKind::Render, 185, kBool},
    {"separatealphablendenable", StateKind::Render, 206, kBool}, {"srcblendalpha", StateKind::Render, 207, kBlend},
    {"destblendalpha", StateKind::Render, 208, kBlend}, {"blendopalpha", StateKind::Render, 209, kBlendOp},
    {"colorop", StateKind::Stage, 1, kTop}, {"colorarg1", StateKind::Stage, 2, kTarg},
    {"colorarg2", StateKind::Stage, 3, kTarg}, {"alphaop", StateKind::Stage, 4, kTop},
    {"alphaarg1", StateKind::Stage, 5, kTarg}, {"alphaarg2", StateKind::Stage, 6, kTarg},
    {"texcoordindex", StateKind::Stage, 11, -1}, {"texturetransformflags", StateKind::Stage, 24, -1},
    {"addressu", StateKind::Sampler, 1, kAddress}, {"addressv", StateKind::Sampler, 2, kAddress},
    {"addressw", StateKind::Sampler, 3, kAddress}, {"bordercolor", StateKind::Sampler, 4, -1},
    {"magfilter", StateKind::Sampler, 5, kFilter}, {"minfilter", StateKind::Sampler, 6, kFilter},
    {"mipfilter", StateKind::Sampler, 7, kFilter}, {"mipmaplodbias", StateKind::Sampler, 8, -1},
    {"maxmiplevel", StateKind::Sampler, 9, -1}, {"maxanisotropy", StateKind::Sampler, 10, -1},
    {"texture", StateKind::Texture, 0, -1}, {"vertexshader", StateKind::VertexShader, 0, -1},
    {"pixelshader", StateKind::PixelShader, 0, -1}, {"fvf", StateKind::Fvf, 0, -1},
};

std::string Lower(const std::string& s) {
  std::string r;
  for (char c : s) r += char(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

}  // namespace

bool FindState(const std::string& name, StateInfo* info) {
  const std::string lower = Lower(name);
  for (const NamedState& s : kStates)
    if (lower == s.name) {
      *info = {s.kind, s.number, s.values};
      return true;
    }
  return false;
}

bool ResolveStateValue(const StateInfo& info, const std::string& name, DWORD* value) {
  std::string lower = Lower(name);
  if (lower == "true" || lower == "false") {
    *value = lower == "true" ? 1 : 0;
    return true;
  }
  if (info.values < 0) return false;
  const TableDef& t = kTables[info.values];
  const size_t plen = std::strlen(t.prefix);
  if (plen && lower.compare(0, plen, t.prefix) == 0) lower = lower.substr(plen);
  for (size_t i = 0; i < t.count; ++i)
    if (lower == t.names[i].name) {
      *value = t.names[i].value;
      return true;
    }
  return false;
}

}  // namespace effect
}  // namespace d3dx9
}  // namespace platform
