/*
 * Pure rules behind the wizard's pages, plus one file write. The folder proposal falls back from
 * an earlier install's folder through the data disk and the shared programs folder to the home,
 * and uses lastPosition to drop a product-named last folder. The other functions format sizes,
 * list the Programs folder, write the language file and build the finish address.
 */
#include "setup/core/wizard_rules.h"

#include "platform/fd_io.h"
#include "platform/unique_fd.h"

#include <algorithm>
#include <fcntl.h>
#include <system_error>

namespace qm::setup {
namespace {

// Strips every leading and every trailing double quote, not just one matched pair.
std::string unquoted(std::string_view text) {
    while (!text.empty() && text.front() == '"')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == '"')
        text.remove_suffix(1);
    return std::string(text);
}

// The folder part of a file path, without its trailing '/'.
std::string folderPart(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string{} : std::string(path.substr(0, slash));
}

} // namespace

std::size_t lastPosition(std::string_view sub, std::string_view s) {
    if (sub.empty() || sub.size() > s.size())
        return 0;
    // Reversed, the last occurrence is found first; at reversed index f it starts at 1-based
    // s.size() - sub.size() - f + 1, so "abcab" with "ab" gives f = 0 and position 4.
    const std::string reversedSub(sub.rbegin(), sub.rend());
    const std::string reversedS(s.rbegin(), s.rend());
    const std::size_t found = reversedS.find(reversedSub);
    if (found == std::string::npos)
        return 0;
    return s.size() - sub.size() - (found + 1) + 2;
}

std::string proposeParentFolder(const FolderFacts& f) {
    std::string installFolder = folderPart(unquoted(f.uninstallString));
    const bool dataDiskHasRoom = !f.dataDiskFolder.empty() && f.dataDiskFreeMb > 10;
    if (installFolder.size() < 5 && dataDiskHasRoom)
        installFolder = f.dataDiskFolder;
    if (installFolder.size() < 3)
        installFolder = f.sharedProgramsFolder;
    if (installFolder.empty() && dataDiskHasRoom)
        installFolder = f.dataDiskFolder;
    if (installFolder.empty())
        installFolder = f.homeFolder;
    // An earlier install folder named after the product gives way to its parent. Only a last
    // component counts: the name found in the middle of a path would cut it anywhere.
    const std::size_t at = lastPosition(f.startMenuFolder, installFolder);
    // Example: "/opt/Quorva Mail" with menu folder "Quorva Mail" gives at = 6; 5 + 11 is the
    // length 16 and byte 4 is '/', so erasing from index 5 leaves "/opt/". "/Quorva Mail" leaves
    // "/", which then falls back to the home.
    if (at > 1 && at - 1 + f.startMenuFolder.size() == installFolder.size() &&
        installFolder[at - 2] == '/')
        installFolder.erase(at - 1);
    if (installFolder.size() < 3)
        installFolder = f.homeFolder;
    return installFolder;
}

std::string formatThousands(std::uint64_t value, std::string_view separator) {
    if (value == 0)
        return {};
    const std::string digits = std::to_string(value);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A separator goes before each digit that starts a group of three counted from the right,
        // so 1234567 gives "1,234,567".
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += separator;
        out.push_back(digits[i]);
    }
    return out;
}

std::optional<std::vector<std::string>> programsFolderEntries(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec)
        return std::nullopt;
    std::vector<std::string> names;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.empty() && name.front() != '.')
            names.push_back(name);
        if (ec)
            break;
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string startupLanguageFileBytes(std::int32_t index) {
    // These are the little-endian bytes of the index cast to 32 unsigned bits: 2 gives 02 00 00
    // 00, and -1 gives four 0xff bytes.
    const auto u = static_cast<std::uint32_t>(index);
    return {static_cast<char>(u & 0xff), static_cast<char>((u >> 8) & 0xff),
            static_cast<char>((u >> 16) & 0xff), static_cast<char>(u >> 24)};
}

bool writeStartupLanguageFile(int folderFd, std::int32_t index) {
    return platform::replaceFileAt(folderFd, "yazik.txt", startupLanguageFileBytes(index), 0644);
}

bool writeStartupLanguageFile(const std::filesystem::path& folder, std::int32_t index) {
    // O_NOFOLLOW together with O_DIRECTORY makes the open fail when the folder is a link.
    const platform::UniqueFd fd(
        ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    return fd && writeStartupLanguageFile(fd.get(), index);
}

std::string finishPageAddress(std::string_view host) {
    while (!host.empty() && static_cast<unsigned char>(host.front()) <= 32)
        host.remove_prefix(1);
    while (!host.empty() && (static_cast<unsigned char>(host.back()) <= 32 || host.back() == '/'))
        host.remove_suffix(1);
    if (host.empty())
        return {};
    std::string address(host);
    if (address.find("://") == std::string::npos)
        address.insert(0, "https://");
    return address + "/index.php?id=14&spm=10";
}

} // namespace qm::setup
