#include "player/ScriptMap.h"

#include <algorithm>
#include <cstdio>

namespace {

const char kSourceHead[] = "source: ";
const size_t kMaxSourceName = 255;
// More would not help the reader of one line on standard error.
const size_t kSummaryLines = 10;

}  // namespace

void CScriptMap::Clear() {
  m_CSource.clear();
  m_CLines.clear();
  m_uScriptSize = 0;
  m_CErrorLines.clear();
}

bool CScriptMap::Load(const std::string& CText, size_t uScriptSize) {
  Clear();
  std::vector<std::string> CRows;
  for (size_t uStart = 0; uStart < CText.size();) {
    const size_t uEnd = CText.find('\n', uStart);
    // Every row ends with its line break: a map without one at its end was cut.
    if (uEnd == std::string::npos) return false;
    CRows.push_back(CText.substr(uStart, uEnd - uStart));
    uStart = uEnd + 1;
  }
  if (CRows.empty() || CRows[0].compare(0, sizeof(kSourceHead) - 1, kSourceHead) != 0) return false;
  std::string CSource = CRows[0].substr(sizeof(kSourceHead) - 1);
  if (CSource.empty() || CSource.size() > kMaxSourceName) return false;
  for (char c : CSource)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  std::vector<_sLine> CLines;
  for (size_t i = 1; i < CRows.size(); ++i) {
    _sLine CLine = {0, 0, 0, 0};
    unsigned long long ullByte = 0;
    if (std::sscanf(CRows[i].c_str(), "line %u: messages %u-%u from byte %llu", &CLine.m_uNumber,
                    &CLine.m_uFirstMessage, &CLine.m_uLastMessage, &ullByte) != 4)
      return false;
    CLine.m_uByte = static_cast<size_t>(ullByte);
    // The row must read back exactly as mvscript writes it: no signs, no leading zeros, nothing after.
    char szRow[128];
    std::snprintf(szRow, sizeof(szRow), "line %u: messages %u-%u from byte %llu", CLine.m_uNumber,
                  CLine.m_uFirstMessage, CLine.m_uLastMessage, ullByte);
    if (CRows[i] != szRow) return false;
    const _sLine* pPrevious = CLines.empty() ? nullptr : &CLines.back();
    if (CLine.m_uLastMessage < CLine.m_uFirstMessage || CLine.m_uByte >= uScriptSize) return false;
    if (pPrevious ? (CLine.m_uNumber <= pPrevious->m_uNumber || CLine.m_uFirstMessage != pPrevious->m_uLastMessage + 1 ||
                     CLine.m_uByte <= pPrevious->m_uByte)
                  : (CLine.m_uNumber == 0 || CLine.m_uFirstMessage != 1 || CLine.m_uByte != 0))
      return false;
    CLines.push_back(CLine);
  }
  if (CLines.empty()) return false;
  m_CSource = CSource;
  m_CLines = CLines;
  m_uScriptSize = uScriptSize;
  return true;
}

const CScriptMap::_sLine* CScriptMap::Find(unsigned int uMessage) const {
  auto it = std::upper_bound(m_CLines.begin(), m_CLines.end(), uMessage,
                             [](unsigned int u, const _sLine& CLine) { return u < CLine.m_uFirstMessage; });
  if (it == m_CLines.begin()) return nullptr;
  --it;
  return uMessage <= it->m_uLastMessage ? &*it : nullptr;
}

std::string CScriptMap::Place(unsigned int uMessage, int iByte) {
  if (m_CLines.empty()) return std::string();
  const _sLine* pLine = Find(uMessage);
  // A message past the map's last one is the script's end (its closing empty message).
  if (!pLine && uMessage > m_CLines.back().m_uLastMessage) return std::string();
  // The player reads the NUL that ends a message with the next one, so a message starts at
  // that NUL there, one byte before the map's start of it (but the script's first).
  const size_t uNext = pLine && pLine != &m_CLines.back() ? (pLine + 1)->m_uByte : m_uScriptSize;
  const size_t uByte = iByte >= 0 ? static_cast<size_t>(iByte) + (iByte > 0 ? 1 : 0) : 0;
  const bool bAgrees = pLine && iByte >= 0 && uByte >= pLine->m_uByte && uByte < uNext &&
                       (uMessage != pLine->m_uFirstMessage || uByte == pLine->m_uByte);
  if (!bAgrees) {
    // Not this script's map: every place it would give from here on could be wrong.
    Clear();
    return std::string();
  }
  return m_CSource + ":" + std::to_string(pLine->m_uNumber) + ": ";
}

unsigned int CScriptMap::LineOf(unsigned int uMessage) const {
  const _sLine* pLine = Find(uMessage);
  return pLine ? pLine->m_uNumber : 0;
}

void CScriptMap::NoteError(unsigned int uMessage) {
  const _sLine* pLine = Find(uMessage);
  if (!pLine) return;
  if (m_CErrorLines.empty() || m_CErrorLines.back() != pLine->m_uNumber) m_CErrorLines.push_back(pLine->m_uNumber);
}

std::string CScriptMap::Summary() const {
  if (m_CErrorLines.empty()) return std::string();
  std::string CText = m_CSource + (m_CErrorLines.size() == 1 ? ": line " : ": lines ");
  for (size_t i = 0; i < m_CErrorLines.size() && i < kSummaryLines; ++i)
    CText += (i ? ", " : "") + std::to_string(m_CErrorLines[i]);
  if (m_CErrorLines.size() > kSummaryLines) CText += ", ...";
  return CText;
}
