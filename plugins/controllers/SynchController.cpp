/*
 * Splits the time since the offset into a beat number and a phase within the beat, and drives the
 * target from both. Execute computes the phase and the pattern position, and Dispatch hands them
 * to the Apply of the target's value type, which gets the shape from ShapeOf, scales it and adds
 * the minimum. The digits that weight the beats are parsed from the pattern text by the
 * parameter's callback, not during Execute.
 */
#include "plugins/controllers/SynchController.h"

#include "framework/common/MVException.h"
#include "framework/common/MVMethodPtr.h"

using Morvek::Common::CMVMethodPtr;
using Morvek::Data::CMVString;
using Morvek::DemoSys::CMVGizmo;
using Morvek::DemoSys::CMVParam;
using namespace MVControllers;

// The default length and beat count give beats of 1000 / 4 = 250 ms.
CSynchController::CSynchController(Morvek::DemoSys::IEntityFactory* pFactory)
    : CFunctionController<CSynchController>(pFactory),
      m_CMetrumLength(1000u),
      m_CBeat(4),
      m_CMetrumCount(1),
      m_CMetrumOffset(0u),
      m_CAmplify(1.0f),
      m_CMinValue(0.0f),
      m_CType(true),
      m_CAdvancedSynching(false) {
  m_CType.AddName(kHold, "Hold");
  m_CType.AddName(kRampUp, "Ramp Up");
  m_CType.AddName(kRampDown, "Ramp Down");
  m_CType.AddName(kRampUpReverse, "Ramp Up Reverse");
  m_CType.AddName(kRampDownReverse, "Ramp Down Reverse");

  CMVGizmo* pBasics = new CMVGizmo("Basics");
  m_CParamBlock.Append(pBasics);
  pBasics->Append(new CMVParam(&m_CMetrumLength, "Metrum Length", "[1,]"));
  pBasics->Append(new CMVParam(&m_CBeat, "Beat", "[1,}"));
  pBasics->Append(new CMVParam(&m_CMetrumOffset, "Metrum Offset"));
  pBasics->Append(new CMVParam(&m_CMetrumCount, "Metrum Count"));
  pBasics->Append(new CMVParam(&m_CAmplify, "Amplify"));
  pBasics->Append(new CMVParam(&m_CMinValue, "Min Value"));
  pBasics->Append(new CMVParam(&m_CType, "Type"));
  CMVGizmo* pAdvanced = new CMVGizmo("Advanced");
  m_CParamBlock.Append(pAdvanced);
  pAdvanced->Append(new CMVParam(&m_CAdvancedSynching, "Advanced Synching"));
  // The callback is what carries an edited text into m_CPattern; Execute and ShapeOf read only the
  // parsed digits.
  pAdvanced->Append(new CMVParam(&m_CBeatPattern, "Beat Pattern (130024..)",
                                 new CMVMethodPtr<CSynchController>(this, &CSynchController::OnBeatPatternChanged)));
}

CSynchController::~CSynchController() {}

const CMVString* CSynchController::GetTypeName() {
  static const CMVString s_CTypeName("Syncher");
  return &s_CTypeName;
}

bool CSynchController::Execute(const int* piTimeMs) {
  if (!CanWrite()) return true;
  // The offset is compared as a signed number, so an offset past the time starts at 0.
  const int iOffset = static_cast<int>(m_CMetrumOffset.GetValue());
  // The difference is taken in 64 bits because a negative offset could push it past the int range.
  // It is never negative, which the unsigned division below relies on.
  const int64_t iSince = iOffset > *piTimeMs ? 0 : static_cast<int64_t>(*piTimeMs) - iOffset;
  const unsigned int uBeats = m_CBeat.GetValue();
  // Integer division drops the remainder: 1000 ms over 3 beats makes beats of 333 ms, so three of
  // them span 999 ms.
  const unsigned int uBeatLength = uBeats ? m_CMetrumLength.GetValue() / uBeats : 0;
  // Below the published lower bounds a beat has no length to divide by.
  if (uBeatLength == 0) return true;
  const uint64_t uSince = static_cast<uint64_t>(iSince);
  // With 250 ms beats and an offset of 100, a time of 1650 gives 1550 ms since the start: beat 6,
  // rest 50, phase 0.2. A pattern of six digits is then back at its first.
  const uint64_t uBeatNumber = uSince / uBeatLength;
  const uint64_t uRest = uSince % uBeatLength;
  const float fPhase = static_cast<float>(static_cast<double>(uRest) / static_cast<double>(uBeatLength));
  unsigned char byPosition = 0;
  // The emptiness test also keeps the modulo from dividing by zero. ShapeOf repeats the same
  // condition before it uses the position.
  if (m_CAdvancedSynching.GetValue() && !m_CPattern.IsEmpty())
    byPosition = static_cast<unsigned char>((uBeatNumber % m_CPattern.Size()) & 0xFFu);
  Dispatch(fPhase, byPosition);
  return true;
}

// Over a beat, Ramp Up runs from 0 towards 1 and Ramp Down from 0 towards -1; the reverse forms
// run from 1 and from -1 back towards 0. Hold stays at 1, and an unknown type acts as Ramp Up.
float CSynchController::ShapeOf(float fPhase, unsigned char byPatternPosition) const {
  float x;
  switch (m_CType.GetValue()) {
    case kHold:
      x = 1.0f;
      break;
    case kRampUp:
      x = fPhase;
      break;
    case kRampDown:
      x = -fPhase;
      break;
    case kRampUpReverse:
      x = 1.0f - fPhase;
      break;
    case kRampDownReverse:
      x = fPhase - 1.0f;
      break;
    default:
      x = fPhase;
      break;
  }
  // The digit is a plain factor, not a fraction of 9: 3 triples the shape, and 0 leaves only the
  // minimum for that beat.
  if (m_CAdvancedSynching.GetValue() && !m_CPattern.IsEmpty())
    x = static_cast<float>(m_CPattern[byPatternPosition]) * x;
  return x;
}

template <>
void CSynchController::Apply<int>(float fPhase, unsigned char byPatternPosition) {
  const float x = ShapeOf(fPhase, byPatternPosition);
  const int iBase = MVTruncToInt(m_CMinValue.GetValue());
  // Truncating the two parts separately can differ from truncating their sum: a minimum of 0.6 and
  // a scaled shape of 1.6 give 0 + 1 = 1, not 2.
  const int iAdd = MVTruncToInt(static_cast<double>(m_CAmplify.GetValue()) * x);
  MVStoreValue<int>(m_pTarget, static_cast<int>(static_cast<unsigned int>(iBase) + static_cast<unsigned int>(iAdd)));
  MVNotify(m_pTarget);
}

template <>
void CSynchController::Apply<unsigned int>(float fPhase, unsigned char byPatternPosition) {
  const float x = ShapeOf(fPhase, byPatternPosition);
  const unsigned int uBase = MVTruncToUInt(m_CMinValue.GetValue());
  const unsigned int uAdd = MVTruncToUInt(static_cast<double>(m_CAmplify.GetValue()) * x);
  MVStoreValue<unsigned int>(m_pTarget, uBase + uAdd);
  MVNotify(m_pTarget);
}

template <>
void CSynchController::Apply<float>(float fPhase, unsigned char byPatternPosition) {
  const float x = ShapeOf(fPhase, byPatternPosition);
  const float fProduct = m_CAmplify.GetValue() * x;
  MVStoreValue<float>(m_pTarget, m_CMinValue.GetValue() + fProduct);
  MVNotify(m_pTarget);
}

void CSynchController::OnBeatPatternChanged() {
  // Clearing first means an empty text leaves no digits, which switches the weighting off even
  // with advanced synching on.
  m_CPattern.clear();
  const char* pszText = m_CBeatPattern.c_str();
  for (unsigned int i = 0; pszText[i]; ++i) {
    const char c = pszText[i];
    if (c < '0' || c > '9') throw Morvek::Data::Exceptions::CMVException("Only numbers are allowed!");
    // Stored as the number 0 to 9 rather than the character, because ShapeOf multiplies by it.
    m_CPattern.push_back(static_cast<unsigned char>(c - '0'));
  }
}
