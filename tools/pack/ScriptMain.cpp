// mvscript IN OUT: turns a readable command script into the player's script form.
// Each line of IN is one command: its name, then its arguments in the order the command takes
// them (words separated by blanks; a word in double quotes may hold blanks, and a backslash
// before a quote or a backslash stands for that character). Blank lines and lines starting
// with "#" are skipped.
// Arguments are sent before their command, the last one first, so the command pops them in
// the order written. Each message is "<size>;<type>;<text>;" followed by a NUL, the size
// counting the characters of the three field texts, its own digits included.
// Each line is checked before anything is written: a command the player does not know, a
// wrong number of arguments or a word that is not a whole number where the command reads one
// is refused with the line's number. Every refusal is listed; then nothing is written.
// Beside OUT, OUT.map names the source ("source: IN") and then for each line its messages and
// the byte they start at, as the player's error lines name them ("message 12 at byte 340");
// the player reads it to name the source line as well.
// Exit status 0 on success, 1 with a message (and the line number) on standard error.
#include <strings.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "player/CommandSyntax.h"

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

// What is wrong with a line's words as the player would read them; empty when nothing is.
std::string CheckCommand(const std::vector<std::string>& words) {
  const zirbel::_sCommandSyntax* syntax = nullptr;
  for (const zirbel::_sCommandSyntax& candidate : zirbel::kCommandSyntax)
    if (strcasecmp(candidate.m_pszName, words[0].c_str()) == 0) syntax = &candidate;
  if (!syntax) return "unknown command '" + words[0] + "'";
  const size_t given = words.size() - 1;
  if (given != syntax->m_uArguments)
    return "'" + words[0] + "' takes " + std::to_string(syntax->m_uArguments) + " argument" +
           (syntax->m_uArguments == 1 ? "" : "s") + ", not " + std::to_string(given);
  for (size_t k = 0; k < given; ++k) {
    if (!(syntax->m_uNumbers & (1u << k))) continue;
    const std::string& word = words[k + 1];
    const size_t digits = word.find_first_not_of("+-") == 1 ? 1 : 0;
    if (word.size() == digits || word.find_first_not_of("0123456789", digits) != std::string::npos)
      return "argument " + std::to_string(k + 1) + " of '" + words[0] + "' is not a whole number: '" + word + "'";
  }
  return std::string();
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
  // The map's first line names the source, for the player's error lines ("hello.src:17: ...").
  std::string out, map = std::string("source: ") + argv[1] + "\n", line, error;
  int messages = 0, refused = 0;
  for (int number = 1; std::getline(in, line); ++number) {
    const size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos || line[first] == '#') continue;
    std::vector<std::string> words;
    error.clear();
    if (SplitWords(line, words, error)) error = CheckCommand(words);
    if (!error.empty()) {
      std::fprintf(stderr, "mvscript: %s:%d: %s\n", argv[1], number, error.c_str());
      ++refused;
      continue;
    }
    map += "line " + std::to_string(number) + ": messages " + std::to_string(messages + 1) + "-" +
           std::to_string(messages + static_cast<int>(words.size())) + " from byte " +
           std::to_string(out.size()) + "\n";
    messages += static_cast<int>(words.size());
    for (size_t k = words.size(); k-- > 1;) out += Message(3, words[k]);
    out += Message(1, words[0]);
  }
  if (refused > 0) {
    std::fprintf(stderr, "mvscript: %d line%s refused, %s not written\n", refused, refused == 1 ? "" : "s", argv[2]);
    return 1;
  }
  const std::string mapName = std::string(argv[2]) + ".map";
  for (const auto& target : {std::make_pair(std::string(argv[2]), &out), std::make_pair(mapName, &map)}) {
    std::ofstream file(target.first, std::ios::binary);
    file.write(target.second->data(), static_cast<std::streamsize>(target.second->size()));
    file.close();
    if (!file) {
      std::fprintf(stderr, "mvscript: cannot write %s\n", target.first.c_str());
      return 1;
    }
  }
  return 0;
}
