// CScriptMap (global namespace): the source lines of a script's messages, from the map that
// mvscript writes beside the script ("script.txt.map"), so that the player's error lines name
// the line a maker wrote ("hello.src:17: ") and not only the message.
// The map's first line names the source ("source: hello.src"); each further line is one source
// line: "line 17: messages 40-43 from byte 205", its messages following the previous line's.
// Refuses: a map that does not read exactly so (another file, a map of an older form, a cut
//   one), a source name with control characters or over 255 characters, line numbers or bytes
//   that do not grow, bytes beyond the script: it then maps nothing, and the error lines are
//   those of a script without a map. A map whose bytes disagree with the messages the player
//   reads (the map of another script) is set aside at the first disagreement.
// Threads: one thread at a time (the interpreter's).
#pragma once

#include <string>
#include <vector>

class CScriptMap {
 public:
  // Reads the map's text for a script of uScriptSize bytes; false (and an empty map) when it
  // is refused.
  bool Load(const std::string& CText, size_t uScriptSize);
  void Clear();
  bool IsEmpty() const { return m_CLines.empty(); }

  // "hello.src:17: " for the message of that number starting at that byte, or empty when the
  // map names none.
  std::string Place(unsigned int uMessage, int iByte);
  // The source line of the message of that number, 0 when the map names none.
  unsigned int LineOf(unsigned int uMessage) const;
  // Notes that the message of that number wrote error lines, for Summary.
  void NoteError(unsigned int uMessage);
  // The source lines that wrote error lines, in order ("hello.src: lines 17, 18"); at most 10
  // are named. Empty when none was noted.
  std::string Summary() const;

 private:
  struct _sLine {
    unsigned int m_uNumber;
    unsigned int m_uFirstMessage;
    unsigned int m_uLastMessage;
    size_t m_uByte;
  };
  // The line holding the message, or null.
  const _sLine* Find(unsigned int uMessage) const;

  std::string m_CSource;
  std::vector<_sLine> m_CLines;
  size_t m_uScriptSize = 0;
  std::vector<unsigned int> m_CErrorLines;
};
