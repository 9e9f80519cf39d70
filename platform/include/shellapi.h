// Shell: ShellExecuteA. The layer never starts another program: each call is recorded
// ("ShellExecuteA": "<verb>|<file>|<parameters>|<directory>|<show>") for the test-control
// API and answered with success (a value above 32). It fails on demand (fault
// "ShellExecuteA": the code, at most 32, is returned as the result). Any thread may call.
#pragma once

#include "windef.h"

#define SE_ERR_FNF 2
#define SE_ERR_PNF 3
#define SE_ERR_ACCESSDENIED 5
#define SE_ERR_OOM 8
#define SE_ERR_NOASSOC 31

#ifdef __cplusplus
extern "C" {
#endif
HINSTANCE WINAPI ShellExecuteA(HWND hwnd, LPCSTR lpOperation, LPCSTR lpFile, LPCSTR lpParameters,
                               LPCSTR lpDirectory, INT nShowCmd);
#ifdef __cplusplus
}
#endif

#define ShellExecute ShellExecuteA
