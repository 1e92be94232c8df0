// What the texts of a component list may be where they leave the list: a
// component's name becomes a file and a folder name in the elevated
// installer's component folder, the list's version the product's version in
// HKLM and in the uninstall entry, its experiment id HKLM's ExperimentId
// (sent with every telemetry event). The maker writes names for people to
// read ("Quillorane 客户端"), so only what would not stay one entry of a
// folder is refused, not what merely looks unusual.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/plain_name.h"

// Why `name` cannot be the name of a component's archive and folder, or
// empty when it can: it is empty; it holds a separator, a colon (a drive or
// a stream), a character Windows allows in no name (< > " | ? *) or a control
// character; it ends in a dot or a blank (Windows drops them, so "..." or
// "a." would name the folder above or another component); it is a device name
// (CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM1-COM9, LPT1-LPT9, the superscript
// ports), bare or with an extension; it is not UTF-8; or it is longer than a
// name of the folder may be with the longest suffix the installer adds.
std::string_view ComponentNameProblem(std::string_view name);

// The longest name, in UTF-16 units: the downloader's resume index adds
// ".7z.dlindex" to it, and the whole must fit one folder entry.
inline constexpr std::size_t kMaxComponentNameUnits = base::kMaxNameUnits - 11;

// One to four dot-separated runs of digits ("5.0.0.1"): what the product's
// other programs read as a version from HKLM.
bool IsPlainVersion(std::string_view text);

// Why the experiment id `text` is not written to HKLM, or empty when it is:
// a control character, not UTF-8, or longer than kMaxExperimentIdBytes.
std::string_view ExperimentIdProblem(std::string_view text);

// Every telemetry event carries the id: an experiment's id, or a list of a
// few dozen of them, is far shorter.
inline constexpr std::size_t kMaxExperimentIdBytes = 1024;
