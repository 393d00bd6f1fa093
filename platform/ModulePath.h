// Where a program is and where its files are: in place of the Windows module
// file name. A program's files (log, settings store, own INI, MEROVO.INI) sit
// beside its executable, or in the folder named by MEROVO_DIR when it is set.
#pragma once

#include <string>

// Full path of the running executable (/proc/self/exe), empty when unknown.
std::string ExecutablePath();

// The executable's file name without its folder ("tillserver").
std::string ExecutableName();

// The folder that holds the program's files, without a trailing "/".
std::string ProgramFilesDir();

// The module path the program's files are named after: ProgramFilesDir() + "/"
// + ExecutableName(). Its "extension" is whatever follows the last "." of the
// executable's name; programs have none, so a file extension is appended.
std::string ProgramModulePath();

// ProgramFilesDir() + "/" + name.
std::string ProgramFile(const std::string& name);

// The path with the extension of its file name (from the last "." on, when
// there is one) replaced by `ext` ("" removes it). ext includes its ".".
std::string ChangeFileExt(const std::string& path, const std::string& ext);

// The file name part of a path (after the last "/").
std::string ExtractFileName(const std::string& path);

// The folder part of a path without the trailing "/" ("" when there is none).
std::string ExtractFileDir(const std::string& path);

// For tests: use this path in place of /proc/self/exe ("" restores it).
void SetExecutablePathForTesting(const std::string& path);
