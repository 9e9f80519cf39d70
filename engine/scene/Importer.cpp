#include "engine/scene/Importer.h"

#include <cstring>

#include "framework/io/MVStreamDispatcher.h"
#include "engine/core/Material.h"
#include "engine/core/MaterialManager.h"
#include "engine/fx/FXMaterial.h"
#include "engine/scene/AnimationController.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SceneStreams.h"
#include "framework/Data/Serialization/MVSerializationContext.h"
#include "framework/common/MVLog.h"
#include "framework/common/MVSmartPtr.h"

using Morvek::Data::CMVString;
using Morvek::Data::MVFormat;
using Morvek::Data::Exceptions::CMVException;
using Morvek::Data::Serialization::CMVSerializationContext;
using Morvek::IO::MV_LOG_ERROR;
using Morvek::IO::MV_LOG_INFO;
using Morvek::IO::MVLogText;

namespace vantor {

namespace {

const char kMagic[] = "VANTOR_MODEL_EXPORTER";
const char kFileEnds[] = "[vantor][importer]: The scene file ends early.";

CMVString NotAVantorFile(const CMVString& CFileName) {
  return "File " + CFileName + " does not appear to be a valid vantor file.";
}

// A clone-section string: u32 length, at most MAX_CLONE_NAME bytes.
CMVString ReadCloneString(Morvek::IO::IMVIStream<char>* pStream) {
  using namespace scenestreams;
  const unsigned int uLength = ReadValue<unsigned int>(pStream, kFileEnds);
  if (uLength > Importer::MAX_CLONE_NAME)
    throw CMVException(MVFormat("[vantor][importer]: A clone record holds a name of %d bytes; at most %d are allowed.",
                                static_cast<int>(uLength > 0x7FFFFFFFu ? 0x7FFFFFFFu : uLength),
                                static_cast<int>(Importer::MAX_CLONE_NAME)));
  char Buffer[Importer::MAX_CLONE_NAME + 1];
  ReadExact(pStream, Buffer, static_cast<int>(uLength), kFileEnds);
  Buffer[uLength] = '\0';
  return CMVString(Buffer);
}

}  // namespace

Importer::Importer() : m_pStream(nullptr), m_pScene(nullptr) {}

Importer::~Importer() {}

Scene* Importer::Load(const CMVString& CFileName) {
  using namespace scenestreams;
  Morvek::DemoSys::CMVStreamDispatcher& CDispatcher = Morvek::DemoSys::CMVStreamDispatcher::GetInstance();
  CDispatcher.Open(CFileName.c_str());
  Morvek::Common::CMVSmartPtr<Morvek::IO::IMVIStream<char>> CHolder = CDispatcher.GetStream();
  m_pStream = CHolder.Get();
  m_pScene = nullptr;
  // The stream lives only as long as this call.
  struct _sForget {
    Importer* pImporter;
    ~_sForget() {
      pImporter->m_pStream = nullptr;
      pImporter->m_pScene = nullptr;
    }
  } CForget{this};
  if (!m_pStream) throw CMVException(NotAVantorFile(CFileName));

  // Header. An empty stream (a member missing from the data pack) fails here as well. The
  // magic buffer holds 255 bytes and the terminator; a longer or empty magic is no magic.
  unsigned int uMagicLength = 0;
  if (ReadSome(m_pStream, &uMagicLength, 4) != 4 || uMagicLength == 0 || uMagicLength > MAX_MAGIC)
    throw CMVException(NotAVantorFile(CFileName));
  char Magic[MAX_MAGIC + 1];
  std::memset(Magic, 0, sizeof(Magic));
  signed char cVersion = 0;
  if (ReadSome(m_pStream, Magic, static_cast<int>(uMagicLength)) != static_cast<int>(uMagicLength) ||
      ReadSome(m_pStream, &cVersion, 1) != 1)
    throw CMVException(NotAVantorFile(CFileName));
  if (std::strncmp(Magic, kMagic, uMagicLength) != 0) throw CMVException(NotAVantorFile(CFileName));

  const int iVersion = cVersion;
  if (iVersion < MIN_VERSION || iVersion > MAX_VERSION) {
    MVLogText(MV_LOG_ERROR, MVFormat("[vantor][importer]: Version in .vtr file: %d\r\n", iVersion));
    MVLogText(MV_LOG_ERROR, MVFormat("[vantor][importer]: Your Version: %d\r\n", static_cast<int>(MAX_VERSION)));
    // "vantporter" and "Tits." are the system's own text; keep.
    throw CMVException("File " + CFileName +
                       " was exported using a wrong exporter version. Either your vantor version or your vantporter "
                       "version is outdated. Tits. See Error.log for details.");
  }

  m_pScene = new Scene(CFileName);
  try {
    ReadMaterials(CFileName, iVersion);

    const unsigned char byCompressed = ReadValue<unsigned char>(m_pStream, kFileEnds);
    if (byCompressed != 0 && iVersion < 23)
      throw CMVException("File " + CFileName +
                         " was exported using a vantporter version smaller than a critical point. " +
                         " This won't work with compressed files, sorry :/.");
    CMVSerializationContext CBodyContext(CMVString(byCompressed ? "compression" : "binary"));
    m_pScene->Deserialize(m_pStream, &CBodyContext);

    if (iVersion >= 26) ReadClones();
  } catch (...) {
    delete m_pScene;
    m_pScene = nullptr;
    throw;
  }
  Scene* pScene = m_pScene;
  m_pScene = nullptr;
  return pScene;
}

void Importer::ReadMaterials(const CMVString& CFileName, int iVersion) {
  using namespace scenestreams;
  (void)CFileName;
  CMVSerializationContext CContext(CMVString("binary"));
  // The scene owns the manager from the start, so a failure below frees what was read.
  MaterialManager* pManager = new MaterialManager();
  m_pScene->SetMaterialManager(pManager);
  const unsigned int uCount = ReadValue<unsigned int>(m_pStream, kFileEnds);
  for (unsigned int i = 0; i < uCount; ++i) {
    // A material record that ends early keeps its defaults, but one that has no byte at all
    // means the file ended: a count beyond the data must not make billions of empty materials.
    if (m_pStream->IsEOS()) throw CMVException(kFileEnds);
    unsigned int uKind = 0;
    if (iVersion >= 27) uKind = ReadValue<unsigned int>(m_pStream, kFileEnds);
    Material* pMaterial = nullptr;
    if (uKind == 0)
      pMaterial = new Material(CMVString(""));
    else if (uKind == 1)
      pMaterial = new fx::FXMaterial(CMVString(""));
    else
      throw CMVException("[vantor][importer]: Unknown material type encountered...too old engine version?");
    pMaterial->m_pScene = m_pScene;
    try {
      pMaterial->Deserialize(m_pStream, &CContext);
    } catch (...) {
      delete pMaterial;
      throw;
    }
    pManager->Register(pMaterial, false);
    // A second material of a taken name is not registered; the first one stays.
    if (pManager->Get(*pMaterial->GetName()) != pMaterial) delete pMaterial;
  }
}

void Importer::ReadClones() {
  using namespace scenestreams;
  CMVSerializationContext CContext(CMVString("dummy"));
  int iCount = 0;
  const int iArrived = m_pStream->IsEOS() ? 0 : ReadSome(m_pStream, &iCount, 4);
  if (iArrived == 0) {
    MVLogText(MV_LOG_INFO, CMVString("No clone information found...") + "\r\n");
    return;
  }
  if (iArrived != 4) throw CMVException(kFileEnds);
  for (int i = 0; i < iCount; ++i) {
    const CMVString CCloneName = ReadCloneString(m_pStream);  // not used: the clone names itself
    const CMVString CSourceName = ReadCloneString(m_pStream);
    MeshInstance* pSource = m_pScene->FindMeshInstance(CSourceName);
    if (!pSource)
      throw CMVException("[vantor][importer]: Clone '" + CCloneName + "' names mesh instance '" + CSourceName +
                         "', which the scene does not hold.");
    MeshInstance* pClone = pSource->Clone();
    m_pScene->AddClonedMeshInstance(pClone);
    AnimationControllerTM CTrack;
    CTrack.Deserialize(m_pStream, &CContext);
    pClone->m_Track = CTrack;
  }
}

}  // namespace vantor
