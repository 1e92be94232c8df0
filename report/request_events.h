// The "cgi_monitor" event: one per finished request of the request layer,
// with what a failure needs to be understood.
#pragma once

#include <cstddef>

#include "net/http_result.h"
#include "net/request_observer.h"
#include "report/reporter.h"

// The most each long text of a failure (request body, answer body, answer
// header) carries. A telemetry request must fit one frame of 64 KiB: an
// event with a whole uploaded package or a large answer in it could never be
// sent, and the failure it describes would go unseen.
inline constexpr size_t kRequestEventTextBytes = 4096;

// The event's parameters for one exchange: four on success, nine on failure.
zephris_report::ReportParams RequestEventParams(const net::RequestRecord& request, const net::HttpResult& result);

// Reports "cgi_monitor" for the exchange through the process's Reporter.
void ReportRequest(const net::RequestRecord& request, const net::HttpResult& result);

// Makes every request of the process report itself. Part of the telemetry
// start-up; a second call changes nothing.
void WatchWebRequests();
