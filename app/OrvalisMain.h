#pragma once

// Runs the application: creates the Qt application object, the application delegate and
// the login window, runs the launch sequence and the event loop, saves the log at the end,
// and returns the event loop's exit code.
int orvalisMain(int argc, char *argv[]);
