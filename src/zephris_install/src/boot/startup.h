// The installer's start-up and orderly end.
#pragma once

#include <windows.h>

#include <string>

// Log, folders, configuration, telemetry, self update, crash handler, COM,
// IPC, the single-instance check and the firewall rule, in that order. False
// when the process is to end (a newer installer took over, or another
// installer runs); the exit code is then 0.
bool Initialize(HINSTANCE instance);
// Firewall rule (when this run added it), IPC, COM, telemetry and log, in
// that order; after a failed `Initialize` too.
void Shutdown();
