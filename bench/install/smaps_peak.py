#!/usr/bin/env python3
"""Where the installer's resident memory sits at its peak, seen from Linux.

Under Wine a process's working set is its Linux resident set, which counts the
pages of every mapped file as well as anonymous memory. This follows the
Linux process of one installer run (found by its command line), reads its
/proc/<pid>/smaps until it ends and prints, for the reading with the highest
resident set: the installer's own image, the other mapped files (Wine's DLLs,
host libraries, fonts, locale data) and the anonymous memory with its largest
regions.
  smaps_peak.py <command-line regex> <output file> [image file name]
The program's image is QuilloraneInstaller.exe unless named.
"""
import os
import re
import sys
import time
from collections import Counter

MAPPING = re.compile(r'^([0-9a-f]+)-([0-9a-f]+) (\S+) \S+ \S+ \S+\s*(.*)$')


def find(pattern, give_up):
  me = os.getpid()
  while time.monotonic() < give_up:
    for name in os.listdir('/proc'):
      if not name.isdigit() or int(name) == me:
        continue
      try:
        with open(f'/proc/{name}/cmdline', 'rb') as f:
          command = f.read().replace(b'\0', b' ').decode('latin-1')
      except OSError:
        continue
      if pattern.search(command):
        return int(name)
    time.sleep(0.005)
  return None


def read(pid):
  """{mapping name: resident kB}; anonymous regions are named by address."""
  with open(f'/proc/{pid}/smaps') as f:
    text = f.read()
  resident = Counter()
  name = None
  for line in text.splitlines():
    m = MAPPING.match(line)
    if m:
      name = m.group(4) or f'[anon {m.group(1)}-{m.group(2)} {m.group(3)}]'
    elif line.startswith('Rss:') and name is not None:
      resident[name] += int(line.split()[1])
  return resident


def main():
  pattern = re.compile(sys.argv[1])
  pid = find(pattern, time.monotonic() + 120)
  if pid is None:
    sys.exit(f'smaps_peak: no process matches {sys.argv[1]}')
  # statm is a counter read (cheap); smaps walks every mapping under the
  # process's memory lock, which stalls its page faults and mappings, so it
  # is read only when the resident set has grown past the last breakdown.
  page_kb = os.sysconf('SC_PAGE_SIZE') // 1024
  peak, peak_total, seen, last = Counter(), 0, 0, 0
  while True:
    try:
      with open(f'/proc/{pid}/statm') as f:
        now = int(f.read().split()[1]) * page_kb
      seen += 1
      if now > last + 256:
        resident = read(pid)
        total = sum(resident.values())
        last = max(last, total)
        if total > peak_total:
          peak, peak_total = resident, total
    except (OSError, IndexError, ValueError):
      break
    time.sleep(0.005)

  image_name = sys.argv[3] if len(sys.argv) > 3 else 'QuilloraneInstaller.exe'
  image = sum(v for k, v in peak.items() if k.endswith(image_name))
  anon = {k: v for k, v in peak.items() if k.startswith('[anon') or k in ('[heap]', '[stack]')}
  files = {k: v for k, v in peak.items() if k not in anon and not k.endswith(image_name)}
  with open(sys.argv[2], 'w') as out:
    out.write(f'resident at the peak ({seen} readings): {peak_total / 1024:.1f} MiB\n')
    out.write(f'  program image:             {image / 1024:6.1f} MiB\n')
    out.write(f'  other mapped files:        {sum(files.values()) / 1024:6.1f} MiB'
              f' ({len(files)} files)\n')
    for name, kb in Counter(files).most_common(8):
      out.write(f'    {kb / 1024:6.1f} MiB {os.path.basename(name)}\n')
    out.write(f'  anonymous:                 {sum(anon.values()) / 1024:6.1f} MiB'
              f' ({len(anon)} regions)\n')
    for name, kb in Counter(anon).most_common(8):
      out.write(f'    {kb / 1024:6.1f} MiB {name}\n')


if __name__ == '__main__':
  main()
