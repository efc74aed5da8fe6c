#pragma once

// The command line, read before any window exists, so that --help and
// --version need no display. Qt's own options (-style, -platform, ...) are
// accepted here and left for the application object to act on.
struct CommandLineOutcome {
    bool openWindow;  // false: the program ends now, with exitStatus
    int exitStatus;
};

// Prints the usage or the version on standard output (status 0), or one line
// naming a wrong option or argument on standard error (status 2).
CommandLineOutcome readCommandLine(int argc, char* argv[]);
