// mvscript IN OUT: turns a readable command script into the player's script form.
// Each line of IN is one command: its name, then its arguments in the order the command takes
// them (words separated by blanks; a word in double quotes may hold blanks, and a backslash
// before a quote or a backslash stands for that character). Blank lines and lines starting
// with "#" are skipped.
// Arguments are sent before their command, the last one first, so the command pops them in
// the order written. Each message is "<size>;<type>;<text>;" followed by a NUL, the size
// counting the characters of the three field texts, its own digits included.
// Exit status 0 on success, 1 with a message (and the line number) on standard error.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

int Digits(size_t value) {
  int n = 1;
  while (value >= 10) {
    value /= 10;
    ++n;
  }
  return n;
}

std::string Message(int type, const std::string& text) {
  size_t size = text.size() + static_cast<size_t>(Digits(static_cast<size_t>(type)));
  const int before = Digits(size);
  size += static_cast<size_t>(before);
  const int after = Digits(size);
  if (after > before) size += static_cast<size_t>(after - before);
  std::string out = std::to_string(size) + ";" + std::to_string(type) + ";" + text + ";";
  out.push_back('\0');
  return out;
}

bool SplitWords(const std::string& line, std::vector<std::string>& words, std::string& error) {
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
      ++i;
      continue;
    }
    std::string word;
    if (line[i] == '"') {
      ++i;
      bool closed = false;
      while (i < line.size()) {
        if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\')) {
          word.push_back(line[i + 1]);
          i += 2;
        } else if (line[i] == '"') {
          ++i;
          closed = true;
          break;
        } else {
          word.push_back(line[i++]);
        }
      }
      if (!closed) {
        error = "unclosed quote";
        return false;
      }
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') word.push_back(line[i++]);
    }
    words.push_back(word);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: mvscript IN OUT\n");
    return 1;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::fprintf(stderr, "mvscript: cannot read %s\n", argv[1]);
    return 1;
  }
  std::string out, line, error;
  for (int number = 1; std::getline(in, line); ++number) {
    const size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos || line[first] == '#') continue;
    std::vector<std::string> words;
    if (!SplitWords(line, words, error)) {
      std::fprintf(stderr, "mvscript: %s:%d: %s\n", argv[1], number, error.c_str());
      return 1;
    }
    for (size_t k = words.size(); k-- > 1;) out += Message(3, words[k]);
    out += Message(1, words[0]);
  }
  std::ofstream file(argv[2], std::ios::binary);
  file.write(out.data(), static_cast<std::streamsize>(out.size()));
  file.close();
  if (!file) {
    std::fprintf(stderr, "mvscript: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
