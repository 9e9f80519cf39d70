#include "framework/Data/MVTypeNames.h"

#include <mutex>
#include <set>

namespace Morvek {
namespace Data {
namespace Detail {

const char* MVKeepTypeName(const std::string& CName) {
  // Composed names are built once per type, possibly by several threads at start.
  static std::mutex s_Lock;
  static std::set<std::string>* s_pNames = new std::set<std::string>();  // never freed: names stay valid during exit
  std::lock_guard<std::mutex> guard(s_Lock);
  return s_pNames->insert(CName).first->c_str();
}

}  // namespace Detail
}  // namespace Data
}  // namespace Morvek
