// vantor::Importer: reads a scene file (".vtr") from the data pack or the disk and returns a
// new vantor::Scene with its materials, cameras, lights, meshes, mesh instances and clones.
// File (little-endian; a string is a u32 byte length and the bytes, no terminator):
//   u32 magic length N, N bytes "VANTOR_MODEL_EXPORTER", a signed version byte 22..29,
//   the material section (u32 count; from version 27 each record starts with a u32 kind,
//   0 plain, 1 effect-file material; read under the context "binary"), a compressed-flag
//   byte (allowed from version 23), the scene body (context "compression" when the flag is
//   set, else "binary") and, from version 26 and only when bytes remain, the clone section
//   (u32 count read as signed; per clone two strings, the clone's name and its source mesh
//   instance's name, and the clone's transform track, raw, context "dummy").
// Refuses, with a CMVException and nothing handed out (whatever was built is deleted):
//   a magic that is not the exporter's (also an empty magic, one above 255 bytes, an empty file:
//   "File <name> does not appear to be a valid vantor file."); a version outside 22..29
//   (two error-log lines, then "... wrong exporter version ..."); a compressed version-22
//   file; a material kind other than 0 and 1; a clone string longer than 2047 bytes or
//   running past the end of the file; a clone whose source instance the scene lacks; the
//   errors of the records themselves, which pass through unchanged. A missing plain file
//   throws the dispatcher's CMVFileNotFoundException.
// Ownership: the caller owns the returned scene. The stream is held only during Load.
// Threads: one Load at a time (the stream dispatcher is shared); main thread, or the
//   command thread under the editor lock.
#pragma once

#include "framework/common/MVString.h"
#include "framework/io/MVIStream.h"

namespace vantor {

class Scene;

class Importer {
 public:
  enum { MIN_VERSION = 22, MAX_VERSION = 29, MAX_MAGIC = 255, MAX_CLONE_NAME = 2047 };

  Importer();
  ~Importer();

  Scene* Load(const Morvek::Data::CMVString& CFileName);

  Morvek::IO::IMVIStream<char>* m_pStream;
  Scene* m_pScene;

 private:
  Importer(const Importer&) = delete;
  Importer& operator=(const Importer&) = delete;

  void ReadMaterials(const Morvek::Data::CMVString& CFileName, int iVersion);
  void ReadClones();
};

}  // namespace vantor
