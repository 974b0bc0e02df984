/*
 * Test helpers that start child processes with posix_spawn, point their standard streams at files
 * and collect their exit status. runCommand and spawnGroup share spawn, which appends both output
 * streams to one file and gives the child /dev/null as input. spawnGroup leaves the child running
 * in its own process group, and reaping it is left to the caller. runTool builds its own
 * environment and passes all three streams through files in a scratch folder. It writes the input
 * file before the start and reads the output files after the wait.
 */
#include "run_command.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

// The process's own environment: spawn hands it on as it stands, and runTool uses it as the base
// it edits.
extern char** environ;

namespace qm::test {
namespace {

// posix_spawn wants mutable C strings; the vector keeps them alive for the call.
std::vector<char*> argvPointers(const std::vector<std::string>& argv) {
    std::vector<char*> out;
    out.reserve(argv.size() + 1);
    for (const auto& a : argv)
        out.push_back(const_cast<char*>(a.c_str()));
    // The pointers stay valid only while argv's strings are unchanged; the final null ends the
    // list as exec requires.
    out.push_back(nullptr);
    return out;
}

pid_t spawn(const std::vector<std::string>& argv, const std::filesystem::path& outputFile,
            bool ownGroup) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    // Append mode lets several runs add to one log instead of overwriting it.
    posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0644);
    // File actions run in order, so this duplicate comes after the open and makes stderr share
    // stdout's open file.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (ownGroup) {
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        // Group 0 makes the child's group id its own pid, so kill(-pid) reaches it and everything
        // it starts in that group.
        posix_spawnattr_setpgroup(&attr, 0);
    }
    auto args = argvPointers(argv);
    pid_t pid = -1;
    // The p variant searches PATH for args[0]; a failure comes back as the return value, not
    // through errno.
    const int rc = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    return rc == 0 ? pid : -1;
}

} // namespace

int runCommand(const std::vector<std::string>& argv, const std::filesystem::path& outputFile) {
    const pid_t pid = spawn(argv, outputFile, false);
    if (pid < 0)
        return -1;
    int status = 0;
    // A wait interrupted by a signal is retried; any other wait error gives -1.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    // A child ended by a signal also gives -1, the same as a failed start.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

pid_t spawnGroup(const std::vector<std::string>& argv, const std::filesystem::path& outputFile) {
    const pid_t pid = spawn(argv, outputFile, true);
    if (pid < 0)
        throw std::runtime_error("cannot start " + argv.at(0));
    return pid;
}

ToolRun runTool(const std::string& program, const std::vector<std::string>& args,
                const std::filesystem::path& scratchDir,
                const std::map<std::string, std::optional<std::string>>& env,
                const std::string& input) {
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string_view v = *e;
        // An entry with no '=' takes the whole string as its name, since find gives npos;
        // "PATH=/bin" gives "PATH".
        const std::string name(v.substr(0, v.find('=')));
        if (!env.contains(name))
            environment.emplace_back(v);
    }
    // Entries with no value were skipped above and are never added back, which removes them.
    for (const auto& [name, value] : env)
        if (value)
            environment.push_back(name + "=" + *value);

    const std::filesystem::path in = scratchDir / "stdin", out = scratchDir / "stdout",
                                err = scratchDir / "stderr";
    writeWholeFile(in, input);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    auto argp = argvPointers(argv);
    auto envp = argvPointers(environment);
    pid_t pid = -1;
    ToolRun run;
    // No PATH search here: program must be a path.
    const int spawned =
        posix_spawn(&pid, program.c_str(), &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // On failure run keeps exitCode -1 and empty output.
    if (spawned != 0)
        return run;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = readWholeFile(out);
    run.err = readWholeFile(err);
    return run;
}

bool onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    // Empty entries below are skipped rather than taken as the current folder.
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0)
            return true;
    }
    return false;
}

std::string readWholeFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeWholeFile(const std::filesystem::path& file, const std::string& content) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << content;
    // Closing first flushes, so a failed write surfaces in the check.
    out.close();
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
}

} // namespace qm::test
