#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace qm::test {

// Runs a program found on PATH with its standard output and error going to outputFile, and waits
// for it. Returns its exit status, or -1 when it could not be started or ended by a signal.
int runCommand(const std::vector<std::string>& argv, const std::filesystem::path& outputFile);

// Starts a program in a process group of its own (so it and its children can be stopped
// together) with its output going to outputFile. Returns its pid; throws when it cannot start.
pid_t spawnGroup(const std::vector<std::string>& argv, const std::filesystem::path& outputFile);

// What a tool run left: its exit status (-1 when it did not start or ended by a signal) and what
// it wrote.
struct ToolRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs a program by its path, without a shell, with `input` as its standard input, and waits.
// `env` changes this process's environment for the child: a value sets a variable, no value
// removes it. Its three standard streams pass through files in `scratchDir`.
ToolRun runTool(const std::string& program, const std::vector<std::string>& args,
                const std::filesystem::path& scratchDir,
                const std::map<std::string, std::optional<std::string>>& env = {},
                const std::string& input = "");

// Whether an executable of that name is on PATH.
bool onPath(const std::string& program);

// Whole content of a file; empty when it cannot be read.
std::string readWholeFile(const std::filesystem::path& file);

// Writes a file, replacing it; throws on failure.
void writeWholeFile(const std::filesystem::path& file, const std::string& content);

} // namespace qm::test
