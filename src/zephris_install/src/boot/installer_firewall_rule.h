// The running installer's own firewall rule (tool/firewall_rule.h) over the
// process's life: added by start-up, removed by the orderly end and by every
// abrupt one the process can act on.
#pragma once

// Points the rule at this program, replacing one an earlier run left, and
// has every end of the process take it away: the session's end, an uncaught
// exception, a fault nothing handles, a toolkit that gives up. Logs when
// the program's own path is unknown, and then adds nothing.
void AddInstallerFirewallRule();

// Takes the rule away when this run added it and no other road already did.
// While another thread takes it away, returns once that is done.
void RemoveInstallerFirewallRule() noexcept;
