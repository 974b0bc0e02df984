/*
 * Checks how the GNU C library version is found. The loader's banner text and getconf's output are
 * parsed by pure functions, tested here on fixed strings. systemCLibrary is checked against the
 * version this process itself reports through gnu_get_libc_version, including its fallbacks when
 * the loader cannot tell. The too-old message is checked for the numbers it names.
 */
#include "setup/launcher/c_library.h"

#include <cstdlib>
#include <gnu/libc-version.h>
#include <gtest/gtest.h>

namespace qm::setup {
namespace {

TEST(CLibrary, TheLoadersBannerNamesItsVersion) {
    // Each row pairs a banner with the version expected from it. Only the text after "release
    // version" decides, so a banner without that phrase, one missing a major or a minor, or one
    // whose minor is too large to hold gives no version.
    struct Row {
        const char* banner;
        std::optional<LibraryVersion> version;
    } const rows[] = {
        {"ld.so (Debian GLIBC 2.36-9+deb12u7) stable release version 2.36.\nCopyright", {{2, 36}}},
        {"ld.so (GNU libc) stable release version 2.17, by Roland McGrath et al.", {{2, 17}}},
        {"ld.so (Ubuntu GLIBC 2.41-6ubuntu1) stable release version 2.41.", {{2, 41}}},
        {"release version 10.2", {{10, 2}}},
        {"", std::nullopt},
        {"musl libc (x86_64)\nVersion 1.2.4", std::nullopt},
        {"stable release version 2.", std::nullopt},
        {"stable release version .36", std::nullopt},
        {"stable release version 2.99999999999", std::nullopt},
    };
    for (const Row& r : rows)
        EXPECT_EQ(versionInLoaderBanner(r.banner), r.version) << r.banner;
}

// The accepted form is "glibc" followed by major and minor; another library's name or a lone major
// gives nothing.
TEST(CLibrary, GetconfNamesTheVersion) {
    EXPECT_EQ(versionInGetconf("glibc 2.31\n"), (LibraryVersion{2, 31}));
    EXPECT_EQ(versionInGetconf("glibc 2.36"), (LibraryVersion{2, 36}));
    EXPECT_EQ(versionInGetconf("musl 1.2"), std::nullopt);
    EXPECT_EQ(versionInGetconf(""), std::nullopt);
    EXPECT_EQ(versionInGetconf("glibc 2"), std::nullopt);
}

TEST(CLibrary, TheSystemsLoaderTellsTheVersionThisProcessRunsOn) {
    unsigned major = 0;
    unsigned minor = 0;
    // The running process's own library version is the reference; the test stops here if it is not
    // in major.minor form.
    ASSERT_EQ(std::sscanf(gnu_get_libc_version(), "%u.%u", &major, &minor), 2);
    EXPECT_EQ(systemCLibrary(), (LibraryVersion{static_cast<std::uint16_t>(major),
                                                static_cast<std::uint16_t>(minor)}));
    // A loader that cannot tell (older than 2.33, or none at all): getconf answers the same.
    const LibraryVersion own{static_cast<std::uint16_t>(major), static_cast<std::uint16_t>(minor)};
    EXPECT_EQ(systemCLibrary("/nonexistent/ld.so"), own);
    // /bin/true runs but prints no banner, so this answer can only come from the getconf fallback.
    EXPECT_EQ(systemCLibrary("/bin/true"), own);
    // Neither: nothing is claimed.
    const std::string path = std::getenv("PATH");
    ::setenv("PATH", "/nonexistent", 1);
    // PATH now points at a folder that does not exist, so getconf cannot be found either and
    // nothing is claimed; PATH is restored afterwards so later tests still find their programs.
    EXPECT_EQ(systemCLibrary("/nonexistent/ld.so"), std::nullopt);
    ::setenv("PATH", path.c_str(), 1);
}

TEST(CLibrary, TheSentenceNamesBothVersions) {
    // The sentence is given in English and again in Russian, each naming the needed and the found
    // version.
    const std::string said = cLibraryTooOld({2, 36}, LibraryVersion{2, 31});
    EXPECT_NE(said.find("needs the GNU C library 2.36 or newer, and this system has 2.31."),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("версии 2.36 или новее, а в этой системе версия 2.31."), std::string::npos);
    EXPECT_NE(cLibraryTooOld({2, 36}, std::nullopt).find("this system has none"),
              std::string::npos);
}

} // namespace
} // namespace qm::setup
