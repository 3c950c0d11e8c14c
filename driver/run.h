#pragma once

// The whole run, from the arguments to the farewell; the result is the exit status.
int quillet_run(int argc, const char* const* argv);
