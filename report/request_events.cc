#include "report/request_events.h"

#include <string>

using zephris_report::ReportParams;

namespace {

std::string Cut(const std::string& text) {
  return text.size() <= kRequestEventTextBytes ? text : text.substr(0, kRequestEventTextBytes);
}

}  // namespace

ReportParams RequestEventParams(const net::RequestRecord& request, const net::HttpResult& result) {
  ReportParams params;
  params["cgi_request_url"] = request.url;
  params["cgi_request_method"] = request.method;
  params["cgi_request_comsume"] = std::to_string(request.elapsed_ms);
  if (!net::RequestFailed(result)) {
    params["cgi_request_result"] = "0";
    return params;
  }
  params["cgi_request_result"] = "-1";
  params["cgi_request_body"] = Cut(request.body);
  params["cgi_request_http_code"] = std::to_string(result.http_code);
  params["cgi_request_error_code"] = std::to_string(result.error_code);
  params["cgi_request_response_body"] = Cut(result.body);
  params["cgi_request_response_header"] = Cut(result.header);
  return params;
}

void ReportRequest(const net::RequestRecord& request, const net::HttpResult& result) {
  zephris_report::Reporter::Instance().Report("cgi_monitor", RequestEventParams(request, result));
}

void WatchWebRequests() { net::SetRequestObserver(ReportRequest); }
