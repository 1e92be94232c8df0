// The program images an archive unpacked into a component's folder. The
// setup that then runs elevated from that folder loads libraries from it
// before the system's (the loader looks in a program's own folder first),
// and installs programs from it that later run with the product's rights:
// a signed setup beside an archive's unsigned CRYPT32.dll runs that library.
// The archive may be the user's own (a cached list names it), so the
// setup's signature says nothing of what lies beside it: every image has to
// carry it.
#pragma once

#include <functional>
#include <string>

#include "src/zephris_install/src/impl/install/component_folder.h"

// What else an image must be to stay: why the image held open for reading as
// `image` may not, or empty when it may.
using ImageCheck = std::function<std::string(HANDLE image)>;

// The first entry of a component's folder that may not stay beside a setup
// that runs; empty `file` when there is none.
struct ProgramRefusal {
  std::wstring file;   // its full path
  std::string reason;  // why, for the log
  explicit operator bool() const { return !file.empty(); }
};

// Walks the folder `folder`, made and held by PrepareComponentFolder in
// `held`, through handles opened relative to the folder above each entry
// (no name is looked up from the drive again, and no link is entered) and
// finds every file whose first two bytes are "MZ", whatever its name or
// extension: each must carry this installer's own signer's signature
// (base::CheckOurSignerOfOpenFile, read through the open file). Refused,
// with one line of the product log naming the entry and why: an image that
// fails that check; a link or a file of several names; an entry that
// cannot be opened for reading without write or delete sharing (someone
// holds it open to change it) or cannot be read; a folder more than
// kMaxProgramDepth levels down; a signed image that `also`, when given,
// refuses (asked through the handle its signature was read from).
ProgramRefusal FindRefusedProgram(const HeldComponentFolder& held, const std::wstring& folder,
                                  const ImageCheck& also = {});

// Folders below a component's folder that are walked; one deeper refuses it.
inline constexpr int kMaxProgramDepth = 32;
