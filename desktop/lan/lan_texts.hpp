// The player-facing texts of the service control that both editions answer; the install's failure names each
// platform's log file and stays with the platform's part.
#pragma once

namespace varkolin::desktop {

inline constexpr const char* kTextNotInstalled = "not_installed";
inline constexpr const char* kTextCancelled = "cancelled";
inline constexpr const char* kTextStartFailed = "سرویس LAN روشن نشد: ";
inline constexpr const char* kTextStartTimeout = "سرویس LAN بهموقع روشن نشد.";
inline constexpr const char* kTextNoBundled = "فایل سرویس LAN کنار برنامه پیدا نشد؛ اپ رو دوباره نصب کن.";
inline constexpr const char* kTextInstallNotStarted = "نصب شروع نشد: ";

}  // namespace varkolin::desktop
