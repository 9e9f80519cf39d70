// vantor::Ribbon: a band or tube swept along a list of elements (centre and scale) with a
// cross-section (vantor::RibbonShape: "Line" 2 points, "Quad" 5, "Star5" 11; kinds 3 and 4
// have none and draw nothing). Each element becomes a ring of m vertices (position, normal,
// texture coordinates) in the plane across the ribbon; consecutive rings are joined by
// triangles. The line turns its face to the eye the core holds.
// Buffers: vertex records on the CPU, uploaded with D3DLOCK_NOOVERWRITE into a region of the
// core's dynamic streams 0 to 2 reserved for this ribbon alone; an own 16-bit dynamic index
// buffer prefilled for the whole capacity. Capacities only grow, by doubling.
// Failures: fewer than two elements log "[Ribbon]: Tried to render ribbon with less than two
//   elements, not rendering." and draw nothing; an unknown shape kind logs and builds the line;
//   a failed index-buffer creation leaves none (the draw's failure becomes the core's last
//   result); a failed unlock or declaration set is logged and drawing goes on.
// Ownership: the ribbon owns its records, index buffer and declaration; the material is the
//   animator's. Threads: the render thread only.
#pragma once

#include <d3d9.h>

#include "engine/core/Matrix.h"
#include "engine/core/Vector.h"
#include "engine/scene/Renderable.h"
#include "framework/common/MVArray.h"

namespace vantor {

class RibbonElement {
 public:
  RibbonElement() : m_Position(0, 0, 0), m_Color(0, 0, 0, 0), m_fScale(1.0f) {}
  RibbonElement(const Vector& CPosition, float fScale) : m_Position(CPosition), m_Color(0, 0, 0, 0), m_fScale(fScale) {}

  Vector m_Position;
  Color m_Color;
  float m_fScale;
};

class RibbonShape {
 public:
  enum { LINE = 0, QUAD = 1, STAR5 = 2 };
  RibbonShape();
  // Builds the kind's point list; kinds outside 0..4 log and build the line.
  void SetShape(int iKind);

  Morvek::Data::CMVArray<Vector> m_Points;
  int m_iKind;
};

class Ribbon : public Renderable {
 public:
  struct _sVertex {
    float m_Position[3];
    float m_Normal[3];
    float m_TexCoord[2];
  };

  Ribbon();
  ~Ribbon() override;

  void Render(float fTime) override;
  D3DMATRIX* GetWorldMatrix(float fTime) override;
  Material* GetMaterial() override { return m_pMaterial; }
  void SetMaterial(Material* pMaterial) override { m_pMaterial = pMaterial; }
  void Update(float) override {}

  void AddElement(const RibbonElement& CElement);
  void RemoveLastElement();
  // The last element, or null without elements.
  RibbonElement* GetLastElement();
  void SetShape(int iKind);
  // Rebuilds the rings from element iFirst to the last; iLast becomes the last ring drawn.
  void UpdateGeometry(int iFirst, int iLast);
  void CheckResize(unsigned int uNewCapacity, unsigned int uOldCapacity);
  void GrowCapacity();
  void BuildRing(int iElement);
  void FillIndexBuffer();

  int m_iElementCount;
  Material* m_pMaterial;
  RibbonShape m_Shape;
  unsigned int m_uiVertexCapacity;
  unsigned int m_uiIndexCapacity;
  _sVertex* m_pVertices;
  int m_iLastRing;
  Morvek::Data::CMVArray<RibbonElement> m_Elements;

 private:
  void CreateBuffers();
  void CreateIndexBuffer();
  void ReleaseIndexBuffer();
  void ReleaseBuffers();
  void ReserveRegion(unsigned int uVertices);
};

}  // namespace vantor
