/*
 * Setup condenses the device state into plain members once per draw, and Process then turns stream
 * vertices into RasterVertex records from those members. Process picks one of four routes: fixed
 * function or shader, each compiled when a routine was found and interpreted otherwise. Both
 * fixed-function routes take their input from Fetch, while the shader routes decode elements
 * straight into input registers. Setup must run before Process, and the state, element list and
 * shader it points to must stay alive and unchanged until the draw's last Process call. Process
 * writes only to its locals and the caller's array, so threads can share one processor if their
 * output ranges do not overlap.
 */
#include "platform/d3d9/VertexProcessor.h"

#include "platform/d3d9/Formats.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace platform {
namespace d3d9 {

namespace {

// Clamps that give the bound when the operands are equal (zeros of either sign) and the value
// when the bound is a NaN, as the code generator's do. std::fmin / std::fmax leave the equal
// case open, and g++ and clang answer it differently.
float Fmax(float x, float bound) { return std::isnan(bound) || x > bound ? x : bound; }
// A NaN in x fails the comparison and gives the bound too, so Fmin(Fmax(NaN, 0), 1) is 0 and no
// NaN gets through a clamp with ordinary bounds.
float Fmin(float x, float bound) { return std::isnan(bound) || x < bound ? x : bound; }

// Render states hold floats as raw DWORD bits, so the bits are copied rather than converted.
// Infinities and NaNs become 0 here, which keeps them out of the point-size arithmetic.
float AsFloat(DWORD v) {
  float f;
  std::memcpy(&f, &v, 4);
  return std::isfinite(f) ? f : 0.0f;
}

// Widens a 16-bit float: 1 sign bit, 5 exponent bits, 10 mantissa bits. For 0x3C00, e is 15 and m
// is 0, so the value is 1024 * 2^-10 = 1.
float Half(uint16_t h) {
  const int e = (h >> 10) & 0x1F, m = h & 0x3FF;
  float v;
  // Subnormals have no implicit leading bit, so m is scaled as it stands: 0x0001 gives 2^-24, and
  // m = 0 gives zero.
  if (e == 0) v = std::ldexp(float(m), -24);
  else if (e == 31) v = m ? NAN : INFINITY;
  else v = std::ldexp(float(m | 0x400), e - 25);
  // The sign goes on last, so 0x8000 comes out as -0.
  return (h & 0x8000) ? -v : v;
}

// Bytes as n / 255.0f, without a division per component.
struct ByteUnit {
  float value[256];
  ByteUnit() {
    for (int i = 0; i < 256; ++i) value[i] = i / 255.0f;
  }
};
// Filled during static initialisation and only read afterwards, so threads share it without a
// lock.
const ByteUnit kByteUnit;

// One element into (x, y, z, w), missing components (0, 0, 0, 1).
void Decode(BYTE type, const BYTE* p, float* o) {
  // Defaults go in first and each case overwrites just the components its type stores. A FLOAT2 of
  // (3, 4) therefore reads (3, 4, 0, 1), and a type with no case keeps the defaults.
  o[0] = o[1] = o[2] = 0.0f;
  o[3] = 1.0f;
  switch (type) {
    // memcpy rather than a float load, because an element's offset and stride need not leave it
    // aligned.
    case D3DDECLTYPE_FLOAT4: std::memcpy(o, p, 16); break;
    case D3DDECLTYPE_FLOAT3: std::memcpy(o, p, 12); break;
    case D3DDECLTYPE_FLOAT2: std::memcpy(o, p, 8); break;
    case D3DDECLTYPE_FLOAT1: std::memcpy(o, p, 4); break;
    case D3DDECLTYPE_D3DCOLOR:
      // A D3DCOLOR lies in memory as blue, green, red, alpha, so red and blue swap places here.
      // 0xFF804020 is stored as 20 40 80 FF and gives x = 0x80 / 255, about 0.502.
      o[0] = kByteUnit.value[p[2]];
      o[1] = kByteUnit.value[p[1]];
      o[2] = kByteUnit.value[p[0]];
      o[3] = kByteUnit.value[p[3]];
      break;
    case D3DDECLTYPE_UBYTE4:
      for (int i = 0; i < 4; ++i) o[i] = p[i];
      break;
    case D3DDECLTYPE_UBYTE4N:
      // Unlike D3DCOLOR, the bytes are already in x, y, z, w order.
      for (int i = 0; i < 4; ++i) o[i] = p[i] / 255.0f;
      break;
    case D3DDECLTYPE_SHORT2:
    case D3DDECLTYPE_SHORT4:
    case D3DDECLTYPE_SHORT2N:
    case D3DDECLTYPE_SHORT4N:
    case D3DDECLTYPE_USHORT2N:
    case D3DDECLTYPE_USHORT4N: {
      const int n = (type == D3DDECLTYPE_SHORT2 || type == D3DDECLTYPE_SHORT2N || type == D3DDECLTYPE_USHORT2N) ? 2 : 4;
      for (int i = 0; i < n; ++i) {
        uint16_t u;
        std::memcpy(&u, p + 2 * i, 2);
        // The same 16 bits serve both readings: u for the unsigned types, s for the signed ones.
        // In the signed normalised types -32768 / 32767 falls just below -1, hence the clamp to
        // -1.
        const int16_t s = static_cast<int16_t>(u);
        if (type == D3DDECLTYPE_SHORT2 || type == D3DDECLTYPE_SHORT4) o[i] = s;
        else if (type == D3DDECLTYPE_USHORT2N || type == D3DDECLTYPE_USHORT4N) o[i] = u / 65535.0f;
        else o[i] = std::fmax(s / 32767.0f, -1.0f);
      }
      break;
    }
    case D3DDECLTYPE_FLOAT16_2:
    case D3DDECLTYPE_FLOAT16_4: {
      const int n = type == D3DDECLTYPE_FLOAT16_2 ? 2 : 4;
      for (int i = 0; i < n; ++i) {
        uint16_t u;
        std::memcpy(&u, p + 2 * i, 2);
        o[i] = Half(u);
      }
      break;
    }
    case D3DDECLTYPE_UDEC3:
    case D3DDECLTYPE_DEC3N: {
      uint32_t v;
      std::memcpy(&v, p, 4);
      // Three 10-bit fields, lowest bits first; the top two bits are ignored. For DEC3N the shift
      // up and back by 22 extends the sign: 0x1FF is 511 and gives 1, while 0x200 is -512 and is
      // clamped from about -1.002 to -1.
      for (int i = 0; i < 3; ++i) {
        const uint32_t f = (v >> (10 * i)) & 0x3FF;
        if (type == D3DDECLTYPE_UDEC3) o[i] = float(f);
        else o[i] = std::fmax(float(int32_t(f << 22) >> 22) / 511.0f, -1.0f);
      }
      break;
    }
    default: break;
  }
}

// Number of components a type stores, which Fetch needs to place the 1 in short texture
// coordinates. Four-component types and unknown ones share the default.
int Components(BYTE type) {
  switch (type) {
    case D3DDECLTYPE_FLOAT1: return 1;
    case D3DDECLTYPE_FLOAT2: case D3DDECLTYPE_SHORT2: case D3DDECLTYPE_SHORT2N: case D3DDECLTYPE_USHORT2N:
    case D3DDECLTYPE_FLOAT16_2: return 2;
    case D3DDECLTYPE_FLOAT3: case D3DDECLTYPE_UDEC3: case D3DDECLTYPE_DEC3N: return 3;
    default: return 4;
  }
}

void MatFrom(const D3DMATRIX& m, float* o) { std::memcpy(o, &m, 64); }

// The product is built in a local array, so o may be the same storage as a or b.
void Mul(const float* a, const float* b, float* o) {
  float r[16];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      r[i * 4 + j] = a[i * 4] * b[j] + a[i * 4 + 1] * b[4 + j] + a[i * 4 + 2] * b[8 + j] + a[i * 4 + 3] * b[12 + j];
  std::memcpy(o, r, 64);
}

// Row vector times matrix (Direct3D's convention).
void Transform4(const float* v, const float* m, float* o) {
  // The local result lets v and o be the same array, which Setup relies on when it moves light
  // positions and directions in place.
  float r[4];
  for (int j = 0; j < 4; ++j) r[j] = v[0] * m[j] + v[1] * m[4 + j] + v[2] * m[8 + j] + v[3] * m[12 + j];
  std::memcpy(o, r, 16);
}

float Dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
// A zero vector is left as it is instead of being divided by zero, so a vertex without a normal
// keeps a zero normal and gets no diffuse or specular light.
void Normalize3(float* v) {
  const float l = std::sqrt(Dot3(v, v));
  if (l > 0.0f) v[0] /= l, v[1] /= l, v[2] /= l;
}

void ColorOf(const D3DCOLORVALUE& c, float* o) { o[0] = c.r, o[1] = c.g, o[2] = c.b, o[3] = c.a; }

// Four shader outputs, any NaN as the one quiet NaN: the compiled code and the interpreter
// may differ in a NaN's sign (which operand of a commutative operation it came from).
void CopyOutput(float* o, const float* r) {
  // A NaN is the only value that differs from itself, which is what the comparison tests.
  for (int k = 0; k < 4; ++k) o[k] = r[k] == r[k] ? r[k] : std::numeric_limits<float>::quiet_NaN();
}

}  // namespace

// Pointers to s, d.elements and the shader are kept, not copies. With a valid shader the function
// returns before the matrix and lighting part, so those members may still hold an earlier draw's
// values; the shader route does not read them.
void VertexProcessor::Setup(const DeviceState& s, const DerivedState& d, const CompiledShader* shader) {
  m_state = &s;
  m_elements = &d.elements;
  // An invalid shader counts as none, and the draw falls back to fixed function.
  m_shader = shader && shader->IsValid() ? shader : nullptr;
  // A shader takes precedence: POSITIONT elements then feed its position input and are not passed
  // through.
  m_pretransformed = d.pretransformed && !m_shader;
  const DWORD* rs = s.renderStates;
  const bool pixelShader = s.pixelShader != nullptr;
  m_texSets = 0;
  m_projected = 0;
  for (unsigned i = 0; i < kMaxTextureStages; ++i) {
    TexSet& t = m_tex[i];
    // One state value packs two things: the coordinate set in the low bits and the generation mode
    // in the high word. For example 0x00020003 is camera-space position with set 3. The mask with
    // 7 keeps the set within the eight that Fetched and the shader output are indexed by.
    const DWORD tci = s.stageStates[i][D3DTSS_TEXCOORDINDEX];
    t.index = tci & 7;
    t.gen = tci & 0xFFFF0000u;
    t.flags = s.stageStates[i][D3DTSS_TEXTURETRANSFORMFLAGS];
    MatFrom(s.transforms[2 + i], t.matrix);
    if ((t.flags & D3DTTFF_PROJECTED) && !pixelShader) m_projected |= 1u << i;
  }
  // Stages up to the first disabled one read coordinates; a pixel shader may read all.
  if (pixelShader) {
    m_texSets = 8;
  } else {
    // The result is the highest textured stage plus one, not a count. With textures on stages 0
    // and 2 and stage 3 disabled, m_texSets is 3, and the untextured stage 1 still gets a slot so
    // that later slots keep their stage number.
    for (unsigned i = 0; i < kMaxTextureStages; ++i) {
      if (s.stageStates[i][D3DTSS_COLOROP] == D3DTOP_DISABLE) break;
      // A stage without a texture reads no coordinates (its TEXTURE argument is white).
      if (s.textures[i]) m_texSets = int(i) + 1;
    }
  }
  m_texRead = 0;
  // Collects source sets, not stages: two stages that read set 0 add a single bit. Fetch gives
  // defaults only to the sets marked here, so every set FixedFunction may read has to be in the
  // mask.
  for (int i = 0; i < m_texSets; ++i) m_texRead |= 1u << m_tex[i].index;
  m_viewportHeight = float(s.viewport.Height);
  m_pointSize = AsFloat(rs[D3DRS_POINTSIZE]);
  m_pointMin = AsFloat(rs[D3DRS_POINTSIZE_MIN]);
  // The upper limit is capped by kMaxPointSize whatever the render state asks for.
  m_pointMax = std::fmin(AsFloat(rs[D3DRS_POINTSIZE_MAX]), kMaxPointSize);
  m_pointScale = rs[D3DRS_POINTSCALEENABLE] != 0;
  m_pointA = AsFloat(rs[D3DRS_POINTSCALE_A]);
  m_pointB = AsFloat(rs[D3DRS_POINTSCALE_B]);
  m_pointC = AsFloat(rs[D3DRS_POINTSCALE_C]);
  m_vertexPSize = false;
  for (const D3DVERTEXELEMENT9& e : d.elements)
    if (e.Usage == D3DDECLUSAGE_PSIZE) m_vertexPSize = true;
  // Looked up once per draw, so all batches and threads of the draw take the same route. The
  // result may be empty, in which case Process interprets the shader.
  m_routine = m_shader ? FindVertexRoutine(*m_shader, kVertexShaderConstantsF) : JitRoutine<JitVertexRoutine>();
  m_fixedRoutine = {};
  if (m_shader) {
    // Matches each vertex element to the shader input of the same usage and usage index. Elements
    // the shader does not declare stay at -1 and are skipped in Process.
    m_elementReg.assign(d.elements.size(), -1);
    for (size_t i = 0; i < d.elements.size(); ++i) {
      const D3DVERTEXELEMENT9& e = d.elements[i];
      for (const ShaderInputDecl& in : m_shader->InputDecls()) {
        // POSITIONT is matched as POSITION, so a shader's position input accepts either.
        const BYTE usage = e.Usage == D3DDECLUSAGE_POSITIONT ? BYTE(D3DDECLUSAGE_POSITION) : e.Usage;
        if (in.usage == usage && in.usageIndex == e.UsageIndex) m_elementReg[i] = in.reg;
      }
    }
    return;
  }
  float world[16], view[16], proj[16];
  // The transform array holds view at 0, projection at 1, the texture matrices from 2 on and the
  // world matrix right after them.
  MatFrom(s.transforms[2 + kTextureMatrices], world);
  MatFrom(s.transforms[0], view);
  MatFrom(s.transforms[1], proj);
  // Vectors are rows, so the first transform stands on the left: world, then view, then
  // projection. World-view is kept separately because lighting, texture generation and point
  // scaling work in camera space.
  Mul(world, view, m_wv);
  Mul(m_wv, proj, m_wvp);
  // Normals go through the inverse transpose of world-view's 3x3.
  const float* m = m_wv;
  const float a = m[0], b = m[1], c = m[2], dd = m[4], e = m[5], f = m[6], g = m[8], h = m[9], k = m[10];
  // Expansion along the first row. With a world-view scale of 2 in x alone, det is 2 and the
  // normal matrix is diag(0.5, 1, 1), which keeps normals perpendicular to the stretched surface.
  const float det = a * (e * k - f * h) - b * (dd * k - f * g) + c * (dd * h - e * g);
  // A singular matrix has no inverse. The zero factor makes the normal matrix all zeros rather
  // than infinities, and unlike the matrix itself that is harmless to Normalize3.
  const float inv = det != 0.0f ? 1.0f / det : 0.0f;
  // Row-vector normal n' = n * (M^-1)^T: element (i, j) of (M^-1)^T is the cofactor C(i, j) / det.
  m_normalMatrix[0] = (e * k - f * h) * inv;
  m_normalMatrix[1] = -(dd * k - f * g) * inv;
  m_normalMatrix[2] = (dd * h - e * g) * inv;
  m_normalMatrix[3] = -(b * k - c * h) * inv;
  m_normalMatrix[4] = (a * k - c * g) * inv;
  m_normalMatrix[5] = -(a * h - b * g) * inv;
  m_normalMatrix[6] = (b * f - c * e) * inv;
  m_normalMatrix[7] = -(a * f - c * dd) * inv;
  m_normalMatrix[8] = (a * e - b * dd) * inv;
  // Pre-transformed vertices have no camera-space position to light, so they keep their vertex
  // colours.
  m_lighting = rs[D3DRS_LIGHTING] != 0 && !m_pretransformed;
  m_specular = rs[D3DRS_SPECULARENABLE] != 0;
  m_localViewer = rs[D3DRS_LOCALVIEWER] != 0;
  m_normalize = rs[D3DRS_NORMALIZENORMALS] != 0;
  m_colorVertex = rs[D3DRS_COLORVERTEX] != 0;
  m_diffuseSource = rs[D3DRS_DIFFUSEMATERIALSOURCE];
  m_specularSource = rs[D3DRS_SPECULARMATERIALSOURCE];
  m_ambientSource = rs[D3DRS_AMBIENTMATERIALSOURCE];
  m_emissiveSource = rs[D3DRS_EMISSIVEMATERIALSOURCE];
  const Color4 amb = ColorFromD3DCOLOR(rs[D3DRS_AMBIENT]);
  m_ambient[0] = amb.r, m_ambient[1] = amb.g, m_ambient[2] = amb.b, m_ambient[3] = amb.a;
  m_lightCount = 0;
  if (m_lighting) {
    for (const auto& entry : s.lights) {
      // Once the array is full, the remaining enabled lights are ignored, in the order the
      // container lists them.
      if (!entry.second.enabled || m_lightCount == int(kMaxActiveLights)) continue;
      ActiveLight& l = m_lights[m_lightCount++];
      l.light = entry.second.light;
      // With w = 1 the view matrix's translation applies to the position; the direction below uses
      // w = 0 and is only turned, not moved.
      float p[4] = {l.light.Position.x, l.light.Position.y, l.light.Position.z, 1.0f};
      Transform4(p, view, p);
      l.pos[0] = p[0], l.pos[1] = p[1], l.pos[2] = p[2];
      float dir[4] = {l.light.Direction.x, l.light.Direction.y, l.light.Direction.z, 0.0f};
      Transform4(dir, view, dir);
      l.dir[0] = dir[0], l.dir[1] = dir[1], l.dir[2] = dir[2];
      // Light uses the negated direction as a unit vector and takes dot products with it, so its
      // length must be 1.
      Normalize3(l.dir);
    }
  }
  // Runs last because it copies the members filled above. Pre-transformed draws never get a
  // compiled routine and go through FixedFunction.
  if (!m_pretransformed) SetupFixedRoutine(d);
}

// Splits the draw's state in two: k holds the choices that select a routine, and m_fixedData holds
// the numbers that routine reads. A changed matrix or light colour thus leaves k alone. The
// choices must mirror the conditions in FixedFunction and Light, or the two routes would give
// different pictures.
void VertexProcessor::SetupFixedRoutine(const DerivedState& derived) {
  FixedVertexState k;
  FixedVertexData& data = m_fixedData;
  const D3DMATERIAL9& mat = m_state->material;
  // All vertices of a draw share one element list, so whether a colour is present can be settled
  // here once. Light asks the same question per vertex through hasColor.
  bool hasColor[2] = {false, false};
  for (const D3DVERTEXELEMENT9& e : derived.elements)
    if (e.Usage == D3DDECLUSAGE_COLOR && e.UsageIndex < 2) hasColor[e.UsageIndex] = true;
  k.lighting = m_lighting;
  k.normalize = m_normalize;
  k.pointScale = m_pointScale;
  // The same condition as needCamera in FixedFunction; the two have to change together.
  k.camera = m_lighting || m_pointScale || m_texSets > 0;
  k.localViewer = m_localViewer;
  if (m_lighting) {
    // Light skips specular under the same test, so a power of 0 or less adds no highlight on
    // either route.
    k.specular = m_specular && mat.Power > 0.0f;
    const DWORD sources[4] = {m_diffuseSource, m_ambientSource, m_specularSource, m_emissiveSource};
    for (int i = 0; i < 4; ++i) {
      if (m_colorVertex && sources[i] == D3DMCS_COLOR1 && hasColor[0]) k.source[i] = 1;
      else if (m_colorVertex && sources[i] == D3DMCS_COLOR2 && hasColor[1]) k.source[i] = 2;
    }
    k.lightCount = uint8_t(m_lightCount);
    for (int i = 0; i < m_lightCount; ++i) {
      const D3DLIGHT9& l = m_lights[i].light;
      // Any type but directional and spot lights as a point does.
      k.lightType[i] = uint8_t(l.Type == D3DLIGHT_DIRECTIONAL || l.Type == D3DLIGHT_SPOT ? l.Type : D3DLIGHT_POINT);
      // A falloff of 1 makes the power equal to its base, so pow is needed only for other values.
      k.lightPow[i] = l.Type == D3DLIGHT_SPOT && l.Falloff != 1.0f;
      FixedVertexLight& o = data.lights[i];
      std::memcpy(o.pos, m_lights[i].pos, 12);
      std::memcpy(o.dir, m_lights[i].dir, 12);
      // Only red, green and blue are copied: lighting never uses a light's alpha.
      std::memcpy(o.diffuse, &l.Diffuse, 12);
      std::memcpy(o.specular, &l.Specular, 12);
      std::memcpy(o.ambient, &l.Ambient, 12);
      o.range = l.Range;
      o.attenuation[0] = l.Attenuation0, o.attenuation[1] = l.Attenuation1, o.attenuation[2] = l.Attenuation2;
      // The angles are full cone angles, so half of each is measured from the axis. A Theta of 90
      // degrees gives cos 45, about 0.707. Taking the cosines here spares the routine from doing
      // it per vertex.
      o.cosTheta = std::cos(l.Theta * 0.5f), o.cosPhi = std::cos(l.Phi * 0.5f), o.falloff = l.Falloff;
    }
  }
  k.texSets = uint8_t(m_texSets);
  for (int i = 0; i < m_texSets; ++i) {
    const TexSet& t = m_tex[i];
    k.texIndex[i] = uint8_t(t.index);
    // Any other mode becomes 0, reading the vertex's own coordinates, as the default case in
    // FixedFunction does.
    k.texGen[i] = t.gen == D3DTSS_TCI_CAMERASPACENORMAL ? 1
                  : t.gen == D3DTSS_TCI_CAMERASPACEPOSITION ? 2
                  : t.gen == D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR ? 3 : 0;
    k.texTransform[i] = (t.flags & 0xFF) != D3DTTFF_DISABLE;
    std::memcpy(data.texMatrix[i], t.matrix, 64);
  }
  std::memcpy(data.wvp, m_wvp, 64);
  std::memcpy(data.wv, m_wv, 64);
  std::memcpy(data.normalMatrix, m_normalMatrix, 36);
  std::memcpy(data.ambient, m_ambient, 16);
  ColorOf(mat.Diffuse, data.material[0]);
  ColorOf(mat.Ambient, data.material[1]);
  ColorOf(mat.Specular, data.material[2]);
  ColorOf(mat.Emissive, data.material[3]);
  data.power = mat.Power;
  data.pointA = m_pointA, data.pointB = m_pointB, data.pointC = m_pointC;
  data.pointMin = m_pointMin, data.pointMax = m_pointMax, data.viewportHeight = m_viewportHeight;
  m_fixedRoutine = FindFixedVertexRoutine(k);
}

// Gathers one vertex from its streams. Defaults are written first, so elements missing from the
// declaration leave a usable vertex: origin position, zero normal, white diffuse and zero
// specular. They are rewritten for each vertex because Process reuses the same structures.
void VertexProcessor::Fetch(const VertexSource& src, INT index, Fetched* f) const {
  static const float kZero4[4] = {0, 0, 0, 0};
  std::memcpy(f->position, kZero4, 16);
  f->position[3] = 1.0f;
  std::memcpy(f->normal, kZero4, 16);
  f->hasNormal = f->hasColor[0] = f->hasColor[1] = f->hasPSize = false;
  for (int i = 0; i < 2; ++i)
    for (int c = 0; c < 4; ++c) f->color[i][c] = i == 0 ? 1.0f : 0.0f;
  // Only the coordinate sets the stages read need their defaults.
  for (unsigned m = m_texRead; m; m &= m - 1) {
    float* t = f->tex[__builtin_ctz(m)];
    t[0] = t[1] = t[2] = 0.0f;
    t[3] = 1.0f;
  }
  f->psize = m_pointSize;
  for (const D3DVERTEXELEMENT9& e : *m_elements) {
    // The index is scaled by each stream's own stride; a stride of 0 makes every vertex read the
    // same element.
    const BYTE* p = src.data[e.Stream] + size_t(index) * src.stride[e.Stream] + e.Offset;
    float v[4];
    Decode(e.Type, p, v);
    switch (e.Usage) {
      case D3DDECLUSAGE_POSITION:
      case D3DDECLUSAGE_POSITIONT:
        if (e.UsageIndex == 0) std::memcpy(f->position, v, 16);
        break;
      case D3DDECLUSAGE_NORMAL:
        if (e.UsageIndex == 0) std::memcpy(f->normal, v, 16), f->hasNormal = true;
        break;
      case D3DDECLUSAGE_COLOR:
        if (e.UsageIndex < 2) std::memcpy(f->color[e.UsageIndex], v, 16), f->hasColor[e.UsageIndex] = true;
        break;
      case D3DDECLUSAGE_PSIZE:
        f->psize = v[0], f->hasPSize = true;
        break;
      case D3DDECLUSAGE_TEXCOORD:
        if (e.UsageIndex < 8) {
          // Missing components read 1 in the first free place so texture matrices translate.
          const int n = Components(e.Type);
          float* t = f->tex[e.UsageIndex];
          std::memcpy(t, v, 16);
          // Differs from Decode's (0, 0, 0, 1): a FLOAT2 (u, v) becomes (u, v, 1, 0), so the third
          // row of a texture matrix acts as its translation. FLOAT1 gives (u, 1, 0, 0) and FLOAT3
          // gives (u, v, w, 1).
          for (int c = n; c < 4; ++c) t[c] = c == n ? 1.0f : 0.0f;
          if (n == 4) t[3] = v[3];
        }
        break;
      default: break;
    }
  }
}

// P and N are in camera space, like the light positions and directions from Setup. Diffuse and
// specular sums build up unclamped over all lights and are clamped once at the end.
void VertexProcessor::Light(const float* P, const float* N, const Fetched& f, float* diffuse, float* specular) const {
  const D3DMATERIAL9& mat = m_state->material;
  // A material colour comes from the vertex only if colour vertices are enabled, the source names
  // that colour and the declaration supplies it; in every other case the material is used.
  auto source = [&](DWORD src, const D3DCOLORVALUE& material, float* o) {
    if (m_colorVertex && src == D3DMCS_COLOR1 && f.hasColor[0]) std::memcpy(o, f.color[0], 16);
    else if (m_colorVertex && src == D3DMCS_COLOR2 && f.hasColor[1]) std::memcpy(o, f.color[1], 16);
    else ColorOf(material, o);
  };
  float md[4], ma[4], ms[4], me[4];
  source(m_diffuseSource, mat.Diffuse, md);
  source(m_ambientSource, mat.Ambient, ma);
  source(m_specularSource, mat.Specular, ms);
  source(m_emissiveSource, mat.Emissive, me);
  float d[3], sp[3] = {0, 0, 0};
  // Emissive and global ambient light do not depend on any light, so they start the sum.
  for (int c = 0; c < 3; ++c) d[c] = me[c] + ma[c] * m_ambient[c];
  for (int i = 0; i < m_lightCount; ++i) {
    const ActiveLight& al = m_lights[i];
    const D3DLIGHT9& l = al.light;
    float L[3], atten = 1.0f;
    if (l.Type == D3DLIGHT_DIRECTIONAL) {
      L[0] = -al.dir[0], L[1] = -al.dir[1], L[2] = -al.dir[2];
    } else {
      L[0] = al.pos[0] - P[0], L[1] = al.pos[1] - P[1], L[2] = al.pos[2] - P[2];
      const float dist = std::sqrt(Dot3(L, L));
      // Out of range drops the light altogether, its ambient part included.
      if (dist > l.Range) continue;
      // With factors (0, 0.5, 0) at distance 4, q is 2 and the light is halved. All-zero factors
      // would divide by zero, so they mean no attenuation.
      const float q = l.Attenuation0 + l.Attenuation1 * dist + l.Attenuation2 * dist * dist;
      atten = q > 0.0f ? 1.0f / q : 1.0f;
      // A vertex exactly at the light keeps L = 0, so N.L is 0 and only the ambient part is added.
      if (dist > 0.0f) L[0] /= dist, L[1] /= dist, L[2] /= dist;
      if (l.Type == D3DLIGHT_SPOT) {
        // Cosine of the angle between the spot's axis and the ray to the vertex; larger means
        // nearer the axis.
        const float rho = -Dot3(L, al.dir);
        const float ct = std::cos(l.Theta * 0.5f), cp = std::cos(l.Phi * 0.5f);
        if (rho <= cp) continue;
        if (rho < ct) {
          // Fades from 1 at the inner cone to 0 at the outer. With ct = 0.9, cp = 0.7 and rho =
          // 0.8, t is 0.5, and a falloff of 2 turns that into 0.25.
          const float t = ct > cp ? (rho - cp) / (ct - cp) : 1.0f;
          atten *= l.Falloff == 1.0f ? t : std::pow(t, l.Falloff);
        }
      }
    }
    const float ndl = Dot3(N, L);
    // Added before the facing test, so surfaces turned away from the light still get its ambient
    // part.
    for (int c = 0; c < 3; ++c) d[c] += atten * (&l.Ambient.r)[c] * ma[c];
    if (ndl <= 0.0f) continue;
    for (int c = 0; c < 3; ++c) d[c] += atten * ndl * (&l.Diffuse.r)[c] * md[c];
    if (m_specular && mat.Power > 0.0f) {
      // Direction from the surface to the viewer. The camera looks along +z, so a distant viewer
      // is at (0, 0, -1); a local one sits at the origin, hence -P.
      float V[3] = {0.0f, 0.0f, -1.0f};
      if (m_localViewer) {
        V[0] = -P[0], V[1] = -P[1], V[2] = -P[2];
        Normalize3(V);
      }
      float H[3] = {L[0] + V[0], L[1] + V[1], L[2] + V[2]};
      Normalize3(H);
      const float ndh = Dot3(N, H);
      if (ndh > 0.0f) {
        const float s = atten * std::pow(ndh, mat.Power);
        for (int c = 0; c < 3; ++c) sp[c] += s * (&l.Specular.r)[c] * ms[c];
      }
    }
  }
  for (int c = 0; c < 3; ++c) {
    diffuse[c] = Fmin(Fmax(d[c], 0.0f), 1.0f);
    specular[c] = Fmin(Fmax(sp[c], 0.0f), 1.0f);
  }
  // Alpha is not lit: it is taken straight from the diffuse and specular colour sources.
  diffuse[3] = md[3];
  specular[3] = ms[3];
}

// Interpreted counterpart of the compiled fixed-function routine, and the only route for
// pre-transformed vertices.
void VertexProcessor::FixedFunction(const Fetched& f, RasterVertex* o) const {
  if (m_pretransformed) {
    std::memcpy(o->pos, f.position, 16);
  } else {
    Transform4(f.position, m_wvp, o->pos);
  }
  // Pre-transformed vertices keep these values, so generated coordinates have defined input for
  // them as well.
  float cam[4] = {0, 0, 0, 1}, normal[3] = {0, 0, 0};
  const bool needCamera = !m_pretransformed && (m_lighting || m_pointScale || m_texSets > 0);
  if (needCamera) {
    Transform4(f.position, m_wv, cam);
    const float* nm = m_normalMatrix;
    normal[0] = f.normal[0] * nm[0] + f.normal[1] * nm[3] + f.normal[2] * nm[6];
    normal[1] = f.normal[0] * nm[1] + f.normal[1] * nm[4] + f.normal[2] * nm[7];
    normal[2] = f.normal[0] * nm[2] + f.normal[1] * nm[5] + f.normal[2] * nm[8];
    if (m_normalize) Normalize3(normal);
  }
  if (m_lighting) {
    Light(cam, normal, f, o->v + kVaryColor0, o->v + kVaryColor1);
  } else {
    std::memcpy(o->v + kVaryColor0, f.color[0], 16);
    std::memcpy(o->v + kVaryColor1, f.color[1], 16);
  }
  for (int i = 0; i < m_texSets; ++i) {
    const TexSet& t = m_tex[i];
    float* out = o->v + kVaryTex0 + 4 * i;
    float in[4];
    switch (t.gen) {
      case D3DTSS_TCI_CAMERASPACENORMAL: {
        // Normalised in a copy whatever m_normalize says, so texture generation gets unit normals
        // while lighting keeps the normal as it was.
        float n[3] = {normal[0], normal[1], normal[2]};
        Normalize3(n);
        in[0] = n[0], in[1] = n[1], in[2] = n[2], in[3] = 1.0f;
        break;
      }
      case D3DTSS_TCI_CAMERASPACEPOSITION:
        in[0] = cam[0], in[1] = cam[1], in[2] = cam[2], in[3] = 1.0f;
        break;
      case D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR: {
        float e[3] = {cam[0], cam[1], cam[2]};
        Normalize3(e);
        if (!m_localViewer) e[0] = 0.0f, e[1] = 0.0f, e[2] = 1.0f;
        float n[3] = {normal[0], normal[1], normal[2]};
        Normalize3(n);
        // Reflects the eye ray about the normal: e - 2(e.n)n. With e = (0, 0, 1) and n = (0, 0,
        // -1), k is -2 and the result is (0, 0, -1), straight back to the viewer.
        const float k = 2.0f * Dot3(e, n);
        in[0] = e[0] - k * n[0], in[1] = e[1] - k * n[1], in[2] = e[2] - k * n[2], in[3] = 1.0f;
        break;
      }
      default:
        std::memcpy(in, f.tex[t.index], 16);
        break;
    }
    // D3DTTFF_PROJECTED lies above the low byte, so on its own it does not switch the matrix on.
    if ((t.flags & 0xFF) != D3DTTFF_DISABLE && !m_pretransformed) Transform4(in, t.matrix, out);
    else std::memcpy(out, in, 16);
  }
  float size = f.psize;
  if (m_pointScale && !m_pretransformed) {
    const float dist = std::sqrt(Dot3(cam, cam));
    const float q = m_pointA + m_pointB * dist + m_pointC * dist * dist;
    // With height 480, size 0.1, A = B = 0 and C = 1, a distance of 4 gives q = 16 and 480 * 0.1 *
    // 0.25 = 12 pixels. A q of 0 or less has no usable root and takes the maximum.
    size = q > 0.0f ? m_viewportHeight * size * std::sqrt(1.0f / q) : m_pointMax;
  }
  // The maximum is applied last, so it wins if the limits cross.
  o->pointSize = Fmin(Fmax(size, m_pointMin), m_pointMax);
}

void VertexProcessor::Process(const VertexSource& src, INT first, UINT count, RasterVertex* out) const {
  if (!m_shader && m_fixedRoutine) {
    Fetched f[kJitVertexLanes] = {};
    // The compiled routine writes a full batch of lanes every time. A short last batch goes
    // through this array, and only its real vertices are copied, so nothing is written past
    // out[count - 1].
    RasterVertex rest[kJitVertexLanes];
    for (UINT base = 0; base < count; base += kJitVertexLanes) {
      const UINT lanes = count - base < UINT(kJitVertexLanes) ? count - base : UINT(kJitVertexLanes);
      for (UINT l = 0; l < lanes; ++l) Fetch(src, first + INT(base + l), &f[l]);
      if (lanes == UINT(kJitVertexLanes)) {
        m_fixedRoutine.code(f, &m_fixedData, out + base);
      } else {
        m_fixedRoutine.code(f, &m_fixedData, rest);
        std::memcpy(out + base, rest, lanes * sizeof(RasterVertex));
      }
    }
    return;
  }
  if (!m_shader) {
    Fetched f;
    for (UINT i = 0; i < count; ++i) {
      Fetch(src, first + INT(i), &f);
      FixedFunction(f, &out[i]);
    }
    return;
  }
  const unsigned written = m_shader->OutputsWritten();
  // Batches of the compiled routine's width when it is there, else of the interpreter's.
  const JitVertexRoutine routine = m_routine.code;
  // Both arrays below are sized by kJitVertexLanes, so kShaderMaxLanes must not exceed it.
  const UINT batch = routine ? UINT(kJitVertexLanes) : UINT(kShaderMaxLanes);
  ShaderVertexInput in[kJitVertexLanes];
  ShaderVertexOutput res[kJitVertexLanes];
  // Registers that no element feeds stay zero for the whole draw, since the loop below writes only
  // matched ones.
  std::memset(in, 0, sizeof in);
  const float (*constants)[4] = m_state->vsConstantsF;
  for (UINT base = 0; base < count; base += batch) {
    const int lanes = int(count - base < batch ? count - base : batch);
    for (int l = 0; l < lanes; ++l) {
      const INT index = first + INT(base) + l;
      for (size_t e = 0; e < m_elements->size(); ++e) {
        const int reg = m_elementReg[e];
        // Skips unmatched elements and registers beyond the 16 inputs.
        if (reg < 0 || reg >= 16) continue;
        const D3DVERTEXELEMENT9& el = (*m_elements)[e];
        // Short elements keep Decode's (0, 0, 0, 1) here, texture coordinates included, unlike in
        // Fetch.
        Decode(el.Type, src.data[el.Stream] + size_t(index) * src.stride[el.Stream] + el.Offset, in[l].v[reg]);
      }
    }
    // The compiled routine takes no lane count and runs all lanes; in a short last batch the extra
    // ones hold leftover input, and their results are not copied.
    if (routine) routine(in, constants, res);
    else m_shader->RunVertices(in, lanes, constants, kVertexShaderConstantsF, res);
    for (int l = 0; l < lanes; ++l) {
      RasterVertex& o = out[base + l];
      const ShaderVertexOutput& r = res[l];
      CopyOutput(o.pos, r.position);
      for (int c = 0; c < 2; ++c) {
        // Colour outputs the shader never writes get the same white and zero defaults as in Fetch.
        if (written & (kShaderOutColor0 << c)) {
          CopyOutput(o.v + kVaryColor0 + 4 * c, r.color[c]);
        } else {
          for (int k = 0; k < 4; ++k) o.v[kVaryColor0 + 4 * c + k] = c == 0 ? 1.0f : 0.0f;
        }
      }
      const bool pixelShader = m_state->pixelShader != nullptr;
      for (int t = 0; t < m_texSets; ++t) {
        // The fixed-function stages pick their set by D3DTSS_TEXCOORDINDEX.
        const int from = pixelShader ? t : int(m_tex[t].index);
        CopyOutput(o.v + kVaryTex0 + 4 * t, r.texCoord[from]);
      }
      // Shader output and render state alike pass through the clamp, but point scaling is not
      // applied on this route.
      float size = (written & kShaderOutPointSize) ? r.pointSize : m_pointSize;
      o.pointSize = Fmin(Fmax(size, m_pointMin), m_pointMax);
    }
  }
}

}  // namespace d3d9
}  // namespace platform
