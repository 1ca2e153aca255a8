// The install steps: a new file staged beside its target and renamed over it, the checks that an update can be
// installed here, and the two programs put in place together.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include <varkolin/os_error.hpp>
#include "paths.hpp"
#include "update_steps.hpp"
#include "updater.hpp"

namespace varkolin::desktop {

using update_steps::check_staged_program;
using update_steps::sys_error;

Error update_steps::sys_error(const std::string& what) { return Error(what + ": " + os_error_message(errno)); }

namespace {

// A new file written beside its target, flushed, not yet in place; removed again unless committed.
class StagedFile {
public:
    StagedFile() = default;
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;
    ~StagedFile() {
        if (!temp_.empty()) ::unlink(temp_.c_str());
    }

    // `mode` applies when the target does not exist yet; an existing target's mode is kept.
    Result<void> write(const std::filesystem::path& target, std::string_view bytes, mode_t mode = 0755) {
        target_ = target;
        struct stat st {};
        if (::stat(target.c_str(), &st) == 0) {
            if (!S_ISREG(st.st_mode)) return Error(target.string() + " is not a regular file");
            mode = st.st_mode & 07777;
        } else if (errno != ENOENT) {
            return sys_error("cannot read " + target.string());
        }
        std::string temp = (target.parent_path() / ("." + target.filename().string() + ".update-XXXXXX")).string();
        const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
        if (fd < 0) return sys_error("cannot create a file beside " + target.string());
        temp_ = temp;
        auto give_up = [&](const std::string& what) {
            Error e = sys_error(what);
            ::close(fd);
            return e;
        };
        for (std::size_t done = 0; done < bytes.size();) {
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return give_up("cannot write " + temp_.string());
            done += static_cast<std::size_t>(n);
        }
        if (::fchmod(fd, mode) != 0) return give_up("cannot set the mode of " + temp_.string());
        if (::fsync(fd) != 0) return give_up("cannot flush " + temp_.string());
        if (::close(fd) != 0) return sys_error("cannot close " + temp_.string());
        return {};
    }

    const std::filesystem::path& path() const { return temp_; }

    // Renames the new file over its target.
    Result<void> commit() {
        if (::rename(temp_.c_str(), target_.c_str()) != 0)
            return sys_error("cannot move " + target_.string() + " into place");
        temp_.clear();
        sync_folder(target_);
        return {};
    }

    // The rename itself reaches the disk with the folder.
    static void sync_folder(const std::filesystem::path& file) {
        const auto dir = file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
        const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dfd >= 0) {
            (void)::fsync(dfd);
            ::close(dfd);
        }
    }

private:
    std::filesystem::path target_;
    std::filesystem::path temp_;
};

// Writable by this user, and not made read-only on purpose: root may write anywhere, so a file or folder without
// any write permission counts as read-only for root too.
bool writable(const std::filesystem::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0 &&
           ::access(p.c_str(), W_OK) == 0;
}

// Whether a user other than this one (and root) may create, rename or remove files in the folder: its owner is
// another user, its group (not this user's own) may write it, or everyone may and it is not sticky.
bool others_may_write(const std::filesystem::path& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return true;
    if (st.st_uid != ::geteuid() && st.st_uid != 0) return true;
    if ((st.st_mode & S_IWGRP) != 0 && st.st_gid != ::getegid()) return true;
    return (st.st_mode & S_IWOTH) != 0 && (st.st_mode & S_ISVTX) == 0;
}

// The folder and every folder above it up to the root, both as named and with its links resolved: whoever may
// rename or replace any of them may put another folder in the checked one's place.
std::vector<std::filesystem::path> folder_and_parents(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> out;
    auto add_chain = [&out](std::filesystem::path p) {
        for (;; p = p.parent_path()) {
            if (std::find(out.begin(), out.end(), p) == out.end()) out.push_back(p);
            if (p == p.parent_path()) break;
        }
    };
    std::error_code ec;
    const auto named = std::filesystem::absolute(folder, ec).lexically_normal();
    if (!ec) add_chain(named);
    const auto resolved = std::filesystem::canonical(folder, ec);
    if (!ec) add_chain(resolved);
    if (out.empty()) out.push_back(folder);  // unreadable: others_may_write refuses it
    return out;
}

}  // namespace

Result<void> replace_file_atomically(const std::filesystem::path& target, std::string_view bytes) {
    StagedFile staged;
    if (auto written = staged.write(target, bytes); !written) return written;
    return staged.commit();
}

Result<void> update_installable(const UpdaterSettings& s) {
    if (auto key = parse_minisign_key(s.public_key); !key) return std::move(key).error();
    if (s.target.empty()) return Error("the installed program's path is unknown");
    if (inside_build_tree(s.target, s.build_tree)) return Error("a program run from its build tree is not updated");
    const auto folder = s.target.parent_path();
    if (!writable(s.target) || !writable(folder)) return Error(s.target.string() + " or its folder is not writable");
    std::error_code ec;
    if (!s.lan_target.empty() && std::filesystem::exists(s.lan_target, ec) && !writable(s.lan_target))
        return Error(s.lan_target.string() + " is not writable");
    if (!s.lan_target.empty() && !writable(s.lan_target.parent_path()))
        return Error(s.lan_target.parent_path().string() + " is not writable");
    for (const auto& dir : {folder, s.lan_target.empty() ? folder : s.lan_target.parent_path()})
        for (const auto& d : folder_and_parents(dir))
            if (others_may_write(d)) return Error(d.string() + " may be written by other users");
    return {};
}

Result<void> install_update_package(const UpdaterSettings& s, const UpdatePackage& package, std::string_view version) {
    if (s.target.empty() || s.lan_target.empty()) return Error("the installed programs' paths are unknown");
    StagedFile client, lan;
    if (auto w = client.write(s.target, package.client); !w) return std::move(w).error();
    if (auto w = lan.write(s.lan_target, package.lan); !w) return std::move(w).error();
    if (auto ok = check_staged_program(client.path(), "varkolin", {"--version"}, version, s.version_wait); !ok)
        return ok;
    if (auto ok = check_staged_program(lan.path(), "varkolin-lan", {"version"}, std::nullopt, s.version_wait); !ok)
        return ok;

    // The LAN service first: should the client's rename then fail, the old LAN service is put back from a link
    // kept to it, so the pair never mixes versions.
    std::filesystem::path backup;
    if (::access(s.lan_target.c_str(), F_OK) == 0) {
        backup = s.lan_target.parent_path() / ("." + s.lan_target.filename().string() + ".previous");
        ::unlink(backup.c_str());
        if (::link(s.lan_target.c_str(), backup.c_str()) != 0) return sys_error("cannot keep the old varkolin-lan");
    }
    struct DropBackup {
        const std::filesystem::path& p;
        ~DropBackup() {
            if (!p.empty()) ::unlink(p.c_str());
        }
    } drop{backup};
    if (auto moved = lan.commit(); !moved) return moved;
    if (auto moved = client.commit(); !moved) {
        if (!backup.empty() && ::rename(backup.c_str(), s.lan_target.c_str()) == 0)
            StagedFile::sync_folder(s.lan_target);
        return moved;
    }
    return {};
}

}  // namespace varkolin::desktop
