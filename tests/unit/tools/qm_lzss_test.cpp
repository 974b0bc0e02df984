#include "notifier/core/lzss.h"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace qm::core {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

class QmLzssTool : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "qm-lzss-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    void Write(const std::string& name, const Bytes& data) const {
        std::ofstream(Path(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(data.data()),
                   static_cast<std::streamsize>(data.size()));
    }
    Bytes Read(const std::string& name) const {
        std::ifstream in(Path(name), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    // Names in the folder apart from the tool's own stdout/stderr captures.
    std::vector<std::string> Listing() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) {
            const std::string name = e.path().filename().string();
            if (name != "stdout" && name != "stderr")
                names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // Runs the built tool without a shell; its stderr is kept in stderr_.
    int Run(std::vector<std::string> args) {
        args.insert(args.begin(), QM_LZSS_TOOL);
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string out = Path("stdout"), err = Path("stderr");
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        pid_t pid = 0;
        const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(spawned, 0);
        if (spawned != 0)
            return -1;
        int status = 0;
        waitpid(pid, &status, 0);
        const Bytes e = Read("stderr");
        stderr_.assign(e.begin(), e.end());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    fs::path dir_;
    std::string stderr_;
};

Bytes Sample() {
    Bytes data;
    for (int k = 0; k < 400; ++k) {
        const std::string line = "account " + std::to_string(k % 37) + " imap.example.com:993\n";
        data.insert(data.end(), line.begin(), line.end());
    }
    return data;
}

TEST_F(QmLzssTool, CompressesAndDecompressesAtAnyLevel) {
    const Bytes input = Sample();
    Write("in", input);
    for (const auto& level :
         std::vector<std::vector<std::string>>{{}, {"--level", "1"}, {"--level", "0"}}) {
        std::vector<std::string> args = {"c"};
        args.insert(args.end(), level.begin(), level.end());
        args.insert(args.end(), {Path("in"), Path("packed")});
        ASSERT_EQ(Run(args), 0) << stderr_;
        const Bytes packed = Read("packed");
        EXPECT_EQ(LzssUncompress(packed), input);
        if (level.empty()) {
            EXPECT_EQ(packed, LzssCompress(input, 4));
        }

        ASSERT_EQ(Run({"d", Path("packed"), Path("out")}), 0) << stderr_;
        EXPECT_EQ(Read("out"), input);
        EXPECT_EQ(Listing(), (std::vector<std::string>{"in", "out", "packed"}));
    }
}

TEST_F(QmLzssTool, IncompressibleInputWritesNothing) {
    Write("short", Bytes(20, 'A'));
    EXPECT_EQ(Run({"c", Path("short"), Path("packed")}), 1);
    EXPECT_NE(stderr_.find("does not compress"), std::string::npos) << stderr_;
    EXPECT_EQ(Listing(), std::vector<std::string>{"short"});

    Write("packed", {'o', 'l', 'd'}); // an existing OUT stays as it was
    EXPECT_EQ(Run({"c", Path("short"), Path("packed")}), 1);
    EXPECT_EQ(Read("packed"), (Bytes{'o', 'l', 'd'}));
}

TEST_F(QmLzssTool, DamagedInputExitsTwoAndWritesNothing) {
    Bytes stream = *LzssCompress(Sample());
    stream.resize(stream.size() - 8); // into the last tokens
    Write("cut", stream);
    Write("text", Sample());
    struct Row {
        const char* in;
        const char* message;
    } rows[] = {{"cut", "ends before"}, {"text", "wrong magic"}, {"missing", "cannot open"}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.in);
        EXPECT_EQ(Run({"d", Path(r.in), Path("out")}), 2);
        EXPECT_NE(stderr_.find(r.message), std::string::npos) << stderr_;
        EXPECT_FALSE(fs::exists(Path("out")));
    }
    EXPECT_EQ(Listing(), (std::vector<std::string>{"cut", "text"}));
}

TEST_F(QmLzssTool, BadUsageAndUnwritableOutputExitTwo) {
    Write("in", Sample());
    const std::string in = Path("in");
    const std::vector<std::vector<std::string>> usages = {
        {},
        {"x", in, Path("out")},
        {"c", in},
        {"c", "--level", in, Path("out")},
        {"c", "--level", "four", in, Path("out")},
        {"c", "--level", "4x", in, Path("out")},
        {"d", "--level", "4", in, Path("out")},
        {"d", in, Path("out"), "extra"},
    };
    for (const auto& args : usages) {
        SCOPED_TRACE(testing::PrintToString(args));
        EXPECT_EQ(Run(args), 2);
        EXPECT_NE(stderr_.find("usage:"), std::string::npos) << stderr_;
    }
    EXPECT_EQ(Run({"c", in, Path("no-such-folder/out")}), 2);
    EXPECT_NE(stderr_.find("cannot"), std::string::npos) << stderr_;
    EXPECT_EQ(Listing(), std::vector<std::string>{"in"});
}

} // namespace
} // namespace qm::core
