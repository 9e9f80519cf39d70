// The stream family's base and its input side (namespace Morvek::IO): IMVStream, CMVStream,
// IMVSeekableStream, CMVSeekableStream, IMVIStream<T> and CMVIStream<T> (T = char).
// The three interfaces derive virtually from CMVStream, so a class that is at once seekable,
// an input and an output stream has one set of flags (open, end of stream, mode bits).
// Contract of every stream:
//   Read copies up to a count of bytes and returns how many (0 at the end; never more than
//     what is left); Seek returns the new position or -1 when it falls outside the data, and
//     then leaves the position at -1: a read in that state reads nothing until a seek succeeds.
//   Opening, writing, mapping and closing failures throw CMVException (or
//     CMVFileNotFoundException); the end of the data is only reported by return values.
// Ownership: a stream owns its handles and (by its ownership mode) its buffer; streams are
//   handed on in CMVSmartPtr and may be deleted through any interface.
// Threads: one thread at a time per stream; only the socket stream locks.
#pragma once

#include "framework/common/MVString.h"

namespace Morvek {
namespace IO {

class IMVStream {
 public:
  virtual ~IMVStream() {}
  virtual bool IsOpen() const = 0;
  virtual bool IsEOS() const = 0;
  virtual int GetMode() const = 0;
  virtual int SetMode(int iMode) = 0;
  // Releases what the stream holds and clears the open flag.
  virtual void Close() = 0;
};

// Open-mode bits. The disposition bits turn into the creation disposition of a file.
enum {
  MV_MODE_INPUT = 0x01,
  MV_MODE_OUTPUT = 0x02,
  MV_MODE_CREATE_ALWAYS = 0x04,
  MV_MODE_CREATE_NEW = 0x08,
  MV_MODE_OPEN_ALWAYS = 0x10,
  MV_MODE_OPEN_EXISTING = 0x20,
  MV_MODE_TRUNCATE_EXISTING = 0x40,
  // A file name whose last part is a symbolic link is refused, not followed.
  MV_MODE_NO_LINK = 0x80,
};

class CMVStream : public IMVStream {
 public:
  CMVStream() : m_bOpen(false), m_bEOS(false), m_iMode(0) {}
  bool IsOpen() const override { return m_bOpen; }
  bool IsEOS() const override { return m_bEOS; }
  int GetMode() const override { return m_iMode; }
  int SetMode(int iMode) override { return m_iMode = iMode; }

 protected:
  bool m_bOpen;
  bool m_bEOS;
  int m_iMode;
};

class IMVSeekableStream : public virtual CMVStream {
 public:
  // Origin 0 counts from the start, 1 from the current position, 2 from the end.
  virtual int Seek(int iOffset, int iOrigin) = 0;
  virtual int GetPosition() const = 0;
  virtual int GetSize() const = 0;
};

class CMVSeekableStream : public IMVSeekableStream {
 public:
  CMVSeekableStream() : m_iPosition(-1), m_iSize(-1) {}
  int GetPosition() const override { return m_iPosition; }
  int GetSize() const override { return m_iSize; }

 protected:
  int m_iPosition;
  int m_iSize;
};

template <class T>
class IMVIStream : public virtual CMVStream {
 public:
  virtual void Open(const Data::CMVString& CName) = 0;
  virtual int Read(T* pBuffer, int iCount) = 0;
  virtual int GetBytesRead() const = 0;
};

template <class T>
class CMVIStream : public IMVIStream<T> {
 public:
  CMVIStream() : m_iBytesRead(0) {}
  int GetBytesRead() const override { return m_iBytesRead; }

 protected:
  int m_iBytesRead;
};

}  // namespace IO
}  // namespace Morvek
