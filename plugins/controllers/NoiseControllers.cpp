/*
 * Turns the timeline time into a position in a fixed table and the table entry into a number from
 * 0 to 1. Both controllers multiply time by frequency to get that position; one blends two
 * neighbouring entries, the other takes a single entry. The result goes to the inherited Dispatch,
 * which writes it to the target. Since only the time and the parameters enter, frames may be
 * evaluated in any order.
 */
#include "plugins/controllers/NoiseControllers.h"

using Morvek::Data::CMVString;
using namespace MVControllers;

namespace MVControllers {

const unsigned char g_abyNoiseTable[256] = {
    151, 160, 137, 91,  90,  15,  131, 13,  201, 95,  96,  53,  194, 233, 7,   225, 140, 36,  103, 30,  69,  142,
    8,   99,  37,  240, 21,  10,  23,  190, 6,   148, 247, 120, 234, 75,  0,   26,  197, 62,  94,  252, 219, 203,
    117, 35,  11,  32,  57,  177, 33,  88,  237, 149, 56,  87,  174, 20,  125, 136, 171, 168, 68,  175, 74,  165,
    71,  134, 139, 48,  27,  166, 77,  146, 158, 231, 83,  111, 229, 122, 60,  211, 133, 230, 220, 105, 92,  41,
    55,  46,  245, 40,  244, 102, 143, 54,  65,  25,  63,  161, 1,   216, 80,  73,  209, 76,  132, 187, 208, 89,
    18,  169, 200, 196, 135, 130, 116, 188, 159, 86,  164, 100, 109, 198, 173, 186, 3,   64,  52,  217, 226, 250,
    124, 123, 5,   202, 38,  147, 118, 126, 255, 82,  85,  212, 207, 206, 59,  227, 47,  16,  58,  17,  182, 189,
    28,  42,  223, 183, 170, 213, 119, 248, 152, 2,   44,  154, 163, 70,  221, 153, 101, 155, 167, 43,  172, 9,
    129, 22,  39,  253, 19,  98,  108, 110, 79,  113, 224, 232, 178, 185, 112, 104, 218, 246, 97,  228, 251, 34,
    242, 193, 238, 210, 144, 12,  191, 179, 162, 241, 81,  51,  145, 235, 249, 14,  239, 107, 49,  192, 214, 31,
    181, 199, 106, 157, 184, 84,  204, 176, 115, 121, 50,  45,  127, 4,   150, 254, 138, 236, 205, 93,  222, 114,
    67,  29,  24,  72,  243, 141, 128, 195, 78,  66,  215, 61,  156, 180};

// In double, 255 times this factor lies slightly above 1; the casts to float at the end of both
// calculations round it back to exactly 1.
const double g_dNoiseScale = static_cast<double>(1.0f / 255.0f);

}  // namespace MVControllers

namespace {

// The mask takes the index modulo 256, for negative ones too: 256 reads entry 0 and -1 reads entry
// 255. It depends on the table having exactly 256 entries.
unsigned char TableAt(int64_t iIndex) { return g_abyNoiseTable[static_cast<uint64_t>(iIndex) & 255u]; }

}  // namespace

// ---- Perlin noise

CPerlinNoiseController::CPerlinNoiseController(Morvek::DemoSys::IEntityFactory* pFactory)
    : CScaledFunctionController<CPerlinNoiseController>(pFactory) {}

CPerlinNoiseController::~CPerlinNoiseController() {}

const CMVString* CPerlinNoiseController::GetTypeName() {
  static const CMVString s_CTypeName("Perlin Noise");
  return &s_CTypeName;
}

float CPerlinNoiseController::Noise(float fX) {
  const int64_t i = MVTruncToInt64(fX);
  const float f = static_cast<float>(static_cast<double>(fX) - static_cast<double>(i));
  const int a = TableAt(i);
  const int b = TableAt(i + 1);
  // This weight has zero slope at f = 0 and f = 1, so neighbouring segments join without a kink.
  // For x = 2.5 the entries are 137 and 91 and s is 0.5, which gives 114 and, once scaled, about
  // 0.447.
  const float s = static_cast<float>((3.0 - 2.0 * f) * f * f);
  return static_cast<float>((static_cast<double>(s) * (b - a) + a) * g_dNoiseScale);
}

bool CPerlinNoiseController::Execute(const int* piTimeMs) {
  if (!CanWrite()) return true;
  // Frequency 2 at 1500 ms gives position 3.
  const float fX = static_cast<float>(static_cast<double>(m_CFrequency.GetValue()) * *piTimeMs / 1000.0);
  Dispatch(Noise(fX));
  return true;
}

// ---- Incoherent noise

CNoiseController::CNoiseController(Morvek::DemoSys::IEntityFactory* pFactory)
    : CScaledFunctionController<CNoiseController>(pFactory) {}

CNoiseController::~CNoiseController() {}

const CMVString* CNoiseController::GetTypeName() {
  static const CMVString s_CTypeName("Incoherent Noise");
  return &s_CTypeName;
}

bool CNoiseController::Execute(const int* piTimeMs) {
  if (!CanWrite()) return true;
  // Not rounded to single precision before the truncation, unlike the smooth noise.
  const int64_t i = MVTruncToInt64(static_cast<double>(m_CFrequency.GetValue()) * *piTimeMs / 1000.0);
  // Frequency 2 at 1700 ms gives 3.4, hence entry 3, which is 91 and yields about 0.357; the value
  // holds until 2000 ms.
  Dispatch(static_cast<float>(TableAt(i) * g_dNoiseScale));
  return true;
}
