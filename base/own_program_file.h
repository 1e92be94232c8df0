// This program's own file, held open for the whole run.
#pragma once

namespace base {

// Opens this program's file once per process, without write or delete
// sharing, and keeps it open until the process ends: as long as it runs, the
// path it was started from leads to it and to nothing else. Some things go by
// that path while the program runs (the firewall rule made for it names the
// path, the install record appended to the file is read by it), and the file
// lies where the user put it: a running program's file may otherwise be
// renamed away and another put under its name. The elevated program calls
// this first thing. Whom to trust is not decided from this file (our signer
// comes from the build, base/build_signer.h): a swap before this call gives
// nothing more than another program at the path.
void HoldOwnProgramFile();

}  // namespace base
