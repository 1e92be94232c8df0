// The questions about the installed client that decide which engine and
// front end run. The first three are answered once per process (the first
// answer, given during start-up before any install ran, holds for the life
// of the process); the last two look at the configuration on every call.
#pragma once

struct GlobalConfig;

// The client application's files are in its versioned folder, as its
// version reads: the user's first, then the machine's (a setup may record
// it for the user alone).
bool IsClientInstalled();

// Installed, and not a store-UI build (BrandCode 10) that has lost its
// "store_ui_dll.dll".
bool IsClientIntact();

// Installed but not intact: the reinstall engine switches it back. An
// install left unfinished is no installed client to switch back: it is
// installed again.
bool NeedReinstall();

// A product stood on this machine before this run: the client's files,
// where the user's version or the machine's names them, or the product's
// registration (its version value, which only a finished install writes).
// Only a run on a machine without one installs afresh and takes away, when
// it fails, what it wrote: the user's own version cannot make an installed
// product look absent to that removal. Answered once per process, at
// start-up (GlobalConfig::Read asks first), before this run wrote anything.
bool ProductStoodBeforeThisRun();

// The product stands whole: the client's files, no install left unfinished
// (install_in_progress_mark.h) and the product's registration (its version
// value and its uninstall entry, whatever version they name). Answered once
// per process, before any install of this process ran.
bool IsProductInstalled();

// The install record names an app to install after the product: an app id
// that is not the engine-SDK placeholder, unless the app is not to be pulled
// up (app_pullup_type 2).
bool NeedInstallApp(const GlobalConfig& config);
bool NeedInstallApp();

// The installer was distributed by the engine SDK.
bool IsVztSdkSource(const GlobalConfig& config);
bool IsVztSdkSource();
