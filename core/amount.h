// How much of a run is coded, in the words every build's progress shows it:
// "4.3 of 64.0 GiB" and "6%", so that the Windows window, the desktop window
// and the terminal line say the same thing.
#pragma once

#include <string>

// done (and total, when it is known: >= 0) in the one unit that suits the
// larger of the two, so that neither number runs to thousands: the figure
// as shown, rounded, is below 1024 of its unit ("1.0 of 1.0 GiB" for one
// byte less than a GiB), but in the largest. "4.3 of 64.0 GiB", "512 of
// 900 bytes"; without a total, "4.3 GiB".
std::string CodedAmount(long long done, long long total);

// The share of total that done is, in whole percent from 0 to 100 ("6%");
// empty when there is no total to measure against (a pipe, a device).
std::string CodedShare(long long done, long long total);

// Both as one text, for a window with one place for them:
// "4.3 of 64.0 GiB (6%)", or "4.3 GiB" without a total.
std::string CodedAmountAndShare(long long done, long long total);
