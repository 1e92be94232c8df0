// The test side of the diagnosis module: a machine of this test process's own
// (product key, install folder and data root under /tmp, which Wine shows as
// Z:\tmp; a temporary folder in the user's own), files planted in it, and
// Debian's 7zz run on a package through /bin/sh.
#pragma once

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "src/common/diagnosis/diagnosis_collector.h"

namespace diagnosis::testing {

namespace fs = std::filesystem;

void WriteFile(const fs::path& path, const std::string& bytes);
std::string ReadFile(const fs::path& path);
// A file of `size` bytes (zeros), made without writing them one by one.
void WriteSizedFile(const fs::path& path, uint64_t size);

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout);

// The clipboard's text, where the feedback entry points leave the diagnosis
// path; a marker text when another program holds the clipboard open.
std::string ClipboardText();

// The process's product name, registry values and folders, removed at the end.
class TestMachine {
 public:
  TestMachine();
  ~TestMachine();
  TestMachine(const TestMachine&) = delete;
  TestMachine& operator=(const TestMachine&) = delete;

  const fs::path& root() const { return root_; }  // Z:\tmp\ql-diagnosis-<pid>
  fs::path install_dir() const { return root_ / L"install"; }
  fs::path data_root() const { return root_ / L"data"; }
  // The user's temporary folder: in the profile, as the installer needs it.
  fs::path user_temp() const { return own_temp_ / L"temp"; }
  // <temp>\Orvalis\Quillorane
  fs::path product_temp() const { return user_temp() / L"Orvalis" / L"Quillorane"; }
  // Where the installer writes the 7-Zip library during an install: this
  // product's folder in the maker's Program Files folder, outside the root.
  fs::path archive_engine_dir() const;
  std::wstring product_key() const;

  // The engine library of the build, copied where the installer writes it.
  void PlantSevenZipLibrary() const;

 private:
  fs::path root_;
  fs::path own_temp_;  // <the process's temporary folder>\ql-diagnosis-<run>
  std::wstring product_name_;
};

// The Linux path of a Z:\ path.
std::string UnixPath(const fs::path& dos_path);

struct ShellResult {
  int exit_code = -1;  // -1: the shell did not finish in time
  std::string output;
};
// Runs `script` under /bin/sh with its output kept, and waits for it.
ShellResult RunShell(const std::string& script);

// The entries of a 7z archive as 7zz lists them (paths, in archive order);
// fails the test when 7zz does not accept the archive.
std::vector<std::string> ListPackage(const fs::path& package);
// The size of each file entry of a 7z archive, by its path.
std::map<std::string, uint64_t> PackageSizes(const fs::path& package);
// 7zz extracts the archive into `folder`.
void ExtractPackage(const fs::path& package, const fs::path& folder);

// A collection into `package`, its folder held as the upload holds the
// product's temporary folder (base/user_profile_root.h HoldUserFolder).
CollectResult CollectInto(const fs::path& package, const std::vector<std::wstring>& extra_files = {},
                          DiagnosisPackage* written = nullptr);

}  // namespace diagnosis::testing
