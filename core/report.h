// How the core tells the user of a failure. Declared here, defined by the
// platform layer that the build links in (a modal error box, or stderr).
#pragma once

// Shows text under the caption "Error" with one OK button, and returns when
// the user has closed it.
void ShowError(const char* text);

// The same for a failure at the file named path (as it was given), whose
// reason the file services gave (LastFileFailure; 0: none). Where the
// message is a line on standard error (Linux without windows), the line
// names the file and says the reason after the text, as the system's own
// tools do; a box says the text alone.
void ShowFileError(const char* text, const char* path, int reason);
