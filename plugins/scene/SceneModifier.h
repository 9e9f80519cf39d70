// CSceneModifier ("Scene"): loads a scene file, makes the scene drawable and publishes its
// parts, and every frame maps the demo time to scene time and draws the scene. A renderable
// modifier (its own first output) without inputs.
// Outputs after a load: itself, the scene's mesh instances, cameras and lights (list order)
//   and a CResourceManagerModifierData of the scene's material manager.
// Parameters: "Parameters" > "FileName" (loads), "Camera" ([0,1000]: the camera of that list
//   index becomes active), "Alpha Sorting Strategy" (enum, key = strategy), "Culling";
//   "Timing" > "Playback Speed" (percent), "Current Time" (ms, applied once by the next
//   frame), "Loop Playback".
// Scene time: t = demo time - the timeline entry's start; s = speed/100 x t (in 10 ms steps
//   with the controller updated per step while a controller drives the speed); clamped to
//   [0, length) or wrapped into it with "Loop Playback" (a scene shorter than 1 ms draws at
//   0); drawn at s / 1000 seconds.
// Failures: a missing plain file shows a message box with the exception's text and keeps the
//   old scene; every other load error passes to the caller (the command) and keeps the old
//   scene. Without a scene, or without a timeline entry, Execute draws nothing and reports
//   false; while a consumer draws it (draws-itself off) it reports true and draws nothing.
// Reload: before the old scene goes, every input slot of the player's modifiers that holds one
//   of its parts (its mesh instances and their sub-mesh instances, cameras, lights, materials,
//   the resource-manager data, or the modifier itself) is disconnected (SetInput (slot,
//   null)), consumers before their producers, whoever passed the part on (the material
//   manager, the mesh-instance modifier, the material modifier). Once the new scene is in
//   place, each slot whose part the new scene has too (the same kind and name: a mesh
//   instance, camera, light or material of that name, the sub-mesh instance of that index,
//   the new resource-manager data, the modifier itself) is connected to it again, producers
//   first, where the part's publisher publishes it again; the others stay disconnected
//   (an info line names each).
//   Consumers of the modifier itself so take the new drawable (render-target redirection
//   included). A reconnection the consumer refuses is logged and leaves it disconnected.
// Release: the complex empties every slot that holds one of those parts before the modifier
//   goes (OwnedData names them, the sub-mesh instances and materials it does not publish
//   included), so no consumer needs to ask whether its part still lives.
// Ownership: the scene and the resource-manager data are owned; the outputs stay valid
//   until the next load or the destructor.
// Threads: main thread; parameter callbacks on the command thread under the editor lock.
#pragma once

#include <vector>

#include "demosys/MVComplex.h"
#include "demosys/MVModifier.h"
#include "engine/scene/Importer.h"
#include "framework/Data/MVEnum.h"
#include "framework/Data/MVObject.h"
#include "framework/common/MVSmartPtr.h"
#include "framework/common/MVString.h"
#include "framework/time/MVTimer.h"
#include "plugins/base/AbstractRenderableModifier.h"
#include "plugins/BuiltInEntityFactory.h"

namespace vantor {
class Scene;
}  // namespace vantor

class CResourceManagerModifierData;
class CSceneModifier;
MV_TYPE_NAME(CSceneModifier, "class CSceneModifier")

class CSceneModifier : public vantor::AbstractRenderableModifier<CSceneModifier>, public Morvek::DemoSys::IDataHolder {
 public:
  enum { SPEED_STEP_MS = 10 };

  explicit CSceneModifier(Morvek::DemoSys::IEntityFactory* pFactory);
  ~CSceneModifier() override;

  const Morvek::Data::CMVString* GetTypeName() override;
  bool Update(const int* piTimeMs) override;

  void LoadScene();
  void OnCameraChanged();
  void OnAlphaSortingStrategyChanged();
  void OnCullingChanged();
  void OnCurrentTimeChanged();

  vantor::Scene* GetScene() const { return m_pScene; }
  // The modifier itself and the parts of the current scene.
  std::vector<const Morvek::DemoSys::IModifierData*> OwnedData() const override;
  // The scene time in ms for a local time (the frame's mapping; updates the accumulators).
  int MapSceneTime(int iLocalMs);

  // The last run of this modifier that a particle modifier below it took over (see
  // plugins/particles/AttatchableModifier.h): its time, its timeline entry and the particle
  // modifier (only compared, never followed; null before the first). It goes with the scene.
  struct _sParticleRun {
    int m_iTime = 0;
    const Morvek::Time::CMVGenInterval<int>* m_pInterval = nullptr;
    const void* m_pRunner = nullptr;
  };
  _sParticleRun m_CParticleRun;

 private:
  vantor::Importer m_CImporter;
  vantor::Scene* m_pScene;
  // Parameters (reached by name), with the edit mark of "Current Time".
  Morvek::Data::CMVFileName m_CFileName;
  Morvek::Data::CMVObject<int, int> m_CCamera;
  Morvek::Data::CMVEnum m_CAlphaSortingStrategy;
  Morvek::Data::CMVObject<bool, bool> m_CCulling;
  bool m_bCurrentTimeEdited;
  Morvek::Data::CMVObject<int, int> m_CCurrentTime;
  Morvek::Data::CMVObject<float, float> m_CPlaybackSpeed;
  Morvek::Data::CMVObject<bool, bool> m_CLoopPlayback;
  // The scene-time mapping (accumulated, stepped and last time, the step, the speed
  // parameter, the entry they belong to) and the published resource-manager data.
  int m_iAccumulatedTime;
  int m_iSteppedTime;
  int m_iLastTime;
  Morvek::Data::CMVObject<unsigned short, unsigned short> m_CSpeedStep;
  Morvek::Common::CMVSmartPtr<CResourceManagerModifierData> m_CResourceManagerData;
  Morvek::DemoSys::CMVParam* m_pSpeedParam;
  Morvek::Time::CMVGenInterval<int> m_CRememberedInterval;

  void ApplyCamera();
  // Scene time of a controlled speed: whole steps from the stepped time, then the remainder.
  int StepControlledSpeed(int iLocalMs);
  // A part of the scene as a consumer may hold it, with what finds the same part again.
  struct _sPart {
    Morvek::DemoSys::IModifierData* m_pData;
    int m_iKind;
    Morvek::Data::CMVString m_CName;
    unsigned int m_uIndex;
  };
  // The parts of the current scene, itself first (none without a scene).
  std::vector<_sPart> Parts() const;
  // The slots of the player's modifiers that hold a part of the current scene (or this
  // modifier), disconnected, consumers before their producers.
  std::vector<Morvek::DemoSys::_sHeldInput> DisconnectConsumers();
  // Connects the slots again to the same parts of the new scene, producers first.
  void ReconnectConsumers(std::vector<Morvek::DemoSys::_sHeldInput>& CHeld);
};

// The type table's factory of the type: creates a CSceneModifier with itself.
class CSceneModifierFactory : public CBuiltInEntityFactory<CSceneModifier> {};
