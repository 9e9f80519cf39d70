// vantor::SceneObject: base of scene contents that change with time; Update (seconds of
// scene time) does nothing here. No fields, no failures; main thread.
#pragma once

namespace vantor {

class SceneObject {
 public:
  virtual ~SceneObject() {}
  virtual void Update(float fTime) { (void)fTime; }
};

}  // namespace vantor
