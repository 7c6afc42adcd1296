#pragma once

// Runs the application: creates the Qt application object, the application delegate and
// the first window, and returns the event loop's exit code.
int orvalisMain(int argc, char *argv[]);
