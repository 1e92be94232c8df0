// Named mutexes by which this process tells others that it runs, and the
// NULL-DACL security attributes that make such named objects openable from
// every account.
#pragma once

#include <windows.h>

#include <string_view>

namespace base {

// One process-wide record (not inheritable) whose descriptor has a NULL DACL;
// nullptr when building it failed.
SECURITY_ATTRIBUTES* GetNullDaclSecurityAttributes();

// True when another holder of the mutex `name` (under "Global\" when
// `global`) exists, or when it cannot be told (the name cannot be opened as a
// mutex for another reason than its absence: one we may not open, another
// kind of object, any other error; logged with the error). Otherwise the
// mutex is created, owned by the calling thread, and kept open until the
// process ends; the answer is then false (also when it could not be made,
// which is logged).
bool AcquireNamedMutex(std::string_view name, bool global);

// Lets the mutex this process took with AcquireNamedMutex go, from the
// thread that took it: the mark is cleared (for a successor this process
// starts). Nothing when this process holds no such mutex.
void ReleaseNamedMutex(std::string_view name, bool global);

}  // namespace base
