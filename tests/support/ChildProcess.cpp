/*
 * Starts child processes for tests and turns their end into a wait status. Spawn hands back a pid
 * that WaitFor polls, reaps or kills, and DescribeStatus puts the result into words. StartXvfb
 * forks by itself and reads the display number through a pipe; the pid it stores is the caller's
 * to stop, even when no display comes back.
 */
#include "ChildProcess.h"

#include <cerrno>
#include <cstdio>
#include <map>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

pid_t Spawn(const std::vector<std::string>& argv, const std::vector<EnvChange>& changes, const std::filesystem::path& output)
{
    std::map<std::string, std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        // Only the first equals sign splits, so "A=b=c" gives the name A and the value "b=c".
        const auto equals = text.find('=');
        if (equals != std::string::npos)
            env[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const auto& [name, value] : changes) {
        if (value)
            env[name] = *value;
        else
            env.erase(name);
    }
    std::vector<std::string> envText;
    for (const auto& [name, value] : env)
        envText.push_back(name + "=" + value);
    // The pointers are taken once envText is complete, because a growing vector would move its
    // strings and leave them dangling.
    std::vector<char*> envp;
    for (std::string& text : envText)
        envp.push_back(text.data());
    envp.push_back(nullptr);

    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    for (std::string& arg : args)
        argp.push_back(arg.data());
    argp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // File actions run in order, so stderr joins the file just opened for stdout and shares its
    // write offset.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t child = -1;
    std::fflush(nullptr);
    if (posix_spawnp(&child, argp[0], &actions, nullptr, argp.data(), envp.data()) != 0)
        child = -1;
    posix_spawn_file_actions_destroy(&actions);
    return child;
}

std::optional<int> WaitFor(pid_t child, std::chrono::milliseconds limit)
{
    // A pid of -1 would make waitpid take any child and kill signal every process it may, so a
    // failed Spawn stops here.
    if (child <= 0)
        return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t ended = waitpid(child, &status, WNOHANG);
        if (ended == child)
            return status;
        // Zero means still running and EINTR a mere interruption; both go on to the deadline
        // check.
        if (ended < 0 && errno != EINTR)
            return std::nullopt;
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    return std::nullopt;
}

std::string DescribeStatus(std::optional<int> status)
{
    if (!status)
        return "still running at the time limit";
    if (WIFEXITED(*status))
        return "exit " + std::to_string(WEXITSTATUS(*status));
    if (WIFSIGNALED(*status))
        return "signal " + std::to_string(WTERMSIG(*status));
    return "status " + std::to_string(*status);
}

std::optional<std::string> StartXvfb(const std::string& xvfb, const std::string& screen,
                                     const std::filesystem::path& log, pid_t& server,
                                     const std::vector<std::string>& extra)
{
    std::vector<std::string> arguments = {xvfb, "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp",
                                          "-noreset"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    // Built before the fork, which leaves the child little to do before exec.
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    int fds[2];
    server = -1;
    if (pipe(fds) != 0)
        return std::nullopt;
    std::fflush(nullptr);
    server = fork();
    if (server == 0) {
        dup2(fds[1], 3);
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    // With the parent's write end closed, a server that exits early gives end of file instead of a
    // full 30 second wait.
    close(fds[1]);
    // The number arrives once the server accepts clients.
    std::string number;
    pollfd fd{fds[0], POLLIN, 0};
    // The number may come in pieces, so reading goes on until the newline: "12" and then "3\n"
    // give ":123".
    while (server > 0 && number.find('\n') == std::string::npos && poll(&fd, 1, 30000) == 1) {
        char buffer[16];
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        number.append(buffer, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    if (number.find('\n') == std::string::npos)
        return std::nullopt;
    return ":" + number.substr(0, number.find('\n'));
}
