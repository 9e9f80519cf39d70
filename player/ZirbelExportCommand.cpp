// Scene export ("expsc").
#include "framework/common/MVException.h"
#include "player/Zirbel.h"

// Scene export needs the engine's scene classes, which this build does not carry: the command
// says so instead of writing a file it cannot fill.
void CZirbel::OnExportScene(Morvek::Data::CMVMessage&) {
  throw Morvek::Data::Exceptions::CMVException("Scene export is not available in this player.");
}
