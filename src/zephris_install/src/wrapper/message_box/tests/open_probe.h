// The probe program that stands for the browser the boxes open a link in: the
// https handler of the test prefix while it lives, leaving "<path>.opened"
// beside itself with its command line when the shell opens the group link.
#pragma once

#include <string>

#include "testing/process/web_page_handler.h"

namespace box_testing {

using OpenProbe = testing_process::WebPageHandler;

// The shell opened the rig's group link in the probe.
inline bool ProbeOpened(const OpenProbe& probe) {
  return probe.OpenedWith().find(OpenProbe::kUrl) != std::string::npos;
}

}  // namespace box_testing
