#include "platform/fd_io.h"
#include "tests/support/temp_home.h"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace qm::platform {
namespace {

namespace fs = std::filesystem;

// The removal enters folders down to its bound and no further: a tree deeper than that keeps the
// folders it could not empty, while the files above them go.
TEST(RemoveTreeAt, EntersFoldersDownToItsBoundAndNoFurther) {
    struct Row {
        int maxDepth;
        int nesting; // folders in a chain below the emptied one; a file in the last of them
        bool emptied;
    } const rows[] = {
        {0, 0, true}, {0, 1, false}, {3, 3, true}, {3, 4, false}, {16, 16, true}, {16, 17, false},
    };
    for (const Row& row : rows) {
        const std::string name =
            "bound " + std::to_string(row.maxDepth) + ", nesting " + std::to_string(row.nesting);
        qm::test::TempHome home;
        const fs::path root = home.path() / "tree";
        fs::path deepest = root;
        for (int level = 0; level < row.nesting; ++level)
            deepest /= "d" + std::to_string(level);
        fs::create_directories(deepest);
        std::ofstream(deepest / "file") << "x";
        std::ofstream(root / "top") << "x";

        const UniqueFd fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        ASSERT_TRUE(fd) << name;
        removeTreeAt(fd.get(), TreeRemoval{.maxDepth = row.maxDepth});
        EXPECT_TRUE(fs::is_directory(root)) << name; // the emptied folder itself stays
        EXPECT_FALSE(fs::exists(root / "top")) << name;
        EXPECT_EQ(fs::is_empty(root), row.emptied) << name;
        EXPECT_EQ(fs::exists(deepest / "file"), !row.emptied) << name;
    }
}

} // namespace
} // namespace qm::platform
