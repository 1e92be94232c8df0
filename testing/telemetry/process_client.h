// The telemetry of one test program: the collector on its fixed port, and
// this process's telemetry client started against it. The client is
// process-wide, so there is one of these per program, made before the first
// case and kept to the end.
#pragma once

#include <string>

#include "testing/telemetry/collector_rig.h"

namespace telemetry_rig {

class ProcessClient {
 public:
  // The app key is `key_prefix` and the process id: the collector is shared
  // by every test program that runs at the time, and a program reads only
  // the events of its own key. The client's store is a fresh folder.
  explicit ProcessClient(const std::string& key_prefix);
  ProcessClient(const ProcessClient&) = delete;
  ProcessClient& operator=(const ProcessClient&) = delete;

  // Whether the collector came up; the events of a client without one stay
  // in its store.
  bool collector_started() const { return collector_started_; }
  CollectorRig& collector() { return collector_; }
  const std::string& key() const { return key_; }

 private:
  // The store goes after the collector has stopped, as the client's last
  // sends end; the client keeps its file open until the process ends.
  TempDir store_{TempDir::Holder::kThisProcess};
  CollectorRig collector_;
  std::string key_;
  bool collector_started_ = false;
};

}  // namespace telemetry_rig
