// The value handlers of the serialization contexts (namespace
// Morvek::Data::Serialization::MVContextHandlers), registered by the context manager.
// "text": every value is its text followed by ";" (an empty text is ";" alone; no escaping,
//   so a text holding ";" cannot be read back as one value). Integers are decimal; float and
//   double use the 12-digit form (a float widened to double first; "<ERROR>" when there is no
//   text); CMVString its characters as they are. Readers take one value with GetValue and
//   convert it: integers by the decimal readings of the typed values (short and char widths
//   keep the low bits; unsigned int is read as 64-bit and keeps 32 bits), floats in double
//   precision (float narrowed afterwards); text that is not a number reads as 0. Reading a
//   long double consumes the value and throws "MVFromString failed. Type is not supported!".
// "binary": int 4, short 2, float 4, double 8 bytes, raw little-endian, one Write / one Read
//   each (a short read leaves the rest of the value as it was).
// GetValue reads byte by byte up to ";" or the end of the stream into a per-thread buffer of
//   256 bytes, valid until the thread's next GetValue; 256 bytes without ";" throw
//   CMVBufferOverflowException "Buffer overflow at GetValue
//   (.\Data\Serialization\MVContextHandlers:90)! val: <the first 255 characters>" with the
//   256 bytes consumed, and never write past the buffer.
// Threads: any, one context per thread at a time.
#pragma once

#include "framework/common/MVException.h"
#include "framework/io/MVIStream.h"

namespace Morvek {
namespace Data {
namespace Serialization {

class CMVContextManager;

// A text value longer than GetValue's buffer. Its own class so that a reader of messages can
// tell it from a failing stream, skip what is left of the message and go on.
class CMVBufferOverflowException : public Exceptions::CMVException {
 public:
  explicit CMVBufferOverflowException(const CMVString& CMessage) : Exceptions::CMVException(CMessage) {}
};

namespace MVContextHandlers {

const char* GetValue(IO::IMVIStream<char>* pStream);
// Registers the "text" and "binary" handlers with the manager.
void Register(CMVContextManager& CManager);

}  // namespace MVContextHandlers

inline void MVRegisterContextHandlers(CMVContextManager& CManager) { MVContextHandlers::Register(CManager); }

}  // namespace Serialization
}  // namespace Data
}  // namespace Morvek
