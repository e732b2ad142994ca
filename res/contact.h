// Where the program's makers can be reached: shown in the usage text and kept
// in the version block.
#pragma once

#define ORV_CONTACT_EMAIL "orv@example.org"
#define ORV_CONTACT_WWW   "https://orv.example.org/"
