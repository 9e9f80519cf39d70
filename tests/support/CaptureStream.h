// An output stream for tests that keeps every byte written and counts the Write calls.
#pragma once

#include <string>

#include "framework/io/MVOStream.h"

class CCaptureStream : public Morvek::IO::CMVOStream<char> {
 public:
  void Close() override { m_bOpen = false; ++m_iCloses; }
  int Write(const char* pData, int iCount) override {
    ++m_iWrites;
    if (iCount > 0) m_CBytes.append(pData, static_cast<size_t>(iCount));
    return iCount;
  }

  std::string m_CBytes;
  int m_iWrites = 0;
  int m_iCloses = 0;
};
