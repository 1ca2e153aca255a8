// The updater's own pieces shared by its parts: the manifest and download (updater.cpp), the platform's package
// check (package_check_<platform>.cpp) and install steps (install_<platform>.cpp).
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <varkolin/result.hpp>

namespace varkolin::desktop::update_steps {

// The numbers of a dotted version (an optional leading "v"; up to four numbers, padded with zeros), and whether
// it carries a pre-release suffix; nothing when it is not of that form.
std::optional<std::vector<unsigned long>> version_numbers(std::string_view v, bool& prerelease);

// `what` with the text of the last system error (errno).
Error sys_error(const std::string& what);

// A staged program must be of this machine and answer its version when run: with `args`, within `limit`,
// exactly `expected` when given, else any version.
Result<void> check_staged_program(const std::filesystem::path& file, const std::string& name,
                                  const std::vector<std::string>& args, std::optional<std::string_view> expected,
                                  std::chrono::milliseconds limit);

}  // namespace varkolin::desktop::update_steps
