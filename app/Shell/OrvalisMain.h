#pragma once

// Runs the application: creates the Qt application object and the shared objects (in the
// order SharedObjects documents), shows the login window, runs the launch sequence and the
// event loop, tears the shared objects down before the application object, and returns the
// event loop's exit code.
int orvalisMain(int argc, char *argv[]);
