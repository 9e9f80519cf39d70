/*
 * Builds a material from a D3DX effect and feeds it per-draw values. Load compiles the source,
 * then EnumerateParameters sorts each effect parameter into one of two groups: handles with a
 * known semantic, which SetLights and SetMatrices write to, and FXParameter objects, which
 * UpdateParameters pushes. The position of an object in m_CParameters is also its position in the
 * stored record, so Serialize and Deserialize depend on the order set up during enumeration.
 * Handles, techniques and parameters refer to m_pEffect without owning it and become useless once
 * Unload releases it. Deserialize has to call Load before it can place any value.
 */
#include "engine/fx/FXMaterial.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/core/Matrix.h"
#include "engine/core/MaterialShaderFactory.h"
#include "engine/core/mvcore.h"
#include "engine/fx/D3DXInclude.h"
#include "engine/fx/VantorEffectStateManager.h"
#include "engine/scene/Light.h"
#include "framework/common/MVException.h"
#include "framework/common/MVLog.h"
#include "framework/common/MVMap.h"
#include "framework/common/MVPath.h"
#include "framework/io/MVStreamDispatcher.h"

namespace vantor {

using Morvek::IO::MV_LOG_ERROR;
using Morvek::IO::MVLogLine;
namespace fx {

using Morvek::Data::CMVArray;
using Morvek::Data::CMVMap;
using Morvek::Data::CMVString;
using Morvek::Data::Exceptions::CMVException;

namespace {

// The source with a "#line 1" directive naming it first: backslashes and quotes escaped for
// the directive's string, control characters (a line break would end the directive) left out.
std::string NamedSource(const char* pszName, const char* pSource, unsigned int uSize) {
  std::string CText = "#line 1 \"";
  for (const char* p = pszName; *p; ++p) {
    // Unsigned, because where char is signed a byte from 0x80 up would be negative, pass the test
    // below 0x20 and be dropped from the name.
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c == 0x7F) continue;
    if (c == '\\' || c == '"') CText += '\\';
    CText += static_cast<char>(c);
  }
  CText += "\"\n";
  // The length is passed explicitly because the pack's bytes need not end in a NUL.
  CText.append(pSource, uSize);
  return CText;
}

// The compiler's messages, one a line, as one line for the error log: "; " between them.
std::string OneLine(const char* pszMessages) {
  // Two messages "a" and "b", each ended by a carriage return and line feed, come out as "a; b": a
  // run of breaks counts as one.
  std::string CText;
  for (const char* p = pszMessages; *p; ++p) {
    if (*p == '\r' || *p == '\n') {
      while (p[1] == '\r' || p[1] == '\n') ++p;
      // The separator needs text on both sides, so leading and trailing breaks add nothing.
      if (p[1] && !CText.empty()) CText += "; ";
      continue;
    }
    CText += *p;
  }
  return CText;
}

// The matrix semantics by bit, each with its spellings.
const char* const kMatrixSemantics[FXMaterial::MATRIX_SEMANTICS][2] = {
    {"WORLD", nullptr},
    {"WORLDI", "WORLDINVERSE"},
    {"WORLDIT", "WORLDINVERSETRANSPOSE"},
    {"VIEW", nullptr},
    {"VIEWI", "VIEWINVERSE"},
    {"VIEWIT", "VIEWINVERSETRANSPOSE"},
    {"PROJECTION", nullptr},
    {"PROJECTIONI", nullptr},
    {"PROJECTIONIT", nullptr},
    {"WORLDVIEW", nullptr},
    {"WORLDVIEWI", nullptr},
    {"WORLDVIEWIT", nullptr},
    {"WORLDVIEWPROJ", "WORLDVIEWPROJECTION"},
    {"WORLDVIEWPROJI", nullptr},
    {"WORLDVIEWPROJIT", nullptr},
};
static_assert(sizeof(kMatrixSemantics) / sizeof(kMatrixSemantics[0]) == FXMaterial::MATRIX_SEMANTICS,
              "one row per matrix semantic bit");

// A row with one spelling has null as its second; null matches nothing, so CheckSemantic can test
// both columns without a special case.
bool Same(const CMVString& CText, const char* pszName) { return pszName && CText == pszName; }

// The inverse, or the identity for a singular matrix (D3DX leaves the output untouched then).
D3DXMATRIX Inverse(const D3DMATRIX& M) {
  // Starts as the identity because that is what the caller gets when the inversion fails.
  D3DXMATRIX Out(IdentityMatrix);
  D3DXMATRIX In(M);
  D3DXMatrixInverse(&Out, nullptr, &In);
  return Out;
}

// Works on a copy, since MatrixTranspose changes its argument in place.
D3DXMATRIX Transposed(const D3DMATRIX& M) {
  D3DXMATRIX Out(M);
  MatrixTranspose(Out);
  return Out;
}

// A is applied first, then B, in the row-vector convention of Direct3D: world times view takes a
// point from object space to eye space.
D3DXMATRIX Product(const D3DMATRIX& A, const D3DMATRIX& B) {
  D3DXMATRIX Out;
  MatrixMultiply(A, B, Out);
  return Out;
}

// Writes the low byte first whatever the machine's own order: 1025 (0x401) becomes 01 04 00 00.
void WriteU32(Morvek::IO::IMVOStream<char>* pStream, unsigned int uValue) {
  unsigned char Bytes[4] = {static_cast<unsigned char>(uValue), static_cast<unsigned char>(uValue >> 8),
                            static_cast<unsigned char>(uValue >> 16), static_cast<unsigned char>(uValue >> 24)};
  pStream->Write(reinterpret_cast<const char*>(Bytes), 4);
}

// Length word, then the characters without a NUL. An empty string is four zero bytes and nothing
// more.
void WriteString(Morvek::IO::IMVOStream<char>* pStream, const CMVString& CText) {
  unsigned int uLength = CText.Length();
  WriteU32(pStream, uLength);
  if (uLength) pStream->Write(CText.c_str(), static_cast<int>(uLength));
}

// Reads up to the count of little-endian bytes; false when fewer arrived.
bool ReadBytes(Morvek::IO::IMVIStream<char>* pStream, void* pOut, int iCount) {
  int iRead = 0;
  // One Read may deliver fewer bytes than asked for, so it is repeated until the count is reached;
  // zero or a negative result ends the loop.
  while (iRead < iCount) {
    int n = pStream->Read(static_cast<char*>(pOut) + iRead, iCount - iRead);
    if (n <= 0) break;
    iRead += n;
  }
  return iRead == iCount;
}

// Bytes that did not arrive count as zero: if the stream ends after 05 01, the value is 0x105 and
// the result is false.
bool ReadU32(Morvek::IO::IMVIStream<char>* pStream, unsigned int& uValue) {
  unsigned char Bytes[4] = {0, 0, 0, 0};
  bool bComplete = ReadBytes(pStream, Bytes, 4);
  // The top byte is widened to unsigned before the shift, because 0x80 or more shifted by 24 would
  // run into the sign bit of an int.
  uValue = Bytes[0] | (Bytes[1] << 8) | (Bytes[2] << 16) | (static_cast<unsigned int>(Bytes[3]) << 24);
  return bComplete;
}

CMVString ReadString(Morvek::IO::IMVIStream<char>* pStream) {
  unsigned int uLength = 0;
  ReadU32(pStream, uLength);
  // The limit itself is refused, which leaves room for a NUL: 1023 characters pass, 1024 throw.
  // The check must come before the read, as szText has a fixed size.
  if (uLength >= FXMaterial::MAX_STRING) throw CMVException("Encountered too long string during read of fxfile material");
  char szText[FXMaterial::MAX_STRING] = {};
  ReadBytes(pStream, szText, static_cast<int>(uLength));
  // Going through c_str ends the text at its first NUL, so a string cut off by the end of the
  // stream keeps just the characters that arrived.
  return CMVString(std::string(szText, uLength).c_str());
}

}  // namespace

// ---------------------------------------------------------------- Technique

Technique::Technique(D3DXHANDLE hHandle, ID3DXEffect* pEffect) : m_hHandle(hHandle), m_pEffect(pEffect), m_Desc() {
  // Without an effect m_Desc stays zeroed, so the technique reports no annotations.
  if (pEffect) pEffect->GetTechniqueDesc(hHandle, &m_Desc);
}

D3DXHANDLE Technique::GetAnnotation(UINT uIndex) {
  return m_pEffect ? m_pEffect->GetAnnotation(m_hHandle, uIndex) : nullptr;
}

// A null annotation handle yields a zeroed description, so callers should expect null Name and
// Semantic pointers in it.
D3DXPARAMETER_DESC Technique::GetAnnotationDesc(UINT uIndex) {
  D3DXPARAMETER_DESC Desc = {};
  D3DXHANDLE hAnnotation = GetAnnotation(uIndex);
  if (hAnnotation) m_pEffect->GetParameterDesc(hAnnotation, &Desc);
  return Desc;
}

// ---------------------------------------------------------------- FXMaterial

FXMaterial::FXMaterial(const CMVString& CName)
    : Material(CName),
      m_pEffect(nullptr),
      m_dwBoundMatrices(0),
      m_hCameraPosition(nullptr),
      m_hTime(nullptr),
      m_iSelectedTechnique(0) {
  m_iKind = 1;
  // The array is not covered by the initialiser list, so its handles are cleared here.
  for (D3DXHANDLE& h : m_hMatrices) h = nullptr;
}

FXMaterial::~FXMaterial() {
  // Either condition is enough: the inherited Load can set the flag without an effect being made.
  if (m_bLoaded || m_pEffect) Unload();
}

Morvek::DemoSys::IModifierDataType* FXMaterial::GetDataType() {
  // The base is named explicitly; a plain GetDataType() would call this override again without
  // end.
  return Morvek::DemoSys::CMVModifierData<FXMaterial>::GetDataType();
}

VantorEffectStateManager* FXMaterial::GetStateManager() { return GetEffectStateManager(); }

void FXMaterial::Load(const CMVString& CFileName) {
  // Loading over a loaded material drops the old effect first, with its declaration and handles,
  // so nothing from it mixes with the new one.
  if (m_bLoaded) Unload();
  // Directories are cut off here, and this bare name is what Serialize stores. The file itself is
  // opened by the full name.
  m_CFileName = Morvek::Common::CMVPath::GetFileName(CFileName);

  Morvek::DemoSys::CMVStreamDispatcher& CDispatcher = Morvek::DemoSys::CMVStreamDispatcher::GetInstance();
  CDispatcher.Open(CFileName.c_str());
  const void* pSource = CDispatcher.GetData();
  // A negative size is treated as empty, which skips the compile and ends in the "Could not create
  // effect" exception.
  unsigned int uSize = CDispatcher.GetSize() > 0 ? static_cast<unsigned int>(CDispatcher.GetSize()) : 0;
  // The dispatcher keeps one current file and every include opens another: the effect's own
  // stream is taken out so its bytes stay valid until the parameters have been read.
  Morvek::Common::CMVSmartPtr<Morvek::IO::IMVIStream<char>> CSource = CDispatcher.GetStream();
  D3DXInclude CInclude;

  ID3DXBuffer* pErrors = nullptr;
  IDirect3DDevice9* pDevice = Core::GetInstance()->GetDevice();
  if (pSource && uSize) {
    // Compiled from memory, the source would be called "memory" in the messages: a line
    // directive ahead of it gives them the file's name as the script gave it.
    const std::string CNamed = NamedSource(CFileName.c_str(), static_cast<const char*>(pSource), uSize);
    // The return value is not used: the outcome is read from pErrors and m_pEffect below. CNamed
    // has to live only until this call returns.
    D3DXCreateEffect(pDevice, CNamed.data(), static_cast<UINT>(CNamed.size()), nullptr, &CInclude,
                     D3DXSHADER_OPTIMIZATION_LEVEL3, nullptr, &m_pEffect, &pErrors);
  }
  if (pErrors) {
    // Warnings fail the load as errors do.
    CMVString CText(OneLine(pErrors->GetBufferPointer() ? static_cast<const char*>(pErrors->GetBufferPointer()) : "")
                        .c_str());
    // The text has been copied into CText by now; the buffer's pointer dies with this Release.
    pErrors->Release();
    // With warnings alone the compiler still hands out an effect, which has to be released here
    // because the load is about to fail.
    if (m_pEffect) {
      m_pEffect->Release();
      m_pEffect = nullptr;
    }
    CDispatcher.Close();
    throw CMVException(CText);
  }
  if (!m_pEffect) {
    // No effect and no message (an empty or missing file): nothing to load.
    CDispatcher.Close();
    throw CMVException(Morvek::Data::MVFormat("[vantor][fxmaterial]: Could not create effect from file '%s'.",
                                              CFileName.c_str()));
  }
  m_pEffect->SetStateManager(GetStateManager());
  // Set before the enumeration, so that if it throws, the material counts as loaded and the next
  // Load or the destructor cleans up the effect.
  m_bLoaded = true;
  try {
    // Gets the bytes as read from the pack, without the line directive, because procedural
    // textures compile the source a second time.
    EnumerateParameters(pSource, uSize);
  } catch (...) {
    CDispatcher.Close();
    throw;
  }
  CDispatcher.Close();
}

void FXMaterial::Unload() {
  Material::Unload();
  // Parameters and techniques hold plain pointers to the effect, so they go before it is released.
  m_CParameters.clear();
  m_CTechniques.clear();
  if (m_pEffect) m_pEffect->Release();
  m_pEffect = nullptr;
  if (m_pVertexDeclaration) m_pVertexDeclaration->Release();
  m_pVertexDeclaration = nullptr;
  m_CFileName = CMVString();
  // The bits and the handles are cleared together: SetMatrices uses a handle whenever its bit is
  // set.
  m_dwBoundMatrices = 0;
  for (D3DXHANDLE& h : m_hMatrices) h = nullptr;
  m_CPositionHandles.clear();
  m_CLightColorHandles.clear();
  m_hCameraPosition = nullptr;
  m_hTime = nullptr;
  m_bLoaded = false;
}

void FXMaterial::EnumerateParameters(const void* pSource, unsigned int uSize) {
  D3DXEFFECT_DESC EffectDesc = {};
  m_pEffect->GetDesc(&EffectDesc);

  for (UINT i = 0; i < EffectDesc.Techniques; ++i) {
    D3DXHANDLE hTechnique = m_pEffect->GetTechnique(i);
    m_CTechniques.push_back(Technique(hTechnique, m_pEffect));
    // All techniques are listed, but the vertex declaration is taken from the first one alone, so
    // the others have to accept the same vertex layout.
    if (i != 0) continue;
    D3DXPASS_DESC PassDesc = {};
    D3DXHANDLE hPass = m_pEffect->GetPass(hTechnique, 0);
    // A first pass without a vertex shader has no input semantics to read, and the declaration
    // stays as it was.
    if (!hPass || FAILED(m_pEffect->GetPassDesc(hPass, &PassDesc)) || !PassDesc.pVertexShaderFunction) continue;
    D3DXSEMANTIC Semantics[MAXD3DDECLLENGTH];
    std::memset(Semantics, 0, sizeof(Semantics));
    UINT uCount = 0;
    if (FAILED(D3DXGetShaderInputSemantics(PassDesc.pVertexShaderFunction, Semantics, &uCount))) continue;
    bool bNeedsTangents = false;
    UINT uVertexSize = 0;
    // The material owns one declaration reference, so an earlier one is given back before the
    // pointer is overwritten.
    if (m_pVertexDeclaration) m_pVertexDeclaration->Release();
    m_pVertexDeclaration =
        MaterialShaderFactory::CreateVertexDeclaration(Semantics, uCount, &bNeedsTangents, &uVertexSize);
    m_bNeedsTangents = bNeedsTangents;
  }

  for (UINT k = 0; k < EffectDesc.Parameters; ++k) {
    D3DXHANDLE hParameter = m_pEffect->GetParameter(nullptr, k);
    D3DXPARAMETER_DESC Desc = {};
    m_pEffect->GetParameterDesc(hParameter, &Desc);
    // A parameter claimed by its semantic gets no FXParameter: it is neither editable nor stored,
    // and takes up no position in the record.
    if (CheckSemantic(Desc, hParameter)) continue;

    CMVMap<CMVString, D3DXHANDLE> CAnnotations;
    for (UINT j = 0; j < Desc.Annotations; ++j) {
      D3DXHANDLE hAnnotation = m_pEffect->GetAnnotation(hParameter, j);
      D3DXPARAMETER_DESC AnnotationDesc = {};
      m_pEffect->GetParameterDesc(hAnnotation, &AnnotationDesc);
      // A repeated name keeps its first handle.
      CAnnotations.Insert(Morvek::Common::Pair<CMVString, D3DXHANDLE>(CMVString(AnnotationDesc.Name), hAnnotation));
    }

    Morvek::Common::CMVSmartPtr<FXParameter> CParameter(CreateParameter(CAnnotations, this, Desc));
    // Types the factory does not handle, such as a matrix without a known semantic, are left out
    // and also take no position in the record.
    if (!CParameter) continue;
    // Bind comes before the procedural step, which finds the annotations through the parameter's
    // handle.
    CParameter->Bind(m_pEffect, hParameter);
    if (IsTextureType(Desc.Type))
      TextureFXParameter::CreateProceduralTexture(m_pEffect, static_cast<TextureFXParameter*>(CParameter.Get()),
                                                  pSource, uSize, m_CFileName.c_str());
    // Added last, so a parameter whose texture generation throws never enters the list.
    m_CParameters.push_back(std::move(CParameter));
  }
}

// Returns true when the engine supplies the value itself. Each matrix semantic has one handle, so
// a second parameter with the same semantic replaces the first; light handles are collected in
// effect order instead, and SetLights pairs them with the lights by index.
bool FXMaterial::CheckSemantic(const D3DXPARAMETER_DESC& Desc, D3DXHANDLE hHandle) {
  if (!Desc.Semantic || !*Desc.Semantic) return false;
  std::string CUpper(Desc.Semantic);
  // MVToUpper changes its text in place and needs a NUL at the end, hence the writable copy. It
  // makes the match ignore letter case.
  std::vector<char> CBuffer(CUpper.begin(), CUpper.end());
  CBuffer.push_back('\0');
  Morvek::Data::MVToUpper(CBuffer.data());
  CMVString CSemantic(CBuffer.data());

  for (int i = 0; i < MATRIX_SEMANTICS; ++i) {
    if (Same(CSemantic, kMatrixSemantics[i][0]) || Same(CSemantic, kMatrixSemantics[i][1])) {
      // Row number, bit and enum value are the same number: "WorldViewProjection" matches row 12,
      // sets bit 0x1000 and fills m_hMatrices[WORLDVIEWPROJ]. Reordering the table or the enum
      // alone would bind the wrong matrices.
      m_dwBoundMatrices |= 1u << i;
      m_hMatrices[i] = hHandle;
      return true;
    }
  }
  if (CSemantic == "LIGHTCOLOR") {
    m_CLightColorHandles.push_back(hHandle);
    return true;
  }
  if (CSemantic == "POSITION") {
    m_CPositionHandles.push_back(hHandle);
    return true;
  }
  if (CSemantic == "DIRECTION") throw CMVException("[vantor][fxmaterial](CheckSemantic()): Directional light not supported yet!");
  if (CSemantic == "WORLD_CAMERA_POSITION" || CSemantic == "WORLDCAMERAPOSITION") {
    m_hCameraPosition = hHandle;
    return true;
  }
  if (CSemantic == "TIME") {
    m_hTime = hHandle;
    return true;
  }
  return false;
}

void FXMaterial::UpdateParameters() {
  // Pushed by handle rather than by name.
  for (unsigned int i = 0; i < m_CParameters.Size(); ++i)
    if (m_CParameters[i]) m_CParameters[i]->Push(false);
}

// Entries of pLights must not be null. With no lights the light handles are not written and keep
// their previous values.
void FXMaterial::SetLights(CMVArray<Light*>* pLights, const Vector* pEye, float fTime) {
  if (!m_pEffect) return;
  unsigned int uLights = pLights ? pLights->Size() : 0;
  unsigned int uPositions = m_CPositionHandles.Size();
  unsigned int n = uLights < uPositions ? uLights : uPositions;
  for (unsigned int i = 0; i < n; ++i) {
    const Light* pLight = (*pLights)[i];
    D3DXVECTOR4 Position = {pLight->Position.x, pLight->Position.y, pLight->Position.z, 1.0f};
    m_pEffect->SetVector(m_CPositionHandles[i], &Position);
    // There may be fewer colour handles than positions; the extra lights then give their position
    // only.
    if (i < m_CLightColorHandles.Size()) {
      D3DXVECTOR4 Color = {pLight->Diffuse.r, pLight->Diffuse.g, pLight->Diffuse.b, pLight->Diffuse.a};
      m_pEffect->SetVector(m_CLightColorHandles[i], &Color);
    }
  }
  // Spare position handles repeat the last light. With 2 lights and 4 handles, handles 0 and 1 get
  // their own light, then the loop runs from 1 to 3 with light 1. Colours are not repeated.
  if (uLights >= 1 && uLights < uPositions) {
    const Light* pLast = (*pLights)[uLights - 1];
    D3DXVECTOR4 Position = {pLast->Position.x, pLast->Position.y, pLast->Position.z, 1.0f};
    for (unsigned int i = uLights - 1; i < uPositions; ++i) m_pEffect->SetVector(m_CPositionHandles[i], &Position);
  }
  if (m_hCameraPosition && pEye) {
    D3DXVECTOR4 Eye = {pEye->x, pEye->y, pEye->z, 1.0f};
    m_pEffect->SetVector(m_hCameraPosition, &Eye);
  }
  if (m_hTime) m_pEffect->SetFloat(m_hTime, fTime);
}

void FXMaterial::SetMatrices(const D3DXMATRIX* pWorld, const D3DXMATRIX* pView, const D3DXMATRIX* pProjection) {
  if (!m_pEffect || !m_dwBoundMatrices) return;
  // A null matrix counts as the identity, so a caller may leave out a stage it does not use.
  D3DXMATRIX W(pWorld ? *pWorld : D3DXMATRIX(IdentityMatrix));
  D3DXMATRIX V(pView ? *pView : D3DXMATRIX(IdentityMatrix));
  D3DXMATRIX P(pProjection ? *pProjection : D3DXMATRIX(IdentityMatrix));
  D3DXMATRIX WVP, WVPInverse;
  // Bits 12 to 14 all need the full product, and bits 13 and 14 also its inverse, so both are
  // worked out once ahead of the loop and only when asked for.
  if (m_dwBoundMatrices & (7u << WORLDVIEWPROJ)) WVP = Product(Product(W, V), P);
  if (m_dwBoundMatrices & (3u << WORLDVIEWPROJ_I)) WVPInverse = Inverse(WVP);

  for (int i = 0; i < MATRIX_SEMANTICS; ++i) {
    if (!(m_dwBoundMatrices & (1u << i))) continue;
    D3DXMATRIX M;
    switch (i) {
      case WORLD: M = W; break;
      case WORLD_I: M = Inverse(W); break;
      case WORLD_IT: M = Transposed(Inverse(W)); break;
      case VIEW: M = V; break;
      case VIEW_I: M = Inverse(V); break;
      case VIEW_IT: M = Transposed(Inverse(V)); break;
      case PROJECTION: M = P; break;
      case PROJECTION_I: M = Inverse(P); break;
      case PROJECTION_IT: M = Transposed(Inverse(P)); break;
      case WORLDVIEW: M = Product(W, V); break;
      case WORLDVIEW_I: M = Inverse(Product(W, V)); break;
      case WORLDVIEW_IT: M = Transposed(Inverse(Product(W, V))); break;
      case WORLDVIEWPROJ: M = WVP; break;
      case WORLDVIEWPROJ_I: M = WVPInverse; break;
      // The one value left is WORLDVIEWPROJ_IT. A new matrix semantic needs its own case, or it
      // would end up here.
      default: M = Transposed(WVPInverse); break;
    }
    m_pEffect->SetMatrix(m_hMatrices[i], &M);
  }
}

void FXMaterial::Serialize(Morvek::IO::IMVOStream<char>* pStream,
                           Morvek::Data::Serialization::CMVSerializationContext* pContext) {
  SerializingParamVisitor CVisitor(pStream, pContext);
  WriteString(pStream, m_CName);
  WriteString(pStream, m_CFileName);
  // The record has 16 bits for the count, so 65537 parameters would be stored as 1; Deserialize
  // allows for this.
  unsigned short uCount = static_cast<unsigned short>(m_CParameters.Size());
  unsigned char Count[2] = {static_cast<unsigned char>(uCount), static_cast<unsigned char>(uCount >> 8)};
  pStream->Write(reinterpret_cast<const char*>(Count), 2);
  for (unsigned int i = 0; i < m_CParameters.Size(); ++i) {
    FXParameter* pParameter = m_CParameters[i].Get();
    // The size word matches the bytes the visitor writes: one element of an array parameter
    // (the whole array's size would make the entry unreadable).
    if (pParameter->GetClass() != D3DXPC_OBJECT) WriteU32(pStream, pParameter->GetValueBytes());
    // For texture parameters the visitor writes the size word itself, since the length depends on
    // the name.
    pParameter->Accept(CVisitor);
  }
}

void FXMaterial::Deserialize(Morvek::IO::IMVIStream<char>* pStream,
                             Morvek::Data::Serialization::CMVSerializationContext*) {
  if (m_bLoaded) throw CMVException("Cannot deserialize. The material is already loaded!");
  m_CName = ReadString(pStream);
  // Kept in a local, because the loading below clears or rewrites m_CFileName.
  CMVString CFile = Morvek::Common::CMVPath::GetFileName(ReadString(pStream));
  // The entries carry no names or types, so the effect must be loaded first to say what each one
  // is.
  Load(CFile);
  // The stored count says how many entries follow, whatever the effect holds now: an effect
  // that has since gained or lost parameters must not make the rest of the file misread.
  unsigned char Count[2] = {0, 0};
  // If the count itself is missing it reads as zero: no entries are taken, and no mismatch is
  // logged.
  const bool bCounted = ReadBytes(pStream, Count, 2);
  const unsigned int uPresent = m_CParameters.Size();
  unsigned int uStored = static_cast<unsigned int>(Count[0]) | (static_cast<unsigned int>(Count[1]) << 8);
  if (uStored == (uPresent & 0xFFFFu)) {
    uStored = uPresent;  // the record keeps the count's low 16 bits only
  } else if (bCounted) {
    MVLogLine(MV_LOG_ERROR,
              Morvek::Data::MVFormat("[vantor][fxmaterial]: Material '%s' was stored with %d parameters, its "
                                     "effect '%s' has %d; the first %d are used.",
                                     m_CName.c_str(), static_cast<int>(uStored), m_CFileName.c_str(),
                                     static_cast<int>(uPresent), static_cast<int>(std::min(uStored, uPresent)))
                  .c_str());
  }

  // One byte more than the largest entry, zeroed, so that no entry reads stale bytes.
  BYTE Buffer[MAX_ENTRY + 1];
  for (unsigned int i = 0; i < uStored; ++i) {
    if (pStream->IsEOS()) break;
    unsigned int uSize = 0;
    if (!ReadU32(pStream, uSize)) break;
    // Entries beyond the effect's parameters are read past.
    FXParameter* pParameter = i < uPresent ? m_CParameters[i].Get() : nullptr;
    // Keeps the read within Buffer; an entry of exactly 1024 bytes still fits.
    if (uSize > MAX_ENTRY)
      throw CMVException(Morvek::Data::MVFormat(
          "Error while deserializing fx material '%s', parameter '%s': parameter size is too big!", m_CName.c_str(),
          pParameter ? pParameter->GetName() : Morvek::Data::MVFormat("#%d", static_cast<int>(i)).c_str()));
    std::memset(Buffer, 0, sizeof(Buffer));
    int iRead = 0;
    while (iRead < static_cast<int>(uSize)) {
      int n = pStream->Read(reinterpret_cast<char*>(Buffer) + iRead, static_cast<int>(uSize) - iRead);
      if (n <= 0) break;
      iRead += n;
    }
    // Skipped only after its bytes have been read, so the stream stands at the next entry's size
    // word.
    if (!pParameter) continue;
    // Passes the bytes that arrived, not the stored size. If a 16-byte value breaks off after 10,
    // the visitor sees 10 and keeps the old value.
    SetParamVisitor CVisitor(Buffer, static_cast<unsigned int>(iRead));
    pParameter->Accept(CVisitor);
  }
}

}  // namespace fx
}  // namespace vantor
