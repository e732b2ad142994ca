// One watched run for scripts/bench: "ORV e SOURCE TARGET -" on a
// pseudo-terminal of its own, the password dialog answered ("benchmark",
// the encode order), and then nothing but waiting for the end, so that the
// engine reports its progress as in a run a person watches. Exits with
// orv's status; tells on standard error how often the progress line was
// drawn.
//   watched_run ORV SOURCE TARGET
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

std::string screen;

// Reads what the program wrote until text appears (or, with text empty,
// until the terminal closes); false if it ended first.
bool ReadUntil(int master, const std::string& text) {
    for (;;) {
        if (!text.empty() && screen.find(text) != std::string::npos) return true;
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 60000) <= 0) return false;
        char buffer[4096];
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) return text.empty();
        screen.append(buffer, std::size_t(n));
    }
}

void Type(int master, const std::string& keys) {
    if (write(master, keys.data(), keys.size()) != ssize_t(keys.size())) std::perror("watched_run: typing");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: watched_run ORV SOURCE TARGET\n");
        return 2;
    }
    int master = -1;
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 120;
    const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0) return 2;
    if (pid == 0) {
        execl(argv[1], argv[1], "e", argv[2], argv[3], "-", static_cast<char*>(nullptr));
        _exit(127);
    }
    if (!ReadUntil(master, "Password: ")) return 2;
    Type(master, "benchmark\r");
    if (!ReadUntil(master, "[e/d] ")) return 2;
    Type(master, "e\r");
    ReadUntil(master, "");
    int status = 0;
    waitpid(pid, &status, 0);
    std::size_t lines = 0;
    for (std::size_t at = screen.find("\rCoding:"); at != std::string::npos; at = screen.find("\rCoding:", at + 1))
        ++lines;
    std::fprintf(stderr, "%zu\n", lines);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
