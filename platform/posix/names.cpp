// The Linux layers cut a name that does not fit as they draw it (the
// template marks such a text SS_PATHELLIPSIS), each in its own measure.
#include "platform/names.h"

void SetDlgItemNameText(HWND dialog, int id, const char* name) { SetDlgItemTextA(dialog, id, name); }
