# The libraries the Windows edition's platform parts use, by layer (desktop/CMakeLists.txt links each layer with its
# own), the window's toolkit backend and the object format the embedded files are written for. The Windows build
# makes the layers and their portable tests only: the window's backend (WebView2) and the program come with the
# Windows client, so no backend is named here.

# The known folders (SHGetKnownFolderPath) and the memory they are handed back in; the Credential Manager.
set(desktop_core_platform_libs shell32 ole32 advapi32)
set(desktop_feed_platform_libs "")
# The service manager, and the shell's elevated start for the install.
set(desktop_lan_platform_libs advapi32 shell32)
# The service manager's view of the LAN service, shared by the service control and the pipe's server check.
set(desktop_lan_platform_sources lan/service_manager_windows.cpp)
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
# The LAN control's pipe client and the service manager's answers, against pipe servers of the test's own.
set(desktop_platform_lan_tests tests/lan_pipe_windows_test.cpp)
# The LAN control against the real service (its test build) installed under the service manager.
set(desktop_platform_lan_service_tests tests/lan_service_windows_test.cpp)
