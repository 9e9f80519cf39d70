// The player's command table: one row per command with its name, its handler, the arguments
// a script writes for it and what the interpreter does around it. The order is the table's
// (an editor addresses commands by that index); the player builds its command map and its
// dispatch from these rows, mvscript checks a script source against them. The count of
// commands is the count of rows.
// Arguments are counted in the order the command takes them (the order of a source line);
// bit i of the numbers set means argument i is read as a decimal integer.
// The rows are a list macro, so that mvscript reads them without the player's class: each
// user expands ZIRBEL_COMMANDS with its own COMMAND(name, handler, arguments, numbers, flags).
#pragma once

namespace zirbel {

// What the interpreter does around a command's handler.
enum : unsigned int {
  // The command works on the selected entity without naming it (the parameter commands).
  kActsOnSelection = 1u << 0,
  // What fails in the frame the command draws is its answer.
  kAnswersWithFrameFaults = 1u << 1,
  // A number argument without a leading number ("abc", "") is refused before the handler
  // runs, so that it is not taken for 0.
  kRefusesNoNumber = 1u << 2,
  // Its number arguments are read as 64-bit decimals kept as their low 32 bits; without the
  // flag, as 32-bit decimals (saturating).
  kWideNumbers = 1u << 3,
};

#define ZIRBEL_COMMANDS(COMMAND)                                                                                       \
  COMMAND("quit", OnQuit, 0, 0, 0)                                                                                     \
  /* text */                                                                                                           \
  COMMAND("msg", OnMessage, 1, 0, 0)                                                                                   \
  COMMAND("push", OnPush, 0, 0, 0)                                                                                     \
  COMMAND("loadplugins", OnLoadPlugins, 0, 0, 0)                                                                       \
  COMMAND("initengine", OnInitEngine, 0, 0, 0)                                                                         \
  COMMAND("getplugins", OnGetPlugins, 0, 0, 0)                                                                         \
  /* type, entity */                                                                                                   \
  COMMAND("createmodifier", OnCreateModifier, 2, 0, 0)                                                                 \
  /* source, its complex, output slot, target, its complex, input slot */                                              \
  COMMAND("conmods", OnConnectModifiers, 6, 0x24, zirbel::kRefusesNoNumber)                                            \
  /* entity */                                                                                                         \
  COMMAND("slots", OnGetSlots, 1, 0, 0)                                                                                \
  /* entity, output slot */                                                                                            \
  COMMAND("osi", OnGetOutputSlotInfo, 2, 0x2, zirbel::kRefusesNoNumber)                                                \
  /* slot, complex, start, end */                                                                                      \
  COMMAND("nsi", OnNewSequencerItem, 4, 0xD, zirbel::kRefusesNoNumber)                                                 \
  /* true or false */                                                                                                  \
  COMMAND("df", OnDrawFrame, 1, 0, zirbel::kAnswersWithFrameFaults)                                                    \
  /* type, entity */                                                                                                   \
  COMMAND("createcontroller", OnCreateController, 2, 0, 0)                                                             \
  /* controller, its complex, target, parameter, target's complex */                                                   \
  COMMAND("attachcontroller", OnAttachController, 5, 0, 0)                                                             \
  /* entity, complex */                                                                                                \
  COMMAND("selectentity", OnSelectEntity, 2, 0, 0)                                                                     \
  /* parameter */                                                                                                      \
  COMMAND("getparam", OnGetParam, 1, 0, zirbel::kActsOnSelection)                                                      \
  /* parameter, value */                                                                                               \
  COMMAND("setparam", OnSetParam, 2, 0, zirbel::kActsOnSelection)                                                      \
  /* entity, complex, from, to, step */                                                                                \
  COMMAND("gcv", OnGetControllerValues, 5, 0x1C, zirbel::kRefusesNoNumber | zirbel::kWideNumbers)                      \
  /* entity, complex */                                                                                                \
  COMMAND("gckf", OnGetControllerKeyFrames, 2, 0, 0)                                                                   \
  /* slot, index, new slot, (unused), start, end */                                                                    \
  COMMAND("usi", OnUpdateSequencerItem, 6, 0x37, zirbel::kRefusesNoNumber | zirbel::kWideNumbers)                      \
  /* slot, index */                                                                                                    \
  COMMAND("esi", OnEraseSequencerItem, 2, 0x3, zirbel::kRefusesNoNumber | zirbel::kWideNumbers)                        \
  /* entity, complex, time, value */                                                                                   \
  COMMAND("ackf", OnAddControllerKeyFrame, 4, 0x4, zirbel::kRefusesNoNumber)                                           \
  /* entity, complex, index, time, value */                                                                            \
  COMMAND("uckf", OnUpdateControllerKeyFrame, 5, 0xC, zirbel::kRefusesNoNumber)                                        \
  COMMAND("play", OnPlay, 0, 0, 0)                                                                                     \
  COMMAND("pause", OnPause, 0, 0, 0)                                                                                   \
  /* milliseconds */                                                                                                   \
  COMMAND("st", OnSetTime, 1, 0x1, zirbel::kRefusesNoNumber)                                                           \
  COMMAND("reset", OnReset, 0, 0, 0)                                                                                   \
  /* folder */                                                                                                         \
  COMMAND("setcurdir", OnSetCurrentDirectory, 1, 0, 0)                                                                 \
  /* entity, complex, index */                                                                                         \
  COMMAND("dckf", OnDeleteControllerKeyFrame, 3, 0x4, zirbel::kRefusesNoNumber)                                        \
  /* first entity, second entity, complex */                                                                           \
  COMMAND("delcon", OnDeleteConnection, 3, 0, 0)                                                                       \
  /* entity, new name of its complex */                                                                                \
  COMMAND("renamecplx", OnRenameComplex, 2, 0, 0)                                                                      \
  /* milliseconds */                                                                                                   \
  COMMAND("setdemolength", OnSetDemoLength, 1, 0x1, zirbel::kRefusesNoNumber | zirbel::kWideNumbers)                   \
  /* entity, complex, new name */                                                                                      \
  COMMAND("renameentity", OnRenameEntity, 3, 0, 0)                                                                     \
  /* number of slots */                                                                                                \
  COMMAND("ssc", OnSetSlotCount, 1, 0x1, zirbel::kRefusesNoNumber | zirbel::kWideNumbers)                              \
  /* parameter */                                                                                                      \
  COMMAND("gvs", OnGetValueSet, 1, 0, zirbel::kActsOnSelection)                                                        \
  /* entity, complex */                                                                                                \
  COMMAND("delen", OnDeleteEntity, 2, 0, 0)                                                                            \
  /* entity, complex, file, True for the packed form */                                                                \
  COMMAND("expsc", OnExportScene, 4, 0, 0)

// A command as a script writes it, and the interpreter's flags for it.
struct _sCommandSyntax {
  const char* m_pszName;
  unsigned int m_uArguments;
  unsigned int m_uNumbers;
  unsigned int m_uFlags;
};

#define ZIRBEL_COMMAND_SYNTAX(name, handler, arguments, numbers, flags) {name, arguments, numbers, flags},
constexpr _sCommandSyntax kCommandSyntax[] = {ZIRBEL_COMMANDS(ZIRBEL_COMMAND_SYNTAX)};
#undef ZIRBEL_COMMAND_SYNTAX

constexpr unsigned int kCommandCount = sizeof(kCommandSyntax) / sizeof(kCommandSyntax[0]);

}  // namespace zirbel
