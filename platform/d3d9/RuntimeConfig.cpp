// The adapter description of end-to-end runs (Direct3D9.h: MV_D3D9_ADAPTERS).
#include <cstdlib>
#include <sstream>

#include "platform/d3d9/Direct3D9.h"
#include "platform/d3d9/Formats.h"

namespace platform {
namespace d3d9 {

namespace {

// Base 0 makes strtoul accept decimal, 0x hexadecimal and leading-zero octal, so 010 reads as 8.
// The whole word must be consumed: 16x is refused. *out is written only on success.
bool ParseNumber(const std::string& word, DWORD* out) {
  if (word.empty()) return false;
  char* end = nullptr;
  const unsigned long v = std::strtoul(word.c_str(), &end, 0);
  if (*end != '\0' || v > 0xFFFFFFFFul) return false;
  *out = static_cast<DWORD>(v);
  return true;
}

// Names are tried first and must match FormatName's spelling exactly. A word that matches none is
// read as a number, which admits formats outside the table.
bool ParseFormat(const std::string& word, D3DFORMAT* out) {
  static const D3DFORMAT kNamed[] = {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5,
                                     D3DFMT_A1R5G5B5, D3DFMT_A2R10G10B10, D3DFMT_D16, D3DFMT_D15S1,
                                     D3DFMT_D24X8, D3DFMT_D24S8, D3DFMT_D24X4S4, D3DFMT_D32};
  for (D3DFORMAT f : kNamed)
    if (word == FormatName(f)) {
      *out = f;
      return true;
    }
  DWORD v;
  if (!ParseNumber(word, &v)) return false;
  *out = static_cast<D3DFORMAT>(v);
  return true;
}

// The format is parsed last in the chain and the three numbers go through locals, so *m stays
// untouched when a word is absent or malformed.
bool ParseMode(std::istringstream& in, D3DDISPLAYMODE* m) {
  std::string w, h, hz, f;
  DWORD dw, dh, dhz;
  if (!(in >> w >> h >> hz >> f) || !ParseNumber(w, &dw) || !ParseNumber(h, &dh) || !ParseNumber(hz, &dhz) ||
      !ParseFormat(f, &m->Format))
    return false;
  m->Width = dw;
  m->Height = dh;
  m->RefreshRate = dhz;
  return true;
}

}  // namespace

// Statements fill a local description that moves to *out only after the final checks, so a failed
// parse leaves *out as it was. Apart from none and adapter, a statement applies to the adapter
// opened last, so their order matters.
bool ParseRuntimeDescription(const std::string& text, RuntimeDescription* out, std::string* error) {
  RuntimeDescription d;
  std::string normalised = text;
  // Semicolons become newlines, so one getline loop splits both separators.
  for (char& c : normalised)
    if (c == ';') c = '\n';
  std::istringstream lines(normalised);
  std::string line;
  int number = 0;
  bool none = false;
  // Returns false so a caller can report and leave in one statement. The number counts non-blank
  // statements from 1.
  auto fail = [&](const std::string& why) {
    if (error) *error = "statement " + std::to_string(number) + ": " + why;
    return false;
  };
  while (std::getline(lines, line)) {
    std::istringstream in(line);
    std::string word;
    if (!(in >> word)) continue;
    ++number;
    if (word == "none") {
      none = true;
      continue;
    }
    if (word == "adapter") {
      AdapterDescription a;
      std::string rest;
      // Skipping white space first leaves rest empty for a bare adapter, which then keeps its
      // default description.
      std::getline(in >> std::ws, rest);
      if (!rest.empty()) a.description = rest;
      d.adapters.push_back(a);
      continue;
    }
    if (d.adapters.empty()) return fail("'" + word + "' before any 'adapter'");
    AdapterDescription& a = d.adapters.back();
    if (word == "desktop" || word == "mode") {
      D3DDISPLAYMODE m;
      if (!ParseMode(in, &m)) return fail("expected <width> <height> <refresh> <format>");
      if (word == "desktop")
        a.desktop = m;
      else
        a.modes.push_back(m);
    } else if (word == "devices") {
      // The list replaces the defaults instead of adding to them: "devices ref" turns hal and sw
      // off.
      a.hal = a.ref = a.sw = false;
      while (in >> word) {
        if (word == "hal") a.hal = true;
        else if (word == "ref") a.ref = true;
        else if (word == "sw") a.sw = true;
        else return fail("unknown device type '" + word + "'");
      }
    } else if (word == "devcaps" || word == "intervals") {
      // Remembered now because word is about to be overwritten by the value.
      const bool devCaps = word == "devcaps";
      DWORD v;
      if (!(in >> word) || !ParseNumber(word, &v)) return fail("expected a number");
      (devCaps ? a.devCaps : a.presentationIntervals) = v;
    } else if (word == "maxtexture") {
      std::string w, h;
      if (!(in >> w >> h) || !ParseNumber(w, &a.maxTextureWidth) || !ParseNumber(h, &a.maxTextureHeight))
        return fail("expected <width> <height>");
    } else if (word == "depth") {
      // Replaces the default list, whereas mode and multisample statements accumulate.
      a.depthFormats.clear();
      while (in >> word) {
        D3DFORMAT f;
        if (!ParseFormat(word, &f)) return fail("unknown format '" + word + "'");
        a.depthFormats.push_back(f);
      }
    } else if (word == "multisample") {
      std::string t, q;
      DWORD type, quality;
      if (!(in >> t >> q) || !ParseNumber(t, &type) || !ParseNumber(q, &quality) || type < 2 || type > 16)
        return fail("expected <type 2..16> <quality levels>");
      a.multiSample.push_back({static_cast<D3DMULTISAMPLE_TYPE>(type), quality});
    } else {
      return fail("unknown statement '" + word + "'");
    }
  }
  // An adapterless machine has to be requested with none, so an empty text is an error.
  if (none && !d.adapters.empty()) return fail("'none' with adapters");
  if (!none && d.adapters.empty()) return fail("no adapter");
  *out = std::move(d);
  return true;
}

}  // namespace d3d9
}  // namespace platform
