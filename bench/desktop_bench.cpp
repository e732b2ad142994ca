// What a run pays for the desktop: start-up time and peak memory of the
// program with and without a display, with and without a window. Prints
// figures; run it by hand: build/linux/bench/desktop_bench [PROGRAM]
// (another build's program, with its module next to it, to compare).
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/scratch.h"
#include "tests/x_server.h"

namespace {

struct Figures {
    double medianMs;
    // The largest over all runs, not a median, in KiB as Linux fills ru_maxrss.
    long peakKb;
};

// Starts args[0] afresh for each run, one run at a time, with environment as its whole
// environment: nothing is inherited from the caller's, so a display set there can't slip into a
// row without one. runs must be at least 1, since the median is read from times.
Figures Measure(const std::vector<std::string>& args, const std::vector<std::string>& environment,
                const std::string& dir, int runs) {
    std::vector<double> times;
    long peak = 0;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const pid_t pid = fork();
        if (pid == 0) {
            std::vector<char*> argv, envp;
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
            argv.push_back(nullptr);
            envp.push_back(nullptr);
            // What the program prints is dropped, so a terminal's drawing speed stays out of the
            // times; standard input is left as inherited.
            const int none = open("/dev/null", O_WRONLY);
            dup2(none, 1);
            dup2(none, 2);
            // The chdir makes the bare names in args, such as "source", lead into dir. execve
            // searches no PATH.
            if (chdir(dir.c_str()) == 0) execve(argv[0], argv.data(), envp.data());
            // _exit skips the destructors and stdio buffers that the child copied from the parent
            // at the fork.
            _exit(127);
        }
        int status = 0;
        rusage usage{};
        // wait4 hands over this one child's usage; getrusage(RUSAGE_CHILDREN) would give the peak
        // of all children so far, mixing the rows.
        wait4(pid, &status, 0, &usage);
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        peak = std::max(peak, usage.ru_maxrss);
    }
    std::sort(times.begin(), times.end());
    // With 21 runs this is times[10], ten on either side; an even count gives the upper of the
    // middle two.
    return {times[times.size() / 2], peak};
}

}  // namespace

int main(int argc, char** argv) {
    Scratch scratch;
    const XServer x;
    scratch.Write("source", std::string(1024, 'x'));
    {
        // The streams close at the end of this block, so both scripts are on disk before a run
        // reads them.
        std::ofstream script(scratch.Path("script"));
        script << "expect QDialog Password:\nkey Return\nexpect QMessageBox Error\nkey Return\n";
        std::ofstream usage(scratch.Path("usage"));
        usage << "expect QMessageBox ORV - TALVEN(IK) CODING ENGINE\nkey Return\n"
                 "expect QFileDialog Open source file\nkey Escape\n";
    }
    mkdir(scratch.Path("runtime").c_str(), 0700);
    const std::string runtime = "XDG_RUNTIME_DIR=" + scratch.Path("runtime");
    const std::string orv = argc > 1 ? argv[1] : ORV_PROGRAM, home = "HOME=" + scratch.Path("home");
    const std::string robot = std::string("LD_PRELOAD=") + ORV_ROBOT, script = "ORV_ROBOT_SCRIPT=" + scratch.Path("script");
    // The words go straight to execve, so no shell takes "#pw" for a comment.
    const std::vector<std::string> code = {orv, "e", "source", "target", "#pw"};
    // No file "missing" is written, so the run ends with the error for a source that can't be
    // opened.
    const std::vector<std::string> fail = {orv, "e", "missing", "target", "#pw"};
    const std::vector<std::string> ask = {orv, "e", "missing", "target", "-"};
    // Shares its variable with script, so a row takes one or the other.
    const std::string display = "DISPLAY=" + x.Display(), usage = "ORV_ROBOT_SCRIPT=" + scratch.Path("usage");
    struct Row {
        const char* what;
        std::vector<std::string> args, environment;
    } rows[] = {
        {"coding 1 KiB, no display", code, {home}},
        {"coding 1 KiB, a display set, no window", code, {home, "QT_QPA_PLATFORM=offscreen"}},
        {"error on the terminal, no display", fail, {home}},
        {"dialog, then error box (offscreen, robot)", ask,
         {home, "QT_QPA_PLATFORM=offscreen", runtime, robot, script}},
        // On a private X server (Xvfb): the display is asked, then Qt starts.
        {"coding 1 KiB, DISPLAY of a live X server", code, {home, display, runtime}},
        {"asking on no terminal, DISPLAY of a gone server", ask, {home, "DISPLAY=:65000", runtime}},
        {"no words: usage window, chooser, stop, on X", {orv}, {home, display, runtime, robot, usage}},
    };
    if (x.Display().empty()) std::printf("(no Xvfb: the rows on X show the terminal's figures)\n");
    std::printf("%-46s %12s %14s\n", "run", "median ms", "peak RSS KiB");
    for (const Row& row : rows) {
        const Figures figures = Measure(row.args, row.environment, scratch.Dir(), 21);
        std::printf("%-46s %12.2f %14ld\n", row.what, figures.medianMs, figures.peakKb);
    }
}
