# The libraries the Linux edition's platform parts use, by layer (desktop/CMakeLists.txt links each layer with its
# own), the window's toolkit backend (a folder of shell/) and the object format the embedded files are written for.
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
pkg_check_modules(APPINDICATOR REQUIRED IMPORTED_TARGET ayatana-appindicator3-0.1)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
pkg_check_modules(LIBNOTIFY REQUIRED IMPORTED_TARGET libnotify)
pkg_check_modules(PULSE_SIMPLE REQUIRED IMPORTED_TARGET libpulse-simple)
pkg_check_modules(LIBARCHIVE REQUIRED IMPORTED_TARGET libarchive)

# GLib (the XDG folders, key files) and libsecret; Beast's TLS through OpenSSL.
set(desktop_core_platform_libs PkgConfig::GTK3 PkgConfig::LIBSECRET OpenSSL::SSL)
# PulseAudio for the chime, libnotify for the toast.
set(desktop_feed_platform_libs PkgConfig::PULSE_SIMPLE PkgConfig::LIBNOTIFY)
set(desktop_lan_platform_libs "")
# libarchive reads the update package.
set(desktop_updater_platform_libs PkgConfig::LIBARCHIVE)
# The GTK application, WebKitGTK's webviews and the tray.
set(desktop_shell_platform_libs PkgConfig::WEBKIT PkgConfig::APPINDICATOR)
set(desktop_window_backend gtk)
set(desktop_object_format ELF)
# The unit tests of the Linux parts: the XDG autostart and scheme entries, the logo in the data folder, and the
# commands that reach systemd, pkexec and PulseAudio.
set(desktop_platform_unit_tests
  tests/autostart_linux_test.cpp
  tests/config_linux_test.cpp
  tests/deeplink_linux_test.cpp
  tests/dispatcher_linux_test.cpp)
