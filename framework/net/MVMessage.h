// CMVMessage (namespace Morvek::Data): the unit of the player's command protocol: a script's
// commands and arguments, the editor's commands and the player's replies.
// Wire form in the "text" context: m_iSize, ";", m_byType, ";", the text, ";" (decimal
// numbers, the text raw). Example: the reply "OK" to a command is the seven bytes 4;1;OK;.
// m_iSize counts the characters of the three field texts without the separators, its own
// digits included (SetText). Readers end every field at the first ";", so a text sent to the
// player must not hold one; a field of more than 255 characters cannot be read (the text
// context throws its buffer-overflow exception). A message read at the end of the stream is
// empty (type 0, size 0). A script file is a sequence of messages, each followed by one NUL:
// the NUL makes the next m_iSize read as 0 (the size is never used when executing), and the
// final NUL reads as an empty message that the interpreter skips.
// A field over the limit: Deserialize skips what is left of the message before it throws
// (CMVBufferOverflowException with the text context's overflow text), so that the next read
// starts at the next message. An overlong text is skipped by the size field (the text's length
// is the size minus the digits of size and type) and then to its ";"; without a usable size
// (0, as in scripts, or one smaller than what was read) and for an overlong size or type, each
// field that is left is skipped to its ";". Fields not read are then 0 and the text is
// empty; a type read before the overlong text stays, for the reply.
// m_iType and m_byType agree after construction and after every read; SetType sets both.
// Copies register their own members (never the source's).
// Threads: one thread at a time (the text context shares per-thread buffers).
#pragma once

#include "framework/Data/Serialization/MVSerializable.h"

namespace Morvek {
namespace Data {

class CMVMessage : public Serialization::CMVSerializable {
 public:
  CMVMessage();
  explicit CMVMessage(const CMVString& CText);
  CMVMessage(const CMVMessage& other);
  CMVMessage& operator=(const CMVMessage& other);
  ~CMVMessage() override;

  // Sets the text and recomputes m_iSize; the types stay.
  void SetText(const CMVString& CText);
  // Sets both type fields (m_byType keeps the low byte); m_iSize is recomputed.
  void SetType(int iType);
  int GetType() const { return m_iType; }

  void Serialize(IO::IMVOStream<char>* pStream, Serialization::CMVSerializationContext* pContext) override;
  void Deserialize(IO::IMVIStream<char>* pStream, Serialization::CMVSerializationContext* pContext) override;
  // Serializes into one block and writes it with a single Write, so that a socket sends the
  // message in one piece rather than one send per field and separator.
  void WriteTo(IO::IMVOStream<char>* pStream, Serialization::CMVSerializationContext* pContext);

  // The size rule of SetText for a text length and a type.
  static int ComputeSize(unsigned int uTextLength, int iType);

  CMVString m_CMsg;
  int m_iSize;
  int m_iType;
  unsigned char m_byType;

 private:
  void RegisterFields();
  // After an overlong field (0 size, 1 type, 2 text): the rest of the message.
  void SkipRest(IO::IMVIStream<char>* pStream, int iField);

  Serialization::CMVSerializationSchema::_sObjInfo m_CSizeInfo;
  Serialization::CMVSerializationSchema::_sObjInfo m_CTypeInfo;
  Serialization::CMVSerializationSchema::_sObjInfo m_CMsgInfo;
};

}  // namespace Data
}  // namespace Morvek
