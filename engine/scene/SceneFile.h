// Writing a whole scene file (".vtr") from a vantor::Scene, in the layout the importer reads:
// u32 21 + "VANTOR_MODEL_EXPORTER", the version byte, the material section (u32 count, then per
// material of the scene's material manager, in name order: from version 27 a u32 kind
// (0 plain, 1 effect-file material), then its record under the context "binary"), the
// compressed flag byte, and the scene body under "compression" (flag 1) or "binary" (flag 0).
// No clone section is written (the importer then logs "No clone information found...").
// Refuses: a version outside 22..29, or compression below 23, with a CMVException before
//   anything is written; a version below 27 cannot name effect-file materials and refuses a
//   scene that holds one. Errors of the records (their writers' exceptions) pass through
//   with the stream written up to that point.
// Used by the scene-file tool and the tests. Threads: one caller at a time per scene.
#pragma once

#include "framework/io/MVOStream.h"

namespace vantor {

class Scene;

void WriteSceneFile(Scene* pScene, Morvek::IO::IMVOStream<char>* pStream, int iVersion, bool bCompressed);

}  // namespace vantor
