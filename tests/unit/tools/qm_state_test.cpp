// Runs the built qm-state on temporary files, as a user would from a shell.
#include "notifier/core/account_password.h"
#include "notifier/core/computer_id.h"
#include "notifier/core/lzss.h"
#include "notifier/core/state_file.h"
#include "notifier/core/text.h"
#include "platform/data_protection.h"
#include "platform/machine_facts.h"
#include "tests/integration/run_command.h"
#include "tests/unit/core/state_test_image.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

namespace qm::core {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// Each test gets its own mkdtemp folder, and every file the tool reads or writes lies inside it.
class QmStateTool : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "qm-tool-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        root_ = tmpl;
    }
    void TearDown() override { fs::remove_all(root_); }

    // The tool with XDG_DATA_HOME in the temporary folder and no session bus.
    test::ToolRun tool(const std::vector<std::string>& args) {
        // XDG_DATA_HOME points inside the test folder, so the data-protection key is created
        // there, where BuildThenDump looks for it.
        return test::runTool(QM_STATE_BIN, args, root_,
                             {{"XDG_DATA_HOME", (root_ / "data").string()},
                              {"DBUS_SESSION_BUS_ADDRESS", std::nullopt}});
    }

    // Returns the full path so it can be passed straight into the tool's argument list.
    fs::path writeFile(const char* name, const std::string& text) {
        std::ofstream(root_ / name, std::ios::binary) << text;
        return root_ / name;
    }

    // Copies a byte vector into a std::string so it can go through writeFile.
    static std::string chars(const std::vector<std::uint8_t>& bytes) {
        return {bytes.begin(), bytes.end()};
    }

    fs::path root_;
};

TEST_F(QmStateTool, BuildThenDump) {
    const Json in = Json::parse(R"({
        "version": "2.19b", "SkinIndex": 5, "Edit_FZvuk": "звук.wav", "ComputerId": "HABC",
        "ListImap": [{"Url": "mail.ru", "UrlImap": "imap.mail.ru", "PortImap": 993}],
        "ListEm": [{"Domain": "mail.ru", "Login": "ivan", "Parol": "secret"}, {"Login": "x"}],
        "ListSob": [{"Name": "Встреча", "Time": 0.5, "Date": 45000, "WeekdayMask": 138}],
        "Check_ZapuskPass": true, "Edit_PassZapusk": "start", "PassDay": 45123
    })");
    // The state is written under kStateFileName, the name the notifier uses.
    const fs::path state = root_ / kStateFileName;
    const test::ToolRun build = tool({"build", writeFile("in.json", in.dump()), state});
    ASSERT_EQ(build.exitCode, 0) << build.err;

    const test::ToolRun dump = tool({"dump", state});
    ASSERT_EQ(dump.exitCode, 0) << dump.err;
    // Json is ordered_json, so parsing keeps the key order of the dump text; the comparison below
    // then checks that order exactly.
    const Json out = Json::parse(dump.out);
    // Every key appears in the dump, including the many that the input left out, which take their
    // defaults.
    const std::vector<std::string> order = {"version",
                                            "SkinIndex",
                                            "Spin_ProvEmSek",
                                            "Check_IspZvuk",
                                            "Edit_FZvuk",
                                            "SoundDialogWidth",
                                            "SoundDialogHeight",
                                            "SoundDialogViewStyle",
                                            "Spin_VremPokVspOkn",
                                            "Check_VTray",
                                            "Check_OtobrTextEm",
                                            "Check_AutoZagr",
                                            "Check_PovtorZvuk",
                                            "Spin_PovtorZvukI",
                                            "ComputerId",
                                            "Check_ProvVseSrazu",
                                            "ListImap",
                                            "ListEm",
                                            "ListSob",
                                            "Spin_ZaSkolkPredupr",
                                            "Check_PokSegodSob",
                                            "Check_UdalProshSob",
                                            "Check_IspZvukN",
                                            "Edit_FZvukN",
                                            "Check_PovtorZvukN",
                                            "Spin_PovtorZvukIN",
                                            "LanguageIndex",
                                            "Edit_lang",
                                            "Check_ZapuskPass",
                                            "Edit_PassZapusk",
                                            "Check_OtklSystBezop",
                                            "Check_VklSystBezop",
                                            "PassDay"};
    std::vector<std::string> keys;
    for (const auto& [key, value] : out.items())
        keys.push_back(key);
    EXPECT_EQ(keys, order);
    // These values pass through build and dump unchanged.
    for (const char* key : {"SkinIndex", "Edit_FZvuk", "ComputerId", "ListImap", "ListSob",
                            "Check_ZapuskPass", "PassDay", "version"})
        EXPECT_EQ(out[key], in[key]) << key;
    EXPECT_EQ(out["Spin_PovtorZvukIN"], 3) << "a missing key takes its default";
    EXPECT_EQ(out["Check_VklSystBezop"], true);
    // Passwords are shown as "protected" instead of their text, and an empty password is shown as
    // "".
    EXPECT_EQ(out["Edit_PassZapusk"], "protected");
    EXPECT_EQ(out["ListEm"][0]["Parol"], "protected");
    EXPECT_EQ(out["ListEm"][1]["Parol"], "");
    // An account entry that omits the port gets 993.
    EXPECT_EQ(out["ListEm"][1]["PortIMAP"], 993);
    // The clear password text appears nowhere in the output.
    EXPECT_EQ(dump.out.find("secret"), std::string::npos);

    // Protected as the notifier's own save does: the user's key opens it.
    struct stat st {};
    const fs::path keyFolder =
        root_ / "data" / "QuorvaMail" / platform::DataProtection::kKeyFolderName;
    // The key file is created when the tool first builds a state, and its permission bits must be
    // exactly 0600.
    ASSERT_EQ(::stat((keyFolder / platform::DataProtection::kKeyFileName).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    platform::DataProtection dp(keyFolder, false);
    SharedState loaded;
    // Loading through the same key folder recovers the account password, so the tool protects it
    // with the user's key.
    ASSERT_EQ(loadStateFile(loaded, state, dp), LoadOutcome::Loaded);
    EXPECT_EQ(openPassword(loaded.accounts.at(0)->password, &dp), u"secret");
}

TEST_F(QmStateTool, DumpOfAnOlderFileShowsClearPasswordsAndLeavesOutWhatItLacks) {
    // An older-format image is compressed at level 4 before the tool reads it.
    const auto stream = lzssCompress(test_images::olderImage(), 4);
    ASSERT_TRUE(stream);
    const test::ToolRun dump =
        tool({"dump", writeFile("old.kvd", std::string(stream->begin(), stream->end()))});
    ASSERT_EQ(dump.exitCode, 0) << dump.err;
    const Json out = Json::parse(dump.out);
    EXPECT_EQ(out["version"], "2.19a");
    // In this format the passwords are marked "clear" rather than "protected", and their text is
    // not shown.
    EXPECT_EQ(out["ListEm"][0]["Parol"], "clear");
    EXPECT_EQ(out["Edit_PassZapusk"], "clear");
    // 0x8A is 138, the same mask value used in BuildThenDump's input.
    EXPECT_EQ(out["ListSob"][0]["WeekdayMask"], 0x8A);
    // Keys the older format lacks are left out, not filled with defaults.
    for (const char* key : {"Check_OtklSystBezop", "Check_VklSystBezop", "PassDay"})
        EXPECT_FALSE(out.contains(key)) << key;
    // Neither password string appears in the dump.
    EXPECT_EQ(dump.out.find("pa$$"), std::string::npos);
    EXPECT_EQ(dump.out.find("start-pass"), std::string::npos);
}

// A state built with it is at home where the notifier runs: the same identifier from the same
// facts, and nothing else on the line.
TEST_F(QmStateTool, ComputerIdIsTheNotifiersOwn) {
    const test::ToolRun run = tool({"computer-id"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The output must be the identifier computed in-process from the system's machine facts, in
    // UTF-8, followed by a single newline.
    EXPECT_EQ(run.out, toUtf8(computerId(*platform::systemMachineFacts())) + "\n");
    EXPECT_EQ(run.err, "");
}

TEST_F(QmStateTool, BadInputExitsWithTwoAndSaysWhy) {
    const fs::path out = root_ / "out.kvd";
    struct Row {
        const char* name;
        std::vector<std::string> args;
        const char* says;
    };
    // Every row must exit 2, print nothing on stdout, name the reason on stderr and leave out.kvd
    // uncreated.
    const Row rows[] = {
        {"no arguments", {}, "usage"},
        {"unknown command", {"show", "x"}, "usage"},
        {"dump without a file", {"dump"}, "usage"},
        {"computer-id with an argument", {"computer-id", "x"}, "usage"},
        {"dump of a missing file", {"dump", root_ / "missing"}, "cannot read"},
        {"dump of a file that is not LZSS",
         {"dump", writeFile("text", std::string(64, 'x'))},
         "not a state file"},
        {"dump of a bomb: ten kilobytes unpacking to 256 MiB",
         {"dump", writeFile("bomb.kvd", chars(test_images::directoryBomb(256u << 20)))},
         "declares more than 16777216 bytes"},
        {"dump of an image counting more entries than it holds",
         {"dump",
          writeFile("count.kvd", chars(*lzssCompress([] {
                        // The hand-built image declares 100000000 entries while only 400 zero
                        // bytes follow, and the tool must report the field and its byte offset.
                        test_images::Image i;
                        i.version("2.19b").u8(1).i32(1).u8(0).slot(u"").i32(0).i32(0).u8(0).i32(10);
                        i.u8(0).u8(0).u8(0).u8(0).i32(1).slot(u"").u8(0).i32(100000000);
                        i.b.insert(i.b.end(), 400, 0);
                        return i.b;
                    }())))},
         "field 18 (byte 39) counts more entries"},
        {"syntax error", {"build", writeFile("a.json", "{\"SkinIndex\": "), out}, "bad JSON"},
        {"not an object", {"build", writeFile("b.json", "[1]"), out}, "object"},
        {"wrong type", {"build", writeFile("c.json", R"({"Check_VTray": 1})"), out}, "Check_VTray"},
        {"byte out of range",
         {"build", writeFile("d.json", R"({"SkinIndex": 256})"), out},
         "SkinIndex"},
        {"unknown key", {"build", writeFile("e.json", R"({"Skin": 1})"), out}, "Skin"},
        {"unknown entry key",
         {"build", writeFile("f.json", R"({"ListEm": [{"Password": "x"}]})"), out},
         "Password"},
    };
    for (const auto& r : rows) {
        const test::ToolRun run = tool(r.args);
        EXPECT_EQ(run.exitCode, 2) << r.name;
        EXPECT_EQ(run.out, "") << r.name;
        EXPECT_NE(run.err.find(r.says), std::string::npos) << r.name << ": " << run.err;
        EXPECT_FALSE(fs::exists(out)) << r.name;
    }
}

TEST_F(QmStateTool, BuildBeyondTheReadersLimitsWritesNothing) {
    // The JSON here is accepted, but the image it yields breaks a limit the reader enforces, so
    // build must fail before writing.
    struct Row {
        const char* name;
        const char* list;
        Json entry;
        std::size_t entries;
        const char* says;
    };
    const Row rows[] = {
        {"more accounts than a list holds", "ListEm", Json::object({{"Login", "x"}}),
         kMaxListEntries + 1, "the account list holds 100001 entries, more than the 100000"},
        {"an image past 16 MiB: 42000 events with full names", "ListSob",
         Json::object({{"Name", std::string(99, 'n')}}), 42000,
         "more than the 16777216 a state file can hold"},
    };
    const fs::path small = writeFile("small.json", R"({"SkinIndex": 3})");
    for (const Row& r : rows) {
        Json in = Json::object();
        in[r.list] = Json::array();
        for (std::size_t i = 0; i < r.entries; ++i)
            in[r.list].push_back(r.entry);
        const fs::path json = writeFile("large.json", in.dump());

        // The first case builds a file that does not exist yet, and it must not be created.
        const fs::path fresh = root_ / "fresh.kvd";
        const test::ToolRun none = tool({"build", json, fresh});
        // Only a nonzero exit is required here, unlike the bad-input table's fixed 2.
        EXPECT_NE(none.exitCode, 0) << r.name;
        EXPECT_NE(none.err.find(r.says), std::string::npos) << r.name << ": " << none.err;
        EXPECT_FALSE(fs::exists(fresh)) << r.name;

        // The second case first builds a valid file, then fails a build onto it.
        const fs::path there = root_ / "there.kvd";
        ASSERT_EQ(tool({"build", small, there}).exitCode, 0) << r.name;
        const auto before = fs::last_write_time(there);
        std::ifstream beforeIn(there, std::ios::binary);
        const std::string beforeBytes(std::istreambuf_iterator<char>(beforeIn), {});
        const test::ToolRun over = tool({"build", json, there});
        EXPECT_NE(over.exitCode, 0) << r.name;
        EXPECT_EQ(over.out, "") << r.name;
        EXPECT_NE(over.err.find(r.says), std::string::npos) << r.name << ": " << over.err;
        std::ifstream afterIn(there, std::ios::binary);
        // The old bytes are kept unchanged.
        EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(afterIn), {}) == beforeBytes)
            << r.name << ": the file there is rewritten";
        // The unchanged modification time shows the file was not touched at all, not merely
        // rewritten with the same bytes.
        EXPECT_EQ(fs::last_write_time(there), before) << r.name;
        // Removed so that the next row builds its own file again.
        fs::remove(there);
    }
}

} // namespace
} // namespace qm::core
