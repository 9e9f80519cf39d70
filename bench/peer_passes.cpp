// peer_passes: bench/passes's pixel-shader passes and the demo's three dearest states drawn by
// Mesa's llvmpipe through OSMesa, for side-by-side figures. Each pass is written in GLSL with
// the same texture reads (taps, offsets, samplers' filters and addressing) and the same
// arithmetic (the ps 1.x passes clamp every result, and read their constants clamped, to
// [-1, 1] as the device does; the fixed-function states' stage, alpha test and blending); the
// parameters and constants are uniforms, which Mesa cannot fold. The workload is
// bench/passes's: a 640x480 RGBA8 target, textures of the same random bytes (256x256 RGBA8,
// read bilinearly and clamped to the edge unless the pass says otherwise; a mip-mapped one; one
// of the target's size), the full-screen quad with its eight coordinate sets a texel apart
// (the fractal's second set its plane's points), batches of eight quads
// until glFinish returns, for at least half a processor second (CLOCK_PROCESS_CPUTIME_ID), the
// median of five such measurements, printed in the lines of bench/passes (named peer_passes).
// Each measurement runs in a child process of its own: llvmpipe reads LP_NUM_THREADS once, when
// a process makes its first context (0: everything on the calling thread).
// Usage: peer_passes [--one] [--seconds S] [--picture DIR] [NAME...] (only the passes the
// words choose: a pass's whole name, or a part of the names; --one: on one thread only;
// --seconds: the least processor seconds a measurement takes, 0.5 unless given; --picture:
// each pass drawn once, its picture written to DIR as bench/PassRate.h's WritePicture says,
// nothing measured).
#define GL_GLEXT_PROTOTYPES 1
#include <GL/osmesa.h>
#include <GL/glext.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/PassRate.h"

namespace {

const int kWidth = bench::kPassWidth, kHeight = bench::kPassHeight, kSets = 8;

// A uniform's value: the effect parameters as bench/passes sets them (or as the effect files
// default them) and the built-in shaders' constants c0..c5.
struct Uniform {
  const char* name;
  std::vector<float> values;  // one float, or vec4s
};

// bench/passes's textures: its first and second 256x256 ones, the mip-mapped 1024x1024 one
// and the picture of the target's size.
enum Texture { kFirst, kSecond, kMipMapped, kPicture, kTextures };

// A sampler of the shader and the texture it reads, bilinear and clamped unless it says
// otherwise (the mip-mapped texture is read trilinearly); each takes the next texture unit.
struct Sampler {
  const char* name;
  int texture;
  bool point = false;  // nearest texel
  bool wrapU = false;  // repeats across
  bool wrapV = false;  // repeats down
};

// The quad's corners in clip space (the top row first, reading v = 0 as bench/passes's does);
// the window's pixel centres meet the same coordinates as the device's.
struct Vertex {
  float x, y;
  float uv[kSets][2];
};

struct Pass {
  const char* name;
  int sets;  // coordinate sets the shader reads (t0, t1...)
  std::vector<Sampler> samplers;
  std::vector<Uniform> uniforms;
  std::string fragment;  // the fragment shader after its inputs t0, t1... and its output colour
  // Changes the coordinates of the corner (u, v) from the eight sets a texel apart, as
  // bench/passes's pass does.
  void (*corner)(Vertex&, float u, float v) = nullptr;
  GLenum blendSource = GL_NONE, blendDest = GL_NONE;  // blending, where set
};

// demo/fractal.fx's vertex program at its default view (no zoom, no turn): the second set is
// half the point of the plane the corner starts from.
void FractalCorner(Vertex& corner, float u, float v) {
  corner.uv[1][0] = (u - 0.5f) * 1.6f;
  corner.uv[1][1] = (v - 0.5f) * -1.2f;
}

const std::vector<Uniform> kSoften = {
    {"INPUT_TEXTURE_TEXEL_OFFSET_X", {1.0f / 256}}, {"INPUT_TEXTURE_TEXEL_OFFSET_Y", {1.0f / 256}},
    {"Spread", {2.0f}}, {"Bloom", {1.2f}}};
const Uniform kConstants = {"c",
                            {0.3f, 0.3f, 0.3f, 0.3f, 0.2f, 0.2f, 0.2f, 0.2f, 0.15f, 0.15f, 0.15f, 0.15f, 0.1f,
                             0.1f, 0.1f, 0.1f, 0.05f, 0.05f, 0.05f, 0, 0.05f, 0.05f, 0.05f, 0.05f}};

// demo/soften.fx's taps.
const std::string kSoftenTaps = R"(
uniform sampler2D Picture;
uniform float INPUT_TEXTURE_TEXEL_OFFSET_X, INPUT_TEXTURE_TEXEL_OFFSET_Y, Spread, Bloom;
vec4 Taps(vec2 uv, vec2 step) {
  return texture(Picture, uv) * 0.3 + (texture(Picture, uv + step) + texture(Picture, uv - step)) * 0.225 +
         (texture(Picture, uv + step * 2.0) + texture(Picture, uv - step * 2.0)) * 0.125;
}
)";

// ps 1.x: every result, and every constant read, in [-1, 1]; four stages of four coordinate sets.
const std::string kPs1x = R"(
uniform vec4 c[6];
uniform sampler2D s0, s1, s2, s3;
vec4 R(vec4 v) { return clamp(v, -1.0, 1.0); }
vec4 C(int i) { return clamp(c[i], -1.0, 1.0); }
)";

// The glare's sum of four reads, less c4, weighted by c0..c3 (engine/core/shaders/glare.psh).
const std::string kGlare = R"(
void main() {
  vec4 x0 = texture(s0, t0), x1 = texture(s1, t1), x2 = texture(s2, t2), x3 = texture(s3, t3);
  vec4 r0 = R(x0 - C(4));
  r0 = R(r0 * C(0));
  vec4 r1 = R(x1 - C(4));
  r0 = R(r1 * C(1) + r0);
  r1 = R(x2 - C(4));
  r0 = R(r1 * C(2) + r0);
  r1 = R(x3 - C(4));
  r0 = R(r1 * C(3) + r0);
  color = r0;
}
)";

// bench/passes's vertex colour, 0x80C0A060.
const Uniform kDiffuse = {"Diffuse", {0xC0 / 255.0f, 0xA0 / 255.0f, 0x60 / 255.0f, 0x80 / 255.0f}};

// The fixed-function stages' alpha test as the demo sets it: alpha, as a byte, at least 1.
const std::string kAlphaTested = R"(
uniform vec4 Diffuse;
uniform sampler2D s0;
vec4 Tested(vec4 c) {
  if (floor(clamp(c.a, 0.0, 1.0) * 255.0 + 0.5) < 1.0) discard;
  return c;
}
)";

const std::vector<Pass> kPasses = {
    {"ps 2.0 blur horizontal", 1, {{"Picture", 0}}, kSoften, kSoftenTaps + R"(
void main() { color = Taps(t0, vec2(INPUT_TEXTURE_TEXEL_OFFSET_X * Spread, 0.0)); }
)"},
    {"ps 2.0 blur vertical", 1, {{"Picture", 0}}, kSoften, kSoftenTaps + R"(
void main() { color = Taps(t0, vec2(0.0, INPUT_TEXTURE_TEXEL_OFFSET_Y * Spread)); }
)"},
    {"ps 2.0 blur composite", 1, {{"Picture", 0}}, kSoften, kSoftenTaps + R"(
void main() {
  vec4 c = texture(Picture, t0) * Bloom;
  c.a = 1.0;
  color = c;
}
)"},
    {"grade", 1, {{"Picture", 0}},
     {{"Amount", {1.0f}}, {"Dark", {0.12f, 0.1f, 0.42f, 1.0f}}, {"Light", {1.0f, 0.72f, 0.3f, 1.0f}}}, R"(
uniform sampler2D Picture;
uniform float Amount;
uniform vec4 Dark, Light;
void main() {
  vec4 c = texture(Picture, t0);
  float luma = dot(c.rgb, vec3(0.42, 0.82, 0.16));
  color = mix(c, mix(Dark, Light, clamp(luma, 0.0, 1.0)), Amount);
}
)"},
    {"wipe", 1, {{"First", 0}, {"Second", 1}}, {{"Position", {0.5f}}}, R"(
uniform sampler2D First, Second;
uniform float Position;
void main() {
  float w = clamp((t0.x + t0.y) * -6.0 + (Position * 14.4 - 0.6), 0.0, 1.0);
  color = mix(texture(First, t0), texture(Second, t0), w);
}
)"},
    {"fractal", 2, {{"Picture", 0, true}, {"Colours", 1, false, true}},
     {{"Amount", {1.0f}}, {"CX", {-0.75f}}, {"CY", {0.12f}}, {"Shift", {0.0f}}}, R"(
uniform sampler2D Picture, Colours;
uniform float Amount, CX, CY, Shift;
void main() {
  // w = z / 2: w' = 2 w^2 + c / 2, and each step adds 1 - |w|^2, saturated.
  vec2 w = t1;
  vec2 half_c = vec2(CX * 0.5, CY * 0.5);
  float count = 0.0;
  for (int i = 0; i < 11; ++i) {
    vec2 r = w.x * w;
    r.x = -w.y * w.y + r.x;
    w = r * vec2(2.0, 4.0) + half_c;
    // Saturated as the device does: an escaped point's NaN adds nothing.
    float inside = dot(w, -w) + 1.0;
    count += inside > 0.0 ? min(inside, 1.0) : 0.0;
  }
  vec4 palette = texture(Colours, vec2(count * 0.090909 + Shift, 0.5));
  color = palette * Amount + texture(Picture, t0);
}
)", FractalCorner},
    {"fade", 1, {{"Picture", 0, true}},
     {{"Level", {bench::kFadeLevel}}, {"Flash", {bench::kFadeFlash}}, {"FlashColor", {0.85f, 0.8f, 1.0f, 1.0f}}}, R"(
uniform sampler2D Picture;
uniform float Level, Flash;
uniform vec4 FlashColor;
void main() { color = texture(Picture, t0) * Level + FlashColor * Flash; }
)"},
    {"glare", 4, {{"s0", 0}, {"s1", 0}, {"s2", 0}, {"s3", 0}}, {kConstants}, kPs1x + kGlare},
    {"blur four taps", 4, {{"s0", 0}, {"s1", 0}, {"s2", 0}, {"s3", 0}}, {kConstants}, kPs1x + R"(
void main() {
  vec4 x0 = texture(s0, t0), x1 = texture(s1, t1), x2 = texture(s2, t2), x3 = texture(s3, t3);
  vec4 r0 = R(C(0) * x0);
  r0 = R(C(1) * x1 + r0);
  r0 = R(C(2) * x2 + r0);
  r0 = R(C(3) * x3 + r0);
  color = r0;
}
)"},
    {"blur 2.0 eight taps", 8, {{"s0", 0}}, {kConstants}, R"(
uniform vec4 c[6];
uniform sampler2D s0;
void main() {
  vec4 r0 = texture(s0, t0), r1 = texture(s0, t1), r2 = texture(s0, t2), r3 = texture(s0, t3);
  vec4 r4 = texture(s0, t4), r5 = texture(s0, t5), r6 = texture(s0, t6), r7 = texture(s0, t7);
  r0 = r0 - c[4];
  r1 = r1 - c[4];
  r2 = r2 - c[4];
  r3 = r3 - c[4];
  r4 = r4 - c[4];
  r5 = r5 - c[4];
  r6 = r6 - c[4];
  r7 = r7 - c[4];
  r0 = r0 * c[0];
  r0 = r1 * c[1] + r0;
  r0 = r2 * c[2] + r0;
  r0 = r3 * c[3] + r0;
  r0 = r4 * c[5].x + r0;
  r0 = r5 * c[5].y + r0;
  r0 = r6 * c[5].z + r0;
  r0 = r7 * c[5].w + r0;
  color = r0;
}
)"},
    {"glare over the picture", 4,
     {{"s0", kPicture, true}, {"s1", kPicture, false, true}, {"s2", kPicture, true, true, true},
      {"s3", kPicture, true, true, true}},
     {kConstants}, kPs1x + kGlare, nullptr, GL_ONE, GL_ONE},
    {"particles", 1, {{"s0", kMipMapped, false, true, true}}, {kDiffuse}, kAlphaTested + R"(
void main() { color = Tested(texture(s0, t0) * Diffuse); }
)", nullptr, GL_SRC_ALPHA, GL_ONE},
    {"break sprites", 1, {{"s0", kFirst, false, true, true}}, {kDiffuse}, kAlphaTested + R"(
void main() {
  vec4 t = texture(s0, t0);
  color = Tested(vec4(Diffuse.rgb * t.rgb, t.a * Diffuse.a));
}
)", nullptr, GL_SRC_ALPHA, GL_ONE},
};

// Says what failed; 0 (false) for the caller to return.
int Fail(const std::string& what, const std::string& detail = "") {
  std::fprintf(stderr, "peer_passes: %s%s%s\n", what.c_str(), detail.empty() ? "" : ": ", detail.c_str());
  return 0;
}

std::string InfoLog(GLuint object, bool program) {
  GLint length = 0;
  if (program)
    glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
  else
    glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
  std::string log(size_t(std::max(length, 1)), '\0');
  if (program)
    glGetProgramInfoLog(object, GLsizei(log.size()), nullptr, &log[0]);
  else
    glGetShaderInfoLog(object, GLsizei(log.size()), nullptr, &log[0]);
  return log.c_str();
}

GLuint Compile(GLenum type, const std::string& source, const char* pass) {
  GLuint shader = glCreateShader(type);
  const char* text = source.c_str();
  glShaderSource(shader, 1, &text, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok)
    return GLuint(Fail(std::string("the ") + (type == GL_VERTEX_SHADER ? "vertex" : "fragment") + " shader of \"" +
                           pass + "\" does not compile",
                       InfoLog(shader, false) + "\n" + source));
  return shader;
}

GLuint Program(const Pass& pass) {
  std::string vs = "#version 330 core\nin vec2 position;\n", fs = "#version 330 core\nout vec4 color;\n",
              body = "void main() {\n  gl_Position = vec4(position, 0.0, 1.0);\n";
  for (int k = 0; k < pass.sets; ++k) {
    const std::string n = std::to_string(k);
    vs += "in vec2 uv" + n + ";\nout vec2 t" + n + ";\n";
    fs += "in vec2 t" + n + ";\n";
    body += "  t" + n + " = uv" + n + ";\n";
  }
  vs += body + "}\n";
  fs += pass.fragment;
  const GLuint v = Compile(GL_VERTEX_SHADER, vs, pass.name), f = Compile(GL_FRAGMENT_SHADER, fs, pass.name);
  if (!v || !f) return 0;
  GLuint program = glCreateProgram();
  glAttachShader(program, v);
  glAttachShader(program, f);
  glBindAttribLocation(program, 0, "position");
  for (int k = 0; k < pass.sets; ++k) glBindAttribLocation(program, GLuint(1 + k), ("uv" + std::to_string(k)).c_str());
  glLinkProgram(program);
  GLint ok = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (!ok)
    return GLuint(Fail(std::string("the program of \"") + pass.name + "\" does not link", InfoLog(program, true)));
  return program;
}

// The pass's states: its program, uniforms and textures, the quad's vertices.
bool Set(const Pass& pass, const GLuint textures[kTextures]) {
  const GLuint program = Program(pass);
  if (!program) return false;
  glUseProgram(program);
  for (const Uniform& u : pass.uniforms) {
    const GLint at = glGetUniformLocation(program, u.name);
    if (at < 0) continue;  // a parameter the pass does not read
    if (u.values.size() == 1)
      glUniform1f(at, u.values[0]);
    else
      glUniform4fv(at, GLsizei(u.values.size() / 4), u.values.data());
  }
  for (size_t unit = 0; unit < pass.samplers.size(); ++unit) {
    const GLint at = glGetUniformLocation(program, pass.samplers[unit].name);
    if (at < 0) return Fail(std::string("no sampler ") + pass.samplers[unit].name, pass.name);
    glUniform1i(at, GLint(unit));
    glActiveTexture(GLenum(GL_TEXTURE0 + unit));
    glBindTexture(GL_TEXTURE_2D, textures[pass.samplers[unit].texture]);
    const Sampler& s = pass.samplers[unit];
    GLuint sampler = 0;
    glGenSamplers(1, &sampler);
    const bool mipMapped = s.texture == kMipMapped;
    glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER,
                        s.point ? GL_NEAREST : mipMapped ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, s.point ? GL_NEAREST : GL_LINEAR);
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, s.wrapU ? GL_REPEAT : GL_CLAMP_TO_EDGE);
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, s.wrapV ? GL_REPEAT : GL_CLAMP_TO_EDGE);
    glBindSampler(GLuint(unit), sampler);
  }
  glActiveTexture(GL_TEXTURE0);
  if (pass.blendSource != GL_NONE) {
    glEnable(GL_BLEND);
    glBlendFunc(pass.blendSource, pass.blendDest);
  }

  Vertex quad[4];
  const float corners[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  for (int i = 0; i < 4; ++i) {
    quad[i].x = corners[i][0] * 2 - 1;
    quad[i].y = 1 - corners[i][1] * 2;
    for (int t = 0; t < kSets; ++t) {
      quad[i].uv[t][0] = corners[i][0] + float(t - 4) / 256;
      quad[i].uv[t][1] = corners[i][1];
    }
    if (pass.corner) pass.corner(quad[i], corners[i][0], corners[i][1]);
  }
  GLuint vao = 0, vbo = 0;
  glGenVertexArrays(1, &vao);
  glBindVertexArray(vao);
  glGenBuffers(1, &vbo);
  glBindBuffer(GL_ARRAY_BUFFER, vbo);
  glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
  glEnableVertexAttribArray(0);
  for (int k = 0; k < pass.sets; ++k) {
    glVertexAttribPointer(GLuint(1 + k), 2, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                          reinterpret_cast<const void*>(offsetof(Vertex, uv) + k * 2 * sizeof(float)));
    glEnableVertexAttribArray(GLuint(1 + k));
  }
  const GLenum error = glGetError();
  if (error != GL_NO_ERROR) return Fail("GL error " + std::to_string(error) + " while setting the states", pass.name);
  return true;
}

// Median Mpixels per processor second of the pass in a new context; 0 when it cannot be drawn.
// With a `picture` folder the pass is drawn once and its picture written there instead (the
// rate is then 1).
double Measure(const Pass& pass, double minSeconds, bool announce, const char* picture) {
  const int attributes[] = {OSMESA_FORMAT, OSMESA_RGBA, OSMESA_DEPTH_BITS, 0, OSMESA_STENCIL_BITS, 0,
                            OSMESA_PROFILE, OSMESA_CORE_PROFILE, OSMESA_CONTEXT_MAJOR_VERSION, 3,
                            OSMESA_CONTEXT_MINOR_VERSION, 3, 0};
  OSMesaContext context = OSMesaCreateContextAttribs(attributes, nullptr);
  if (!context) return Fail("no OSMesa context (GL 3.3 core)");
  // OSMesa's own buffer: glFinish copies it out, so the passes draw into a renderbuffer.
  std::vector<unsigned char> window(size_t(kWidth) * kHeight * 4);
  if (!OSMesaMakeCurrent(context, window.data(), GL_UNSIGNED_BYTE, kWidth, kHeight))
    return Fail("OSMesaMakeCurrent fails");
  const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  if (announce) std::fprintf(stderr, "peer_passes: %s, %s\n", renderer ? renderer : "?", version ? version : "?");
  if (!renderer || !std::strstr(renderer, "llvmpipe"))
    return Fail("the renderer is not llvmpipe", renderer ? renderer : "none");

  GLuint target = 0, framebuffer = 0;
  glGenRenderbuffers(1, &target);
  glBindRenderbuffer(GL_RENDERBUFFER, target);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kWidth, kHeight);
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, target);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return Fail("incomplete framebuffer");
  glViewport(0, 0, kWidth, kHeight);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_STENCIL_TEST);
  glDisable(GL_BLEND);
  glDisable(GL_CULL_FACE);

  // bench/passes's textures: the same generator, seed and order; A8R8G8B8's bytes are B, G, R, A.
  std::mt19937 rng(4711);
  GLuint textures[kTextures];
  glGenTextures(kTextures, textures);
  auto level = [&](GLuint texture, GLint at, int width, int height) {
    std::vector<uint32_t> texels(size_t(width) * height);
    for (uint32_t& t : texels) t = uint32_t(rng());
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, at, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, texels.data());
  };
  level(textures[kFirst], 0, 256, 256);
  level(textures[kSecond], 0, 256, 256);
  GLint levels = 0;
  for (int size = 1024; size >= 1; size /= 2) level(textures[kMipMapped], levels++, size, size);
  level(textures[kPicture], 0, kWidth, kHeight);
  for (GLuint texture : textures) {
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, texture == textures[kMipMapped] ? levels - 1 : 0);
  }
  if (!Set(pass, textures)) return 0;

  glClearColor(0x20 / 255.0f, 0x40 / 255.0f, 0x60 / 255.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);  // the first draw compiles the shaders' code
  glFinish();
  // The picture must be the shader's: neither black nor one colour (as the clear is).
  std::vector<uint32_t> drawn(size_t(kWidth) * kHeight);
  glReadPixels(0, 0, kWidth, kHeight, GL_BGRA, GL_UNSIGNED_BYTE, drawn.data());
  const bool constant = std::all_of(drawn.begin(), drawn.end(), [&](uint32_t p) { return p == drawn[0]; });
  const bool black = std::all_of(drawn.begin(), drawn.end(), [](uint32_t p) { return (p & 0xFFFFFF) == 0; });
  if (constant || black) return Fail("the picture is black or of one colour", pass.name);
  if (picture) {
    // GL's rows go up from the bottom.
    const bool written = bench::WritePicture(picture, pass.name, reinterpret_cast<const unsigned char*>(drawn.data()),
                                             kWidth * 4, true);
    OSMesaDestroyContext(context);
    return written ? 1 : 0;
  }

  const double rate = bench::MedianPassRate(
      [] {
        for (int q = 0; q < bench::kQuadsPerBatch; ++q) glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glFinish();
      },
      minSeconds);
  if (glGetError() != GL_NO_ERROR) return Fail("GL error while drawing", pass.name);
  OSMesaDestroyContext(context);
  return rate;
}

// Measure in a child process with LP_NUM_THREADS as given (nullptr: as inherited).
double MeasureApart(const Pass& pass, double minSeconds, const char* threads, bool announce, const char* picture) {
  int fds[2];
  if (pipe(fds) != 0) return Fail("no pipe");
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) return Fail("no fork");
  if (child == 0) {
    close(fds[0]);
    if (threads) setenv("LP_NUM_THREADS", threads, 1);
    const double rate = Measure(pass, minSeconds, announce, picture);
    const ssize_t written = write(fds[1], &rate, sizeof rate);
    std::fflush(nullptr);
    _exit(written == ssize_t(sizeof rate) && rate > 0 ? 0 : 1);
  }
  close(fds[1]);
  double rate = 0;
  if (read(fds[0], &rate, sizeof rate) != ssize_t(sizeof rate)) rate = 0;
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? rate : 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool oneOnly = false;
  double minSeconds = 0.5;
  const char* picture = nullptr;
  std::vector<const char*> words;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--one") == 0) {
      oneOnly = true;
    } else if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
      minSeconds = std::atof(argv[++i]);
    } else if (std::strcmp(argv[i], "--picture") == 0 && i + 1 < argc) {
      picture = argv[++i];
    } else if (argv[i][0] == '-' && argv[i][1] == '-') {
      std::fprintf(stderr, "usage: peer_passes [--one] [--seconds S] [--picture DIR] [NAME...]\n");
      return 2;
    } else {
      words.push_back(argv[i]);
    }
  }
  std::vector<std::string> lines;
  bool ok = true, announce = true;
  for (const Pass& pass : kPasses) {
    if (!bench::Chosen(pass.name, words, kPasses)) continue;
    for (const char* threads : {"0", static_cast<const char*>(nullptr)}) {
      if (!threads && (oneOnly || picture)) continue;
      const double rate = MeasureApart(pass, minSeconds, threads, announce, picture);
      announce = false;
      if (rate <= 0) {
        std::fprintf(stderr, "peer_passes: \"%s\" cannot be drawn\n", pass.name);
        ok = false;
        continue;
      }
      if (!picture) bench::PrintPassRate("peer_passes", pass.name, threads, rate, &lines);
    }
  }
  bench::PrintPassRates(lines);
  return ok ? 0 : 1;
}
