// The program's entry point: the argument text is the words after the program's name,
// joined by blanks (no quoting), as WinMain receives it.
#include <windows.h>

#include <string>

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nShowCmd);

int main(int argc, char** argv) {
  std::string CArguments;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) CArguments += ' ';
    CArguments += argv[i];
  }
  return WinMain(GetModuleHandleA(nullptr), nullptr, &CArguments[0], 1);
}
