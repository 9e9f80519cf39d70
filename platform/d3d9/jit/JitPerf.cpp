#include "platform/d3d9/jit/JitPerf.h"

#include <llvm/ExecutionEngine/JITEventListener.h>
#include <llvm/ExecutionEngine/RuntimeDyld.h>
#include <llvm/Object/ObjectFile.h>
#include <llvm/Object/SymbolSize.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace d3d9 {

namespace {

thread_local std::string t_symbol, t_name;

std::string NameOf(char group, const std::string& key, bool later) {
  uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (unsigned char c : key) h = (h ^ c) * 1099511628211ull;
  char hash[20];
  std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(h));
  const char* kind = group == 'p' ? (later ? "ps_span_" : "ps_quad_") : group == 'v' ? "vs_" : group == 'f' ? "ffvs_" : "jit_";
  return kind + std::string(hash);
}

class PerfMap : public llvm::JITEventListener {
 public:
  explicit PerfMap(std::FILE* file) : m_file(file) {}
  void notifyObjectLoaded(ObjectKey, const llvm::object::ObjectFile& object,
                          const llvm::RuntimeDyld::LoadedObjectInfo& info) override {
    // The object as linked: its symbols' addresses are where the code runs.
    llvm::object::OwningBinary<llvm::object::ObjectFile> linked = info.getObjectForDebug(object);
    if (!linked.getBinary()) return;
    for (const auto& sized : llvm::object::computeSymbolSizes(*linked.getBinary())) {
      const llvm::object::SymbolRef& symbol = sized.first;
      auto type = symbol.getType();
      auto name = symbol.getName();
      auto address = symbol.getAddress();
      if (!type || !name || !address || *type != llvm::object::SymbolRef::ST_Function) {
        if (!type) llvm::consumeError(type.takeError());
        if (!name) llvm::consumeError(name.takeError());
        if (!address) llvm::consumeError(address.takeError());
        continue;
      }
      std::string label = name->str();
      if (!t_symbol.empty() && label.compare(0, t_symbol.size(), t_symbol) == 0) {
        const std::string part = label.substr(t_symbol.size());
        label = t_name + (part == "w" ? "_wide" : part == "n" ? "_narrow" : part);
      }
      std::fprintf(m_file, "%llx %llx %s\n", static_cast<unsigned long long>(*address),
                   static_cast<unsigned long long>(sized.second), label.c_str());
    }
    std::fflush(m_file);
  }

 private:
  std::FILE* m_file;
};

}  // namespace

llvm::JITEventListener* PerfListener() {
  static llvm::JITEventListener* listener = []() -> llvm::JITEventListener* {
    const char* on = std::getenv("MV_D3D9_PERF");
    if (!on || std::strcmp(on, "1") != 0) return nullptr;
    const std::string path = "/tmp/perf-" + std::to_string(getpid()) + ".map";
    std::FILE* file = std::fopen(path.c_str(), "a");
    if (!file) {
      std::fprintf(stderr, "MV_D3D9_PERF: %s cannot be written; the routines go unnamed\n", path.c_str());
      return nullptr;
    }
    return new PerfMap(file);  // lives as long as the code it names
  }();
  return listener;
}

void NamePerfRoutine(const std::string& symbol, char group, const std::string& key, bool later) {
  if (!PerfListener()) return;
  t_symbol = symbol;
  t_name = NameOf(group, key, later);
}

}  // namespace d3d9
}  // namespace platform
