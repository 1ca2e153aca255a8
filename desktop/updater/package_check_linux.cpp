// The package check: each program a package carries must be an executable of this machine that answers its
// version before it is put in place.
#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

#include <bit>
#include <cstring>
#include <type_traits>

#include <varkolin/os_error.hpp>
#include <varkolin/process.hpp>
#include "update_steps.hpp"
#include "updater.hpp"

namespace varkolin::desktop {
namespace {

// The ELF header of this build's word size: enough to tell the file's kind.
using ElfHeader = std::conditional_t<sizeof(void*) == 8, Elf64_Ehdr, Elf32_Ehdr>;
// 64 bytes for Elf64_Ehdr and 52 for Elf32_Ehdr. check_native_executable refuses anything shorter.
constexpr std::size_t kElfHeadBytes = sizeof(ElfHeader);
// What is kept of a staged program's answer to its version question.
constexpr std::size_t kMaxVersionOutput = 64 * 1024;

#if defined(__x86_64__)
// Compared with the header's e_machine. On any other architecture the build stops at the #error.
constexpr unsigned kElfMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kElfMachine = EM_AARCH64;
#else
#error "the updater knows no ELF machine for this architecture"
#endif

}  // namespace

namespace update_steps {

Result<void> check_staged_program(const std::filesystem::path& file, const std::string& name,
                                  const std::vector<std::string>& args, std::optional<std::string_view> expected,
                                  std::chrono::milliseconds limit) {
    // At most the header's size is read. A short read leaves fewer bytes, and a failed read leaves
    // none (n < 0 resizes to 0), so both are refused as "not an ELF file".
    std::string head(kElfHeadBytes, '\0');
    {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return sys_error("cannot read the new " + name);
        const ssize_t n = ::read(fd, head.data(), head.size());
        ::close(fd);
        head.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    }
    if (auto native = check_native_executable(head); !native)
        return std::move(native).error().context("the new " + name + " is not a program for this computer");
    // The staged file's own path is argv[0], followed by the version arguments, e.g. {path,
    // "--version"}.
    std::vector<std::string> argv{file.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    ProcessSettings run;
    // The run is bounded in time, standard error is discarded and at most 64 KiB of output is
    // kept.
    run.time_limit = limit;
    run.error_stream = ErrorStream::Discarded;
    run.output_limit = kMaxVersionOutput;
    const auto r = run_process(argv, run);
    if (r.start_error != 0) return Error("the new " + name + " does not start: " + os_error_message(r.start_error));
    // A nonzero exit status counts as not answering the version, whatever was printed.
    if (r.exit_code != 0) return Error("the new " + name + " does not answer its version");
    const std::string answered = output_text(r.out);
    bool prerelease = false;
    // When a version is expected, the answer must equal it. Otherwise any answer that
    // version_numbers can parse is accepted.
    const bool answered_ok = expected ? answered == *expected : version_numbers(answered, prerelease).has_value();
    if (!answered_ok)
        return Error("the new " + name + " answers version \"" + answered + "\"" +
                     (expected ? ", not " + std::string(*expected) : std::string()));
    return {};
}

}  // namespace update_steps

Result<void> check_native_executable(std::string_view head) {
    // ELFMAG is the four-byte ELF magic.
    if (head.size() < kElfHeadBytes || !head.starts_with(ELFMAG)) return Error("not an ELF file");
    ElfHeader header;
    // Copied out of the string's buffer, so the header fields are read without depending on that
    // buffer's alignment.
    std::memcpy(&header, head.data(), sizeof header);
    const unsigned char own_class = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
    const unsigned char own_order = std::endian::native == std::endian::little ? ELFDATA2LSB : ELFDATA2MSB;
    if (header.e_ident[EI_CLASS] != own_class) return Error("an ELF file of another word size");
    if (header.e_ident[EI_DATA] != own_order) return Error("an ELF file of another byte order");
    if (header.e_machine != kElfMachine) return Error("an ELF file of another machine");
    // ET_DYN is admitted because position-independent executables carry that type.
    if (header.e_type != ET_EXEC && header.e_type != ET_DYN) return Error("an ELF file that is not a program");
    return {};
}

}  // namespace varkolin::desktop
