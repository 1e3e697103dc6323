#pragma once

// Loads fontconfig's configuration and font list and makes it the process's
// current one, on the calling thread. Qt's font database asks fontconfig for
// that configuration when the first window measures its first text; loaded
// before, it spares the window the load, and the load here spares fontconfig's
// own the parsing of every template of its conf.avail folder, more than a
// third of it. It matches fonts exactly as fontconfig's own load does.
//
// The program calls it on its main thread before the application object is
// made: fontconfig reads environment variables as it loads (HOME, the XDG
// folders, FONTCONFIG_FILE, FC_DEBUG), which no other thread may do while the
// application object is made (its X11 plugin removes a variable then), and
// the process is still in the "C" locale, the one the configuration's
// numbers are written in.
void WarmUpFontConfig();
