#include "core/progress.h"

#include <algorithm>
#include <cstdio>

namespace {

struct Unit {
    const char* name;
    double bytes;
};

// From the largest down, the first that the measure reaches; MiB at least,
// so that a run of a few seconds counts up in tenths it can see.
Unit UnitFor(long long bytes) {
    const Unit units[] = {{"TiB", 1024.0 * 1024 * 1024 * 1024}, {"GiB", 1024.0 * 1024 * 1024}};
    for (const Unit& unit : units)
        if (double(bytes) >= unit.bytes) return unit;
    return {"MiB", 1024.0 * 1024};
}

}  // namespace

std::string AmountDone(const CodingProgress& progress, bool withTotal) {
    const bool total = progress.total > 0;
    const Unit unit = UnitFor(total ? progress.total : progress.done);
    char text[64];
    if (total && withTotal)
        std::snprintf(text, sizeof text, "%.1f of %.1f %s", double(progress.done) / unit.bytes,
                      double(progress.total) / unit.bytes, unit.name);
    else
        std::snprintf(text, sizeof text, "%.1f %s", double(progress.done) / unit.bytes, unit.name);
    return text;
}

std::string ShareDone(const CodingProgress& progress) {
    if (progress.total <= 0) return "";
    const long long share = std::clamp(progress.done * 100 / progress.total, 0LL, 100LL);
    return std::to_string(share) + "%";
}
