#include "uninstall/core/uninstall.h"

#include "platform/shell.h"

#include <string_view>
#include <system_error>

namespace qm::uninstall {
namespace {

namespace fs = std::filesystem;

constexpr char kRegistrationKey[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quorva Mail";
constexpr char kProductName[] = "Quorva Mail";
constexpr char kNotifierName[] = "Quorva Mail";
constexpr char kUninstallLink[] = "Uninstall Quorva Mail";
constexpr char kHelpLink[] = "Help Quorva Mail";

std::string ReadRegistration(platform::Registry& registry, std::string_view name) {
    registry.RootKey = platform::Hive::CurrentUser;
    std::string value;
    if (registry.OpenKey(kRegistrationKey, true))
        value = registry.ReadString(name).value_or(std::string{});
    registry.CloseKey();
    return value;
}

// A folder name from the registration is used only as one plain name inside the Programs folder.
bool IsPlainName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

// Deletes a link file (or a symbolic link of that name); never a folder.
void DeleteLink(const fs::path& link) {
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(link, ec)))
        fs::remove(link, ec);
}

} // namespace

std::string ChitatPapkuPusk(platform::Registry& registry) {
    return ReadRegistration(registry, "Nazva_Papki");
}

std::string RegisteredInstallFolder(platform::Registry& registry) {
    std::string_view value;
    const std::string recorded = ReadRegistration(registry, "UninstallString");
    value = recorded;
    while (!value.empty() && value.front() == '"')
        value.remove_prefix(1);
    while (!value.empty() && value.back() == '"')
        value.remove_suffix(1);
    const std::size_t slash = value.rfind('/');
    return slash == std::string_view::npos ? std::string{} : std::string(value.substr(0, slash));
}

void UdalKluch(platform::Registry& registry) {
    registry.RootKey = platform::Hive::CurrentUser;
    if (registry.OpenKey(platform::kUninstallParentKey, false))
        registry.DeleteKey(kProductName);
    registry.CloseKey();
}

void UdalPapku(const fs::path& folder) {
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(folder, ec)))
        return;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code entryEc;
        if (it->is_directory(entryEc) && !it->is_symlink(entryEc))
            UdalPapku(it->path());
        else
            fs::remove(it->path(), entryEc); // a link goes, its target stays
    }
    fs::remove(folder, ec); // only when it is empty now
}

bool MayRemoveProgramFolder(const fs::path& ownFolder, const std::string& registeredFolder) {
    if (registeredFolder.empty())
        return false;
    std::error_code ec;
    if (!fs::equivalent(ownFolder, registeredFolder, ec) || ec)
        return false;
    const fs::path notifier = ownFolder / (std::string(kNotifierName) + platform::kProgramSuffix);
    return fs::is_regular_file(fs::symlink_status(notifier, ec));
}

UninstallResult Udalit(platform::Registry& registry, const fs::path& ownFile,
                       const std::function<bool()>& ask,
                       const std::function<void()>& tellFolderKept) {
    UninstallResult result;
    if (!ask())
        return result;
    result.confirmed = true;

    // Read before the key goes: which Start-menu folder, and which folder was installed.
    const std::string papka = ChitatPapkuPusk(registry);
    const std::string installFolder = RegisteredInstallFolder(registry);

    const std::string ext = platform::kLinkExtension;
    const std::string programs = platform::GetSpecialFolderLocation(platform::kCsidlPrograms);
    if (!programs.empty() && (papka.empty() || IsPlainName(papka))) {
        // With no folder name recorded the links are looked for in the Programs folder itself,
        // and that folder is never removed.
        const fs::path menu = papka.empty() ? fs::path(programs) : fs::path(programs) / papka;
        DeleteLink(menu / (std::string(kProductName) + ext));
        DeleteLink(menu / (std::string(kUninstallLink) + ext));
        DeleteLink(menu / (std::string(kHelpLink) + ext));
        std::error_code ec;
        if (!papka.empty() && fs::is_directory(fs::symlink_status(menu, ec)))
            fs::remove(menu, ec); // only when it is empty
    }
    const std::string desktop = platform::GetSpecialFolderLocation(platform::kCsidlDesktop);
    if (!desktop.empty())
        DeleteLink(fs::path(desktop) / (std::string(kProductName) + ext));

    UdalKluch(registry);

    const fs::path ownFolder = ownFile.parent_path();
    if (!MayRemoveProgramFolder(ownFolder, installFolder)) {
        result.folderKept = true;
        if (tellFolderKept)
            tellFolderKept();
        return result;
    }
    // The running program's own file goes too: here a file in use can be unlinked.
    UdalPapku(ownFolder);
    result.folderRemoved = true;
    return result;
}

} // namespace qm::uninstall
