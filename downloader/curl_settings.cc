#include "downloader/curl_settings.h"

#include "downloader/verbose.h"

namespace courier {

// The option's name and value as the log line shows them.
#define SHARED_SETOPT(opt, value)                                                                 \
  do {                                                                                            \
    const CURLcode rc_ = curl_easy_setopt(curl, opt, value);                                      \
    if (rc_ != CURLE_OK)                                                                          \
      WriteVerbose(verbose, "curl_easy_setopt(curl, " #opt ", " #value ") failed, return: %ld.\n", (long)rc_); \
  } while (0)

void SetSharedTransferOptions(CURL* curl, const Options& options, const std::string& url) {
  const VerboseFunctor& verbose = options.verbose_functor;
  SHARED_SETOPT(CURLOPT_VERBOSE, 0L);
  SHARED_SETOPT(CURLOPT_NOSIGNAL, 1L);
  SHARED_SETOPT(CURLOPT_URL, url.c_str());
  SHARED_SETOPT(CURLOPT_FOLLOWLOCATION, 1L);
  SHARED_SETOPT(CURLOPT_MAXREDIRS, kMaxRedirects);
  SHARED_SETOPT(CURLOPT_SSL_VERIFYHOST, 0L);
  SHARED_SETOPT(CURLOPT_SSL_VERIFYPEER, 0L);
  // Neither the probe nor a slice may wait for ever on a dead server: both get
  // the connect time-out, and without a low-speed limit of the caller's a
  // guard against a transfer that has stalled completely.
  SHARED_SETOPT(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.network_conn_timeout));
  const LowSpeedLimit low_speed = LowSpeedLimitFor(options);
  SHARED_SETOPT(CURLOPT_LOW_SPEED_LIMIT, low_speed.bytes_per_second);
  SHARED_SETOPT(CURLOPT_LOW_SPEED_TIME, low_speed.seconds);
  if (!options.proxy.empty()) SHARED_SETOPT(CURLOPT_PROXY, options.proxy.c_str());
}

#undef SHARED_SETOPT

}  // namespace courier
