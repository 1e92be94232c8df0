// The install stage: the install folders in the registry, the 7-Zip library
// the installer carries, every component unpacked, checked and set up, then
// the product's version, uninstall entry, URL protocol and auto-start switch.
#pragma once

#include <cstdint>
#include <string>

#include "base/client_update_info.h"
#include "base/folder.h"
#include "base/held_library.h"
#include "src/zephris_install/src/impl/install/component_folder.h"
#include "src/zephris_install/src/impl/install_impl/step_result.h"

class InstallRun;

class ComponentInstalls {
 public:
  explicit ComponentInstalls(InstallRun& run) : run_(run) {}

  // 0, or the result code of the failed stage.
  int32_t InstallStage();

 private:
  StepResult SetPreRegistry();
  // Makes or takes over the install folder the setups write into
  // (base/path_manager.h TakeOverInstallFolder).
  void TakeOverInstallFolder();
  StepResult ReleaseUnzipTool();
  StepResult InstallComps();
  // One component: its archive checked, unpacked, its files and its setup.
  StepResult InstallComponent(size_t index, const data::Component& component);
  // Unpacks into `folder` made safe first (component_folder.h), which stays
  // held in `held`.
  StepResult UnzipComponent(const data::Component& component, const std::wstring& folder, HeldComponentFolder& held);
  StepResult CheckArchiveBeforeExtract(const data::Component& component);
  StepResult CheckComponentFiles(const data::Component& component, const std::wstring& folder);
  // Runs the unpacked Setup.exe when this installer's signer signed it and,
  // for a list of the user's files, the component is not below the floor of
  // component_version_floor.h; otherwise releases `held` and removes the
  // folder.
  StepResult ExecuteSetup(const data::Component& component, const std::wstring& folder, HeldComponentFolder& held);
  StepResult SetPostRegistry();
  void RegisterUninstall();
  void SetAutoStart();

  InstallRun& run_;
  // The folder the archive engine is written to, held from its writing to
  // the last extraction, and the engine this run wrote there: the one file
  // it loads as the engine.
  base::Folder unzip_tool_folder_;
  base::FileIdentity unzip_tool_;
};
