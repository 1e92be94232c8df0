// The installer's telemetry front: the reporter every event goes through and
// the event builders of the install stages and windows. None of these fails
// towards its caller.
#pragma once

#include "report/card_events.h"
#include "report/init_report.h"
#include "report/reporter.h"
#include "report/stage_events.h"
