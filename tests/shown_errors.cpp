/*
 * Collects errors in process-wide lists that keep growing until a caller clears them.
 */
#include "tests/shown_errors.h"

#include "core/report.h"

std::vector<std::string>& ShownErrors() {
    static std::vector<std::string> shown;
    return shown;
}

std::vector<ShownFile>& ShownFiles() {
    static std::vector<ShownFile> shown;
    return shown;
}

void ShowError(const char* text) { ShownErrors().push_back(text); }

void ShowFileError(const char* text, const char* path, int reason) {
    ShownErrors().push_back(text);
    // ShowError adds nothing here, so the two lists' indexes can differ.
    ShownFiles().push_back({path, reason});
}
