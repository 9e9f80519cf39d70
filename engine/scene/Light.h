// vantor::Light: a Direct3D 9 light with a name and an on/off switch, read from scene and
// ribbon files and carried along connections as modifier data ("class vantor::Light").
// Construction gives an enabled point light, every colour (0, 0, 0, 1), position 0,
// direction (1, 1, 1), range 1000000, falloff 1, attenuation (1, 0, 0), theta and phi 0.
// Record (little-endian, L + 108 bytes): u32 name length L, L name bytes without terminator,
//   u32 type, diffuse, specular and ambient as 4 x f32 each in the order a, r, g, b,
//   position and direction as 3 x f32, range, falloff, attenuation 0 to 2, theta, phi.
//   The serialization context is not consulted. Reading takes the name up to its first zero
//   byte, sets the ambient colour to (0, 0, 0, 0) whatever the record holds, writes the
//   position to the debug log and leaves m_bEnabled alone.
// Failures: a record that ends early throws CMVException and leaves the light unchanged; a
//   name longer than the stream is never allocated ahead of the bytes that arrive.
// Copies copy every member. The light modifier writes Diffuse, Ambient, Specular, Position
// and m_bEnabled directly. Threads: none of its own (the editor lock guards the modifier's
// writes from the command thread).
#pragma once

#include <d3d9.h>

#include "engine/scene/NamedRecord.h"
#include "framework/common/MVString.h"

namespace vantor {
class Light;
}  // namespace vantor
MV_TYPE_NAME(vantor::Light, "class vantor::Light")

namespace vantor {

class Light : public D3DLIGHT9,
              public NamedRecord<Light> {
 public:
  explicit Light(const Morvek::Data::CMVString& CName);
  Light(const Light& other);
  Light& operator=(const Light& other);
  ~Light() override;

  void Serialize(Morvek::IO::IMVOStream<char>* pStream,
                 Morvek::Data::Serialization::CMVSerializationContext* pContext) override;
  void Deserialize(Morvek::IO::IMVIStream<char>* pStream,
                   Morvek::Data::Serialization::CMVSerializationContext* pContext) override;

  bool m_bEnabled;
};

}  // namespace vantor
