// Writing a whole scene file (".vtr") from a vantor::Scene, in the layout the importer reads:
// u32 21 + "VANTOR_MODEL_EXPORTER" (WriteLengthPrefixedString), the version byte, the
// material section (u32 count, then per material of the scene's material manager, in the
// manager's name order, ignoring case: from version 27 a u32 kind (0 plain, 1 effect-file
// material), then its record), the compressed flag byte (0 or 1) and the scene body.
// Materials and body go through one context, made by the context manager: "compression"
// (flag 1; the engine's objects write their packed form) or "binary" (flag 0). The material
// records are the same bytes in either context, so the importer (which reads them as
// "binary") takes both. No clone section is written: the importer then logs "No clone
// information found...". Version 29 is the current form; the older ones serve the tests of
// the importer's version gates.
// Refuses: a version outside 22..29, or compression below 23, with a CMVException before
//   anything is written; a version below 27 cannot name effect-file materials and refuses a
//   scene that holds one. Errors of the records (their writers' exceptions) pass through
//   with the stream written up to that point.
// Used by the "expsc" command, the scene-file tool and the tests: one writer for all of them.
// Threads: one caller at a time per scene.
#pragma once

#include "framework/common/MVString.h"
#include "framework/io/MVOStream.h"

namespace vantor {

class Scene;

// The text's length as a 32-bit integer, then its characters without a terminator.
void WriteLengthPrefixedString(const Morvek::Data::CMVString& CText, Morvek::IO::IMVOStream<char>* pStream);

void WriteSceneFile(Scene* pScene, Morvek::IO::IMVOStream<char>* pStream, int iVersion, bool bCompressed);

}  // namespace vantor
