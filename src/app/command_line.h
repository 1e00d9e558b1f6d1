#pragma once
#include <map>
#include <string>

class InstallerConfig;

// Options as key -> value, keys compared exactly (case-sensitive). The first occurrence of
// a key counts.
using CommandLineArgs = std::map<std::string, std::string>;

CommandLineArgs ParseCommandLine(const std::string& commandLine);

// The value, or empty when absent.
std::string GetString(const CommandLineArgs& args, const std::string& key);
// Absent or no leading number: 0. A number out of the 32-bit range gives outOfRange.
int GetInt(const CommandLineArgs& args, const std::string& key, int outOfRange = 0);
// True exactly for the value "true".
bool GetBool(const CommandLineArgs& args, const std::string& key);
// Absent, no leading number, or out of the range of a double: fallback.
double GetDouble(const CommandLineArgs& args, const std::string& key, double fallback);

// Applies the options, in their fixed order, to the settings record. Numbers that cannot be
// used keep the field's previous value. The two choices of an unattended run stay ticked
// unless their value is exactly "false".
void ApplyCommandLine(InstallerConfig& config, const std::string& commandLine);
// The same with the process's own command line and settings record.
void ApplyCommandLine();
