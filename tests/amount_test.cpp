// What the progress of every build says of how much is coded.
#include <gtest/gtest.h>

#include "core/amount.h"

namespace {

constexpr long long kKiB = 1024, kMiB = 1024 * kKiB, kGiB = 1024 * kMiB, kTiB = 1024 * kGiB;

TEST(CodedAmount, InTheUnitThatFitsTheLargerNumber) {
    struct Case {
        long long done, total;
        const char* amount;
        const char* share;
    } cases[] = {
        {4444 * kMiB + 700 * kKiB, 64 * kGiB, "4.3 of 64.0 GiB", "6%"},
        {0, 64 * kGiB, "0.0 of 64.0 GiB", "0%"},
        {64 * kGiB, 64 * kGiB, "64.0 of 64.0 GiB", "100%"},
        {kGiB - 1, kGiB, "1.0 of 1.0 GiB", "99%"},  // never 100% before the end
        // Just below each unit: the unit is the one the rounded figure fits,
        // never "1024.0" of the unit below.
        {1023, -1, "1023 bytes", ""},
        {kKiB, -1, "1.0 KiB", ""},
        {kMiB - 52, -1, "1023.9 KiB", ""},  // the last that rounds below 1024
        {kMiB - 51, -1, "1.0 MiB", ""},
        {kMiB - 1, -1, "1.0 MiB", ""},
        {kGiB - 1, kGiB - 1, "1.0 of 1.0 GiB", "100%"},
        {kMiB, kGiB - 1, "0.0 of 1.0 GiB", "0%"},
        {kGiB - 52 * kKiB, -1, "1023.9 MiB", ""},
        {kTiB - 1, kTiB - 1, "1.0 of 1.0 TiB", "100%"},
        {kTiB - 52 * kMiB, -1, "1023.9 GiB", ""},
        {512, 900, "512 of 900 bytes", "56%"},
        {1023, 1023, "1023 of 1023 bytes", "100%"},
        {300, 2 * kKiB, "0.3 of 2.0 KiB", "14%"},
        {10 * kMiB, 900 * kMiB, "10.0 of 900.0 MiB", "1%"},
        {3 * kTiB / 2, 5 * kTiB, "1.5 of 5.0 TiB", "30%"},
        {2048 * kTiB, 4096 * kTiB, "2048.0 of 4096.0 TiB", "50%"},  // no larger unit
        // A source that grew while it was coded: its unit, and no more than all of it.
        {3 * kGiB, 900 * kMiB, "3.0 of 0.9 GiB", "100%"},
        // Without a total (a pipe, a device), the amount alone and no share.
        {4444 * kMiB + 700 * kKiB, -1, "4.3 GiB", ""},
        {0, -1, "0 bytes", ""},
        {0, 0, "0 of 0 bytes", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CodedAmount(c.done, c.total), c.amount) << c.done << " of " << c.total;
        EXPECT_EQ(CodedShare(c.done, c.total), c.share) << c.done << " of " << c.total;
    }
}

TEST(CodedAmount, AndShareInOneText) {
    EXPECT_EQ(CodedAmountAndShare(4444 * kMiB + 700 * kKiB, 64 * kGiB), "4.3 of 64.0 GiB (6%)");
    EXPECT_EQ(CodedAmountAndShare(5 * kMiB, -1), "5.0 MiB");
}

}  // namespace
