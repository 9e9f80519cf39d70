// Internal to plugins/postfx: what its modifiers share: the file filters of the editor's open
// dialogs (for the effect-hosting modifiers that list an effect's parameters) and the callback
// that ties a parameter to a method.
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
