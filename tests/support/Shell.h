// Running a command line from a test (ffprobe and ffmpeg reading a capture back): a word
// quoted for the shell, and what a command printed on standard output.
#pragma once

#include <stdio.h>

#include <string>

namespace testsupport {

inline std::string ShellQuoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// The command's standard output, whole; empty when it could not be started.
inline std::string RunText(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

}  // namespace testsupport
