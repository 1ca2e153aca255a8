# The libraries the Windows edition's platform parts use, by layer (desktop/CMakeLists.txt links each layer with its
# own), the window's toolkit backend and the object format the embedded files are written for. The Windows build
# makes the layers and their portable tests only: the window's backend (WebView2) and the program come with the
# Windows client, so no backend is named here.

# The known folders (SHGetKnownFolderPath) and the memory they are handed back in; the Credential Manager.
set(desktop_core_platform_libs shell32 ole32 advapi32)
set(desktop_feed_platform_libs "")
set(desktop_lan_platform_libs "")
set(desktop_updater_platform_libs "")
# The registry (start at log-on, the URL scheme).
set(desktop_shell_platform_libs advapi32)
set(desktop_window_backend "")
set(desktop_object_format COFF)
# The unit tests of the Windows parts: the session token in the Credential Manager, start at log-on and the URL
# scheme on a scratch registry key. The unit test program has the window's seams that no unit test reaches, which
# end the program when one does.
set(desktop_platform_unit_tests
  tests/autostart_windows_test.cpp
  tests/deeplink_windows_test.cpp
  tests/token_windows_test.cpp
  tests/windowless_shell_windows.cpp)
