// Shader assembler: text to vs_1_1 / ps_1_x / ps_2_0 tokens (see ShaderAssembler.h).
#include "platform/d3dx9/effect/ShaderAssembler.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>

#include "platform/d3d9/ShaderBytecode.h"

namespace platform {
namespace d3dx9 {
namespace effect {

using namespace platform::d3d9;

namespace {

// Turns shader assembly text into a token stream, or into one error message with its line number.
// AssembleShader takes the comment-free lines from Statements, reads the version from the first,
// and hands the others one by one to LineAssembler, which parses each into an instruction. The
// instructions are then regrouped, checked as a whole program and encoded. Parsing helpers report
// bad text by throwing SyntaxError, which AssembleShader catches and ties to the line being
// parsed.
struct SyntaxError {
  std::string message;
};

// The casts to unsigned char matter, since isspace is undefined for negative char values.
std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Keeps empty pieces and returns at least one: "a,,b" gives three parts and an empty string gives
// one. Statement relies on both, to notice missing operands and to read parts[0].
std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t pos = s.find(sep, start);
    parts.push_back(s.substr(start, pos == std::string::npos ? std::string::npos : pos - start));
    if (pos == std::string::npos) break;
    start = pos + 1;
  }
  return parts;
}

[[noreturn]] void Throw(const std::string& message) { throw SyntaxError{message}; }

// Accepts plain decimal digits only. The limit of five characters keeps the value at 99999 or
// below, so it cannot overflow, and callers apply their own range afterwards. *value is unchanged
// on failure.
bool ParseUnsigned(const std::string& s, unsigned* value) {
  if (s.empty() || s.size() > 5) return false;
  unsigned v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + unsigned(c - '0');
  }
  *value = v;
  return true;
}

// Expects lower case. Both letter sets map to the same numbers, so a mask or swizzle here may mix
// them, as in "xg".
int Channel(char c) {
  switch (c) {
    case 'x': case 'r': return 0;
    case 'y': case 'g': return 1;
    case 'z': case 'b': return 2;
    case 'w': case 'a': return 3;
    default: return -1;
  }
}

// Parses one statement at a time for a fixed profile. It keeps no state between statements; rules
// that span instructions are left to the caller.
class LineAssembler {
 public:
  explicit LineAssembler(WORD profile) : m_profile(profile), m_vs(profile == kProfileVS11) {}

  ShaderInstruction Statement(const std::string& text) {
    std::string body = text;
    bool coissue = false;
    // The text must be non-empty and trimmed, which Statements ensures. A leading '+' marks an
    // instruction paired with the one before it.
    if (body[0] == '+') {
      coissue = true;
      body = Trim(body.substr(1));
      if (body.empty()) Throw("'+' without an instruction");
    }
    size_t end = 0;
    while (end < body.size() && !std::isspace(static_cast<unsigned char>(body[end]))) ++end;
    const std::string mnemonic = body.substr(0, end);
    const std::string rest = Trim(body.substr(end));
    std::vector<std::string> operands;
    if (!rest.empty())
      for (const std::string& op : Split(rest, ',')) operands.push_back(Trim(op));
    // Catches a doubled or trailing comma, as in "add r0,,r1", before operands are counted.
    for (const std::string& op : operands)
      if (op.empty()) Throw("empty operand");
    ShaderInstruction ins;
    // Suffixes follow the base name, so "mul_x2_sat" splits into mul, x2 and sat.
    std::vector<std::string> parts = Split(mnemonic, '_');
    const std::string base = parts[0];
    // dcl is handled apart because its suffixes name usages and texture types, not result
    // modifiers.
    if (base == "dcl") {
      ins = Dcl(parts, operands);
    } else {
      ins.info = FindShaderOpcode(base.c_str(), m_profile);
      if (!ins.info) {
        if (IsKnownShaderMnemonic(base.c_str())) Throw("'" + base + "' is not available in this shader version");
        Throw("unknown instruction '" + mnemonic + "'");
      }
      if (base == "def") {
        if (parts.size() > 1) Throw("def takes no modifiers");
        Def(operands, &ins);
      } else {
        ResultModifiers(parts, &ins.dst);
        // The opcode table decides the operand count. Checking it first makes the indexing below
        // stay in range.
        const size_t expected = size_t(ins.info->dstCount) + ins.info->srcCount;
        if (operands.size() != expected)
          Throw("'" + base + "' takes " + std::to_string(expected) + " operand" + (expected == 1 ? "" : "s") +
                ", " + std::to_string(operands.size()) + " given");
        size_t k = 0;
        if (ins.info->dstCount) Destination(operands[k++], &ins.dst);
        ins.srcCount = ins.info->srcCount;
        for (int s = 0; s < ins.srcCount; ++s) ins.src[s] = Source(operands[k++]);
      }
    }
    // Set last because Dcl returns a whole new instruction that would overwrite an earlier value.
    ins.coissue = coissue;
    return ins;
  }

 private:
  // Flags accumulate, but only one shift may be given. The shift is a power of two: x4 is stored
  // as 2 and d4 as -2.
  void ResultModifiers(const std::vector<std::string>& parts, ShaderDstParam* d) {
    for (size_t i = 1; i < parts.size(); ++i) {
      const std::string& m = parts[i];
      signed char shift = 0;
      if (m == "sat") {
        d->resultModifier |= kResultSaturate;
        continue;
      } else if (m == "pp") {
        d->resultModifier |= kResultPartialPrecision;
        continue;
      } else if (m == "centroid") {
        d->resultModifier |= kResultCentroid;
        continue;
      } else if (m == "x2") shift = 1;
      else if (m == "x4") shift = 2;
      else if (m == "x8") shift = 3;
      else if (m == "d2") shift = -1;
      else if (m == "d4") shift = -2;
      else if (m == "d8") shift = -3;
      else Throw("unknown instruction modifier '_" + m + "'");
      // Zero means no shift yet, and none of the accepted shifts is zero, so this detects a second
      // one.
      if (d->shift) Throw("two result shifts");
      d->shift = shift;
    }
  }

  ShaderInstruction Dcl(const std::vector<std::string>& parts, const std::vector<std::string>& operands) {
    ShaderInstruction ins;
    ins.info = FindShaderOpcode("dcl", m_profile);
    if (!ins.info) Throw("'dcl' is not available in this shader version");
    // The position in this table is stored as the usage number, so the order must not change:
    // texcoord is 5.
    static const char* const kUsages[] = {"position", "blendweight", "blendindices", "normal", "psize",
                                          "texcoord", "tangent", "binormal", "tessfactor", "positiont",
                                          "color", "fog", "depth", "sample"};
    bool haveUsage = false;
    for (size_t i = 1; i < parts.size(); ++i) {
      const std::string& p = parts[i];
      // Tested before the usage names because "2d" starts with a digit and would split into an
      // empty name.
      if (p == "2d" || p == "cube" || p == "volume") {
        if (ins.textureType) Throw("two texture types");
        ins.textureType = p == "2d" ? 2 : p == "cube" ? 3 : 4;
        continue;
      }
      if (p == "pp") {
        ins.dst.resultModifier |= kResultPartialPrecision;
        continue;
      }
      if (p == "centroid") {
        ins.dst.resultModifier |= kResultCentroid;
        continue;
      }
      // Separates the name from its index: "texcoord3" gives texcoord and 3. Without digits the
      // index is 0.
      size_t letters = 0;
      while (letters < p.size() && std::isalpha(static_cast<unsigned char>(p[letters]))) ++letters;
      const std::string name = p.substr(0, letters);
      unsigned index = 0;
      if (letters < p.size() && (!ParseUnsigned(p.substr(letters), &index) || index > 15))
        Throw("bad usage index in 'dcl_" + p + "'");
      int usage = -1;
      for (int u = 0; u < int(sizeof kUsages / sizeof kUsages[0]); ++u)
        if (name == kUsages[u]) usage = u;
      // A second usage in one declaration ends in this same error.
      if (usage < 0 || haveUsage) Throw("unknown declaration 'dcl_" + p + "'");
      haveUsage = true;
      ins.usage = BYTE(usage);
      ins.usageIndex = BYTE(index);
    }
    // Only vertex shaders require the usage; a pixel shader declaration may leave it out.
    if (m_vs && !haveUsage) Throw("a vertex shader dcl needs a usage (dcl_position, ...)");
    if (operands.size() != 1) Throw("'dcl' takes 1 operand, " + std::to_string(operands.size()) + " given");
    Destination(operands[0], &ins.dst);
    return ins;
  }

  void Def(const std::vector<std::string>& operands, ShaderInstruction* ins) {
    if (operands.size() != 5) Throw("'def' takes a register and 4 values");
    Destination(operands[0], &ins->dst);
    for (int k = 0; k < 4; ++k) {
      std::string v = operands[1 + k];
      // from_chars does not accept a leading plus sign, so it is removed first.
      if (!v.empty() && v[0] == '+') v = v.substr(1);
      float f = 0;
      const char* first = v.data();
      const char* last = v.data() + v.size();
      const auto r = std::from_chars(first, last, f);
      // The number must use up the whole operand, so "1.0f" is refused for its trailing letter.
      if (v.empty() || r.ec != std::errc() || r.ptr != last) Throw("bad value '" + operands[1 + k] + "' in def");
      DWORD bits;
      // Copies the bit pattern of the float, since the constant is stored as raw 32-bit words: 1.0
      // becomes 0x3F800000.
      std::memcpy(&bits, &f, sizeof bits);
      ins->values[k] = bits;
    }
  }

  // Register name (case ignored) and number; relative constants handled by the caller.
  void Register(const std::string& text, BYTE* type, WORD* index) {
    size_t letters = 0;
    while (letters < text.size() && std::isalpha(static_cast<unsigned char>(text[letters]))) ++letters;
    const std::string name = Lower(text.substr(0, letters));
    const std::string digits = text.substr(letters);
    unsigned n = 0;
    const bool numbered = ParseUnsigned(digits, &n);
    // After the letters only digits may follow, so "r1x" fails here.
    if (!digits.empty() && !numbered) Throw("bad register '" + text + "'");
    // A fixed value of 0 or more means the name alone selects the register; -1 means a number must
    // follow. The two flags say which shader kinds have it.
    struct Name { const char* name; BYTE type; int fixed; bool vs; bool ps; };
    // Names are in lower case because the input was lowered above. Position, fog and point size
    // share one register type and differ only by index: 0, 1 and 2.
    static const Name kNames[] = {
        {"r", kShaderRegTemp, -1, true, true},       {"v", kShaderRegInput, -1, true, true},
        {"c", kShaderRegConst, -1, true, true},      {"a", kShaderRegAddr, -1, true, false},
        {"t", kShaderRegTexture, -1, false, true},   {"s", kShaderRegSampler, -1, false, true},
        {"opos", kShaderRegRastOut, 0, true, false}, {"ofog", kShaderRegRastOut, 1, true, false},
        {"opts", kShaderRegRastOut, 2, true, false}, {"od", kShaderRegAttrOut, -1, true, false},
        {"ot", kShaderRegTexCrdOut, -1, true, false}, {"oc", kShaderRegColorOut, -1, false, true},
        {"odepth", kShaderRegDepthOut, 0, false, true},
    };
    for (const Name& r : kNames) {
      if (name != r.name) continue;
      if (!(m_vs ? r.vs : r.ps))
        Throw("register '" + text + "' does not exist in " + (m_vs ? "vertex" : "pixel") + " shaders");
      if (r.fixed >= 0) {
        if (numbered) Throw("bad register '" + text + "'");
        n = unsigned(r.fixed);
      } else if (!numbered) {
        Throw("register '" + text + "' needs a number");
      }
      // The outputs are written only after this check, so the index fits in a WORD.
      if (n > 2047) Throw("register number too large in '" + text + "'");
      *type = r.type;
      *index = WORD(n);
      return;
    }
    Throw("unknown register '" + text + "'");
  }

  // Letters must be in strictly rising channel order: "xz" gives 5, while "zx" and "xx" fail. An
  // unknown letter has channel -1, which is never above last, so the same test rejects it.
  static BYTE Mask(const std::string& letters, const std::string& whole) {
    BYTE mask = 0;
    int last = -1;
    for (char c : letters) {
      const int ch = Channel(c);
      if (ch <= last) Throw("bad write mask in '" + whole + "'");
      mask |= BYTE(1 << ch);
      last = ch;
    }
    if (!mask) Throw("bad write mask in '" + whole + "'");
    return mask;
  }

  static BYTE Swizzle(const std::string& letters, const std::string& whole) {
    if (letters.empty() || letters.size() > 4) Throw("bad swizzle in '" + whole + "'");
    int ch[4];
    for (size_t i = 0; i < 4; ++i) {
      // A short swizzle repeats its last letter. The first pass never looks back, because an empty
      // swizzle was refused above.
      ch[i] = i < letters.size() ? Channel(letters[i]) : ch[i - 1];
      if (ch[i] < 0) Throw("bad swizzle in '" + whole + "'");
    }
    // Two bits per channel, first channel lowest: "xy" expands to 0, 1, 1, 1 and packs to 0x54.
    return BYTE(ch[0] | ch[1] << 2 | ch[2] << 4 | ch[3] << 6);
  }

  void Destination(const std::string& text, ShaderDstParam* d) {
    const size_t dot = text.find('.');
    const std::string reg = Trim(text.substr(0, dot));
    Register(reg, &d->type, &d->index);
    // Without a dot the register name is the whole text and all four channels are written.
    d->writeMask = 0xF;
    if (dot != std::string::npos) d->writeMask = Mask(Lower(Trim(text.substr(dot + 1))), text);
    // Index 0 of this type is oPos, which keeps whatever mask was written.
    if (m_vs && d->type == kShaderRegRastOut && d->index > 0) {
      // The reference assembler writes oFog and oPts with the full mask even for ".x".
      if (d->writeMask != 0xF && d->writeMask != 1) Throw("'" + reg + "' takes only .x");
      d->writeMask = 0xF;
    }
  }

  // Reads an operand from the outside in: a leading sign or "1-", then the register, then the
  // suffixes. The modifier code is chosen only at the end because it depends on both the prefix
  // and the suffix.
  ShaderSrcParam Source(const std::string& whole) {
    ShaderSrcParam s;
    std::string t = whole;
    bool neg = false, comp = false;
    if (!t.empty() && t[0] == '-') {
      neg = true;
      t = Trim(t.substr(1));
    }
    // Recognises the complement form with or without spaces, so "1-r0" and "1 - r0" are read
    // alike.
    if (t.size() > 1 && t[0] == '1' && Trim(t.substr(1)).rfind('-', 0) == 0) {
      comp = true;
      t = Trim(Trim(t.substr(1)).substr(1));
    }
    std::string mod;
    std::string swizzle;
    size_t pos = 0;
    // The bracket needs its own path because the plain register scan stops at the first character
    // that is not a letter or digit. Suffixes may still follow the closing bracket.
    if (t.size() > 1 && (t[0] == 'c' || t[0] == 'C') && t[1] == '[') {
      const size_t close = t.find(']');
      if (close == std::string::npos) Throw("missing ']' in '" + whole + "'");
      Relative(t.substr(2, close - 2), whole, &s);
      pos = close + 1;
    } else {
      while (pos < t.size() && std::isalnum(static_cast<unsigned char>(t[pos]))) ++pos;
      Register(t.substr(0, pos), &s.type, &s.index);
    }
    // Modifier and swizzle, in either order.
    while (pos < t.size()) {
      const char c = t[pos];
      size_t next = pos + 1;
      while (next < t.size() && std::isalnum(static_cast<unsigned char>(t[next]))) ++next;
      const std::string word = t.substr(pos + 1, next - pos - 1);
      // Each kind of suffix is accepted once: "r0_bx2.a" and "r0.a_bx2" both pass, while a
      // repeated, empty or unknown suffix ends in the error.
      if (c == '_' && mod.empty() && !word.empty()) {
        mod = word;
      } else if (c == '.' && swizzle.empty() && !word.empty()) {
        swizzle = Lower(word);
      } else {
        Throw("cannot read operand '" + whole + "'");
      }
      pos = next;
    }
    if (!swizzle.empty()) s.swizzle = Swizzle(swizzle, whole);
    // Negation has no separate flag in the result; it is merged with the suffix into one code, so
    // "-r0_bx2" becomes kSrcModSignNeg.
    BYTE m = neg ? kSrcModNeg : kSrcModNone;
    if (mod == "bx2") m = neg ? kSrcModSignNeg : kSrcModSign;
    else if (mod == "bias") m = neg ? kSrcModBiasNeg : kSrcModBias;
    else if (mod == "x2") m = neg ? kSrcModX2Neg : kSrcModX2;
    else if (mod == "dz" || mod == "db") m = kSrcModDz;
    else if (mod == "dw" || mod == "da") m = kSrcModDw;
    else if (!mod.empty()) Throw("unknown source modifier '_" + mod + "'");
    // The divide modifiers have no negated form, and the complement must stand alone, so "-r0_dz"
    // and "1-r0_bias" are rejected.
    if ((neg && (mod == "dz" || mod == "db" || mod == "dw" || mod == "da")) ||
        (comp && (neg || !mod.empty())))
      Throw("source modifiers cannot be combined in '" + whole + "'");
    if (comp) m = kSrcModComp;
    s.modifier = m;
    return s;
  }

  void Relative(const std::string& inside, const std::string& whole, ShaderSrcParam* s) {
    if (!m_vs) Throw("relative addressing exists only in vertex shaders");
    bool haveAddress = false;
    unsigned offset = 0;
    bool haveOffset = false;
    // The terms may come in either order: "a0.x + 5" and "5 + a0.x" both give offset 5. The offset
    // is optional and defaults to 0.
    for (const std::string& raw : Split(inside, '+')) {
      const std::string term = Lower(Trim(raw));
      if (term == "a0.x") {
        if (haveAddress) Throw("bad relative address in '" + whole + "'");
        haveAddress = true;
      } else if (ParseUnsigned(term, &offset) && !haveOffset) {
        haveOffset = true;
      } else {
        Throw("bad relative address in '" + whole + "'");
      }
    }
    if (!haveAddress) Throw("relative address without a0.x in '" + whole + "'");
    if (offset > 2047) Throw("relative offset too large in '" + whole + "'");
    s->type = kShaderRegConst;
    s->index = WORD(offset);
    s->relative = true;
  }

  const WORD m_profile;
  const bool m_vs;
};

// The source as statements with their line numbers, comments removed.
struct Statement {
  int line;
  std::string text;
};

// Yields at most one statement per line. Lines are counted from 1, with blank and comment lines
// included, so the numbers match the source text.
std::vector<Statement> Statements(const std::string& source) {
  std::vector<Statement> out;
  // Declared outside the line loop so that a block comment can run over several lines.
  bool inBlock = false;
  int line = 0;
  for (const std::string& rawLine : Split(source, '\n')) {
    ++line;
    std::string text;
    for (size_t i = 0; i < rawLine.size(); ++i) {
      if (inBlock) {
        // Comment endings are looked for before anything else, so ';' and "//" inside a block
        // comment have no effect.
        if (rawLine.compare(i, 2, "*/") == 0) inBlock = false, ++i;
        continue;
      }
      if (rawLine[i] == ';' || rawLine.compare(i, 2, "//") == 0) break;
      if (rawLine.compare(i, 2, "/*") == 0) {
        inBlock = true;
        ++i;
        text += ' ';
        continue;
      }
      text += rawLine[i];
    }
    text = Trim(text);
    if (!text.empty()) out.push_back({line, text});
  }
  return out;
}

// The high word tells vertex (FFFE) from pixel (FFFF) shaders, and the low word holds major and
// minor version. Dots are accepted for underscores, so "ps.1.4" gives 0xFFFF0104. Zero means no
// match.
DWORD VersionToken(const std::string& text) {
  static const struct { const char* name; DWORD token; } kVersions[] = {
      {"vs_1_1", 0xFFFE0101}, {"ps_1_1", 0xFFFF0101}, {"ps_1_2", 0xFFFF0102},
      {"ps_1_3", 0xFFFF0103}, {"ps_1_4", 0xFFFF0104}, {"ps_2_0", 0xFFFF0200},
  };
  std::string t = Lower(text);
  std::replace(t.begin(), t.end(), '.', '_');
  for (const auto& v : kVersions)
    if (t == v.name) return v.token;
  return 0;
}

// Chooses between two error messages only: "vs_3_0" is reported as an unsupported version, other
// text as a missing one. The length test comes first to protect the index into t[3].
bool LooksLikeVersion(const std::string& text) {
  const std::string t = Lower(text);
  return t.size() >= 4 && (t.rfind("vs", 0) == 0 || t.rfind("ps", 0) == 0) && (t[2] == '_' || t[2] == '.') &&
         std::isdigit(static_cast<unsigned char>(t[3]));
}

}  // namespace

bool AssembleShader(const std::string& source, std::vector<uint32_t>* tokens, std::string* error,
                    int* errorLine) {
  // Cleared before any work, so a failure leaves the caller with no tokens. All three output
  // pointers may be null.
  if (tokens) tokens->clear();
  auto fail = [&](int line, const std::string& message) {
    if (error) *error = line > 0 ? "line " + std::to_string(line) + ": " + message : message;
    if (errorLine) *errorLine = line;
    return false;
  };
  const std::vector<Statement> statements = Statements(source);
  if (statements.empty()) return fail(0, "empty source: no version statement");
  const Statement& first = statements[0];
  const DWORD version = VersionToken(first.text);
  if (!version) {
    if (LooksLikeVersion(first.text)) return fail(first.line, "unsupported shader version '" + first.text + "'");
    return fail(first.line, "missing version statement (vs_1_1, ps_1_1 .. ps_1_4, ps_2_0)");
  }
  LineAssembler assembler(ShaderProfileOf(version));
  // The reference order: declarations, then constants, then the code.
  std::vector<ShaderInstruction> groups[3];
  // Runs parallel to groups, entry for entry, so a later error can still name its source line
  // after the reordering.
  std::vector<int> lines[3];
  for (size_t i = 1; i < statements.size(); ++i) {
    ShaderInstruction ins;
    try {
      ins = assembler.Statement(statements[i].text);
    } catch (const SyntaxError& e) {
      return fail(statements[i].line, e.message);
    }
    const int g = ins.info->opClass == kOpClassDcl ? 0 : ins.info->opClass == kOpClassDef ? 1 : 2;
    // A paired instruction needs an earlier one in the code group. Declarations and constants
    // written between the two do not count, since they are moved ahead.
    if (ins.coissue && (g != 2 || groups[2].empty())) return fail(statements[i].line, "co-issue without a preceding instruction");
    groups[g].push_back(ins);
    lines[g].push_back(statements[i].line);
  }
  ShaderProgram program;
  program.version = version;
  std::vector<int> lineOf;
  for (int g = 0; g < 3; ++g) {
    program.instructions.insert(program.instructions.end(), groups[g].begin(), groups[g].end());
    lineOf.insert(lineOf.end(), lines[g].begin(), lines[g].end());
  }
  size_t failed = 0;
  std::string why;
  if (!CheckShaderProgram(program, &failed, &why)) {
    // The failing index refers to the regrouped program. An index past its end is charged to the
    // last statement.
    const int line = failed < lineOf.size() ? lineOf[failed] : statements.back().line;
    return fail(line, why);
  }
  const std::vector<DWORD> out = EncodeShaderProgram(program);
  if (tokens) tokens->assign(out.begin(), out.end());
  return true;
}

}  // namespace effect
}  // namespace d3dx9
}  // namespace platform
