// Pictures of the Linux desktop's windows for the README, offscreen, each
// window driven as the desktop tests drive it; scripts/screenshots-linux
// runs this and copies them into docs/. DOCUMENTS is the folder the runs
// work in, as the Windows pictures' runs do: a tidy one the script made at
// a fixed place, with fixed times, so that the choosers show the same on
// every run. It is removed afterwards.
//   desktop_screenshots SHOTS DOCUMENTS
#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/gui/desktop_run.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    if (argc != 3) return std::fprintf(stderr, "usage: desktop_screenshots SHOTS DOCUMENTS\n"), 2;
    const std::string shots = fs::absolute(argv[1]).string();
    fs::create_directories(shots);
    const Scratch documents(fs::absolute(argv[2]));

    // The run without words up to the password dialog, which is taken
    // typed and with Encode chosen; the target is written only after the
    // chooser's picture.
    Choices typed;
    typed.source = {"letter.txt"};
    typed.target = {"letter.orv"};
    typed.question = 'n';
    typed.dialog = true;
    typed.password = "secret";
    typed.order = 'e';
    DesktopLayer(shots)->Run(typed, documents, "letter.orv");
    // An error box, after the dialog of "-" (a run that shows no window
    // writes its message to standard error).
    RunOnDesktop({"e", "missing.txt", "missing.txt.orv", "-"},
                 {"expect QDialog Password:", "type secret", "click OK", "expect QMessageBox Error",
                  "shot " + shots + "/linux-error-box.png", "key Return"},
                 documents, "");

    // A long run's progress window: an 8 GiB file (sparse, so it costs no
    // disk to make), stopped once the picture is taken.
    fs::create_directories(documents.Path("Videos"));
    fs::resize_file(documents.Write("Videos/holiday-2026.mkv", std::string()), 8LL << 30);
    RunOnDesktop({"e", "Videos/holiday-2026.mkv", "Videos/holiday-2026.mkv.orv", "-"},
                 {"expect QDialog Password:", "type secret", "click Encode", "click OK", "expect QDialog Coding:",
                  "shot " + shots + "/linux-progress.png", "click Cancel"},
                 documents, "");

    int absent = 0;
    for (const char* name : {"usage-box", "source-chooser", "question", "password-dialog", "error-box", "progress"}) {
        const std::string path = shots + "/linux-" + name + ".png";
        if (fs::exists(path)) continue;
        std::fprintf(stderr, "desktop_screenshots: no %s\n", path.c_str());
        ++absent;
    }
    return absent == 0 ? 0 : 1;
}
