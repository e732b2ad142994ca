// Start-up on Linux: the entry is WinMain, as on Windows, and the words are
// the arguments as the shell cut them, each whole (cut again from one line,
// one holding a blank would split). Their count is checked too, since the
// shell drops an unquoted "#..." as a comment.
#include <fcntl.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/commandline.h"
#include "core/engine.h"
#include "platform.h"
#include "platform/posix/window_services.h"

namespace {

int argumentCount;
const char* const* arguments;

const char kHelp[] =
    "Usage: orv e|d SOURCE TARGET PASSWORD\n"
    "       orv\n"
    "Codes SOURCE into TARGET under a password; coding TARGET again with the\n"
    "same password gives SOURCE back. e and d give the same bytes.\n"
    "PASSWORD is one of:\n"
    "  -        ask for it (and for the order), in a dialog or on the terminal\n"
    "  #TEXT    the text after the # (quote it: '#secret')\n"
    "  @FILE    the bytes of FILE\n"
    "Three words, or more than four, are refused: the shell drops an unquoted\n"
    "#TEXT as a comment, which would code the file with no password.\n"
    "Without words, orv asks for the files and the password.\n"
    "Only that run and - ask in windows (on a desktop, else on the terminal),\n"
    "and show their messages there too; any other run shows no window and\n"
    "writes its messages to standard error.\n"
    "Exit status: 0 when the file was coded or you chose to stop, 1 after an\n"
    "error was shown.\n"
    "More in the manual page: man orv\n";

// Asked for by the only word, as Linux programs are: answered on standard
// output, with no window and no file touched.
bool AnswersConvention(int argc, char** argv) {
    if (argc != 2) return false;
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        std::fputs(kHelp, stdout);
        return true;
    }
    if (std::strcmp(argv[1], "--version") == 0) {
        std::fputs("orv " ORV_VERSION "\n", stdout);
        return true;
    }
    return false;
}

// A standard descriptor closed at start (2>&-) would be the number the next
// opened file gets: a message meant for standard error would go into the
// target, or into the desktop's X connection, where it corrupts the stream.
// Where /dev/null is missing (a bare chroot), the root folder opened for
// reading takes the place: writes to it fail, as to a closed one.
void FillStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        if (open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) < 0) open("/", O_RDONLY | O_DIRECTORY);
    }
}

// A shell's ulimit -t sets the soft and the hard limit alike, and at the
// hard limit the kernel sends SIGKILL, which leaves the part coded so far.
// A second below it SIGXCPU comes instead, which the target's watch catches.
void EndByProcessorLimitAsItCanBeUndone() {
    rlimit cpu;
    if (getrlimit(RLIMIT_CPU, &cpu) != 0 || cpu.rlim_cur != cpu.rlim_max || cpu.rlim_max == RLIM_INFINITY ||
        cpu.rlim_max < 2)
        return;
    cpu.rlim_cur = cpu.rlim_max - 1;
    setrlimit(RLIMIT_CPU, &cpu);
}

}  // namespace

const char* GivenName(const char* path, int& reason) {
    // The command line's paths are stored whole or not at all: one that
    // does not fit its field is stored empty (cut, it could name another
    // file), and the empty name is what failed to open.
    const char* const fields[] = {runSettings.filename, runSettings.filename2, runSettings.passpath};
    for (int i = 0; i < 3; ++i) {
        if (path != fields[i] || argumentCount <= i + 1 || *path != '\0') continue;
        const char* given = arguments[i + 1];
        if (i == 2 && *given == '@') ++given;
        if (std::strlen(given) >= sizeof runSettings.filename) {
            reason = ENAMETOOLONG;
            return given;
        }
    }
    return path;
}

CommandWords ReadCommandWords(RunSettings& settings) {
    CommandWords words = StoreWords(arguments, argumentCount, settings);
    RefuseShellTraps(words, argumentCount);
    LetRunShowWindows(ShowsWindows(words));
    return words;
}

int main(int argc, char** argv) {
    // The answers open no file, and one written into a closed standard
    // output fails as it should (exit status 1), not into /dev/null.
    if (AnswersConvention(argc, argv)) return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    FillStandardDescriptors();
    EndByProcessorLimitAsItCanBeUndone();
    argumentCount = argc - 1;
    arguments = argv + 1;
    // WinMain takes its words from ReadCommandWords; the tail is not used,
    // and nothing here looks the instance up: any stable address will do.
    static char self, noTail[] = "";
    return WinMain(reinterpret_cast<HINSTANCE>(&self), nullptr, noTail, SW_SHOWDEFAULT);
}
