// Runs the built qm-imapcheck against a real Dovecot, as a user would from a shell.
#include "tests/integration/dovecot_fixture.h"
#include "tests/integration/run_command.h"

#include <atomic>
#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <thread>

namespace qm::test {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

const std::string kUser = "alice@example.org";
// The password has a space in it, so each way of handing it over (the variable, or standard input)
// must pass it whole.
const std::string kPassword = "p\xc3\xa4ss word";

// The tool in UTC, with the given arguments, password variable (none when nullopt) and input.
ToolRun tool(const fs::path& dir, const std::vector<std::string>& args,
             const std::optional<std::string>& passwordVariable, const std::string& input = "") {
    // TZ=UTC pins the tool's time zone, so a Date such as 11:30:15 +0000 prints as
    // 2023-11-14T11:30:15 on any machine.
    return runTool(QM_IMAPCHECK_BIN, args, dir, {{"TZ", "UTC"}, {"QM_PASSWORD", passwordVariable}},
                   input);
}

// Each test gets its own Dovecot holding three letters; the tests expect KolEm 2 and only the
// letters "one" and "two", so the letter delivered with "S" is never counted or listed.
class ImapCheckTool : public testing::Test {
protected:
    void SetUp() override {
        if (!DovecotServer::installed())
            GTEST_SKIP() << "dovecot is not installed (Debian package dovecot-imapd)";
        // The server is built only after the install check, so a machine without Dovecot skips the
        // test instead of failing in set-up.
        server.emplace();
        server->addUser(kUser, kPassword);
        // Set before the server starts and before any tool run; the variable names the file of the
        // test certificates' CA.
        setenv("SSL_CERT_FILE", server->certificates().caCert.c_str(), 1);
        server->start();
        const auto letter = [](const std::string& date, const std::string& subject) {
            // The From name is an encoded word, so the expected Name shows whether the tool
            // decodes headers.
            return "From: =?utf-8?B?0JjQstCw0L0=?= <ivan@example.org>\r\nSubject: " + subject +
                   "\r\nDate: " + date + "\r\n\r\nFirst line\r\nsecond line\r\n";
        };
        server->deliver(kUser, {letter("Mon, 13 Nov 2023 10:00:00 +0000", "one"), "", {}, false});
        server->deliver(kUser, {letter("Tue, 14 Nov 2023 11:30:15 +0000", "two"), "", {}, false});
        server->deliver(kUser, {letter("Wed, 15 Nov 2023 10:00:00 +0000", "seen"), "S", {}});
    }

    // The fixed arguments point the tool at this test's server; the extra ones go after them, e.g.
    // args({"--text"}) yields the eight base words plus "--text".
    std::vector<std::string> args(std::vector<std::string> more = {}) const {
        std::vector<std::string> args = {
            "--host",  "localhost", "--port",   std::to_string(server->port()),
            "--login", "alice",     "--domain", "example.org"};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }

    std::optional<DovecotServer> server;
};

TEST_F(ImapCheckTool, PrintsTheCheckAsJson) {
    const ToolRun run = tool(server->dir(), args({"--text"}), kPassword);
    ASSERT_EQ(run.exitCode, 0) << run.err << run.out;
    // With --text the body's line breaks come out as single spaces: "First line\r\nsecond
    // line\r\n" is expected as "First line second line".
    const Json out = Json::parse(run.out);
    const Json expected = {
        {"KolEm", 2},
        {"ProvEm", "2023-11-14T11:30:15"},
        {"letters",
         {{{"DT", "2023-11-13T10:00:00"},
           {"Name", "Иван"},
           {"Subject", "one"},
           {"Body", "First line second line"}},
          {{"DT", "2023-11-14T11:30:15"},
           {"Name", "Иван"},
           {"Subject", "two"},
           {"Body", "First line second line"}}}},
        {"error", ""},
    };
    EXPECT_EQ(out, expected) << out.dump(2);
}

TEST_F(ImapCheckTool, PasswordFromStandardInputAndLettersSinceADate) {
    // The bound equals the date of "one", yet only "two" is listed, so a letter at exactly that
    // time is left out; KolEm stays 2 because the count ignores the bound. The password ends in
    // CRLF, which the tool must strip.
    const ToolRun run = tool(server->dir(), args({"--since", "2023-11-13T10:00:00"}), std::nullopt,
                             kPassword + "\r\n");
    ASSERT_EQ(run.exitCode, 0) << run.err << run.out;
    const Json out = Json::parse(run.out);
    EXPECT_EQ(out["KolEm"], 2);
    ASSERT_EQ(out["letters"].size(), 1u);
    EXPECT_EQ(out["letters"][0]["Subject"], "two");
    EXPECT_EQ(out["letters"][0]["Body"], ""); // without --text
}

TEST_F(ImapCheckTool, FailedCheckPrintsItsReasonAndExitsWithOne) {
    const struct {
        const char* name;
        std::vector<std::string> args;
        const char* password;
        const char* error;
    } rows[] = {
        {"wrong password", args(), "wrong", "rejected: LOGIN NO"},
        {"port 0",
         {"--host", "localhost", "--port", "0", "--login", "a", "--domain", "b"},
         "x",
         "bad port: 0"},
        {"port above 65535",
         {"--host", "localhost", "--port", "65536", "--login", "a", "--domain", "b"},
         "x",
         "bad port: 65536"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const ToolRun run = tool(server->dir(), row.args, row.password);
        ASSERT_EQ(run.exitCode, 1) << run.err << run.out;
        const Json out = Json::parse(run.out);
        EXPECT_EQ(out["KolEm"], 0);
        EXPECT_EQ(out["letters"], Json::array());
        // Only the start of the reason is fixed, so text the tool adds after it does not matter.
        EXPECT_TRUE(out["error"].get<std::string>().starts_with(row.error)) << out["error"];
    }
}

TEST(ImapCheckToolUsage, BadUsageExitsWithTwoAndChecksNothing) {
    // This test uses no fixture and no server: host "h" is never reached because every row must
    // fail before any check, and the empty standard output shows nothing was printed.
    const fs::path dir = fs::temp_directory_path() / ("qm-imapcheck-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::vector<std::string> full = {"--host",  "h", "--port",   "993",
                                           "--login", "a", "--domain", "b"};
    const auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> args = full;
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::optional<std::string> password;
    } rows[] = {
        {"no arguments", {}, "x"},
        {"no domain", {"--host", "h", "--port", "993", "--login", "a"}, "x"},
        {"port not a number",
         {"--host", "h", "--port", "99x", "--login", "a", "--domain", "b"},
         "x"},
        {"a value missing", with({"--since"}), "x"},
        {"a date that is not one", with({"--since", "2023-02-30T10:00:00"}), "x"},
        {"a password as an argument", with({"--password", "secret"}), "x"},
        {"no password anywhere", full, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const ToolRun run = tool(dir, row.args, row.password);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("usage: qm-imapcheck"), std::string::npos) << run.err;
    }
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}

} // namespace
} // namespace qm::test

namespace qm::test {
namespace {

TEST_F(ImapCheckTool, IdleWaitsForTheFirstChangeThenChecks) {
    // Letters keep coming until the tool is done: one of them lands while it idles.
    std::atomic<bool> done{false};
    ToolRun run;
    // run is written on this thread and read only after join(), which orders the write before the
    // read.
    std::thread waiting([&] {
        run = tool(server->dir(), args({"--idle", "30"}), kPassword);
        done = true;
    });
    const std::string fresh = "From: a@example.org\r\nSubject: fresh\r\nDate: Thu, 16 Nov 2023 "
                              "10:00:00 +0000\r\n\r\nhi\r\n";
    // Up to 100 deliveries 300 ms apart span about 30 s, the same as --idle 30, and they stop once
    // the tool is done.
    for (int i = 0; i < 100 && !done; ++i) {
        server->deliver(kUser, {fresh, "", {}, true});
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    waiting.join();
    ASSERT_EQ(run.exitCode, 0) << run.err << run.out;
    const Json out = Json::parse(run.out);
    // At least 3: the two unseen letters from set-up plus at least one of the fresh ones.
    EXPECT_GE(out["KolEm"].get<int>(), 3);
    EXPECT_EQ(out["error"], "");
}

TEST_F(ImapCheckTool, IdleWithoutAChangeChecksAndSaysSo) {
    const ToolRun run = tool(server->dir(), args({"--idle", "1"}), kPassword);
    // Exit 4 tells that the idle ended without a change, yet the check still runs and prints KolEm
    // 2.
    ASSERT_EQ(run.exitCode, 4) << run.err << run.out;
    EXPECT_EQ(Json::parse(run.out)["KolEm"], 2);
    const ToolRun wrong = tool(server->dir(), args({"--idle", "5"}), "wrong");
    EXPECT_EQ(wrong.exitCode, 1) << wrong.err << wrong.out;
    EXPECT_NE(wrong.out.find("LOGIN NO"), std::string::npos) << wrong.out;
    // An idle time of 0 is a usage error, exit 2.
    EXPECT_EQ(tool(server->dir(), args({"--idle", "0"}), kPassword).exitCode, 2);
}

} // namespace
} // namespace qm::test
