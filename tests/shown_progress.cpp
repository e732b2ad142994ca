/*
 * Both calls record into one process-wide object.
 */
#include "tests/shown_progress.h"

ShownProgress& Progress() {
    static ShownProgress shown;
    return shown;
}

bool ReportProgress(const CodingProgress& progress) {
    Progress().reports.push_back(progress);
    // With stopAt 0, the first report returns false: stop.
    return int(Progress().reports.size()) - 1 != Progress().stopAt;
}

bool EndProgress() {
    ++Progress().ends;
    return Progress().stopAtEnd;
}
