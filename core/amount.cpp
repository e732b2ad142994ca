#include "core/amount.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

namespace {

struct Unit {
    const char* name;
    double bytes;
};

// Binary units, as the systems' own file managers count a file's size.
const Unit kUnits[] = {{"bytes", 1.0},
                       {"KiB", 1024.0},
                       {"MiB", 1024.0 * 1024.0},
                       {"GiB", 1024.0 * 1024.0 * 1024.0},
                       {"TiB", 1024.0 * 1024.0 * 1024.0 * 1024.0}};

// The figure as shown: bytes whole, the larger units to one decimal.
double Shown(long long bytes, const Unit& unit) {
    return unit.bytes == 1.0 ? double(bytes) : double(std::llround(double(bytes) / unit.bytes * 10.0)) / 10.0;
}

// The unit is chosen by the figure as it is shown, after rounding: chosen
// before, 1073741823 bytes would read "1024.0 MiB" where "1.0 GiB" is meant.
const Unit& UnitFor(long long bytes) {
    const Unit* unit = &kUnits[0];
    while (unit + 1 != std::end(kUnits) && Shown(bytes, *unit) >= 1024.0) ++unit;
    return *unit;
}

std::string InUnit(long long bytes, const Unit& unit) {
    char text[32];
    // Bytes are whole; the larger units keep one decimal, which moves often
    // enough to show that the run goes on.
    if (unit.bytes == 1.0)
        std::snprintf(text, sizeof text, "%lld", bytes);
    else
        std::snprintf(text, sizeof text, "%.1f", double(bytes) / unit.bytes);
    return text;
}

}  // namespace

std::string CodedAmount(long long done, long long total) {
    const Unit& unit = UnitFor(std::max(done, total));
    std::string text = InUnit(done, unit);
    if (total >= 0) text += " of " + InUnit(total, unit);
    return text + " " + unit.name;
}

std::string CodedShare(long long done, long long total) {
    if (total <= 0) return "";
    // A source that grows while it is read may give more than its length.
    const long long percent = std::clamp(done, 0LL, total) * 100 / total;
    return std::to_string(percent) + "%";
}

std::string CodedAmountAndShare(long long done, long long total) {
    const std::string share = CodedShare(done, total);
    return CodedAmount(done, total) + (share.empty() ? "" : " (" + share + ")");
}
