// A demo tool that is a real Windows program: it only shows that it was
// started, by writing started-<its own name>.txt (date, tool, folder,
// arguments, in UTF-8) into the folder named by FENWIX_DEMO_MARKERS, or else
// into its current folder. No window, no console. Windows API only.
#include <windows.h>

#define TEXT_MAX 4096

// Appends text to out (capacity TEXT_MAX, always terminated).
static void Append(WCHAR* out, const WCHAR* text) {
  size_t used = lstrlenW(out);
  while (*text && used + 1 < TEXT_MAX) out[used++] = *text++;
  out[used] = 0;
}

static void AppendNumber(WCHAR* out, unsigned value, int digits) {
  WCHAR text[16];
  text[digits] = 0;
  for (int i = digits - 1; i >= 0; --i, value /= 10) text[i] = (WCHAR)(L'0' + value % 10);
  Append(out, text);
}

// The program's own file name without its folder and without ".exe".
static void OwnName(WCHAR* name) {
  WCHAR path[MAX_PATH];
  DWORD length = GetModuleFileNameW(NULL, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) {
    lstrcpyW(name, L"tool");
    return;
  }
  const WCHAR* base = path;
  for (const WCHAR* p = path; *p; ++p)
    if (*p == L'\\' || *p == L'/') base = p + 1;
  lstrcpynW(name, base, MAX_PATH);
  int n = lstrlenW(name);
  if (n > 4 && lstrcmpiW(name + n - 4, L".exe") == 0) name[n - 4] = 0;
}

// The marker folder. Under Wine the environment variable holds a host path
// ("/tmp/..."), which Wine's own helper turns into a Windows one.
static void MarkerFolder(WCHAR* folder) {
  DWORD n = GetEnvironmentVariableW(L"FENWIX_DEMO_MARKERS", folder, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) {
    if (GetCurrentDirectoryW(MAX_PATH, folder) == 0) lstrcpyW(folder, L".");
    return;
  }
  if (folder[0] != L'/') return;
  typedef WCHAR*(CDECL * ToDosName)(const char*);
  ToDosName toDos =
      (ToDosName)(void*)GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name");
  if (!toDos) return;
  char host[MAX_PATH * 3];
  if (WideCharToMultiByte(CP_UTF8, 0, folder, -1, host, sizeof host, NULL, NULL) == 0) return;
  WCHAR* dos = toDos(host);
  if (!dos) return;
  lstrcpynW(folder, dos, MAX_PATH);
  HeapFree(GetProcessHeap(), 0, dos);
}

// The command line without the program's own (possibly quoted) name.
static const WCHAR* Arguments(void) {
  const WCHAR* line = GetCommandLineW();
  if (*line == L'"') {
    ++line;
    while (*line && *line != L'"') ++line;
    if (*line) ++line;
  } else {
    while (*line && *line != L' ' && *line != L'\t') ++line;
  }
  while (*line == L' ' || *line == L'\t') ++line;
  return line;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show) {
  (void)instance, (void)previous, (void)commandLine, (void)show;
  static WCHAR name[MAX_PATH], folder[MAX_PATH], here[MAX_PATH], text[TEXT_MAX];
  static WCHAR marker[MAX_PATH * 2], temporary[MAX_PATH * 2];
  static char utf8[TEXT_MAX * 3];
  OwnName(name);
  MarkerFolder(folder);
  if (GetCurrentDirectoryW(MAX_PATH, here) == 0) here[0] = 0;
  CreateDirectoryW(folder, NULL);

  SYSTEMTIME now;
  GetLocalTime(&now);
  Append(text, L"started: ");
  AppendNumber(text, now.wYear, 4), Append(text, L"-"), AppendNumber(text, now.wMonth, 2);
  Append(text, L"-"), AppendNumber(text, now.wDay, 2), Append(text, L" ");
  AppendNumber(text, now.wHour, 2), Append(text, L":"), AppendNumber(text, now.wMinute, 2);
  Append(text, L":"), AppendNumber(text, now.wSecond, 2);
  Append(text, L"\ntool: "), Append(text, name), Append(text, L" (Windows program)");
  Append(text, L"\nfolder: "), Append(text, here);
  Append(text, L"\narguments: "), Append(text, Arguments()), Append(text, L"\n");
  int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, NULL, NULL);
  if (bytes <= 1) return 1;

  lstrcpyW(marker, folder);
  lstrcatW(marker, L"\\started-");
  lstrcatW(marker, name);
  lstrcatW(marker, L".txt");
  lstrcpyW(temporary, marker);
  lstrcatW(temporary, L".tmp");
  // Written beside and renamed, so a reader never sees half a marker.
  HANDLE file = CreateFileW(temporary, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) return 2;
  DWORD written = 0;
  BOOL ok = WriteFile(file, utf8, (DWORD)(bytes - 1), &written, NULL) && written == (DWORD)(bytes - 1);
  ok = CloseHandle(file) && ok;
  if (!ok || !MoveFileExW(temporary, marker, MOVEFILE_REPLACE_EXISTING)) {
    DeleteFileW(temporary);
    return 3;
  }
  return 0;
}
