// The installer as the source of what its telemetry events say: the
// configuration, the client's install state, the window's first frame and
// the registry's device id, as report/ asks for them.
#pragma once

// Before the reporter starts (InitReport), once; the events of the process
// read the configuration as it stands when each is raised.
void ConnectInstallerReport();
