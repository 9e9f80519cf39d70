// Win32 kernel services of the platform layer: errors, files and read-only mappings, file
// search, the current directory, modules, resources, threads and synchronisation, system
// information, timers. Declarations only; the implementations live in platform/win32/.
//
// Names: every file name may use '\' or '/'; the layer converts '\' to '/', maps a leading
//   drive ("c:\") to $HOME and looks a name that does not exist as written up once more,
//   case-insensitively, component by component. Paths the layer reports are native ('/').
// Handles: one CloseHandle for files, mappings, mutexes, events and threads; a failing
//   CloseHandle leaves the handle open. Find handles close with FindClose only, modules with
//   FreeLibrary. Handles are process-wide; the caller owns each handle it is given.
// Failure: every failing call returns the documented failure value and sets the calling
//   thread's last error (GetLastError), mapped from errno where a system call failed.
// Emulated, in-process only: share modes (plus flock between the project's own processes),
//   named mutexes and events, the registry stub, the version record.
// Refused: overlapped I/O, suspended threads, named or page-file-backed mappings, writable
//   mappings and views, ordinals in GetProcAddress. Ignored: security attributes, handle
//   inheritance, template files, thread priorities and stack sizes below the default.
// Threads: every call may be made from any thread; the last error is per thread.
//
// Injected failures (platform::testing::FailNext(name, count, code); a code of 0 gives the
// call's usual failure code): "CreateFileA", "ReadFile", "WriteFile", "SetFilePointer",
// "GetFileSize", "CloseHandle", "DeleteFileA", "CreateDirectoryA", "CreateFileMappingA",
// "MapViewOfFile", "UnmapViewOfFile", "FindFirstFileA", "FindNextFileA",
// "GetCurrentDirectoryA", "SetCurrentDirectoryA", "GetModuleFileNameA", "LoadLibraryA",
// "GetProcAddress", "FindResourceA", "LoadResource", "CreateThread", "WaitForSingleObject",
// "CreateMutexA", "ReleaseMutex", "CreateEventA", "OpenEventA", "SetEvent", "FormatMessageA",
// "GetVersionExA", "GlobalMemoryStatusEx" (GlobalMemoryStatus then reports zeros),
// "QueryPerformanceCounter".
//
// Injected records (platform::testing::Inject(name, value); typed helpers in
// platform/testing/Win32Testing.h):
//   "GetModuleFileNameA"   the path GetModuleFileNameA(NULL) reports
//   "version.major", "version.minor", "version.build", "version.platform" (0, 1, 2),
//   "version.csd" (service-pack text), "version.spmajor", "version.spminor",
//   "version.suitemask", "version.producttype", "version.extended" ("0": the 156-byte
//   OSVERSIONINFOEXA is refused, as by systems before NT 4.0 SP6); each replaces one field of
//   the default record, Windows XP Professional SP2 (5.1.2600, platform 2, product type 1).
//   "memory.load", "memory.totalphys", "memory.availphys", "memory.totalpagefile",
//   "memory.availpagefile", "memory.totalvirtual", "memory.availvirtual" (decimal bytes)
//   "localtime"            "YYYY-MM-DD hh:mm:ss.mmm", the time GetLocalTime reports
//   "debugger"             "1" or "0", what IsDebuggerPresent reports
// Recorded: OutputDebugStringA records ("OutputDebugString", text); with the environment
//   variable MV_DEBUG_OUTPUT set it also writes the text to standard error.
#pragma once

#include "windef.h"

#define INFINITE 0xFFFFFFFF
#define INVALID_HANDLE_VALUE ((HANDLE)(LONG_PTR)-1)
#define WAIT_OBJECT_0 0x00000000L
#define WAIT_ABANDONED 0x00000080L
#define WAIT_FAILED 0xFFFFFFFF

// Structured-exception codes (the values the translator reports).
#define EXCEPTION_ACCESS_VIOLATION 0xC0000005L
#define EXCEPTION_DATATYPE_MISALIGNMENT 0x80000002L
#define EXCEPTION_BREAKPOINT 0x80000003L
#define EXCEPTION_SINGLE_STEP 0x80000004L
#define EXCEPTION_ARRAY_BOUNDS_EXCEEDED 0xC000008CL
#define EXCEPTION_FLT_DENORMAL_OPERAND 0xC000008DL
#define EXCEPTION_FLT_DIVIDE_BY_ZERO 0xC000008EL
#define EXCEPTION_FLT_INEXACT_RESULT 0xC000008FL
#define EXCEPTION_FLT_INVALID_OPERATION 0xC0000090L
#define EXCEPTION_FLT_OVERFLOW 0xC0000091L
#define EXCEPTION_FLT_STACK_CHECK 0xC0000092L
#define EXCEPTION_FLT_UNDERFLOW 0xC0000093L
#define EXCEPTION_INT_DIVIDE_BY_ZERO 0xC0000094L
#define EXCEPTION_INT_OVERFLOW 0xC0000095L
#define EXCEPTION_PRIV_INSTRUCTION 0xC0000096L
#define EXCEPTION_IN_PAGE_ERROR 0xC0000006L
#define EXCEPTION_ILLEGAL_INSTRUCTION 0xC000001DL
#define EXCEPTION_NONCONTINUABLE_EXCEPTION 0xC0000025L
#define EXCEPTION_STACK_OVERFLOW 0xC00000FDL
#define EXCEPTION_INVALID_DISPOSITION 0xC0000026L
#define EXCEPTION_GUARD_PAGE 0x80000001L
#define EXCEPTION_INVALID_HANDLE 0xC0000008L

#define EXCEPTION_MAXIMUM_PARAMETERS 15
typedef struct _EXCEPTION_RECORD {
  DWORD ExceptionCode;
  DWORD ExceptionFlags;
  struct _EXCEPTION_RECORD* ExceptionRecord;
  PVOID ExceptionAddress;
  DWORD NumberParameters;
  ULONG_PTR ExceptionInformation[EXCEPTION_MAXIMUM_PARAMETERS];
} EXCEPTION_RECORD, *PEXCEPTION_RECORD;

typedef struct _CONTEXT {
  DWORD ContextFlags;  // the layer fills no register state
} CONTEXT, *PCONTEXT;

typedef struct _EXCEPTION_POINTERS {
  PEXCEPTION_RECORD ExceptionRecord;
  PCONTEXT ContextRecord;
} EXCEPTION_POINTERS, *PEXCEPTION_POINTERS;


// Error codes the layer reports that winerror.h does not list yet (published values).
#ifndef ERROR_GEN_FAILURE
#define ERROR_GEN_FAILURE 31L
#endif
#ifndef ERROR_BAD_EXE_FORMAT
#define ERROR_BAD_EXE_FORMAT 193L
#endif
#ifndef ERROR_DIRECTORY
#define ERROR_DIRECTORY 267L
#endif
#ifndef ERROR_NOT_OWNER
#define ERROR_NOT_OWNER 288L
#endif
#ifndef ERROR_MR_MID_NOT_FOUND
#define ERROR_MR_MID_NOT_FOUND 317L
#endif
#ifndef ERROR_MAPPED_ALIGNMENT
#define ERROR_MAPPED_ALIGNMENT 1132L
#endif
#ifndef ERROR_RESOURCE_DATA_NOT_FOUND
#define ERROR_RESOURCE_DATA_NOT_FOUND 1812L
#endif
#ifndef ERROR_RESOURCE_TYPE_NOT_FOUND
#define ERROR_RESOURCE_TYPE_NOT_FOUND 1813L
#endif
#ifndef ERROR_RESOURCE_NAME_NOT_FOUND
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814L
#endif
#ifndef ERROR_INVALID_ACCESS
#define ERROR_INVALID_ACCESS 12L
#endif
#ifndef ERROR_SEEK
#define ERROR_SEEK 25L
#endif

// ---- Common records ---------------------------------------------------------------------

typedef struct _SECURITY_ATTRIBUTES {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *PSECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

typedef struct _OVERLAPPED {
  ULONG_PTR Internal;
  ULONG_PTR InternalHigh;
  DWORD Offset;
  DWORD OffsetHigh;
  HANDLE hEvent;
} OVERLAPPED, *LPOVERLAPPED;

typedef struct _FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
} FILETIME, *PFILETIME, *LPFILETIME;

typedef struct _SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
} SYSTEMTIME, *PSYSTEMTIME, *LPSYSTEMTIME;

// ---- Files and mappings -----------------------------------------------------------------

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define GENERIC_EXECUTE 0x20000000u
#define GENERIC_ALL 0x10000000u

#define FILE_SHARE_READ 0x00000001
#define FILE_SHARE_WRITE 0x00000002
#define FILE_SHARE_DELETE 0x00000004

#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5

#define FILE_ATTRIBUTE_READONLY 0x00000001
#define FILE_ATTRIBUTE_HIDDEN 0x00000002
#define FILE_ATTRIBUTE_SYSTEM 0x00000004
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020
#define FILE_ATTRIBUTE_NORMAL 0x00000080
// CreateFileA: FILE_FLAG_BACKUP_SEMANTICS opens an existing directory (for
// GetFinalPathNameByHandleA, read access at most); FILE_FLAG_OPEN_REPARSE_POINT does not follow
// a symbolic link that is the name's last component: such a name is refused with
// ERROR_CANT_ACCESS_FILE.
#define FILE_FLAG_BACKUP_SEMANTICS 0x02000000
#define FILE_FLAG_OPEN_REPARSE_POINT 0x00200000
#define INVALID_FILE_ATTRIBUTES ((DWORD)-1)

#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2
#define INVALID_SET_FILE_POINTER ((DWORD)-1)
#define INVALID_FILE_SIZE ((DWORD)0xFFFFFFFF)

#define PAGE_NOACCESS 0x01
#define PAGE_READONLY 0x02
#define PAGE_READWRITE 0x04
#define PAGE_WRITECOPY 0x08
#define FILE_MAP_COPY 0x0001
#define FILE_MAP_WRITE 0x0002
#define FILE_MAP_READ 0x0004

// ---- File search ------------------------------------------------------------------------

typedef struct _WIN32_FIND_DATAA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  CHAR cFileName[MAX_PATH];
  CHAR cAlternateFileName[14];
} WIN32_FIND_DATAA, *PWIN32_FIND_DATAA, *LPWIN32_FIND_DATAA;
typedef WIN32_FIND_DATAA WIN32_FIND_DATA;

// ---- Threads and synchronisation --------------------------------------------------------

typedef DWORD(WINAPI* PTHREAD_START_ROUTINE)(LPVOID lpThreadParameter);
typedef PTHREAD_START_ROUTINE LPTHREAD_START_ROUTINE;

#define CREATE_SUSPENDED 0x00000004
#define STILL_ACTIVE 259
#define THREAD_PRIORITY_LOWEST (-2)
#define THREAD_PRIORITY_BELOW_NORMAL (-1)
#define THREAD_PRIORITY_NORMAL 0
#define THREAD_PRIORITY_ABOVE_NORMAL 1
#define THREAD_PRIORITY_HIGHEST 2
#define THREAD_PRIORITY_TIME_CRITICAL 15
#define THREAD_PRIORITY_IDLE (-15)

#define SYNCHRONIZE 0x00100000L
#define EVENT_MODIFY_STATE 0x0002
#define EVENT_ALL_ACCESS 0x1F0003
#define MUTEX_MODIFY_STATE 0x0001
#define MUTEX_ALL_ACCESS 0x1F0001
#define WAIT_ABANDONED_0 WAIT_ABANDONED

// A recursive lock. The fields mirror the Windows record; the lock itself is allocated by
// InitializeCriticalSection (in LockSemaphore) and freed by DeleteCriticalSection.
typedef struct _RTL_CRITICAL_SECTION {
  PVOID DebugInfo;
  LONG LockCount;
  LONG RecursionCount;
  HANDLE OwningThread;
  HANDLE LockSemaphore;
  ULONG_PTR SpinCount;
} CRITICAL_SECTION, *PCRITICAL_SECTION, *LPCRITICAL_SECTION;

// ---- System information -----------------------------------------------------------------

#define VER_PLATFORM_WIN32s 0
#define VER_PLATFORM_WIN32_WINDOWS 1
#define VER_PLATFORM_WIN32_NT 2
// This layer's own platform: the system is no Windows; szCSDVersion names it (distribution,
// kernel and release, machine) and the version numbers are the kernel's release.
#define VER_PLATFORM_HOST 0x100
#define VER_NT_WORKSTATION 0x0000001
#define VER_NT_DOMAIN_CONTROLLER 0x0000002
#define VER_NT_SERVER 0x0000003
#define VER_SUITE_SMALLBUSINESS 0x00000001
#define VER_SUITE_ENTERPRISE 0x00000002
#define VER_SUITE_BACKOFFICE 0x00000004
#define VER_SUITE_TERMINAL 0x00000010
#define VER_SUITE_DATACENTER 0x00000080
#define VER_SUITE_SINGLEUSERTS 0x00000100
#define VER_SUITE_PERSONAL 0x00000200
#define VER_SUITE_BLADE 0x00000400

typedef struct _OSVERSIONINFOA {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  CHAR szCSDVersion[128];
} OSVERSIONINFOA, *POSVERSIONINFOA, *LPOSVERSIONINFOA;
typedef OSVERSIONINFOA OSVERSIONINFO;

typedef struct _OSVERSIONINFOEXA {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  CHAR szCSDVersion[128];
  WORD wServicePackMajor;
  WORD wServicePackMinor;
  WORD wSuiteMask;
  BYTE wProductType;
  BYTE wReserved;
} OSVERSIONINFOEXA, *POSVERSIONINFOEXA, *LPOSVERSIONINFOEXA;
typedef OSVERSIONINFOEXA OSVERSIONINFOEX;

// The 64-bit record; dwLength must be sizeof(MEMORYSTATUSEX) (64).
typedef ULONGLONG DWORDLONG;
typedef struct _MEMORYSTATUSEX {
  DWORD dwLength;
  DWORD dwMemoryLoad;
  DWORDLONG ullTotalPhys;
  DWORDLONG ullAvailPhys;
  DWORDLONG ullTotalPageFile;
  DWORDLONG ullAvailPageFile;
  DWORDLONG ullTotalVirtual;
  DWORDLONG ullAvailVirtual;
  DWORDLONG ullAvailExtendedVirtual;
} MEMORYSTATUSEX, *LPMEMORYSTATUSEX;

// The older record with the 32-bit fields of the 32-bit system; values above 4 GB read as
// 0xFFFFFFFF, as there.
typedef struct _MEMORYSTATUS {
  DWORD dwLength;
  DWORD dwMemoryLoad;
  DWORD dwTotalPhys;
  DWORD dwAvailPhys;
  DWORD dwTotalPageFile;
  DWORD dwAvailPageFile;
  DWORD dwTotalVirtual;
  DWORD dwAvailVirtual;
} MEMORYSTATUS, *LPMEMORYSTATUS;

#define FORMAT_MESSAGE_ALLOCATE_BUFFER 0x00000100
#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200
#define FORMAT_MESSAGE_FROM_STRING 0x00000400
#define FORMAT_MESSAGE_FROM_HMODULE 0x00000800
#define FORMAT_MESSAGE_FROM_SYSTEM 0x00001000
#define FORMAT_MESSAGE_ARGUMENT_ARRAY 0x00002000

#define LANG_NEUTRAL 0x00
#define LANG_ENGLISH 0x09
#define SUBLANG_NEUTRAL 0x00
#define SUBLANG_DEFAULT 0x01
#define SUBLANG_SYS_DEFAULT 0x02
#define MAKELANGID(p, s) ((((WORD)(s)) << 10) | (WORD)(p))
#define LANG_SYSTEM_DEFAULT (MAKELANGID(LANG_NEUTRAL, SUBLANG_SYS_DEFAULT))
#define LANG_USER_DEFAULT (MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT))

// ---- Resources --------------------------------------------------------------------------
// The program's resources come from the layer's table (platform/include/resourcetable.h).

#ifndef MAKEINTRESOURCEA
#define IS_INTRESOURCE(r) ((((ULONG_PTR)(r)) >> 16) == 0)
#define MAKEINTRESOURCEA(i) ((LPSTR)((ULONG_PTR)((WORD)(i))))
#define MAKEINTRESOURCE MAKEINTRESOURCEA
#endif
#ifndef RT_BITMAP
#define RT_CURSOR MAKEINTRESOURCEA(1)
#define RT_BITMAP MAKEINTRESOURCEA(2)
#define RT_ICON MAKEINTRESOURCEA(3)
#define RT_MENU MAKEINTRESOURCEA(4)
#define RT_DIALOG MAKEINTRESOURCEA(5)
#define RT_STRING MAKEINTRESOURCEA(6)
#define RT_RCDATA MAKEINTRESOURCEA(10)
#define RT_GROUP_CURSOR MAKEINTRESOURCEA(12)
#define RT_GROUP_ICON MAKEINTRESOURCEA(14)
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Errors (Errors.cpp). FormatMessageA supports FORMAT_MESSAGE_FROM_SYSTEM (with or without
// FORMAT_MESSAGE_IGNORE_INSERTS) into the caller's buffer; the text ends in "\r\n". It returns
// the length without the NUL, or 0 for an unknown code (ERROR_MR_MID_NOT_FOUND), a buffer too
// small (ERROR_INSUFFICIENT_BUFFER) or other flags (ERROR_INVALID_PARAMETER).
DWORD WINAPI GetLastError(void);
void WINAPI SetLastError(DWORD dwErrCode);
DWORD WINAPI FormatMessageA(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD dwLanguageId,
                            LPSTR lpBuffer, DWORD nSize, void* Arguments);

// Files (Files.cpp). Dispositions 1 to 5; any other fails with ERROR_INVALID_PARAMETER.
// Share modes are checked against every open handle of the process (ERROR_SHARING_VIOLATION);
// an exclusive open (share 0) also takes flock(LOCK_EX) and a shared one flock(LOCK_SH), so the
// project's own processes exclude each other too. Write access to a file without write
// permission bits fails with ERROR_ACCESS_DENIED even for root. Directories cannot be opened.
HANDLE WINAPI CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                          LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                          DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);
BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
                     LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped);
BOOL WINAPI WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
                      LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped);
DWORD WINAPI SetFilePointer(HANDLE hFile, LONG lDistanceToMove, LPLONG lpDistanceToMoveHigh,
                            DWORD dwMoveMethod);
DWORD WINAPI GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh);
// What an open file is: a file on disk, a character device (/dev/zero), a pipe or socket, or
// something else (FILE_TYPE_UNKNOWN, also for an invalid handle, with ERROR_INVALID_HANDLE).
#define FILE_TYPE_UNKNOWN 0x0000
#define FILE_TYPE_DISK 0x0001
#define FILE_TYPE_CHAR 0x0002
#define FILE_TYPE_PIPE 0x0003
DWORD WINAPI GetFileType(HANDLE hFile);
// The standard handles: only GetConsoleMode reads them (TRUE, mode 0, where the stream is a
// terminal).
#define STD_INPUT_HANDLE ((DWORD)-10)
#define STD_OUTPUT_HANDLE ((DWORD)-11)
#define STD_ERROR_HANDLE ((DWORD)-12)
HANDLE WINAPI GetStdHandle(DWORD nStdHandle);
BOOL WINAPI GetConsoleMode(HANDLE hConsoleHandle, LPDWORD lpMode);
BOOL WINAPI CloseHandle(HANDLE hObject);
BOOL WINAPI DeleteFileA(LPCSTR lpFileName);
BOOL WINAPI CreateDirectoryA(LPCSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes);
DWORD WINAPI GetFileAttributesA(LPCSTR lpFileName);
// The absolute native path of an open file or directory with every link resolved (dwFlags 0);
// lengths as GetCurrentDirectoryA's.
DWORD WINAPI GetFinalPathNameByHandleA(HANDLE hFile, LPSTR lpszFilePath, DWORD cchFilePath, DWORD dwFlags);
// Read-only mappings of a whole file or a part of it (PAGE_READONLY, FILE_MAP_READ); the view
// is a private mmap whose address stays valid until UnmapViewOfFile, also after the file and
// mapping handles are closed. A zero-length file cannot be mapped (ERROR_FILE_INVALID).
HANDLE WINAPI CreateFileMappingA(HANDLE hFile, LPSECURITY_ATTRIBUTES lpAttributes, DWORD flProtect,
                                 DWORD dwMaximumSizeHigh, DWORD dwMaximumSizeLow, LPCSTR lpName);
LPVOID WINAPI MapViewOfFile(HANDLE hFileMappingObject, DWORD dwDesiredAccess, DWORD dwFileOffsetHigh,
                            DWORD dwFileOffsetLow, SIZE_T dwNumberOfBytesToMap);
BOOL WINAPI UnmapViewOfFile(LPCVOID lpBaseAddress);

// File search (FindFile.cpp): '*' and '?' ignoring case, as on Windows ("*.*" matches every
// name, "." and ".." included). The entries are taken when the search starts, sorted by name
// ignoring case. The end is FALSE with ERROR_NO_MORE_FILES; a start that finds nothing gives
// INVALID_HANDLE_VALUE with ERROR_FILE_NOT_FOUND (ERROR_PATH_NOT_FOUND without the directory).
HANDLE WINAPI FindFirstFileA(LPCSTR lpFileName, LPWIN32_FIND_DATAA lpFindFileData);
BOOL WINAPI FindNextFileA(HANDLE hFindFile, LPWIN32_FIND_DATAA lpFindFileData);
BOOL WINAPI FindClose(HANDLE hFindFile);

// Current directory and modules (Directory.cpp, Modules.cpp). GetCurrentDirectoryA returns the
// length without the NUL, or, when the buffer is too small, the size needed with the NUL (the
// buffer is then left unchanged). GetModuleFileNameA always NUL-terminates: a truncated name
// returns nSize with ERROR_INSUFFICIENT_BUFFER.
DWORD WINAPI GetCurrentDirectoryA(DWORD nBufferLength, LPSTR lpBuffer);
BOOL WINAPI SetCurrentDirectoryA(LPCSTR lpPathName);
// The absolute native path of a name, as the layer's file calls would use it (a relative name
// joined to the current directory); lengths as GetCurrentDirectoryA's. *lpFilePart (when
// asked for and the buffer was filled) points at the last component in lpBuffer.
DWORD WINAPI GetFullPathNameA(LPCSTR lpFileName, DWORD nBufferLength, LPSTR lpBuffer, LPSTR* lpFilePart);
DWORD WINAPI GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize);
HMODULE WINAPI GetModuleHandleA(LPCSTR lpModuleName);
// LoadLibraryA is dlopen of the (converted) name; "kernel32" (or "kernel32.dll", any case) is
// a built-in module that offers "GlobalMemoryStatusEx", "GlobalMemoryStatus" and
// "GetVersionExA". GetProcAddress takes any symbol name (mangled C++ names included).
HMODULE WINAPI LoadLibraryA(LPCSTR lpLibFileName);
// void (*)(void), not Windows' INT_PTR (*)(): g++ lets that one type be cast to any function
// type without a -Wcast-function-type warning at every caller.
typedef void(WINAPI* FARPROC)(void);
FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName);
BOOL WINAPI FreeLibrary(HMODULE hLibModule);

// Resources (Resources.cpp) over the layer's table. FreeResource returns FALSE, as on
// Windows, where it has nothing to release.
HRSRC WINAPI FindResourceA(HMODULE hModule, LPCSTR lpName, LPCSTR lpType);
DWORD WINAPI SizeofResource(HMODULE hModule, HRSRC hResInfo);
HGLOBAL WINAPI LoadResource(HMODULE hModule, HRSRC hResInfo);
LPVOID WINAPI LockResource(HGLOBAL hResData);
BOOL WINAPI FreeResource(HGLOBAL hResData);

// Threads (Threads.cpp). A thread runs at once; its handle is signalled when it ends.
// Priorities are accepted and ignored. WaitForSingleObject serves threads, mutexes and events;
// a finite timeout is measured on the layer's clock (the manual clock in tests; when a test
// lets sleeps advance that clock, an unsatisfied wait advances it by its timeout, as Sleep does).
HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES lpThreadAttributes, SIZE_T dwStackSize,
                           LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter,
                           DWORD dwCreationFlags, LPDWORD lpThreadId);
HANDLE WINAPI GetCurrentThread(void);
DWORD WINAPI GetCurrentThreadId(void);
BOOL WINAPI SetThreadPriority(HANDLE hThread, int nPriority);
int WINAPI GetThreadPriority(HANDLE hThread);
BOOL WINAPI GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode);
DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);

// Synchronisation (Sync.cpp). Critical sections and mutexes are recursive. A mutex whose owner
// thread ends while holding it is abandoned: the next wait gets it with WAIT_ABANDONED (and
// must release it). Names are one in-process namespace for mutexes and events; creating an
// existing name opens it (ERROR_ALREADY_EXISTS), a name of the other kind fails with
// ERROR_INVALID_HANDLE; a named object lives while a handle to it is open.
void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
void WINAPI EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES lpMutexAttributes, BOOL bInitialOwner, LPCSTR lpName);
HANDLE WINAPI OpenMutexA(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCSTR lpName);
BOOL WINAPI ReleaseMutex(HANDLE hMutex);
HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset, BOOL bInitialState,
                           LPCSTR lpName);
HANDLE WINAPI OpenEventA(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCSTR lpName);
BOOL WINAPI SetEvent(HANDLE hEvent);
BOOL WINAPI ResetEvent(HANDLE hEvent);

// System information (SystemInfo.cpp): synthetic records, see the injected names above.
BOOL WINAPI GetVersionExA(LPOSVERSIONINFOA lpVersionInformation);
BOOL WINAPI GlobalMemoryStatusEx(LPMEMORYSTATUSEX lpBuffer);
void WINAPI GlobalMemoryStatus(LPMEMORYSTATUS lpBuffer);
// TRUE while a debugger traces the process (a tracer in /proc/self/status).
BOOL WINAPI IsDebuggerPresent(void);
// A breakpoint at the caller (SIGTRAP from int3): a tracing debugger stops the thread there and
// may let it continue after the call; without one, the breakpoint is a fault of the thread like
// any other (a structured exception where a translator is installed, otherwise the end).
void WINAPI DebugBreak(void);
void WINAPI OutputDebugStringA(LPCSTR lpOutputString);
void WINAPI GetLocalTime(LPSYSTEMTIME lpSystemTime);
// a * b / c with a 64-bit product, rounded to the nearest integer (halves away from zero);
// -1 when c is 0 or the result does not fit in 32 bits.
int WINAPI MulDiv(int nNumber, int nNumerator, int nDenominator);
// ANSI (1252) to OEM (437): ASCII unchanged; letters without an OEM form lose their accent,
// other characters take their nearest ASCII form or '?'. Source and destination may be one buffer.
BOOL WINAPI CharToOemA(LPCSTR pSrc, LPSTR pDst);
// The C runtime's bounded integer to text: 0, or EINVAL (no buffer, size 0, radix outside
// 2..36) or ERANGE (buffer too small; the buffer then holds an empty text).
int _itoa_s(int value, char* buffer, size_t size, int radix);

// Timers (Timers.cpp), on the layer's clock.
DWORD WINAPI GetTickCount(void);
void WINAPI Sleep(DWORD dwMilliseconds);
BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount);
BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency);

#ifdef __cplusplus
}
#endif
