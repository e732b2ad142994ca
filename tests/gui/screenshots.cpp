// Pictures of the Linux desktop's windows for the README, offscreen, each
// window driven as the desktop tests drive it; scripts/screenshots-linux
// runs this and copies them into docs/.
//   desktop_screenshots FOLDER
#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/gui/desktop_run.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    if (argc != 2) return std::fprintf(stderr, "usage: desktop_screenshots FOLDER\n"), 2;
    const std::string shots = fs::absolute(argv[1]).string();
    fs::create_directories(shots);
    Scratch scratch;
    scratch.Write("source", std::string("Dear friend,\n"));
    scratch.Write("key file", std::string("key"));
    fs::create_directory(scratch.Path("folder"));

    // The run without words up to the password dialog, and one that ends
    // in the error box after the password file's chooser.
    Choices typed;
    typed.source = {"source"};
    typed.target = {"folder/target"};
    typed.question = 'n';
    typed.dialog = true;
    typed.password = "secret";
    typed.order = 'e';
    Choices missingKey;
    missingKey.source = {"source"};
    missingKey.target = {"folder/other"};
    missingKey.question = 'y';
    missingKey.passwordFile = {"no such key"};
    missingKey.error = "Password file could be not open";
    DesktopLayer(shots)->Run(typed, scratch, "folder/target");
    DesktopLayer(shots)->Run(missingKey, scratch, "folder/other");

    // A long run's progress window: an 8 GiB file (sparse, so it costs no
    // disk to make), stopped once the picture is taken.
    fs::create_directories(scratch.Path("Documents/Videos"));
    fs::resize_file(scratch.Write("Documents/Videos/holiday-2026.mkv", std::string()), 8LL << 30);
    RunOnDesktop({"e", "Documents/Videos/holiday-2026.mkv", "Documents/Videos/holiday-2026.mkv.orv", "-"},
                 {"expect QDialog Password:", "type secret", "click Encode", "click OK", "expect QDialog Coding:",
                  "shot " + shots + "/linux-progress.png", "click Cancel"},
                 scratch, "");

    int missing = 0;
    for (const char* name : {"usage-box", "source-chooser", "target-chooser", "question", "password-dialog",
                             "password-file-chooser", "error-box", "progress"}) {
        const std::string path = shots + "/linux-" + name + ".png";
        if (fs::exists(path)) continue;
        std::fprintf(stderr, "desktop_screenshots: no %s\n", path.c_str());
        ++missing;
    }
    return missing == 0 ? 0 : 1;
}
