// A library of the desktop module's file name that is no module of this
// build's: it loads, and has an entry of another name, as an older build's
// orv-gui.so might.
extern "C" __attribute__((visibility("default"))) const char* orv_desktop_platform() { return "offscreen"; }
