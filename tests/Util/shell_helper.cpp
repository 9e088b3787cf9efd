// A child process with known behaviour for the process runner and launcher tests. The first
// argument names what it does; see usage() below.

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int usage()
{
    std::fputs("usage: shell_helper echo-stdin | count-stdin | big <bytes> | invalid-utf8 | sleep <s> | ignore-term |\n"
               "       grandchild | pwd | env <name> | fds | pgid | exit <code>\n"
               "With TARNWICK_HELPER_RECORD set it records its folder and arguments in that file.\n",
               stderr);
    return 2;
}

void writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0)
            return;
        data += n;
        size -= static_cast<size_t>(n);
    }
}

void say(const std::string& text)
{
    writeAll(STDOUT_FILENO, text.data(), text.size());
}

// Byte i of the pattern on either pipe; the test recomputes it.
char patternByte(size_t i, bool err)
{
    return static_cast<char>('a' + (i * (err ? 7 : 3)) % 26);
}

int big(size_t bytes)
{
    // Alternate between the pipes in blocks, so a runner that drains them one after the other deadlocks.
    std::string block(8192, ' ');
    for (size_t done = 0; done < bytes; done += block.size()) {
        const size_t size = std::min(block.size(), bytes - done);
        for (int pipe = 0; pipe < 2; ++pipe) {
            for (size_t i = 0; i < size; ++i)
                block[i] = patternByte(done + i, pipe == 1);
            writeAll(pipe == 0 ? STDOUT_FILENO : STDERR_FILENO, block.data(), size);
        }
    }
    return 0;
}

size_t drainStdin(bool echo)
{
    char buffer[65536];
    size_t total = 0;
    for (;;) {
        const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0)
            return total;
        total += static_cast<size_t>(n);
        if (echo)
            writeAll(STDOUT_FILENO, buffer, static_cast<size_t>(n));
    }
}

int listFds()
{
    DIR* dir = opendir("/proc/self/fd");
    if (!dir)
        return 1;
    const int own = dirfd(dir);
    std::string list;
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == own)
            continue;
        list += entry->d_name;
        list += ' ';
    }
    closedir(dir);
    say(list + "\n");
    return 0;
}

// Stands in for a terminal emulator or xdg-open: notes where and how it was started.
int record(const char* file, int argc, char** argv)
{
    const std::string path = file;
    FILE* out = std::fopen((path + ".part").c_str(), "w");
    if (!out)
        return 1;
    char cwd[4096];
    std::fprintf(out, "%s\n", getcwd(cwd, sizeof cwd) ? cwd : "?");
    std::fprintf(out, "%s\n", getsid(0) == getpid() ? "own session" : "shared session");
    for (int i = 1; i < argc; ++i)
        std::fprintf(out, "%s\n", argv[i]);
    std::fclose(out);
    // Whole or not at all: the test polls for the file.
    return std::rename((path + ".part").c_str(), path.c_str()) == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (const char* file = std::getenv("TARNWICK_HELPER_RECORD"))
        return record(file, argc, argv);
    if (argc < 2)
        return usage();
    const std::string mode = argv[1];
    const char* value = argc > 2 ? argv[2] : "";

    if (mode == "echo-stdin") {
        drainStdin(true);
        return 0;
    }
    if (mode == "count-stdin") {
        say(std::to_string(drainStdin(false)) + "\n");
        return 0;
    }
    if (mode == "big")
        return big(std::strtoull(value, nullptr, 10));
    if (mode == "invalid-utf8") {
        say("ok \xff\xfe end\xc3\n");
        return 0;
    }
    if (mode == "sleep") {
        say("started\n");
        sleep(static_cast<unsigned>(std::atoi(value)));
        return 0;
    }
    if (mode == "ignore-term") {
        signal(SIGTERM, SIG_IGN);
        say("stubborn\n");
        for (;;)
            pause();
    }
    if (mode == "grandchild") {
        // The grandchild inherits both pipes and keeps them open long after this process is gone.
        const pid_t pid = fork();
        if (pid == 0) {
            sleep(60);
            _exit(0);
        }
        say(std::to_string(pid) + "\n");
        return 0;
    }
    if (mode == "pwd") {
        char cwd[4096];
        say(std::string(getcwd(cwd, sizeof cwd) ? cwd : "?") + "\n");
        return 0;
    }
    if (mode == "env") {
        const char* text = std::getenv(value);
        say(text ? std::string(text) : std::string("<unset>"));
        return 0;
    }
    if (mode == "fds")
        return listFds();
    if (mode == "pgid") {
        say(getpgrp() == getpid() ? "own group\n" : "shared group\n");
        return 0;
    }
    if (mode == "exit")
        return std::atoi(value);
    return usage();
}
