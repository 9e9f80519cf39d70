// State and value name tables of effect passes (the published numbers).
#include "platform/d3dx9/effect/EffectStates.h"

#include <cctype>
#include <cstring>

namespace platform {
namespace d3dx9 {
namespace effect {

namespace {

// Translates the state and value names written in effect passes into Direct3D 9 numbers, using
// constant tables. FindState maps a state name to its kind, number, value table and float flag;
// ResolveStateValue then takes that result and looks up a value name in the table it selects. The
// two are linked by this enum, whose enumerators are indexes into kTables, so both lists must keep
// the same order. Input is lowered before comparing, so case does not matter, and a failed lookup
// returns false and leaves the output untouched.
enum Table {
  kBool, kBlend, kCmp, kCull, kBlendOp, kAddress, kFilter, kFill, kShade, kTop, kTarg, kStencilOp,
  kFog, kMaterialSource, kZBuffer, kLightTypes, kTransformFlags, kVertexBlend, kTexCoordIndex,
};

// Names must be in lower case and without the Direct3D prefix, because that is the form the lookup
// compares with. An entry with a capital letter could not match.
struct Named {
  const char* name;
  DWORD value;
};

const Named kBools[] = {{"true", 1}, {"false", 0}};
// Numbers are written out rather than taken from the position in the list because the enumeration
// has gaps, here from 11 to 14.
const Named kBlends[] = {{"zero", 1}, {"one", 2}, {"srccolor", 3}, {"invsrccolor", 4}, {"srcalpha", 5},
                         {"invsrcalpha", 6}, {"destalpha", 7}, {"invdestalpha", 8}, {"destcolor", 9},
                         {"invdestcolor", 10}, {"srcalphasat", 11}, {"blendfactor", 14}, {"invblendfactor", 15}};
const Named kCmps[] = {{"never", 1}, {"less", 2}, {"equal", 3}, {"lessequal", 4}, {"greater", 5},
                       {"notequal", 6}, {"greaterequal", 7}, {"always", 8}};
// The same word can mean different numbers in different tables, which is why a value is resolved
// only together with its state: none is 1 here but 0 for filters and fog.
const Named kCulls[] = {{"none", 1}, {"cw", 2}, {"ccw", 3}};
const Named kBlendOps[] = {{"add", 1}, {"subtract", 2}, {"revsubtract", 3}, {"min", 4}, {"max", 5}};
const Named kAddresses[] = {{"wrap", 1}, {"mirror", 2}, {"clamp", 3}, {"border", 4}, {"mirroronce", 5}};
// Linear is 2 for a filter but 3 for fog, and point is 1 here, as it is for fill modes and light
// types.
const Named kFilters[] = {{"none", 0}, {"point", 1}, {"linear", 2}, {"anisotropic", 3}};
const Named kFills[] = {{"point", 1}, {"wireframe", 2}, {"solid", 3}};
const Named kShades[] = {{"flat", 1}, {"gouraud", 2}, {"phong", 3}};
// Add is 7 as a texture operation but 1 as a blend operation, and disable is 1 here but 0 for
// transform flags.
const Named kTops[] = {{"disable", 1}, {"selectarg1", 2}, {"selectarg2", 3}, {"modulate", 4}, {"modulate2x", 5},
                       {"modulate4x", 6}, {"add", 7}, {"addsigned", 8}, {"addsigned2x", 9}, {"subtract", 10},
                       {"addsmooth", 11}, {"blenddiffusealpha", 12}, {"blendtexturealpha", 13},
                       {"blendfactoralpha", 14}, {"blendcurrentalpha", 16}, {"dotproduct3", 24},
                       {"multiplyadd", 25}, {"lerp", 26}};
const Named kTargs[] = {{"diffuse", 0}, {"current", 1}, {"texture", 2}, {"tfactor", 3}, {"specular", 4},
                        {"temp", 5}, {"constant", 6}};
const Named kStencilOps[] = {{"keep", 1}, {"zero", 2}, {"replace", 3}, {"incrsat", 4}, {"decrsat", 5},
                             {"invert", 6}, {"incr", 7}, {"decr", 8}};
const Named kFogs[] = {{"none", 0}, {"exp", 1}, {"exp2", 2}, {"linear", 3}};
const Named kMaterialSources[] = {{"material", 0}, {"color1", 1}, {"color2", 2}};
// Plain true and false are answered before this table is read, giving ZEnable 1 and 0; the table
// adds usew as 2.
const Named kZBuffers[] = {{"usew", 2}};
const Named kLightTypeNames[] = {{"point", 1}, {"spot", 2}, {"directional", 3}};
// Projected is a flag bit to be combined with a count. The lookup takes one name per call, so a
// combination has to be resolved name by name and joined by the caller: count3 with projected is 3
// | 256 = 259.
const Named kTransformFlagNames[] = {{"disable", 0}, {"count1", 1}, {"count2", 2}, {"count3", 3},
                                     {"count4", 4}, {"projected", 256}};
// A name that starts with a digit cannot be an identifier by itself. It arrives as
// D3DVBF_1WEIGHTS, and removing the prefix leaves 1weights. Note that 0weights is 256, while 0
// means disable.
const Named kVertexBlends[] = {{"disable", 0}, {"1weights", 1}, {"2weights", 2}, {"3weights", 3},
                               {"tweening", 255}, {"0weights", 256}};
// These values occupy the high 16 bits and leave the low bits for a coordinate set:
// cameraspacenormal combined with set 1 is 0x10001.
const Named kTexCoordIndices[] = {{"passthru", 0}, {"cameraspacenormal", 0x10000}, {"cameraspaceposition", 0x20000},
                                  {"cameraspacereflectionvector", 0x30000}, {"spheremap", 0x40000}};

struct TableDef {
  const Named* names;
  // Stored because names is a plain pointer, from which the array's length can no longer be found.
  size_t count;
  const char* prefix;
};
// The sizeof division works only on a real array, so t must be the table itself and not a pointer
// to it. For kCulls it yields 3.
#define MV_TABLE(t, p) {t, sizeof(t) / sizeof(t[0]), p}
// Row n belongs to the enumerator with value n: kCull is 3, and row 3 is kCulls. The compiler does
// not check this, so two swapped rows would still build but resolve names to the wrong numbers.
// Prefixes are in lower case because they are compared with lowered input.
const TableDef kTables[] = {MV_TABLE(kBools, ""),        MV_TABLE(kBlends, "d3dblend_"),
                            MV_TABLE(kCmps, "d3dcmp_"),  MV_TABLE(kCulls, "d3dcull_"),
                            MV_TABLE(kBlendOps, "d3dblendop_"), MV_TABLE(kAddresses, "d3dtaddress_"),
                            MV_TABLE(kFilters, "d3dtexf_"), MV_TABLE(kFills, "d3dfill_"),
                            MV_TABLE(kShades, "d3dshade_"), MV_TABLE(kTops, "d3dtop_"),
                            MV_TABLE(kTargs, "d3dta_"),  MV_TABLE(kStencilOps, "d3dstencilop_"),
                            MV_TABLE(kFogs, "d3dfog_"),  MV_TABLE(kMaterialSources, "d3dmcs_"),
                            MV_TABLE(kZBuffers, "d3dzb_"), MV_TABLE(kLightTypeNames, "d3dlight_"),
                            MV_TABLE(kTransformFlagNames, "d3dttff_"), MV_TABLE(kVertexBlends, "d3dvbf_"),
                            MV_TABLE(kTexCoordIndices, "d3dtss_tci_")};
#undef MV_TABLE

struct NamedState {
  const char* name;
  StateKind kind;
  // Has meaning only together with kind: 7 is ZEnable among render states, BumpEnvMat00 among
  // stage states and MipFilter among sampler states. For lights and the material it is one of the
  // field constants, and for transforms a Direct3D transform number, such as 256 for the world
  // matrix.
  DWORD number;
  // A Table enumerator, or -1 when the state has no named values of its own. It is an int so that
  // it can hold the -1.
  int values;
  bool isFloat;
};

using K = StateKind;
// Searched from the top with the first match winning, so a repeated name would hide the later row.
// Otherwise the order is free, and the grouping by kind is for the reader. As an example, FogStart
// is render state 36 with no value names and a float value, while ZFunc is render state 23 with
// its names in kCmps.
const NamedState kStates[] = {
    // Render states.
    {"zenable", K::Render, 7, kZBuffer, false}, {"fillmode", K::Render, 8, kFill, false},
    {"shademode", K::Render, 9, kShade, false}, {"zwriteenable", K::Render, 14, kBool, false},
    {"alphatestenable", K::Render, 15, kBool, false}, {"lastpixel", K::Render, 16, kBool, false},
    {"srcblend", K::Render, 19, kBlend, false}, {"destblend", K::Render, 20, kBlend, false},
    {"cullmode", K::Render, 22, kCull, false}, {"zfunc", K::Render, 23, kCmp, false},
    {"alpharef", K::Render, 24, -1, false}, {"alphafunc", K::Render, 25, kCmp, false},
    {"ditherenable", K::Render, 26, kBool, false}, {"alphablendenable", K::Render, 27, kBool, false},
    {"fogenable", K::Render, 28, kBool, false}, {"specularenable", K::Render, 29, kBool, false},
    {"fogcolor", K::Render, 34, -1, false}, {"fogtablemode", K::Render, 35, kFog, false},
    {"fogstart", K::Render, 36, -1, true}, {"fogend", K::Render, 37, -1, true},
    {"fogdensity", K::Render, 38, -1, true}, {"rangefogenable", K::Render, 48, kBool, false},
    {"stencilenable", K::Render, 52, kBool, false}, {"stencilfail", K::Render, 53, kStencilOp, false},
    {"stencilzfail", K::Render, 54, kStencilOp, false}, {"stencilpass", K::Render, 55, kStencilOp, false},
    {"stencilfunc", K::Render, 56, kCmp, false}, {"stencilref", K::Render, 57, -1, false},
    {"stencilmask", K::Render, 58, -1, false}, {"stencilwritemask", K::Render, 59, -1, false},
    {"texturefactor", K::Render, 60, -1, false},
    {"wrap0", K::Render, 128, -1, false}, {"wrap1", K::Render, 129, -1, false}, {"wrap2", K::Render, 130, -1, false},
    {"wrap3", K::Render, 131, -1, false}, {"wrap4", K::Render, 132, -1, false}, {"wrap5", K::Render, 133, -1, false},
    {"wrap6", K::Render, 134, -1, false}, {"wrap7", K::Render, 135, -1, false},
    {"clipping", K::Render, 136, kBool, false}, {"lighting", K::Render, 137, kBool, false},
    {"ambient", K::Render, 139, -1, false}, {"fogvertexmode", K::Render, 140, kFog, false},
    {"colorvertex", K::Render, 141, kBool, false}, {"localviewer", K::Render, 142, kBool, false},
    {"normalizenormals", K::Render, 143, kBool, false},
    {"diffusematerialsource", K::Render, 145, kMaterialSource, false},
    {"specularmaterialsource", K::Render, 146, kMaterialSource, false},
    {"ambientmaterialsource", K::Render, 147, kMaterialSource, false},
    {"emissivematerialsource", K::Render, 148, kMaterialSource, false},
    {"vertexblend", K::Render, 151, kVertexBlend, false}, {"clipplaneenable", K::Render, 152, -1, false},
    {"pointsize", K::Render, 154, -1, true}, {"pointsize_min", K::Render, 155, -1, true},
    {"pointspriteenable", K::Render, 156, kBool, false}, {"pointscaleenable", K::Render, 157, kBool, false},
    {"pointscale_a", K::Render, 158, -1, true}, {"pointscale_b", K::Render, 159, -1, true},
    {"pointscale_c", K::Render, 160, -1, true}, {"multisampleantialias", K::Render, 161, kBool, false},
    {"multisamplemask", K::Render, 162, -1, false}, {"patchedgestyle", K::Render, 163, -1, false},
    {"pointsize_max", K::Render, 166, -1, true}, {"indexedvertexblendenable", K::Render, 167, kBool, false},
    {"colorwriteenable", K::Render, 168, -1, false}, {"tweenfactor", K::Render, 170, -1, true},
    {"blendop", K::Render, 171, kBlendOp, false}, {"positiondegree", K::Render, 172, -1, false},
    {"normaldegree", K::Render, 173, -1, false}, {"scissortestenable", K::Render, 174, kBool, false},
    {"slopescaledepthbias", K::Render, 175, -1, true}, {"antialiasedlineenable", K::Render, 176, kBool, false},
    {"mintessellationlevel", K::Render, 178, -1, true}, {"maxtessellationlevel", K::Render, 179, -1, true},
    {"adaptivetess_x", K::Render, 180, -1, true}, {"adaptivetess_y", K::Render, 181, -1, true},
    {"adaptivetess_z", K::Render, 182, -1, true}, {"adaptivetess_w", K::Render, 183, -1, true},
    {"enableadaptivetessellation", K::Render, 184, kBool, false},
    {"twosidedstencilmode", K::Render, 185, kBool, false}, {"ccw_stencilfail", K::Render, 186, kStencilOp, false},
    {"ccw_stencilzfail", K::Render, 187, kStencilOp, false}, {"ccw_stencilpass", K::Render, 188, kStencilOp, false},
    {"ccw_stencilfunc", K::Render, 189, kCmp, false}, {"colorwriteenable1", K::Render, 190, -1, false},
    {"colorwriteenable2", K::Render, 191, -1, false}, {"colorwriteenable3", K::Render, 192, -1, false},
    {"blendfactor", K::Render, 193, -1, false}, {"srgbwriteenable", K::Render, 194, kBool, false},
    {"depthbias", K::Render, 195, -1, true},
    {"wrap8", K::Render, 198, -1, false}, {"wrap9", K::Render, 199, -1, false}, {"wrap10", K::Render, 200, -1, false},
    {"wrap11", K::Render, 201, -1, false}, {"wrap12", K::Render, 202, -1, false}, {"wrap13", K::Render, 203, -1, false},
    {"wrap14", K::Render, 204, -1, false}, {"wrap15", K::Render, 205, -1, false},
    {"separatealphablendenable", K::Render, 206, kBool, false}, {"srcblendalpha", K::Render, 207, kBlend, false},
    {"destblendalpha", K::Render, 208, kBlend, false}, {"blendopalpha", K::Render, 209, kBlendOp, false},
    // Texture stage states.
    {"colorop", K::Stage, 1, kTop, false}, {"colorarg1", K::Stage, 2, kTarg, false},
    {"colorarg2", K::Stage, 3, kTarg, false}, {"alphaop", K::Stage, 4, kTop, false},
    {"alphaarg1", K::Stage, 5, kTarg, false}, {"alphaarg2", K::Stage, 6, kTarg, false},
    {"bumpenvmat00", K::Stage, 7, -1, true}, {"bumpenvmat01", K::Stage, 8, -1, true},
    {"bumpenvmat10", K::Stage, 9, -1, true}, {"bumpenvmat11", K::Stage, 10, -1, true},
    {"texcoordindex", K::Stage, 11, kTexCoordIndex, false}, {"bumpenvlscale", K::Stage, 22, -1, true},
    {"bumpenvloffset", K::Stage, 23, -1, true}, {"texturetransformflags", K::Stage, 24, kTransformFlags, false},
    {"colorarg0", K::Stage, 26, kTarg, false}, {"alphaarg0", K::Stage, 27, kTarg, false},
    {"resultarg", K::Stage, 28, kTarg, false}, {"constant", K::Stage, 32, -1, false},
    // Sampler states.
    {"addressu", K::Sampler, 1, kAddress, false}, {"addressv", K::Sampler, 2, kAddress, false},
    {"addressw", K::Sampler, 3, kAddress, false}, {"bordercolor", K::Sampler, 4, -1, false},
    {"magfilter", K::Sampler, 5, kFilter, false}, {"minfilter", K::Sampler, 6, kFilter, false},
    {"mipfilter", K::Sampler, 7, kFilter, false}, {"mipmaplodbias", K::Sampler, 8, -1, true},
    {"maxmiplevel", K::Sampler, 9, -1, false}, {"maxanisotropy", K::Sampler, 10, -1, false},
    {"srgbtexture", K::Sampler, 11, kBool, false}, {"elementindex", K::Sampler, 12, -1, false},
    {"dmapoffset", K::Sampler, 13, -1, false},
    // Lights and the material.
    {"lighttype", K::Light, kLightType, kLightTypes, false}, {"lightdiffuse", K::Light, kLightDiffuse, -1, true},
    {"lightspecular", K::Light, kLightSpecular, -1, true}, {"lightambient", K::Light, kLightAmbient, -1, true},
    {"lightposition", K::Light, kLightPosition, -1, true}, {"lightdirection", K::Light, kLightDirection, -1, true},
    {"lightrange", K::Light, kLightRange, -1, true}, {"lightfalloff", K::Light, kLightFalloff, -1, true},
    {"lightattenuation0", K::Light, kLightAttenuation0, -1, true},
    {"lightattenuation1", K::Light, kLightAttenuation1, -1, true},
    {"lightattenuation2", K::Light, kLightAttenuation2, -1, true}, {"lighttheta", K::Light, kLightTheta, -1, true},
    {"lightphi", K::Light, kLightPhi, -1, true}, {"lightenable", K::LightEnable, 0, kBool, false},
    {"materialdiffuse", K::Material, kMaterialDiffuse, -1, true},
    {"materialambient", K::Material, kMaterialAmbient, -1, true},
    {"materialspecular", K::Material, kMaterialSpecular, -1, true},
    {"materialemissive", K::Material, kMaterialEmissive, -1, true},
    {"materialpower", K::Material, kMaterialPower, -1, true},
    // Transforms.
    {"worldtransform", K::Transform, 256, -1, true}, {"viewtransform", K::Transform, 2, -1, true},
    {"projectiontransform", K::Transform, 3, -1, true}, {"texturetransform", K::Transform, 16, -1, true},
    // Shader constants: [n] is the first register.
    {"vertexshaderconstant", K::VsConstant, 0, -1, true}, {"vertexshaderconstantf", K::VsConstant, 0, -1, true},
    {"vertexshaderconstant1", K::VsConstant, 1, -1, true}, {"vertexshaderconstant2", K::VsConstant, 2, -1, true},
    {"vertexshaderconstant3", K::VsConstant, 3, -1, true}, {"vertexshaderconstant4", K::VsConstant, 4, -1, true},
    {"pixelshaderconstant", K::PsConstant, 0, -1, true}, {"pixelshaderconstantf", K::PsConstant, 0, -1, true},
    {"pixelshaderconstant1", K::PsConstant, 1, -1, true}, {"pixelshaderconstant2", K::PsConstant, 2, -1, true},
    {"pixelshaderconstant3", K::PsConstant, 3, -1, true}, {"pixelshaderconstant4", K::PsConstant, 4, -1, true},
    // Objects and the rest.
    {"texture", K::Texture, 0, -1, false}, {"vertexshader", K::VertexShader, 0, -1, false},
    {"pixelshader", K::PixelShader, 0, -1, false}, {"fvf", K::Fvf, 0, -1, false},
    {"npatchmode", K::NPatchMode, 0, -1, true}, {"sampler", K::SamplerBind, 0, -1, false},
};

std::string Lower(const std::string& s) {
  std::string r;
  // The cast matters because tolower is undefined for negative values other than EOF, and a plain
  // char above 127 may be negative.
  for (char c : s) r += char(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

}  // namespace

// Matches the whole name, without removing a prefix or an index: LightEnable is found, but
// LightEnable[0] and D3DRS_ZENABLE are not. The caller has to split off an index first. ZFunc, for
// example, gives kind Render, number 23, values kCmp and isFloat false.
bool FindState(const std::string& name, StateInfo* info) {
  const std::string lower = Lower(name);
  for (const NamedState& s : kStates)
    if (lower == s.name) {
      *info = {s.kind, s.number, s.values, s.isFloat};
      return true;
    }
  return false;
}

// The result is the plain number from the table; isFloat is not looked at, so any conversion to
// float bits is up to the caller.
bool ResolveStateValue(const StateInfo& info, const std::string& name, DWORD* value) {
  std::string lower = Lower(name);
  // Tested before the value table, so both words work for every state, even one without named
  // values: AlphaRef = true gives 1.
  if (lower == "true" || lower == "false") {
    *value = lower == "true" ? 1 : 0;
    return true;
  }
  // Must come before the indexing below, since -1 would read in front of kTables.
  if (info.values < 0) return false;
  const TableDef& t = kTables[info.values];
  const size_t plen = std::strlen(t.prefix);
  // The prefix is optional: D3DCMP_LESS loses its 7 characters and, like plain Less, resolves to
  // 2. A name shorter than the prefix just compares unequal. A prefix of another table stays in
  // place, so D3DCULL_NONE is not accepted for MinFilter.
  if (plen && lower.compare(0, plen, t.prefix) == 0) lower = lower.substr(plen);
  // Compares whole names, so less cannot be taken for lessequal, and the order of the entries has
  // no effect.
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
