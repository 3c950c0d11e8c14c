// The options of the command line, one row each: --help, --version, --display=CARD (or
// --display CARD), --mono, --dither, --no-clobber, --sync. After "--" every argument is a name.
#pragma once

constexpr int OPTIONS_GO_ON = -1; // the run goes on with the names

struct Names {
    int count;         // how many names were given
    const char* first; // the first two of them, or null
    const char* second;
    bool no_clobber; // --no-clobber: an existing target is never replaced
};

// Acts on the options in `argv` in their order and gathers the names. The result is
// OPTIONS_GO_ON, or the exit status with which the run ends at once (0 after --help or
// --version, 2 for an option it does not know, wherever it stands).
int take_options(int argc, const char* const* argv, Names* names);
