// Resource identifiers. The numbers are fixed: the program finds its dialog
// and controls by them.
#pragma once

#define IDD_PASSWORD 1    // the password dialog's template
#define IDE_PASSWORD 2    // its edit control (the same number as IDCANCEL)
#define IDB_ENCODE   101  // its "Encode" radio button
#define IDB_DECODE   102  // its "Decode" radio button
#define IDI_ORV      1    // the program's icon

#define IDD_PROGRESS        2    // the progress window's template
#define IDT_PROGRESS_FROM   201  // its "From:" label
#define IDT_PROGRESS_SOURCE 202  // the source's name
#define IDT_PROGRESS_TO     203  // its "To:" label
#define IDT_PROGRESS_TARGET 204  // the target's name
#define IDP_PROGRESS_BAR    205  // the progress bar
#define IDT_PROGRESS_DONE   206  // how much is coded, in words
// Its one button is IDCANCEL.
