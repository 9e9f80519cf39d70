// Value texts as the editor and scripts send them: the engine's vectors and colours, and
// enumeration names, read and written back. Reading must stay inside the text, and a text an
// enumeration refuses must leave its value as it was.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/core/Vector.h"
#include "framework/Data/MVEnum.h"
#include "framework/common/MVException.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize) {
  fuzzsupport::QuietLog();  // refused texts are logged; the log is not what is tested here
  // Exactly the input's bytes: a sanitizer sees any read past the terminator.
  const std::string CText(reinterpret_cast<const char*>(pData), uSize);

  vantor::Vector v;
  v.FromString(CText.c_str());
  v.ToString();
  vantor::Vector2 v2;
  v2.FromString(CText.c_str());
  v2.ToString();
  vantor::Vector4 v4;
  v4.FromString(CText.c_str());
  vantor::Vector4 back;
  back.FromString(v4.ToString());

  vantor::Color c;
  c.FromString(CText.c_str());
  c.ToString();

  Morvek::Data::CMVEnum e;
  e.AddName(0, "Add");
  e.AddName(1, "Multiply");
  e.SetValue(1);
  try {
    e.FromString(CText.c_str());
  } catch (const Morvek::Data::Exceptions::CMVException&) {
    if (e.GetValue() != 1) __builtin_trap();
  }
  return 0;
}
