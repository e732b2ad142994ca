// How the core tells the user of a failure. Declared here, defined by the
// platform layer that the build links in (a modal error box, or stderr).
#pragma once

// Shows text under the caption "Error" with one OK button, and returns when
// the user has closed it.
void ShowError(const char* text);
