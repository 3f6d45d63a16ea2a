// The window lives in a program of its own, kestrune-window, so that the
// headless commands never load Qt: kestrune without a command hands its whole
// command line over to it. It is found beside kestrune (the build tree), else
// in the installed layout's libexec/kestrune.
#pragma once

namespace kestrune::cli {

// Replaces this process (execv, the same pid, argv and environment) with the
// window program. Returns only when that fails: then it has said why on
// stderr in one line ("kestrune: …") and returns 1.
int handOverToWindowProgram(int argc, char** argv);

}  // namespace kestrune::cli
