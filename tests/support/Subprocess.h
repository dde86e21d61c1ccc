#pragma once
// Running the referee and fixture tools through the shell.
#include <string>

namespace zelvo::testing {

// Quotes text as one shell word.
std::string ShellQuote(const std::string& text);
// The short spelling used inside long command lines.
inline std::string Q(const std::string& text) { return ShellQuote(text); }

// The command run in the C.UTF-8 locale (every Debian has it): referee tools print text in the
// caller's locale, and a plain C locale turns non-ASCII tags into "?" or transliterations, so the
// verdict would depend on where the tests run. The helpers below all run their commands so;
// tests that start a tool some other way wrap the command with this.
std::string InRefereeLocale(const std::string& command);

// Runs a shell command as given (in the referee locale); returns its standard output (binary safe) and stores the
// exit status (-1 when it did not exit normally). Standard error is left alone.
std::string RunCommand(const std::string& command, int* exitStatus = nullptr);
// Runs a shell command (in the referee locale) with all its output hidden; true when it exits with 0.
bool Sh(const std::string& command);
// Runs a shell command (in the referee locale) with its standard error hidden; returns its standard output.
std::string ShText(const std::string& command, int* exitStatus = nullptr);

}  // namespace zelvo::testing
