// How the state an install leaves (a snapshot of testing/install_state:
// product keys, values, files and links) differs from a clean install's, for
// the tests that kill the installer and run it again.
#pragma once

#include <algorithm>
#include <iterator>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

namespace installer_test {

// Values that differ between any two runs, killed or not: the IPC layer's
// count of its sends to processes that are not there.
inline bool VolatileValue(const std::string& value_name) { return value_name.ends_with("\\ipc_send_analysis"); }

// Values whose presence is the install's and whose data is the machine's
// answer of the moment. Whether the image folder's disk is solid-state is
// measured by a run in the background, through a device query that a
// prefix's Wine started afresh (as after a power cut) may not answer yet; the
// probe takes no answer for "not solid-state", so a rerun can store 0 where
// the clean install stored 1, with nothing wrong in the install.
inline bool PresenceOnlyValue(const std::string& value_name) { return value_name.ends_with("\\VDIImageDiscType"); }

// The demo client writes how it was last started: a run that repairs starts
// it otherwise than a first install does.
inline bool VolatileFile(const std::string& file_name) { return file_name.ends_with("/Quillorane.cmdline.txt"); }

// What the differences between two snapshots are, one a line; empty when
// they are equal.
inline std::string InstallStateDifferences(nlohmann::json clean, nlohmann::json now) {
  using nlohmann::json;
  for (json* state : {&clean, &now}) {
    json& values = (*state)["values"];
    for (auto it = values.begin(); it != values.end();) {
      if (VolatileValue(it.key())) {
        it = values.erase(it);
        continue;
      }
      if (PresenceOnlyValue(it.key())) it.value() = "present";
      ++it;
    }
    json& files = (*state)["files"];
    for (auto it = files.begin(); it != files.end();) it = VolatileFile(it.key()) ? files.erase(it) : std::next(it);
  }
  std::ostringstream out;
  for (const char* part : {"keys", "values", "files", "links"}) {
    if (clean[part].is_array()) {
      for (const json& key : clean[part]) {
        if (std::find(now[part].begin(), now[part].end(), key) == now[part].end()) {
          out << part << ": missing " << key.get<std::string>() << "\n";
        }
      }
      for (const json& key : now[part]) {
        if (std::find(clean[part].begin(), clean[part].end(), key) == clean[part].end()) {
          out << part << ": extra " << key.get<std::string>() << "\n";
        }
      }
      continue;
    }
    for (const auto& [name, value] : clean[part].items()) {
      if (!now[part].contains(name)) {
        out << part << ": missing " << name << "\n";
      } else if (now[part][name] != value) {
        out << part << ": " << name << " is " << now[part][name].dump() << ", a clean install left " << value.dump()
            << "\n";
      }
    }
    for (const auto& [name, value] : now[part].items()) {
      if (!clean[part].contains(name)) out << part << ": extra " << name << " = " << value.dump() << "\n";
    }
  }
  return out.str();
}

}  // namespace installer_test
