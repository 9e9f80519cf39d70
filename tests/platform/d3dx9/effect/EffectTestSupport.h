// Include handlers for the effect lexer and parser tests: one serving texts from a table,
// one serving the files of tests/fixtures/fx. Both count what is open.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/d3dx9/effect/EffectLexer.h"

namespace effect_test {

using platform::d3dx9::effect::IncludeHandler;
using platform::d3dx9::effect::IncludeType;

class TableIncludes : public IncludeHandler {
 public:
  struct OpenCall {
    IncludeType type;
    std::string name;
    const void* parent;
    const void* data;
  };

  std::map<std::string, std::string> files;
  bool openSucceedsWithNullData = false;  // a missing member of the data pack
  std::vector<OpenCall> opens;
  std::vector<const void*> closes;
  int openNow = 0;

  bool Open(IncludeType type, const char* name, const void* parent, const void** data,
            uint32_t* bytes) override {
    auto it = files.find(name);
    if (it == files.end()) {
      if (!openSucceedsWithNullData) return false;
      *data = nullptr;
      *bytes = 0;
      opens.push_back({type, name, parent, nullptr});
      ++openNow;
      return true;
    }
    // A private copy, freed on Close, so that reading after Close shows under ASan.
    char* copy = static_cast<char*>(std::malloc(it->second.size() + 1));
    std::memcpy(copy, it->second.data(), it->second.size());
    *data = copy;
    *bytes = static_cast<uint32_t>(it->second.size());
    opens.push_back({type, name, parent, copy});
    ++openNow;
    return true;
  }
  void Close(const void* data) override {
    closes.push_back(data);
    std::free(const_cast<void*>(data));
    --openNow;
  }
};

inline std::string ReadFixture(const std::string& name) {
  std::ifstream in(std::string(MV_PROJECT_FIXTURES) + "/fx/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Serves tests/fixtures/fx/<name>.
class FixtureIncludes : public TableIncludes {
 public:
  bool Open(IncludeType type, const char* name, const void* parent, const void** data,
            uint32_t* bytes) override {
    std::ifstream in(std::string(MV_PROJECT_FIXTURES) + "/fx/" + name, std::ios::binary);
    if (!in) return false;
    files[name] = ReadFixture(name);
    return TableIncludes::Open(type, name, parent, data, bytes);
  }
};

}  // namespace effect_test
