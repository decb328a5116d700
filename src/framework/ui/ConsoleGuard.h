// The virtual console under the framebuffer. The toolkit switches it to
// graphics and mutes its keyboard while it draws, and gives it back only
// when it is shut down in order; a console left in graphics is dead to the
// operator. This gives it back however the program ends.
#pragma once

// Remembers the console's modes; call before the toolkit starts on the
// framebuffer (platform: the toolkit platform, e.g. "linuxfb:tty=/dev/tty2").
void RememberConsole(const char* platform);

// Gives the console back on SIGTERM, SIGINT and SIGHUP, then ends the
// process by that signal. Call once the toolkit has started, as it installs
// handlers of its own that leave the console in graphics.
void GuardConsoleAgainstSignals();

// Gives the console back its remembered modes; nothing when none were.
void RestoreConsole();
