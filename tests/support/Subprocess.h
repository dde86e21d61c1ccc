#pragma once
// Running the referee and fixture tools through the shell.
#include <string>

namespace zelvo::testing {

// Quotes text as one shell word.
std::string ShellQuote(const std::string& text);
// The short spelling used inside long command lines.
inline std::string Q(const std::string& text) { return ShellQuote(text); }

// Runs a shell command as given; returns its standard output (binary safe) and stores the
// exit status (-1 when it did not exit normally). Standard error is left alone.
std::string RunCommand(const std::string& command, int* exitStatus = nullptr);
// Runs a shell command with all its output hidden; true when it exits with 0.
bool Sh(const std::string& command);
// Runs a shell command with its standard error hidden; returns its standard output.
std::string ShText(const std::string& command, int* exitStatus = nullptr);

}  // namespace zelvo::testing
