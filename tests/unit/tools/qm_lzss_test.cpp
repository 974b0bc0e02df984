/*
 * Tests the built LZSS command-line tool by running it in a fresh temporary folder per test and
 * comparing its files with the in-process lzssCompress and lzssUncompress. The exit codes checked
 * are 0 for success, 1 for input that does not compress, and 2 for damaged input, bad usage or an
 * output that cannot be written. After each failure the folder listing is compared, to show that
 * no output or partial file is left behind. Run keeps the tool's stderr, so the assertions can
 * match its messages.
 */
#include "notifier/core/lzss.h"
#include "tests/integration/run_command.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

namespace qm::core {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

class QmLzssTool : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable buffer, and the
        // rewritten name becomes the test folder.
        std::string pattern = (fs::temp_directory_path() / "qm-lzss-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code overload keeps teardown from throwing if the folder cannot be removed.
        fs::remove_all(dir_, ec);
    }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    void writeFile(const std::string& name, const Bytes& data) const {
        std::ofstream(path(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(data.data()),
                   static_cast<std::streamsize>(data.size()));
    }
    Bytes readFile(const std::string& name) const {
        std::ifstream in(path(name), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    // Names in the folder apart from the tool's own standard streams.
    std::vector<std::string> listing() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) {
            const std::string name = e.path().filename().string();
            if (name != "stdin" && name != "stdout" && name != "stderr")
                names.push_back(name);
        }
        // Sorted so that comparisons do not depend on the order the directory returns its entries.
        std::sort(names.begin(), names.end());
        return names;
    }

    // Runs the built tool without a shell; its stderr is kept in stderr_.
    int Run(const std::vector<std::string>& args) {
        const test::ToolRun run = test::runTool(QM_LZSS_TOOL, args, dir_);
        stderr_ = run.err;
        return run.exitCode;
    }

    fs::path dir_;
    std::string stderr_;
};

// Account numbers cycle through 37 values, so whole lines repeat and the 400-line text compresses
// well.
Bytes sample() {
    Bytes data;
    for (int k = 0; k < 400; ++k) {
        const std::string line = "account " + std::to_string(k % 37) + " imap.example.com:993\n";
        data.insert(data.end(), line.begin(), line.end());
    }
    return data;
}

TEST_F(QmLzssTool, CompressesAndDecompressesAtAnyLevel) {
    const Bytes input = sample();
    writeFile("in", input);
    // The runs cover no level option, level 1 and level 0, reusing the same file names each time.
    for (const auto& level :
         std::vector<std::vector<std::string>>{{}, {"--level", "1"}, {"--level", "0"}}) {
        std::vector<std::string> args = {"c"};
        args.insert(args.end(), level.begin(), level.end());
        args.insert(args.end(), {path("in"), path("packed")});
        ASSERT_EQ(Run(args), 0) << stderr_;
        const Bytes packed = readFile("packed");
        EXPECT_EQ(lzssUncompress(packed), input);
        if (level.empty()) {
            // With no level given the output matches lzssCompress at level 4 byte for byte.
            EXPECT_EQ(packed, lzssCompress(input, 4));
        }

        ASSERT_EQ(Run({"d", path("packed"), path("out")}), 0) << stderr_;
        EXPECT_EQ(readFile("out"), input);
        // Only the three named files remain, with no temporary files from either direction.
        EXPECT_EQ(listing(), (std::vector<std::string>{"in", "out", "packed"}));
    }
}

TEST_F(QmLzssTool, IncompressibleInputWritesNothing) {
    // Twenty bytes do not shrink under compression, so the tool exits 1 and creates no output.
    writeFile("short", Bytes(20, 'A'));
    EXPECT_EQ(Run({"c", path("short"), path("packed")}), 1);
    EXPECT_NE(stderr_.find("does not compress"), std::string::npos) << stderr_;
    EXPECT_EQ(listing(), std::vector<std::string>{"short"});

    // With an output file already present, the failed run must leave its contents unchanged.
    writeFile("packed", {'o', 'l', 'd'}); // an existing OUT stays as it was
    EXPECT_EQ(Run({"c", path("short"), path("packed")}), 1);
    EXPECT_EQ(readFile("packed"), (Bytes{'o', 'l', 'd'}));
}

TEST_F(QmLzssTool, DamagedInputExitsTwoAndWritesNothing) {
    Bytes stream = *lzssCompress(sample());
    // Dropping eight bytes cuts into the final tokens, so the stream ends early instead of failing
    // its magic check.
    stream.resize(stream.size() - 8); // into the last tokens
    writeFile("cut", stream);
    writeFile("text", sample());
    struct Row {
        const char* in;
        const char* message;
    } rows[] = {{"cut", "ends before"}, {"text", "wrong magic"}, {"missing", "cannot open"}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.in);
        EXPECT_EQ(Run({"d", path(r.in), path("out")}), 2);
        EXPECT_NE(stderr_.find(r.message), std::string::npos) << stderr_;
        EXPECT_FALSE(fs::exists(path("out")));
    }
    EXPECT_EQ(listing(), (std::vector<std::string>{"cut", "text"}));
}

TEST_F(QmLzssTool, BadUsageAndUnwritableOutputExitTwo) {
    writeFile("in", sample());
    const std::string in = path("in");
    // The usages are: no arguments, an unknown command, a missing output, --level without a value,
    // non-numeric levels, a level given to d, and an extra argument.
    const std::vector<std::vector<std::string>> usages = {
        {},
        {"x", in, path("out")},
        {"c", in},
        {"c", "--level", in, path("out")},
        {"c", "--level", "four", in, path("out")},
        {"c", "--level", "4x", in, path("out")},
        {"d", "--level", "4", in, path("out")},
        {"d", in, path("out"), "extra"},
    };
    for (const auto& args : usages) {
        SCOPED_TRACE(testing::PrintToString(args));
        EXPECT_EQ(Run(args), 2);
        EXPECT_NE(stderr_.find("usage:"), std::string::npos) << stderr_;
    }
    // An output inside a missing folder exits 2 and leaves only the input in the folder.
    EXPECT_EQ(Run({"c", in, path("no-such-folder/out")}), 2);
    EXPECT_NE(stderr_.find("cannot"), std::string::npos) << stderr_;
    EXPECT_EQ(listing(), std::vector<std::string>{"in"});
}

} // namespace
} // namespace qm::core
