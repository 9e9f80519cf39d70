// CMVPicture (namespace Morvek::GUI): a picture decoded through OLE (OleLoadPicture over a
// stream on global memory) and drawn into a device context; the settings dialog paints its
// banner, the program's "IMAGE" resource 107, with it.
// Handles: whatever OleLoadPicture decodes (JPEG, PNG, BMP, TGA in this layer). Render
//   draws the whole picture the right way up at (10, 10), 410 x 148 pixels; without a
//   picture it draws nothing.
// Failures: no global memory throws CMVException with the system's text; OLE refusing the
//   picture interface throws "Error trying to load '<name>': IID_IPicture interface not
//   supported!" (the name of a resource picture is its number); data OLE cannot decode leaves
//   the object without a picture and reports nothing; LoadFromResource passes on the resource
//   stream's exceptions ("Finding resource of type 'IMAGE' failed: ...").
// Loading again replaces the previous picture. Ownership: the object holds one reference to
//   its stream and its picture; Release (and the destructor) give them up. Not copyable.
// Threads: one thread at a time.
#pragma once

#include <windows.h>
#include <olectl.h>

namespace Morvek {
namespace GUI {

class CMVPicture {
 public:
  CMVPicture();
  ~CMVPicture();

  void LoadFromMemory(const void* pBytes, int iCount);
  // The "IMAGE" resource 107 of the program.
  void LoadFromResource();
  void Render(HDC hDC);
  void Release();

  IPicture* GetPicture() const { return m_pPicture; }

 private:
  CMVPicture(const CMVPicture&) = delete;
  CMVPicture& operator=(const CMVPicture&) = delete;

  IStream* m_pStream;
  IPicture* m_pPicture;
  // A file name, or a resource number in MAKEINTRESOURCE form; null when none.
  LPCSTR m_pszName;
};

}  // namespace GUI
}  // namespace Morvek
