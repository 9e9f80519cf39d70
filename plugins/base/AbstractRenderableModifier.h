// vantor::IAbstractRenderableModifier and vantor::AbstractRenderableModifier<T>: the base of
// the modifiers that own or drive one drawable and are at the same time the modifier data
// they publish ("class vantor::IAbstractRenderableModifier"), so that consumers (a
// "RenderTexture", an "Overlay", the effect modifiers) take them as input.
// IAbstractRenderableModifier: the modifier-data side (its producer is the modifier's
//   CMVModifier<T> part), the parameter block, the drawable (m_pRenderable, borrowed, may stay
//   null), the draws-itself flag and the input flag. Update (time in ms) is the frame's work.
// AbstractRenderableModifier<T>: joins it with CMVModifier<T>; Execute forwards to Update.
//   The default Update draws the drawable with the absolute demo time in seconds after
//   handing it the entity's timeline interval; without a drawable it draws nothing. It does
//   not look at the draws-itself flag (modifiers that honour it override Update).
// Connection protocol for consumers: TakeAsInput on connecting (draws-itself off, input flag
//   and the drawable's input flag on), ReleaseAsInput when letting go (the reverse).
// A consumer's input always exists: a complex empties the slots that hold a modifier's data
//   before it releases the modifier, so a consumer may undo its connection at its own end.
// Threads: main thread, or the command thread under the editor-mode section; no locks.
#pragma once

#include "demosys/MVAnimatable.h"
#include "demosys/MVModifier.h"
#include "demosys/MVModifierData.h"
#include "engine/scene/Renderable.h"
#include "framework/Data/MVObject.h"

namespace vantor {
class IAbstractRenderableModifier;
}  // namespace vantor
MV_TYPE_NAME(vantor::IAbstractRenderableModifier, "class vantor::IAbstractRenderableModifier")

namespace vantor {

class IAbstractRenderableModifier : public Morvek::DemoSys::CMVModifierData<IAbstractRenderableModifier>,
                                    public Morvek::DemoSys::CMVAnimatable {
 public:
  IAbstractRenderableModifier();
  ~IAbstractRenderableModifier() override;

  Morvek::DemoSys::IAnimatable* GetAnimatable() override { return this; }
  bool IsAnimatable() override { return true; }
  // The frame's work; the time is the timeline position in ms.
  virtual bool Update(const int* piTimeMs) = 0;

  // A consumer takes this modifier as input / lets it go again.
  void TakeAsInput();
  void ReleaseAsInput();

  IAbstractRenderable* m_pRenderable;
  bool m_bDrawsItself;
  Morvek::Data::CMVObject<bool, bool> m_IsInput;
};

template <class T>
class AbstractRenderableModifier : public IAbstractRenderableModifier, public Morvek::DemoSys::CMVModifier<T> {
 public:
  explicit AbstractRenderableModifier(Morvek::DemoSys::IEntityFactory* pFactory)
      : IAbstractRenderableModifier(), Morvek::DemoSys::CMVModifier<T>(pFactory) {
    SetProducer(static_cast<Morvek::DemoSys::CMVModifier<T>*>(this));
  }
  ~AbstractRenderableModifier() override {}

  // One overrider for the entity's, the data's and the parameter block's sides.
  Morvek::DemoSys::IAnimatable* GetAnimatable() override { return this; }
  bool IsAnimatable() override { return true; }

  // Through the modifier, the entity's name (the data's stays the shared empty one).
  using Morvek::DemoSys::CMVModifier<T>::GetName;

  bool Execute(const int* piTimeMs) override { return Update(piTimeMs); }

  bool Update(const int* piTimeMs) override {
    if (!m_pRenderable) return true;
    m_pRenderable->m_pInterval = this->GetInterval();
    // The absolute demo time, not the time since the entry's start.
    m_pRenderable->Render(static_cast<float>(*piTimeMs / 1000.0));
    return true;
  }
};

}  // namespace vantor
