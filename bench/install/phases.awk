# The phases of one silent install, in ms, from the product log of that run
# (timestamps "[MM-DD HH:MM:SS.mmm]"): prints "name ms" per phase, in order.
# Outside the log (Wine's start and end) is the caller's wall time less the
# log's span, given as -v wall=<ms>.
function ms(line,   t) {
  t = substr(line, 8, 12)  # HH:MM:SS.mmm
  return ((substr(t, 1, 2) * 60 + substr(t, 4, 2)) * 60 + substr(t, 7, 6)) * 1000
}
/ log start$/ { start = ms($0) }
/\[NotifyDownloadStart\]/ { api0 = ms($0) }
/request compinfo success/ { api1 = ms($0) }
/\[Download\]: start download/ && !dl0 { dl0 = ms($0) }
/\[DownloadStage\]: download success/ { dl1 = ms($0) }
/\[NotifyInstallStart\]/ { in0 = ms($0) }
/\[InstallComps\]: start install/ { if (!first) first = ms($0); comp = ms($0) }
/extract file success/ { x = ms($0); extract += x - comp }
/execute setup success/ { setup += ms($0) - x }
/install comps success/ { reg0 = ms($0) }
/\[NotifyComplete\]/ { reg1 = ms($0) }
/ log end$/ { end = ms($0) }
END {
  printf "wine-start-and-end %d\n", wall - (end - start)
  printf "start-up %d\n", api0 - start
  printf "web-api-request %d\n", api1 - api0
  printf "download-and-md5 %d\n", dl1 - dl0
  printf "extraction %d\n", extract
  printf "setups %d\n", setup
  printf "registration %d\n", reg1 - reg0
  printf "other %d\n", (end - start) - (api0 - start) - (api1 - api0) - (dl1 - dl0) - extract - setup - (reg1 - reg0)
}
