// CMVLog (namespace Morvek::IO): the process-wide log with three channels, error, debug and
// info. Each channel is an output stream made by its factory on first use: by default the
// error channel appends to "Error.log" and the info channel to "Info.log" in the current
// directory, the debug channel discards everything until EnableDebugFile switches it to
// "Debug.log". A channel begins with "*** Starting log at <stamp>***\r\n" when it is opened
// and gets "*** End of log at <stamp>***\r\n\r\n" when it is closed (EnableDebugFile for
// the debug channel, the destructor for all, in the order info, debug, error). The stamp is
// the local time as "M/D/YYYY h:m:s AM|PM" (hour modulo 12, no zero padding).
// The log adds nothing to what callers write (but a thread's error-line tag, below): they write
// whole lines ending in "\r\n".
// Failures: logging never throws and never stops the program. A channel whose stream cannot
//   be made (a read-only folder, a folder of that name, a file another process holds)
//   returns a stream that drops what it is given, and the next use of the channel tries
//   again; a write that fails (a full disk) is dropped. The log says so once on standard
//   error, the first time one of its channels fails, with the reason; a channel that cannot
//   be opened is also said once in the error channel (until it opens), and the exception of
//   the failed open adds no line of its own. A file name that is a symbolic link is refused.
// Exceptions: every destroyed exception adds its text and "\r\n" to the error channel as
//   one piece: to the most recent log a test built while it lives, otherwise to the process
//   log, which the first such exception builds (so even a failure before anything else
//   logged creates "Error.log"). Once the process log has been destroyed at exit,
//   exceptions write nothing.
// Threads: the getters, EnableDebugFile and every write through a returned stream take the
//   log's lock, so two threads may log at once and no byte is lost or torn; a line written
//   with several writes can still meet another thread's line between its writes.
// Ownership: the returned streams stay the log's; use them at once and not beyond the log.
// Writing a line: product code writes through MVLogLine and MVLogText (below), which say in
//   one place how a line reaches the process log and keep every failure from the caller.
#pragma once

#include <windows.h>

#include <mutex>

#include "framework/common/MVSingleton.h"
#include "framework/common/MVSmartPtr.h"
#include "framework/io/MVOStream.h"

namespace Morvek {
namespace IO {

typedef Common::CMVSmartPtr<IMVOStream<char>> (*MVLogStreamFactory)();

// The factories of the log's channels.
Common::CMVSmartPtr<IMVOStream<char>> MVErrorFileFactory();  // "Error.log", appending
Common::CMVSmartPtr<IMVOStream<char>> MVInfoFileFactory();   // "Info.log", appending
Common::CMVSmartPtr<IMVOStream<char>> MVDebugFileFactory();  // "Debug.log", appending
Common::CMVSmartPtr<IMVOStream<char>> MVDiscardingFactory(); // a null stream

// The folder the log files are made in from now on, whatever the current directory becomes
// (the program pins them to the folder it started in); empty is the current directory.
void MVSetLogFolder(const Data::CMVString& CFolder);
// The name of a file in that folder (the plain name while it is the current directory), for
// the files that go beside the logs.
Data::CMVString MVLogFolderFile(const char* pszName);
// The stamp of a start or end line for the given local time (at most 22 characters).
Data::CMVString MVFormatLogTimeStamp(const SYSTEMTIME& CTime);

// The channels of the process log, for the writers below.
enum MVLogChannel { MV_LOG_ERROR, MV_LOG_DEBUG, MV_LOG_INFO };

// Write to a channel of the process log in one write, so that no other thread's line cuts
// into the text: MVLogText the text exactly as given (some lines carry their own "\n" or
// "\r\n"), MVLogLine the text and "\r\n". They never throw: a channel that cannot be
// opened, a full disk or a stream that throws loses the text and the caller goes on; once
// the process log has been destroyed at exit, nothing is written.
void MVLogText(MVLogChannel eChannel, const char* pszText, size_t uLength) noexcept;
void MVLogText(MVLogChannel eChannel, const Data::CMVString& CText) noexcept;
void MVLogLine(MVLogChannel eChannel, const Data::CMVString& CText) noexcept;
// While held, the info and debug text the calling thread writes through MVLogText and
// MVLogLine is dropped; error lines pass. The player holds them while it replays a script
// whose first run wrote them already.
void MVHoldInfoLines(bool bHold) noexcept;

// Names the work a thread is doing on the error lines it writes: while the thread's tag is
// not empty, every write of that thread to the error channel that ends a line gets the tag
// before its "\r\n" (or "\n") and is counted. The interpreter tags its lines with the message
// it executes; an empty tag ends it. Lines of other threads are left as they are. A prefix,
// with a tag, goes before the start of each such line (the interpreter's source line).
void MVSetErrorLineTag(const Data::CMVString& CTag) noexcept;
void MVSetErrorLineTag(const Data::CMVString& CTag, const Data::CMVString& CPrefix) noexcept;
// The same from plain texts (null reads as empty), which the interpreter sets for every message.
void MVSetErrorLineTag(const char* pszTag, const char* pszPrefix) noexcept;
// The number of tagged lines written since the program started, on all threads, the lines
// an error channel that could not be opened dropped among them.
unsigned int MVTaggedErrorLines() noexcept;
// Those of them that the error channel dropped, its file not opened.
unsigned int MVDroppedErrorLines() noexcept;

class CMVLog : public Common::CMVSingleton<CMVLog> {
 public:
  // The program uses GetInstance; tests may build logs of their own (the most recent one
  // built receives the exceptions' lines while it lives).
  CMVLog();
  ~CMVLog() override;

  IMVOStream<char>* GetErrorStream();
  IMVOStream<char>* GetDebugStream();
  IMVOStream<char>* GetInfoStream();

  // Ends an opened debug channel (end line, stream released) and makes the debug-file
  // factory the debug factory.
  void EnableDebugFile();
  // True while the debug channel has its default factory, which drops what it is given.
  bool DebugDiscards();

  // Replace a channel's factory; the next first use of the channel calls it. Return the
  // previous factory. An opened channel keeps its stream, unless bReopen ends it (its end
  // line, its stream released), so that its next use opens the new factory's stream
  // whatever used the channel before: tests start from a known channel that way.
  MVLogStreamFactory SetErrorFactory(MVLogStreamFactory pfnFactory, bool bReopen = false);
  MVLogStreamFactory SetDebugFactory(MVLogStreamFactory pfnFactory, bool bReopen = false);
  MVLogStreamFactory SetInfoFactory(MVLogStreamFactory pfnFactory, bool bReopen = false);

 private:
  friend class Common::CMVSingleton<CMVLog>;
  // GetInstance builds the process log with true.
  explicit CMVLog(bool bProcessLog);
  CMVLog(const CMVLog&) = delete;
  CMVLog& operator=(const CMVLog&) = delete;

  // What callers write through: forwards to the channel's stream under the log's lock.
  class CChannelStream : public CMVOStream<char> {
   public:
    explicit CChannelStream(CMVLog* pLog, Common::CMVSmartPtr<IMVOStream<char>>* pTarget)
        : m_pLog(pLog), m_pTarget(pTarget) {}
    // The channel stays the log's: callers cannot close it.
    void Close() override {}
    bool IsOpen() const override;
    int Write(const char* pData, int iCount) override;
    int GetBytesWritten() const override;

   private:
    CMVLog* m_pLog;
    Common::CMVSmartPtr<IMVOStream<char>>* m_pTarget;
  };

  // Says on standard error that the log cannot be written, and why: the first time only,
  // or again after a channel was reopened with a new factory.
  void WarnOnce(const char* pszReason);

  IMVOStream<char>* Open(bool& bOpened, bool& bFailureTold, MVLogStreamFactory pfnFactory,
                         Common::CMVSmartPtr<IMVOStream<char>>& CStream, CChannelStream& CChannel);
  void CloseChannel(bool& bOpened, Common::CMVSmartPtr<IMVOStream<char>>& CStream);
  bool m_bProcessLog;
  bool m_bWarned;
  bool m_bErrorOpened;
  bool m_bDebugOpened;
  bool m_bInfoOpened;
  // Whether the channel's failure to open has been said since it last opened.
  bool m_bErrorFailureTold;
  bool m_bDebugFailureTold;
  bool m_bInfoFailureTold;
  MVLogStreamFactory m_pfnErrorFactory;
  MVLogStreamFactory m_pfnDebugFactory;
  MVLogStreamFactory m_pfnInfoFactory;
  Common::CMVSmartPtr<IMVOStream<char>> m_CErrorStream;
  Common::CMVSmartPtr<IMVOStream<char>> m_CDebugStream;
  Common::CMVSmartPtr<IMVOStream<char>> m_CInfoStream;
  CChannelStream m_CErrorChannel;
  CChannelStream m_CDebugChannel;
  CChannelStream m_CInfoChannel;
  std::recursive_mutex m_Lock;
};

}  // namespace IO

namespace Common {
// The process log's instance is defined beside the log, which must know it apart from the
// logs tests build.
template <>
IO::CMVLog& CMVSingleton<IO::CMVLog>::GetInstance();
extern template class CMVSingleton<IO::CMVLog>;
}  // namespace Common
}  // namespace Morvek
