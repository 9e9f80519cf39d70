// Animation tracks (namespace vantor): time-ordered keys sampled by linear interpolation.
// - AnimationControllerVec: keys of vantor::Vector (camera, ribbon path, attached vertex).
//   Sample refuses negative times and empty tracks (false, output untouched).
// - AnimationControllerTM: keys of vantor::Matrix (mesh and instance transforms), element-
//   wise interpolation (in-between rotations are not orthonormal); negative times sample
//   like any other.
// Keys stay in the order added or read; the search assumes ascending times and starts from
// the key where the previous search ended (kept as an index), so steadily increasing times
// cost a step or two. Adding or reading keys, and copying a track, reset it to the first key.
// Records (little-endian): vector track: u32 N, N x (f32 time, x, y, z), context ignored.
//   Transform track: u8 flags, u32 N, N x f32 times, then N matrices: 30 packed bytes each
//   (MeshPacker) under the context named "compression", 16 x f32 row-major otherwise.
// Failures (CMVException): a transform record with N < 1 ("... Number of read keys is %d.
//   Miserable.", only the flags byte taken); a record that ends early, which leaves the track
//   as it was. A vector record with N < 1 reads nothing more and keeps the track.
// Ownership: tracks are values held by their users. Threads: one at a time.
#pragma once

#include "engine/core/Matrix.h"
#include "engine/core/Vector.h"
#include "framework/Data/Serialization/MVSerializable.h"
#include "framework/common/MVArray.h"

namespace vantor {

template <class T>
struct KEY {
  float time;
  T value;
};

class AnimationController : public Morvek::Data::Serialization::CMVSerializable {
 public:
  void Serialize(Morvek::IO::IMVOStream<char>* pStream,
                 Morvek::Data::Serialization::CMVSerializationContext* pContext) override;
  void Deserialize(Morvek::IO::IMVIStream<char>* pStream,
                   Morvek::Data::Serialization::CMVSerializationContext* pContext) override;
  virtual unsigned int GetKeyCount() const = 0;
  virtual void Clear() = 0;
  ~AnimationController() override {}
};

// The keys of one value type and where the last search ended.
template <class T>
class AnimationTrack : public AnimationController {
 public:
  void AddKey(const T& value, float fTime) {
    m_Keys.push_back(KEY<T>{fTime, value});
    m_uiSearchKey = 0;
  }
  unsigned int GetKeyCount() const override { return m_Keys.Size(); }
  void Clear() override {
    m_Keys.clear();
    m_uiSearchKey = 0;
  }

  unsigned int m_uiSearchKey = 0;
  Morvek::Data::CMVArray<KEY<T>> m_Keys;

 protected:
  AnimationTrack() = default;
  // A copy searches from the first key.
  AnimationTrack(const AnimationTrack& other) : AnimationController(other), m_Keys(other.m_Keys) {}
  AnimationTrack& operator=(const AnimationTrack& other) {
    AnimationController::operator=(other);
    m_Keys = other.m_Keys;
    m_uiSearchKey = 0;
    return *this;
  }
};

class AnimationControllerVec : public AnimationTrack<Vector> {
 public:
  AnimationControllerVec();
  AnimationControllerVec(const AnimationControllerVec& other);
  AnimationControllerVec& operator=(const AnimationControllerVec& other);
  ~AnimationControllerVec() override;

  bool Sample(Vector& out, float fTime);
  // The index must be below the key count (else CMVException "Index out of bounds").
  void GetKey(unsigned int uIndex, Vector& out) const;

  void Serialize(Morvek::IO::IMVOStream<char>* pStream,
                 Morvek::Data::Serialization::CMVSerializationContext* pContext) override;
  void Deserialize(Morvek::IO::IMVIStream<char>* pStream,
                   Morvek::Data::Serialization::CMVSerializationContext* pContext) override;

  int m_iKeyIndex;
};

class AnimationControllerTM : public AnimationTrack<Matrix> {
 public:
  AnimationControllerTM();
  AnimationControllerTM(const AnimationControllerTM& other);
  AnimationControllerTM& operator=(const AnimationControllerTM& other);
  ~AnimationControllerTM() override;

  bool Sample(Matrix& out, float fTime);

  void Serialize(Morvek::IO::IMVOStream<char>* pStream,
                 Morvek::Data::Serialization::CMVSerializationContext* pContext) override;
  void Deserialize(Morvek::IO::IMVIStream<char>* pStream,
                   Morvek::Data::Serialization::CMVSerializationContext* pContext) override;

  unsigned char m_byFlags;
};

// out := previous + (next - previous) f, per component / element.
void VectorLerp(const Vector& next, const Vector& previous, Vector& out, float f);
void MatrixLerp(const Matrix& next, const Matrix& previous, Matrix& out, float f);

}  // namespace vantor
