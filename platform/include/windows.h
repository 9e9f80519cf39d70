// Umbrella over the Win32 declarations the system uses. Our own text, declarations only:
// each piece declares just what some part of the system calls.
#pragma once

#include "windef.h"
#include "winerror.h"
#include "winbase.h"
#include "winreg.h"
#include "winuser.h"
#include "wingdi.h"
