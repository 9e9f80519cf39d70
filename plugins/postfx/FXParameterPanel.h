// Internal to plugins/postfx: what the two effect-hosting modifiers (the FX material host and
// the effect post-processor) share when they list an effect's parameters for the editor: the
// file filters of the editor's open dialogs and the callback that ties a parameter to a method.
#pragma once

#include "framework/common/MVMethodPtr.h"

namespace postfxpanel {

const char kEffectFilter[] = "Effect File (*.fx)|*.fx|All Files (*.*)|*.*";
const char kImageFilter[] =
    "JPG Files (*.jpg)|*.jpg|Bitmap Files (*.bmp)|*.bmp|TGA Files (*.tga)|*.tga|PNG Files (*.png)|*.png|All Files "
    "(*.*)|*.*";

template <class T>
Morvek::Common::CMVMethodPtr<T>* Callback(T* pTarget, void (T::*pfnMethod)()) {
  return new Morvek::Common::CMVMethodPtr<T>(pTarget, pfnMethod);
}

}  // namespace postfxpanel
