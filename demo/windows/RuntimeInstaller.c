// A demo runtime installer that is a real Windows program: it takes a few
// seconds like a real one (FENWIX_DEMO_INSTALL_SECONDS, default 3), then
// registers the runtime under HKEY_LOCAL_MACHINE through the registry API.
// No window, no console. Exit code 0 when the key was written.
#include <windows.h>

static DWORD SetDword(HKEY key, const WCHAR* name, DWORD value) {
  return (DWORD)RegSetValueExW(key, name, 0, REG_DWORD, (const BYTE*)&value, sizeof value);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show) {
  (void)instance, (void)previous, (void)commandLine, (void)show;
  WCHAR seconds[16];
  DWORD wait = 3;
  DWORD n = GetEnvironmentVariableW(L"FENWIX_DEMO_INSTALL_SECONDS", seconds, 16);
  if (n > 0 && n < 16) {
    wait = 0;
    for (const WCHAR* p = seconds; *p >= L'0' && *p <= L'9' && wait < 3600; ++p)
      wait = wait * 10 + (DWORD)(*p - L'0');
  }
  Sleep(wait * 1000);

  HKEY key;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\NET Framework Setup\\NDP\\v4\\Full", 0, NULL,
                      REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, NULL, &key, NULL) != ERROR_SUCCESS)
    return 1;
  static const WCHAR version[] = L"4.5.50709";
  DWORD failed = SetDword(key, L"Install", 1) | SetDword(key, L"Release", 0x5c615) |
                 (DWORD)RegSetValueExW(key, L"Version", 0, REG_SZ, (const BYTE*)version, sizeof version);
  RegCloseKey(key);
  return failed ? 2 : 0;
}
