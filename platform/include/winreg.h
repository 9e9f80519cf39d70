// The registry stub: a tiny in-memory registry with the keys the system reads for the
// Windows version text. Declarations only (platform/win32/SystemInfo.cpp).
//
// Contents: HKEY_LOCAL_MACHINE "SYSTEM\CurrentControlSet\Control\ProductOptions" with the
//   REG_SZ value "ProductType" = "WinNT", consistent with the default version record
//   (winbase.h). Nothing else exists unless a test injects it.
// Injected keys and values (platform::testing::Inject; typed helpers in
//   platform/testing/Win32Testing.h): "registry:<ROOT>\<KEY>" makes a key exist and
//   "registry:<ROOT>\<KEY>|<VALUE>" gives a REG_SZ value (its key then exists too). Names are
//   matched without case, so the injected names are written in upper case; <ROOT> is "HKLM",
//   "HKCU", "HKCR" or "HKU".
// Injected failures: "RegOpenKeyExA" (the key is absent: a code of 0 gives
//   ERROR_FILE_NOT_FOUND) and "RegQueryValueExA" (the value is absent, likewise).
// Refused: writing, enumeration, values other than REG_SZ. Results are Win32 error codes
//   (ERROR_SUCCESS, ERROR_FILE_NOT_FOUND, ERROR_MORE_DATA when the buffer is too small, with
//   the size needed in *lpcbData). Key handles close with RegCloseKey; any thread may call.
#pragma once

#include "windef.h"

typedef DWORD REGSAM;
typedef HKEY* PHKEY;

#define HKEY_CLASSES_ROOT ((HKEY)(ULONG_PTR)((LONG)0x80000000))
#define HKEY_CURRENT_USER ((HKEY)(ULONG_PTR)((LONG)0x80000001))
#define HKEY_LOCAL_MACHINE ((HKEY)(ULONG_PTR)((LONG)0x80000002))
#define HKEY_USERS ((HKEY)(ULONG_PTR)((LONG)0x80000003))

#define KEY_QUERY_VALUE 0x0001
#define KEY_ENUMERATE_SUB_KEYS 0x0008
#define KEY_NOTIFY 0x0010
#define KEY_READ 0x20019
#define KEY_EXECUTE KEY_READ

#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4

#ifdef __cplusplus
extern "C" {
#endif
LONG WINAPI RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult);
LONG WINAPI RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                             LPDWORD lpcbData);
LONG WINAPI RegCloseKey(HKEY hKey);
#ifdef __cplusplus
}
#endif
