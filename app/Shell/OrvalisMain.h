#pragma once

// Runs the application: creates the Qt application object and the shared objects (in the
// order SharedObjects documents), shows the login window, runs the launch sequence and the
// event loop, and tears the shared objects down, then the application object. SIGTERM, SIGINT
// and SIGHUP quit as closing the last window does; a process ended from inside the event loop
// (its display gone) writes the open boards first. Then the process ends with the event
// loop's exit code, without running the exit handlers of the libraries (see the source); a
// sanitizer build returns that code instead.
int orvalisMain(int argc, char *argv[]);
