// Little-endian field readers and writers shared by the mesh and sub-mesh records (internal to
// engine/scene). Readers never allocate ahead of the bytes that arrive: arrays are read in
// chunks, so a count claimed by a damaged file fails as soon as the stream ends instead of
// reserving the claimed size. Every failure throws CMVException with the caller's tag.
// Threads: none of their own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/common/MVString.h"
#include "framework/io/MVIStream.h"
#include "framework/io/MVOStream.h"

namespace vantor {
namespace MeshRecord {

// Exactly uCount bytes, or CMVException "<tag>: Record ends before its last field."
void ReadExactly(Morvek::IO::IMVIStream<char>* pStream, void* pBuffer, uint64_t uCount, const char* pszTag);
// uCount bytes appended to COut in chunks (the claimed size is trusted only as data arrives).
void ReadBytes(Morvek::IO::IMVIStream<char>* pStream, std::vector<char>& COut, uint64_t uCount, const char* pszTag);
uint32_t ReadU32(Morvek::IO::IMVIStream<char>* pStream, const char* pszTag);
float ReadF32(Morvek::IO::IMVIStream<char>* pStream, const char* pszTag);
unsigned char ReadByte(Morvek::IO::IMVIStream<char>* pStream, const char* pszTag);
// u32 length + bytes (no terminator).
Morvek::Data::CMVString ReadString(Morvek::IO::IMVIStream<char>* pStream, const char* pszTag);

void PutU32(std::string& CBytes, uint32_t u);
void PutF32(std::string& CBytes, float f);
void PutString(std::string& CBytes, const Morvek::Data::CMVString& CText);
void PutRaw(std::string& CBytes, const void* pData, size_t uSize);
// Writes the whole buffer; a short write throws CMVException "<tag>: Could not write record."
void Flush(Morvek::IO::IMVOStream<char>* pStream, std::string& CBytes, const char* pszTag);

}  // namespace MeshRecord
}  // namespace vantor
