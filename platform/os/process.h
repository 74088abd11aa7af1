// Starting other programs: never through a shell. Command lines are split
// the way Windows programs split theirs, so a game's "tool.exe "a b" c" keeps
// its meaning, and each argument goes to the program as it is.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zumret::process {

// Splits a command line by the rules of the Windows command-line parser
// (CommandLineToArgvW):
// - the program name runs to the first blank (space or tab), or, when it
//   starts with a double quote, to the next double quote; backslashes in it
//   are plain characters;
// - the other arguments are separated by blanks outside double quotes; a
//   quote toggles quoting and is dropped; 2n backslashes before a quote give
//   n backslashes, 2n+1 give n backslashes and a literal quote; backslashes
//   before anything else stay as they are; inside quotes, a doubled quote
//   gives a literal quote.
// Blanks before the program name are skipped (an empty name could not run).
// Works on UTF-8 (or any ASCII-compatible text whose multi-byte characters
// never contain the bytes of a blank, a quote or a backslash).
std::vector<std::string> SplitCommandLine(std::string_view line);

// Starts `program` with the arguments `args` (args[0] is the name the
// program sees) and the environment of this process, with default signal
// handling and no blocked signals. `program` is a path (relative to the
// working directory, or absolute); with `searchPath`, a name without "/" is
// looked up in PATH instead. Returns the process id (> 0), or -1 when the
// program could not be started.
int Spawn(const std::string& program, const std::vector<std::string>& args, bool searchPath);

// Whether a started program has ended, waiting for it at most `maxMs`
// milliseconds of real time (0: just look). An ended program is collected;
// an id that is no child of this process (any more) counts as ended.
bool WaitForExit(int pid, int maxMs);

// Leaves a started program running on its own: a thread of this process
// waits for it and collects it when it ends, so no zombie is left behind
// and no SIGCHLD handler is needed.
void Detach(int pid);

// Opens a document, folder or URL with the desktop's default application
// ("xdg-open TARGET", target as one argument), without waiting. False when
// the opener could not be started.
bool OpenWithDesktop(const std::string& target);

}  // namespace zumret::process
