// The program's resource table: the layer's stand-in for resources compiled into a Windows
// module. The program registers its own artwork (dialog templates, bitmaps, pictures, the
// icon) at start-up; FindResourceA, SizeofResource, LoadResource and LockResource
// (winbase.h) then serve it for any module handle of the process.
//
// Names and types are integers (MAKEINTRESOURCE values, such as RT_BITMAP or the id 107) or
// texts; texts compare without case, and "#107" names the integer 107, as on Windows.
// The bytes are copied; a registration replaces an earlier one of the same name and type.
// Registration returns false (and registers nothing) for a null type or null data with a
// non-zero size. The table lives for the whole process; registered bytes stay valid and at the
// same address until the program ends, also when the resource is registered again (pointers
// from LockResource never dangle). Any thread may call.
#pragma once

#include <stddef.h>

namespace platform {

bool RegisterResource(int id, const char* type, const void* data, size_t size);
bool RegisterResource(const char* name, const char* type, const void* data, size_t size);

}  // namespace platform
