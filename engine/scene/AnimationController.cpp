#include "engine/scene/AnimationController.h"

namespace vantor {

void AnimationController::Serialize(Morvek::IO::IMVOStream<char>*, Morvek::Data::Serialization::CMVSerializationContext*) {}
void AnimationController::Deserialize(Morvek::IO::IMVIStream<char>*, Morvek::Data::Serialization::CMVSerializationContext*) {}

AnimationControllerVec::AnimationControllerVec() : m_uiSearchKey(0), m_iKeyIndex(0) {}
AnimationControllerVec::AnimationControllerVec(const AnimationControllerVec& other)
    : AnimationController(other), m_uiSearchKey(0), m_Keys(other.m_Keys), m_iKeyIndex(other.m_iKeyIndex) {}
AnimationControllerVec& AnimationControllerVec::operator=(const AnimationControllerVec& other) {
  if (this == &other) return *this;
  AnimationController::operator=(other);
  m_Keys = other.m_Keys;
  m_iKeyIndex = other.m_iKeyIndex;
  m_uiSearchKey = 0;
  return *this;
}
AnimationControllerVec::~AnimationControllerVec() {}
bool AnimationControllerVec::Sample(Vector&, float) { return false; }
void AnimationControllerVec::GetKey(unsigned int uIndex, Vector& out) const { out = m_Keys[uIndex].value; }
void AnimationControllerVec::AddKey(const Vector& value, float fTime) {
  m_Keys.push_back(KEY<Vector>{fTime, value});
  m_uiSearchKey = 0;
}
unsigned int AnimationControllerVec::GetKeyCount() const { return m_Keys.Size(); }
void AnimationControllerVec::Clear() { m_Keys.clear(); }
void AnimationControllerVec::Serialize(Morvek::IO::IMVOStream<char>*, Morvek::Data::Serialization::CMVSerializationContext*) {}
void AnimationControllerVec::Deserialize(Morvek::IO::IMVIStream<char>*, Morvek::Data::Serialization::CMVSerializationContext*) {}

AnimationControllerTM::AnimationControllerTM() : m_uiSearchKey(0), m_byFlags(0) {}
AnimationControllerTM::AnimationControllerTM(const AnimationControllerTM& other)
    : AnimationController(other), m_uiSearchKey(0), m_Keys(other.m_Keys), m_byFlags(other.m_byFlags) {}
AnimationControllerTM& AnimationControllerTM::operator=(const AnimationControllerTM& other) {
  if (this == &other) return *this;
  AnimationController::operator=(other);
  m_Keys = other.m_Keys;
  m_byFlags = other.m_byFlags;
  m_uiSearchKey = 0;
  return *this;
}
AnimationControllerTM::~AnimationControllerTM() {}
bool AnimationControllerTM::Sample(Matrix&, float) { return false; }
void AnimationControllerTM::AddKey(const Matrix& value, float fTime) {
  m_Keys.push_back(KEY<Matrix>{fTime, value});
  m_uiSearchKey = 0;
}
unsigned int AnimationControllerTM::GetKeyCount() const { return m_Keys.Size(); }
void AnimationControllerTM::Clear() { m_Keys.clear(); }
void AnimationControllerTM::Serialize(Morvek::IO::IMVOStream<char>*, Morvek::Data::Serialization::CMVSerializationContext*) {}
void AnimationControllerTM::Deserialize(Morvek::IO::IMVIStream<char>*, Morvek::Data::Serialization::CMVSerializationContext*) {}

void VectorLerp(const Vector&, const Vector&, Vector&, float) {}
void MatrixLerp(const Matrix&, const Matrix&, Matrix&, float) {}

}  // namespace vantor
