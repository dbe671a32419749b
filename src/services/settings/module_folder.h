// Where the library's own module lies: the folder of the DLL in the shipped build, of the
// program that links the library natively. Thread-safe.
#pragma once

#include <string>

// UTF-8, ending in a separator; empty when the system does not tell.
std::string ModuleFolder();
