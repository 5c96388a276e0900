// Runs an executable as a user would and keeps its standard output, its
// standard error and its exit status apart.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace testpc {

struct Ran {
    int status = -1;  // the exit status; 128 + N when signal N ended it
    std::string out, err;
    int err_lines() const {
        int n = 0;
        for (char c : err) n += c == '\n';
        return n;
    }
};

struct RunOptions {
    std::string cwd;               // empty: the test's own
    std::vector<std::string> env;  // "NAME=value" set, "NAME" alone removed
};

// Runs argv[0] (looked up on PATH) with its arguments, waits for it and
// collects both streams whole. Its standard input is /dev/null.
inline Ran run(const std::vector<std::string>& argv, const RunOptions& o = {}) {
    if (argv.empty()) throw std::invalid_argument("run: nothing to run");
    // Everything the child needs is made before the fork.
    std::vector<std::string> env;
    for (char** e = environ; *e; e++) env.emplace_back(*e);
    for (const std::string& change : o.env) {
        std::string name = change.substr(0, change.find('='));
        std::erase_if(env, [&](const std::string& e) { return e.compare(0, name.size() + 1, name + "=") == 0; });
        if (change.find('=') != std::string::npos) env.push_back(change);
    }
    std::vector<char*> args, envp;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error(std::string("run: pipe: ") + strerror(errno));
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error(std::string("run: fork: ") + strerror(errno));
    if (pid == 0) {
        int in = ::open("/dev/null", O_RDONLY);
        if (in >= 0) dup2(in, 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]);
        close(err[0]);
        if (!o.cwd.empty() && chdir(o.cwd.c_str()) != 0) _exit(126);
        execvpe(args[0], args.data(), envp.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    Ran r;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* into[2] = {&r.out, &r.err};
    int open_fds = 2;
    while (open_fds > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; i++) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buf[8192];
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                into[i]->append(buf, size_t(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                fds[i].fd = -1;
                open_fds--;
            }
        }
    }
    int st = 0;
    while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : WIFSIGNALED(st) ? 128 + WTERMSIG(st) : -1;
    return r;
}

// A command line for sh (pipes, redirections, `timeout ...`).
inline Ran sh(const std::string& cmd, const RunOptions& o = {}) { return run({"/bin/sh", "-c", cmd}, o); }

// A word quoted for sh.
inline std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

}  // namespace testpc
