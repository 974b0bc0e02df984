#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace qm::test {

// A home folder of its own for a test, with HOME and the XDG folders pointed into it, so that the
// install records, the menu, the desktop and the autostart folder are never the real ones. The
// variables come back and the folder goes when it ends.
class TempHome {
public:
    TempHome() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qm-home-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        root_ = pattern;
        set("HOME", root_);
        set("XDG_DATA_HOME", root_ / ".local/share");
        set("XDG_CONFIG_HOME", root_ / ".config");
        set("XDG_CACHE_HOME", root_ / ".cache");
        set("XDG_STATE_HOME", root_ / ".local/state");
        set("XDG_RUNTIME_DIR", root_ / "run");
        std::filesystem::create_directories(root_ / "run");
        std::filesystem::permissions(root_ / "run", std::filesystem::perms::owner_all);
    }
    ~TempHome() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it)
            it->second ? ::setenv(it->first.c_str(), it->second->c_str(), 1)
                       : ::unsetenv(it->first.c_str());
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::filesystem::path& path() const { return root_; }
    std::filesystem::path registry() const { return root_ / ".local/share/QuorvaMail/registry"; }
    std::filesystem::path uninstallKey() const {
        return registry() / "HKEY_CURRENT_USER/Software/Microsoft/Windows/CurrentVersion/Uninstall/"
                            "Quorva Mail";
    }
    std::filesystem::path programs() const { return root_ / ".local/share/applications"; }
    std::filesystem::path desktop() const { return root_ / "Desktop"; }

private:
    void set(const char* name, const std::filesystem::path& value) {
        const char* old = std::getenv(name);
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        ::setenv(name, value.c_str(), 1);
    }

    std::filesystem::path root_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

} // namespace qm::test
