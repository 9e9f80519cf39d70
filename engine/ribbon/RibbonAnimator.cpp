/*
 * Reads a path with its cameras, lights and material, and grows a ribbon along that path as time
 * passes. Load finds the stream, ReadPathFile checks the header, and Deserialize replaces the
 * animator's state. In each frame Render samples the path, lets GrowRibbon match the elements to
 * the key reached, rebuilds the affected rings and draws. m_iKeysAdded carries the key index from
 * one frame to the next and decides whether the ribbon is extended, moved at its head or cut back.
 */
#include "engine/ribbon/RibbonAnimator.h"

#include <memory>

#include "engine/core/Material.h"
#include "engine/core/mvcore.h"
#include "engine/scene/AnimationControllerIO.h"
#include "framework/Data/Serialization/MVSerializationContext.h"
#include "framework/common/MVLog.h"
#include "framework/gui/MVMessageBox.h"
#include "framework/common/MVSmartPtr.h"
#include "framework/io/MVFileStreams.h"
#include "framework/io/MVStreamDispatcher.h"

namespace vantor {

namespace {

using Morvek::Data::CMVArray;
using Morvek::Data::CMVString;
using Morvek::Data::Serialization::CMVSerializationContext;
using Morvek::IO::IMVIStream;
using Morvek::IO::IMVOStream;

const char kTruncated[] = "[vantor][ribbonanimator]: Ribbon path file ends before its last field.";

void ShowBox(const char* pszText) { Morvek::GUI::CMVMessageBox().Show(CMVString(""), CMVString(pszText), CMVString("")); }

}  // namespace

RibbonAnimator::RibbonAnimator()
    : m_iRibbonType(0),
      m_fAnimationSpeed(0.001f),
      m_fRibbonLength(10.0f),
      m_fStartScale(1.0f),
      m_fEndScale(1.0f),
      m_bOwnsCameras(false),
      m_bOwnsLights(false),
      m_uiSelectedCamera(0),
      m_iKeysAdded(0),
      m_bDirty(false),
      m_pMaterial(nullptr) {}

// The queue and the ribbon let go of their pointers before the material is deleted, so neither is
// left pointing at freed memory.
RibbonAnimator::~RibbonAnimator() {
  m_Queue.Clear();
  m_Ribbon.SetMaterial(nullptr);
  delete m_pMaterial;
  m_pMaterial = nullptr;
}

void RibbonAnimator::Load(const CMVString& CFileName) {
  // Path files have always been disk files named by the script (opening them is the job); a
  // demo in one file carries them in its data pack instead, so with an archive as the source
  // a member of that name is read first, and the disk file only when the archive has none.
  Morvek::DemoSys::CMVStreamDispatcher& CDispatcher = Morvek::DemoSys::CMVStreamDispatcher::GetInstance();
  if (CDispatcher.IsInitialised() && CDispatcher.GetType() != Morvek::DemoSys::CMVStreamDispatcher::MV_SOURCE_FILES) {
    CDispatcher.Open(CFileName.c_str());
    // An empty archive member counts as absent and falls through to the disk file.
    if (CDispatcher.GetData() && CDispatcher.GetSize() > 0) {
      Morvek::Common::CMVSmartPtr<IMVIStream<char>> CMember = CDispatcher.GetStream();
      ReadPathFile(CMember.Get());
      return;
    }
    CDispatcher.Close();
  }
  Morvek::IO::CMVIFStream<char> CStream(CFileName, 0x21);
  ReadPathFile(&CStream);
}

void RibbonAnimator::ReadPathFile(IMVIStream<char>* pStream) {
  unsigned char Header[6] = {};
  int iRead = 0;
  // A stream may deliver fewer bytes than asked for, so reading goes on until six have arrived or
  // nothing more comes.
  while (iRead < 6) {
    int iPart = pStream->Read(reinterpret_cast<char*>(Header) + iRead, 6 - iRead);
    if (iPart <= 0) break;
    iRead += iPart;
  }
  // Built byte by byte, lowest first, so the result doesn't depend on the machine's byte order.
  const uint32_t uMagic = uint32_t(Header[0]) | (uint32_t(Header[1]) << 8) | (uint32_t(Header[2]) << 16) |
                          (uint32_t(Header[3]) << 24);
  // Fewer than four bytes count as a wrong file; a correct magic followed by a cut-off version is
  // reported as a version mismatch below.
  if (iRead < 4 || uMagic != MAGIC) {
    ShowBox("Tried to load corrupt ribbon path file (wrong file?)");
    return;
  }
  const unsigned int uVersion = Header[4] | (Header[5] << 8);
  if (iRead < 6 || uVersion != VERSION) {
    ShowBox("Version of ribbon path file doesn't match.");
    return;
  }
  CMVSerializationContext CContext("dummy");
  Deserialize(pStream, &CContext);
}

// The reads must keep the order in which Serialize writes. Counts for cameras and lights are
// present only if their flag is set.
void RibbonAnimator::Deserialize(IMVIStream<char>* pStream, CMVSerializationContext* pContext) {
  // Everything is read first: a damaged file leaves the animator as it was.
  RecordReader CReader(pStream, kTruncated);
  const int32_t iType = static_cast<int32_t>(CReader.U32());
  const float fSpeed = CReader.F32();
  const float fLength = CReader.F32();
  const float fStart = CReader.F32();
  const float fEnd = CReader.F32();
  const bool bOwnsCameras = CReader.U8() != 0;
  const bool bOwnsLights = CReader.U8() != 0;
  AnimationControllerVec CPath;
  CPath.Deserialize(pStream, pContext);
  CMVArray<Camera> CCameras;
  if (bOwnsCameras) {
    const uint32_t uCount = CReader.U32();
    for (uint32_t i = 0; i < uCount; ++i) {
      Camera CCamera(CMVString(""));
      CCamera.Deserialize(pStream, pContext);
      CCameras.push_back(CCamera);
    }
  }
  CMVArray<Light> CLights;
  if (bOwnsLights) {
    const uint32_t uCount = CReader.U32();
    for (uint32_t i = 0; i < uCount; ++i) {
      Light CLight(CMVString(""));
      CLight.Deserialize(pStream, pContext);
      CLights.push_back(CLight);
    }
  }
  // Until release() hands it over, the unique_ptr frees the new material if reading or loading
  // throws.
  std::unique_ptr<Material> pMaterial(new Material(CMVString("")));
  pMaterial->Deserialize(pStream, pContext);
  pMaterial->Load();

  // A new file replaces the old path, cameras, lights and rings rather than adding to them.
  m_Queue.Clear();
  m_iRibbonType = iType;
  m_fAnimationSpeed = fSpeed;
  m_fRibbonLength = fLength;
  m_fStartScale = fStart;
  m_fEndScale = fEnd;
  m_bOwnsCameras = bOwnsCameras;
  m_bOwnsLights = bOwnsLights;
  m_Path = CPath;
  m_Cameras = CCameras;
  m_Lights = CLights;
  while (m_Ribbon.m_iElementCount > 0) m_Ribbon.RemoveLastElement();
  // Zero keys together with an empty ribbon is the state in which GrowRibbon lays down its first
  // two elements.
  m_iKeysAdded = 0;
  m_bDirty = false;
  // Makes room for one ring per key up front, so 100 keys with a line shape ask for 200 vertices.
  // A shorter path keeps the larger buffers.
  m_Ribbon.CheckResize(m_Path.GetKeyCount() * m_Ribbon.m_Shape.m_Points.Size(), m_Ribbon.m_uiVertexCapacity);
  // The ribbon must drop the old material before it is deleted.
  m_Ribbon.SetMaterial(nullptr);
  delete m_pMaterial;
  m_pMaterial = pMaterial.release();
  m_Ribbon.SetMaterial(m_pMaterial);
  m_Queue.Add(&m_Ribbon, RenderQueue::SOLID);
}

// Writes the body that Deserialize reads, without the magic and version that ReadPathFile expects
// in front of it. The call also empties the queue and deletes the material, so the animator has
// neither until the next Deserialize.
void RibbonAnimator::Serialize(IMVOStream<char>* pStream, CMVSerializationContext* pContext) {
  m_Queue.Clear();
  RecordWriter CWriter;
  CWriter.U32(static_cast<uint32_t>(m_iRibbonType));
  CWriter.F32(m_fAnimationSpeed);
  CWriter.F32(m_fRibbonLength);
  CWriter.F32(m_fStartScale);
  CWriter.F32(m_fEndScale);
  CWriter.U8(m_bOwnsCameras ? 1 : 0);
  CWriter.U8(m_bOwnsLights ? 1 : 0);
  // The path writes straight to the stream, so the collected fields must go out first to keep the
  // order.
  CWriter.Flush(pStream);
  m_Path.Serialize(pStream, pContext);
  if (m_bOwnsCameras) {
    CWriter.U32(m_Cameras.Size());
    CWriter.Flush(pStream);
    for (Camera& CCamera : m_Cameras) CCamera.Serialize(pStream, pContext);
  }
  if (m_bOwnsLights) {
    CWriter.U32(m_Lights.Size());
    CWriter.Flush(pStream);
    for (Light& CLight : m_Lights) CLight.Serialize(pStream, pContext);
  }
  if (m_pMaterial != nullptr) {
    m_pMaterial->Serialize(pStream, pContext);
  } else {
    // Deserialize always reads a material, so an empty one holds its place.
    Material CEmpty(CMVString(""));
    CEmpty.Serialize(pStream, pContext);
  }
  m_Ribbon.SetMaterial(nullptr);
  delete m_pMaterial;
  m_pMaterial = nullptr;
}

void RibbonAnimator::SetShape(int iKind) {
  m_Ribbon.SetShape(iKind);
  // The existing rings are laid out for the old point count; the flag makes the next Render start
  // again from no elements.
  m_bDirty = true;
}

// Keeps one element for each key from 0 to k plus a head at P, which is k + 2 elements. The head
// is the only element that moves between keys.
void RibbonAnimator::GrowRibbon(int k, const Vector& P) {
  const unsigned int N = m_Path.GetKeyCount();
  if (N == 0) return;
  const int n = m_iKeysAdded;
  // The scale changes by an equal step per key. From 1 to 2 over 10 keys the step is 0.1, so key 3
  // gets 1.3 and a head just past it 1.4.
  const float d = (m_fEndScale - m_fStartScale) / static_cast<float>(N);
  if (n == 0 && m_Ribbon.m_iElementCount == 0) {
    Vector CFirst;
    m_Path.GetKey(0, CFirst);
    m_Ribbon.AddElement(RibbonElement(CFirst, m_fStartScale));
    m_Ribbon.AddElement(RibbonElement(P, 1.0f));
  }
  if (k > n) {
    // The old head sits between keys, so it goes before the passed keys are added in its place.
    m_Ribbon.RemoveLastElement();
    for (int i = n + 1; i <= k; ++i) {
      Vector CKey;
      m_Path.GetKey(static_cast<unsigned int>(i), CKey);
      m_Ribbon.AddElement(RibbonElement(CKey, m_fStartScale + static_cast<float>(i) * d));
    }
    m_Ribbon.AddElement(RibbonElement(P, m_fStartScale + static_cast<float>(k + 1) * d));
    m_iKeysAdded = k;
  } else if (k == n) {
    // Still between the same two keys: moving the head is enough, and its scale stays.
    if (RibbonElement* pHead = m_Ribbon.GetLastElement()) pHead->m_Position = P;
  } else {
    while (m_Ribbon.m_iElementCount > k + 1) m_Ribbon.RemoveLastElement();
    // Time has gone back to an earlier key. Elements 0 to k were kept, and a new head follows
    // them.
    m_Ribbon.AddElement(RibbonElement(P, 1.0f));
    m_iKeysAdded = k;
  }
}

void RibbonAnimator::Render(float fSeconds) {
  Core* pCore = Core::GetInstance();
  const float t = fSeconds * m_fAnimationSpeed;
  Vector P(0, 0, 0);
  m_Path.Sample(P, t);
  // Must be read after Sample, which sets the key index for this time.
  const int k = m_Path.m_iKeyIndex;
  // Taken before GrowRibbon changes m_iKeysAdded. The ring of the last key takes its direction
  // from the moving head, so rebuilding has to start no later than there; with 5 keys added it
  // starts at ring 4.
  int iFirst = m_iKeysAdded < 1 ? 0 : m_iKeysAdded - 1;
  if (m_bDirty) {
    while (m_Ribbon.m_iElementCount > 0) m_Ribbon.RemoveLastElement();
    iFirst = 0;
    m_iKeysAdded = 0;
    m_bDirty = false;
  }
  if (m_iRibbonType == 0) GrowRibbon(k, P);

  if (m_bOwnsCameras) {
    if (!m_Cameras.empty()) {
      Camera& CCamera = m_Cameras[0];
      // The camera gets the scaled path time, so it keeps pace with the ribbon.
      CCamera.Update(t);
      pCore->MVSetViewTransform(CCamera.m_View);
      pCore->MVSetProjectionTransform(CCamera.m_Projection);
    } else {
      Morvek::IO::MVLogText(Morvek::IO::MV_LOG_ERROR,
                            "[vantor][ribbonanimator]: Camera selected, but no own cameras found.");
    }
  }
  RenderQueue::LightArray CLights;
  if (m_bOwnsLights) {
    for (unsigned int i = 0; i < m_Lights.Size(); ++i) {
      pCore->MVSetLight(i, m_Lights[i]);
      // These pointers refer to elements of m_Lights, which must not change until the passes below
      // are done.
      CLights.push_back(&m_Lights[i]);
    }
    pCore->MVSetRenderState(D3DRS_LIGHTING, TRUE);
  } else {
    pCore->MVSetRenderState(D3DRS_LIGHTING, FALSE);
  }

  m_iKeysAdded = k;
  // After a jump back, rebuilding has to start near the new head: for k = 2 it starts at ring 1.
  if (k <= iFirst) iFirst = k == 0 ? 0 : k - 1;
  m_Ribbon.UpdateGeometry(iFirst, m_Ribbon.m_iElementCount - 1);
  m_Ribbon.Render(fSeconds);
  for (int iPass = 0; iPass <= 6; ++iPass) m_Queue.Render(iPass, fSeconds, &CLights);
}

}  // namespace vantor
