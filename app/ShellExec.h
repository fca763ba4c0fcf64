#pragma once
// The desktop opener, from the shared library "brindle" linked by name.

extern "C" {

// Hands the URL to the desktop's handler for its scheme (xdg-open, started
// detached with its standard streams on /dev/null) and returns at once. The
// string is copied first; it belongs to the caller. Reports nothing.
void ShellExec(const char* url);

// As ShellExec, and tells how the launch ended: done(context, nullptr) when
// xdg-open exited with 0, done(context, reason) when it could not be started
// or ended otherwise ("xdg-open ended with code 3: a required tool could not
// be found"). done runs once, on the calling thread when the start failed,
// otherwise on a thread of the library's own once xdg-open has ended; the
// reason text lives for the call only. Nothing is reported for a null URL.
void ShellExecReport(const char* url, void (*done)(void* context, const char* failure),
                     void* context);

// Replaces the opener, so tests can read the URLs; nullptr restores xdg-open.
void ShellExecSetOpener(void (*opener)(const char* url));
}
