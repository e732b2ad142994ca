// Resource identifiers. The numbers are fixed: the program finds its dialog
// and controls by them.
#pragma once

#define IDD_PASSWORD 1    // the password dialog's template
#define IDE_PASSWORD 2    // its edit control (the same number as IDCANCEL)
#define IDB_ENCODE   101  // its "Encode" radio button
#define IDB_DECODE   102  // its "Decode" radio button
#define IDI_ORV      1    // the program's icon
