// Keeps the library's code loaded for the life of the process.
//
// A task thread outlives any call of the host: a host that unloads the library while one runs
// would leave it executing freed code. The library therefore pins its own module when the
// first task thread starts, and a later FreeLibrary no longer unloads it. Natively the code is
// linked into the program and nothing is done. Thread-safe; repeated calls are harmless.
#pragma once

void kyb_pin_module();
