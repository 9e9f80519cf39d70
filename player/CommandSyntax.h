// The player's 37 commands as a script writes them: the name, the number of arguments the
// command takes, and which of them must be whole numbers. The order is the command table's
// (an editor addresses commands by that index); the player builds its table from this list
// and mvscript checks a script source against it.
// Arguments are counted in the order the command takes them (the order of a source line);
// bit i of m_uNumbers set means argument i is read as a decimal integer.
#pragma once

namespace zirbel {

struct _sCommandSyntax {
  const char* m_pszName;
  unsigned int m_uArguments;
  unsigned int m_uNumbers;
};

constexpr _sCommandSyntax kCommandSyntax[] = {
    {"quit", 0, 0},
    {"msg", 1, 0},
    {"push", 0, 0},
    {"loadplugins", 0, 0},
    {"initengine", 0, 0},
    {"getplugins", 0, 0},
    {"createmodifier", 2, 0},        // type, entity
    {"conmods", 6, 0x24},            // source, its complex, output slot, target, its complex, input slot
    {"slots", 1, 0},                 // entity
    {"osi", 2, 0x2},                 // entity, output slot
    {"nsi", 4, 0xD},                 // slot, complex, start, end
    {"df", 1, 0},                    // true or false
    {"createcontroller", 2, 0},      // type, entity
    {"attachcontroller", 5, 0},      // controller, its complex, target, parameter, target's complex
    {"selectentity", 2, 0},          // entity, complex
    {"getparam", 1, 0},              // parameter
    {"setparam", 2, 0},              // parameter, value
    {"gcv", 5, 0x1C},                // entity, complex, from, to, step
    {"gckf", 2, 0},                  // entity, complex
    {"usi", 6, 0x37},                // slot, index, new slot, (unused), start, end
    {"esi", 2, 0x3},                 // slot, index
    {"ackf", 4, 0x4},                // entity, complex, time, value
    {"uckf", 5, 0xC},                // entity, complex, index, time, value
    {"play", 0, 0},
    {"pause", 0, 0},
    {"st", 1, 0x1},                  // milliseconds
    {"reset", 0, 0},
    {"setcurdir", 1, 0},             // folder
    {"dckf", 3, 0x4},                // entity, complex, index
    {"delcon", 3, 0},                // first entity, second entity, complex
    {"renamecplx", 2, 0},            // entity, new name of its complex
    {"setdemolength", 1, 0x1},       // milliseconds
    {"renameentity", 3, 0},          // entity, complex, new name
    {"ssc", 1, 0x1},                 // number of slots
    {"gvs", 1, 0},                   // parameter
    {"delen", 2, 0},                 // entity, complex
    {"expsc", 4, 0},                 // entity, complex, file, True for the packed form
};

constexpr unsigned int kCommandSyntaxCount = sizeof(kCommandSyntax) / sizeof(kCommandSyntax[0]);

}  // namespace zirbel
