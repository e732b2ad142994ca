/*
 * Copies each error text into one process-wide list, oldest first.
 */
#include "tests/shown_errors.h"

#include "core/report.h"

std::vector<std::string>& ShownErrors() {
    static std::vector<std::string> shown;
    return shown;
}

void ShowError(const char* text) { ShownErrors().push_back(text); }
