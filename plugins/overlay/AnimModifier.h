// CAnimModifier ("Animation"): an overlay modifier that flips through up to ten pictures, one
// step every "Delay" ms of timeline time, by one of four rules ("Wrap", "Once", "PingPong",
// "Random") between "Start Index" and "End Index".
// Inputs 0..9: renderable modifiers; each gives its frame slot the picture it shows when it is
//   connected (an overlay or animation: the image of its material's pass 1, layer 0; any
//   other: its render target's texture). The input connected last is also the overlay part's
//   input (CBillBoardModifier); every input stops drawing by itself. Disconnecting a slot
//   empties its frame (so no deleted texture is shown) and releases the overlay part's
//   input, whichever it was.
// Frames are kept by texture name and looked up when shown, so a render target recreated at
//   another size is followed; a slot without a picture leaves the overlay showing what it
//   showed before rather than a blank quad.
// Update steps forward (or, after a jump back, backward) in whole "Delay" periods, shows the
//   current frame and draws the overlay; of its inputs it runs only the overlay part's input,
//   and only when that draws into a render target (an input overlay is never drawn itself).
// Guards, so that no step loops forever and no index leaves the slots: "Delay" 0 takes no
//   steps; "End Index" above 9 counts as 9 (there are ten slots); PingPong first brings a
//   frame index outside [Start, End] back to Start, so the frame never leaves the slots.
// The parameter block is the overlay's without "Geometry", then "Animation".
// Threads: SetInput and callbacks on the command thread, Update on the frame thread.
#pragma once

#include "plugins/overlay/BillBoardModifier.h"

namespace vantor {
class ITexture;
}  // namespace vantor

class CAnimModifier;
MV_TYPE_NAME(CAnimModifier, "class CAnimModifier")

class CAnimModifier : public CBillBoardModifier {
 public:
  enum { TYPE_WRAP = 0, TYPE_ONCE = 1, TYPE_PINGPONG = 2, TYPE_RANDOM = 3 };

  explicit CAnimModifier(Morvek::DemoSys::IEntityFactory* pFactory);
  ~CAnimModifier() override;

  const Morvek::Data::CMVString* GetTypeName() override;
  void SetInput(unsigned int uIndex, Morvek::DemoSys::IModifierData* pData) override;
  bool Update(const int* piTimeMs) override;

  void OnIndexChanged();
  void StepForward();
  void StepBackward();

  unsigned char m_byFrameCount;
  int m_iFrame;
  int m_iStepTime;
  signed char m_cDirection;
  Morvek::Data::CMVArray<vantor::ITexture*> m_Frames;

 private:
  Morvek::Data::CMVObject<unsigned char, unsigned char> m_CStartIndex;
  Morvek::Data::CMVObject<unsigned char, unsigned char> m_CEndIndex;
  Morvek::Data::CMVObject<unsigned short, unsigned short> m_CDelay;
  Morvek::Data::CMVEnum m_CType;

  // The highest frame index the slots allow for the current "End Index".
  int LastFrame() const;
  int RandomFrame(int iStart, int iEnd) const;
  // One frame on (iDelta 1) or back (-1) by the animation type.
  void Step(int iDelta);
  // The frame textures from their names (a name no longer registered gives none).
  void ResolveFrames();

  Morvek::Data::CMVArray<Morvek::Data::CMVString> m_CFrameNames;
};

class CAnimModifierFactory : public CBuiltInEntityFactory<CAnimModifier> {};
