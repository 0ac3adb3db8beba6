// Where the code runs from, so that a library finds the files installed beside it.
#pragma once

#include <string>

namespace qbrl::base {

// The absolute folder (without a trailing "/") of the shared library or program that holds
// `code`, the address of one of its own functions; empty when the loader cannot tell. Each
// library passes a function of its own, so the answer is its own folder, not the folder of
// whichever library or program compiled this helper in.
std::string LibraryFolder(const void* code);

// The absolute folder (without a trailing "/") of the running program; empty when unknown.
std::string ProgramFolder();

// Keeps the shared library that holds `code` loaded until the process ends, whatever
// unloads it later; false when it cannot be found.
bool KeepLoaded(const void* code);

}  // namespace qbrl::base
