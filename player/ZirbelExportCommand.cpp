// Scene export ("expsc"): writes the scene a scene modifier holds, with its materials as they
// were edited, into a scene file the engine's importer reads back. The file is the engine's
// own (vantor::WriteSceneFile, version 29): the head, the material records in the material
// manager's name order, the flag byte and the scene body, all through one context,
// "compression" for the packed form and "binary" otherwise.
#include <cctype>
#include <string>

// The scene modifier's header goes first: the player's brings the Windows names, whose
// GetObject macro would rename a member of the enum values the modifier holds.
#include "plugins/scene/SceneModifier.h"

#include "demosys/MVComplex.h"
#include "engine/scene/SceneFile.h"
#include "framework/common/MVException.h"
#include "framework/common/MVPath.h"
#include "framework/common/MVSystemInfo.h"
#include "framework/io/MVFileStreams.h"
#include "player/Zirbel.h"

using Morvek::Data::CMVMessage;
using Morvek::Data::CMVString;
using Morvek::Data::MVFormat;
using Morvek::Data::Exceptions::CMVException;
using Morvek::DemoSys::CMVComplex;

namespace {

enum { kExportVersion = 29 };

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Whether the name could reach outside the current folder: a leading separator, a drive
// ("c:..."), or a ".." component between separators.
bool LeavesCurrentFolder(const char* pszName) {
  if (IsSeparator(pszName[0])) return true;
  if (std::isalpha(static_cast<unsigned char>(pszName[0])) && pszName[1] == ':') return true;
  const char* pszPart = pszName;
  for (const char* p = pszName;; ++p) {
    if (*p && !IsSeparator(*p)) continue;
    if (p - pszPart == 2 && pszPart[0] == '.' && pszPart[1] == '.') return true;
    if (!*p) return false;
    pszPart = p + 1;
  }
}

// Whether the folder is the base folder or lies below it; both are absolute names as the
// platform reports them (native separators, links already resolved).
bool IsBelow(const CMVString& CFolder, const CMVString& CBase) {
  const std::string CPath(CFolder.c_str()), CRoot(CBase.c_str());
  if (CRoot.empty() || CPath.compare(0, CRoot.size(), CRoot) != 0) return false;
  return CPath.size() == CRoot.size() || IsSeparator(CPath[CRoot.size()]) || IsSeparator(CRoot.back());
}

// The folder as it really is, every link on the way resolved; throws when it cannot be opened.
CMVString ResolvedFolder(const CMVString& CFolder) {
  HANDLE hFolder = CreateFileA(CFolder.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (hFolder == INVALID_HANDLE_VALUE)
    throw CMVException(MVFormat("Scene export refused: the folder '%s' cannot be opened: %s", CFolder.c_str(),
                                Morvek::Common::MVGetLastErrorString()));
  char szPath[MAX_PATH * 4];
  const DWORD dwLength = GetFinalPathNameByHandleA(hFolder, szPath, sizeof(szPath), 0);
  CloseHandle(hFolder);
  if (dwLength == 0 || dwLength >= sizeof(szPath))
    throw CMVException(MVFormat("Scene export refused: the folder '%s' cannot be resolved.", CFolder.c_str()));
  return CMVString(szPath);
}

}  // namespace

void CZirbel::OnExportScene(CMVMessage&) {
  if (!HasArguments(4, "Error exporting scene: not enough arguments!")) return;
  const CMVString CEntityName = TakeArgument();
  const CMVString CComplexName = TakeArgument();
  const CMVString CFileName = TakeArgument();
  // "True" in any letter case is the packed form; every other word (also "1") the binary one.
  const bool bCompressed = TakeArgument() == "True";

  // Only an editor (the one source with a reply stream) names files freely: a script comes
  // with a data pack or a downloaded file, and must not write outside the folder it plays in.
  if (!m_pReplyStream) {
    if (LeavesCurrentFolder(CFileName.c_str()))
      throw CMVException(MVFormat("Scene export refused: a script may only write below the current folder, not to '%s'.",
                                  CFileName.c_str()));
    // "setcurdir" may have moved the current folder anywhere: it must still lie below the
    // folder the player started in.
    if (!IsBelow(Morvek::Common::CMVPath::GetCurrentDirectory(), m_CStartDirectory))
      throw CMVException(MVFormat("Scene export refused: a script may only write below the folder the player started "
                                  "in ('%s'), not in '%s'.",
                                  m_CStartDirectory.c_str(), Morvek::Common::CMVPath::GetCurrentDirectory().c_str()));
  }

  CMVComplex* pComplex = GetComplexByName(CComplexName);
  CMVComplex::CVertex* pVertex = pComplex ? pComplex->GetVertexByName(CEntityName) : nullptr;
  if (!pVertex || !pVertex->m_Data) return;
  CSceneModifier* pModifier = dynamic_cast<CSceneModifier*>(pVertex->m_Data);
  if (!pModifier) {
    ReportError("Type error: Selected entity seems not to be a scene!");
    return;
  }
  if (!pModifier->GetScene()) {
    ReportError(MVFormat("Error exporting scene: '%s' has no scene loaded!", CEntityName.c_str()));
    return;
  }

  CMVString CTarget = CFileName;
  int iMode = Morvek::IO::MV_MODE_OUTPUT | Morvek::IO::MV_MODE_CREATE_ALWAYS;
  if (!m_pReplyStream) {
    // A folder link on the way may lead anywhere: the folder that is really written to must
    // lie below the start folder, and the file is opened there, refusing a planted file link.
    const std::string CName(CFileName.c_str());
    const size_t uSlash = CName.find_last_of("/\\");
    const CMVString CFolder(uSlash == std::string::npos ? "." : CName.substr(0, uSlash).c_str());
    const CMVString CReal = ResolvedFolder(CFolder);
    if (!IsBelow(CReal, m_CStartDirectory))
      throw CMVException(MVFormat("Scene export refused: a script may only write below the folder the player started "
                                  "in ('%s'), and '%s' leads to '%s'.",
                                  m_CStartDirectory.c_str(), CFileName.c_str(), CReal.c_str()));
    CTarget = CReal + CMVString("\\") + CMVString(uSlash == std::string::npos ? CName.c_str() : CName.substr(uSlash + 1).c_str());
    iMode |= Morvek::IO::MV_MODE_NO_LINK;
  }
  // Created, or emptied when it exists; a file that cannot be created throws. A failure while
  // writing leaves the file as far as it got.
  Morvek::IO::CMVOFStream<char> CFile(CTarget, iMode);
  vantor::WriteSceneFile(pModifier->GetScene(), &CFile, kExportVersion, bCompressed);
  CFile.Close();
}
