// What a child of this elevated process starts with besides its command
// line: its current folder and its environment. Neither may be the user's.
// The current folder is where the user started the installer (their
// Downloads, say): a child that looks for a library or a program by bare
// name looks there. The environment is the user's (HKCU\Environment): its
// Path and PATHEXT choose what a bare name runs, ComSpec is the shell the C
// runtime's system() runs, PSModulePath the modules PowerShell loads, and a
// family of variables names code that runtimes load into every program
// started (profilers of .NET, Java agents, Python start-up files, Node
// options, Qt plugins, compatibility shims).
#pragma once

#include <string>
#include <string_view>

namespace base {

// The folder a child starts in: `program`'s own folder, or the system
// folder for a program named without one.
std::wstring StartFolder(std::wstring_view program);

// The first token of a command line: the program it starts.
std::wstring ProgramOfCommandLine(std::wstring_view command_line);

// The environment block (UTF-16, CREATE_UNICODE_ENVIRONMENT) a child gets:
// this process's own, without the per-drive current folders ("=C:=...")
// and without the variables that name code to load (IsCodeLoadingVariable),
// and with Path, ComSpec, PATHEXT, PSModulePath and the system's folders
// (windir, SystemRoot, the Program Files and ProgramData folders) the
// machine's own (MachineVariable) in place of the user's; one of them the
// machine lacks is left out. Sorted by name, as the system keeps one.
std::wstring ChildEnvironment();

// Whether a variable of this name makes a program load code it names.
bool IsCodeLoadingVariable(std::wstring_view name);

// The machine's value of a variable, for the expansion of the machine's
// environment: the system's own folders (SystemRoot, windir, SystemDrive,
// the Program Files, ProgramData and Public folders) as the system and HKLM
// give them, else the machine's
// environment key (expanded the same way). Empty when the machine has none.
std::wstring MachineVariable(std::wstring_view name);

}  // namespace base
