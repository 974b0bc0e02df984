#include "setup/core/install.h"

#include "platform/fd_io.h"
#include "platform/shell.h"
#include "platform/unique_fd.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

namespace qm::setup {
namespace {

namespace fs = std::filesystem;

// Round(a / b) for b > 0, ties to even, as the progress wants it.
std::int64_t RoundedQuotient(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    const std::int64_t twice = 2 * (a % b);
    if (twice > b || (twice == b && q % 2 != 0))
        return q + 1;
    return q;
}

std::string ProgramPath(std::string_view ss, std::string_view name) {
    return std::string(ss) + "/" + std::string(name) + platform::kProgramSuffix;
}

} // namespace

bool UninstalPap(platform::Registry& registry, std::string_view ss, std::string_view PapkaPusk) {
    const auto write = [&registry](std::string_view name, std::string_view value) {
        registry.RootKey = platform::Hive::CurrentUser;
        const bool ok =
            registry.OpenKey(kRegistrationKey, true) && registry.WriteString(name, value);
        registry.CloseKey();
        return ok;
    };
    write("UninstallString", "\"" + ProgramPath(ss, kUninstallerName) + "\"");
    return write("DisplayName", NazvaProg) && write("Nazva_Papki", PapkaPusk);
}

std::int32_t ProgressStep(std::int64_t total) {
    return static_cast<std::int32_t>(std::max<std::int64_t>(1, RoundedQuotient(total, 100)));
}

int GaugeValue(std::int64_t done, std::int32_t step) {
    if (step <= 0 || done <= 0)
        return 0;
    return static_cast<int>(std::min<std::int64_t>(100, RoundedQuotient(done, step)));
}

void SozdatYarlyki(const InstallChoice& choice, std::string_view MP) {
    const std::string ext = platform::kLinkExtension;
    if (choice.PropisatPusk) {
        const std::string programs = platform::GetSpecialFolderLocation(platform::kCsidlPrograms);
        if (!programs.empty()) {
            std::error_code ec;
            const std::string folder = platform::Kosaya(programs) + choice.PapkaPusk;
            fs::create_directory(folder, ec);
            const std::string in = folder + "/";
            platform::CreateLink(choice.ss, std::string(MP), OpisYarl, in + choice.PapkaPusk + ext);
            platform::CreateLink(choice.ss, ProgramPath(choice.ss, kUninstallerName), OpisYarl,
                                 in + std::string(kUninstallLinkName) + ext);
            platform::CreateLink(choice.ss, choice.ss + "/" + platform::kHelpFileName, OpisYarl,
                                 in + std::string(kHelpLinkName) + ext);
        }
    }
    if (choice.IkonkaStol) {
        const std::string desktop = platform::GetSpecialFolderLocation(platform::kCsidlDesktop);
        if (!desktop.empty())
            platform::CreateLink(choice.ss, std::string(MP), OpisYarl,
                                 platform::Kosaya(desktop) + choice.PapkaPusk + ext);
    }
}

InstallResult Ustanov(const InstallChoice& choice, const PayloadTable& table,
                      const fs::path& installer, platform::Registry& registry,
                      const std::function<void(int)>& gauge) {
    InstallResult result;
    if (!UninstalPap(registry, choice.ss, choice.PapkaPusk))
        return result;
    result.registered = true;

    std::error_code ec;
    fs::create_directory(choice.ss, ec); // an existing folder is fine; a failure shows below
    result.MP = ProgramPath(choice.ss, kNotifierName);

    // Every target is truncated (or created) before any is written. One that cannot be opened,
    // such as the notifier's file while it runs, keeps its old bytes.
    std::vector<platform::UniqueFd> targets;
    for (const PayloadEntry& entry : table.entries) {
        const mode_t mode = (entry.flags & kEntryExecutable) ? 0755 : 0644;
        platform::UniqueFd fd(::open((choice.ss + entry.name).c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
        if (fd)
            ::fchmod(fd.get(), mode); // a file of an earlier install keeps its mode otherwise
        targets.push_back(std::move(fd));
    }

    const platform::UniqueFd source(::open(installer.c_str(), O_RDONLY | O_CLOEXEC));
    const bool sourceOk = static_cast<bool>(source);
    // Each entry starts where the previous one ended, whatever became of its reads.
    auto position = static_cast<off_t>(table.SdvigDannyh);

    const std::int32_t step = ProgressStep(table.TotalChunks());
    std::int64_t done = 0;
    int shown = 0;
    const auto count = [&](std::int64_t chunks) {
        done += chunks;
        const int value = GaugeValue(done, step);
        if (value != shown) {
            shown = value;
            if (gauge)
                gauge(value);
        }
    };

    // Chunks are read and written a block of them at a time: the same bytes as one by one,
    // without a system call per chunk when a chunk is a byte or two.
    constexpr std::size_t kBlockBytes = 1 << 16;
    std::vector<std::uint8_t> buffer;
    for (std::size_t i = 0; i < table.entries.size(); ++i) {
        const PayloadEntry& entry = table.entries[i];
        const std::uint64_t perBlock = std::max<std::uint64_t>(1, kBlockBytes / entry.chunk);
        buffer.resize(static_cast<std::size_t>(perBlock * entry.chunk));
        bool written = sourceOk && static_cast<bool>(targets[i]);
        for (std::uint64_t left = entry.count; left > 0;) {
            const std::uint64_t chunks = std::min(left, perBlock);
            const std::size_t bytes = static_cast<std::size_t>(chunks * entry.chunk);
            const bool read =
                sourceOk && platform::ReadAllAt(source.get(), buffer.data(), bytes, position);
            if (!read || !targets[i] || !platform::WriteAll(targets[i].get(), buffer.data(), bytes))
                written = false; // passed over, as the install goes on
            position += static_cast<off_t>(bytes);
            // The gauge moves chunk by chunk, as the copy counts them.
            for (std::uint64_t c = 0; c < chunks; ++c)
                count(1);
            left -= chunks;
        }
        if (written)
            ++result.filesWritten;
    }
    targets.clear();

    SozdatYarlyki(choice, result.MP);
    return result;
}

} // namespace qm::setup
