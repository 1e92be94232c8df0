#include "src/common/diagnosis/tests/diagnosis_rig.h"

#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "base/path_manager.h"
#include "base/user_profile_root.h"
#include "base/registry.h"
#include "base/scoped_handle.h"
#include "base/text_conversion.h"
#include "testing/process/start_process.h"

namespace diagnosis::testing {

void WriteFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteSizedFile(const fs::path& path, uint64_t size) {
  fs::create_directories(path.parent_path());
  base::ScopedKernelHandle file(
      ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(file.IsValid()) << path;
  LARGE_INTEGER end;
  end.QuadPart = static_cast<LONGLONG>(size);
  ASSERT_TRUE(::SetFilePointerEx(file.Get(), end, nullptr, FILE_BEGIN));
  ASSERT_TRUE(::SetEndOfFile(file.Get()));
}

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

std::string ClipboardText() {
  std::string text;
  if (!::OpenClipboard(nullptr)) return "<clipboard not opened>";
  if (HANDLE data = ::GetClipboardData(CF_TEXT)) {
    if (const char* bytes = static_cast<const char*>(::GlobalLock(data))) {
      text = bytes;
      ::GlobalUnlock(data);
    }
  }
  ::CloseClipboard();
  return text;
}

// A name for a folder of this machine's /tmp. The process id alone is not
// one: the test run gives each worker a wineserver of its own, and each hands
// out the same low process ids, so two cases running side by side can share
// it. The moment of the host's monotonic clock sets them apart.
static std::wstring RunUniqueName() {
  static const std::wstring name =
      std::to_wstring(::GetCurrentProcessId()) + L"-" +
      std::to_wstring(std::chrono::steady_clock::now().time_since_epoch().count());
  return name;
}

// The temporary folder the process started with, in its user's profile: the
// installer takes no temporary folder outside it. Asked once, before any
// machine points TMP and TEMP elsewhere.
static fs::path TemporaryFolderAtStart() {
  static const fs::path folder = fs::temp_directory_path();
  return folder;
}

TestMachine::TestMachine()
    : root_(L"Z:\\tmp\\ql-diagnosis-" + RunUniqueName()),
      own_temp_(TemporaryFolderAtStart() / (L"ql-diagnosis-" + RunUniqueName())),
      product_name_(L"QuilloraneDiagnosisTest" + std::to_wstring(::GetCurrentProcessId())) {
  std::error_code ec;
  fs::remove_all(root_, ec);
  fs::remove_all(own_temp_, ec);
  fs::create_directories(user_temp());
  // The temporary folder of this process only: the product's temporary
  // folder, the render and cloud logs and the packages all go below it.
  ::SetEnvironmentVariableW(L"TMP", user_temp().c_str());
  ::SetEnvironmentVariableW(L"TEMP", user_temp().c_str());
  auto& paths = base::PathManager::GetInstance();
  paths.Init(product_name_);
  const std::wstring key = product_key();
  EXPECT_TRUE(base::WriteRegString(HKEY_LOCAL_MACHINE, key, L"InstallPath", install_dir().wstring()));
  EXPECT_TRUE(base::WriteRegString(HKEY_LOCAL_MACHINE, key, L"QuilloraneData", data_root().wstring()));
}

TestMachine::~TestMachine() {
  const std::wstring app_data = base::PathManager::GetInstance().HoldAppDataDir(base::AppDataDirKind::kSelf).path();
  base::DeleteRegTree(HKEY_LOCAL_MACHINE, product_key());
  base::DeleteRegTree(HKEY_CURRENT_USER, product_key());
  const fs::path engine_dir = archive_engine_dir();
  std::error_code ec;
  fs::remove_all(root_, ec);
  fs::remove_all(own_temp_, ec);
  fs::remove_all(app_data, ec);
  fs::remove_all(engine_dir, ec);
}

fs::path TestMachine::archive_engine_dir() const { return base::PathManager::GetInstance().FindArchiveEngineDir(); }

std::wstring TestMachine::product_key() const {
  return base::PathManager::GetInstance().GetRegistryKey(base::ComponentKind::kProduct);
}

void TestMachine::PlantSevenZipLibrary() const {
  const char* dll = std::getenv("QL_SEVENZIP_DLL");
  ASSERT_NE(dll, nullptr);
  fs::create_directories(archive_engine_dir());
  fs::copy_file(fs::path(L"Z:") / base::Utf8ToWide(dll), archive_engine_dir() / L"7za.dll",
                fs::copy_options::overwrite_existing);
}

std::string UnixPath(const fs::path& dos_path) {
  std::wstring text = dos_path.wstring();
  if (text.size() >= 2 && (text[0] == L'Z' || text[0] == L'z') && text[1] == L':') text = text.substr(2);
  for (wchar_t& c : text) {
    if (c == L'\\') c = L'/';
  }
  return base::WideToUtf8(text);
}

ShellResult RunShell(const std::string& script) {
  static int runs = 0;
  const fs::path folder =
      L"Z:\\tmp\\ql-diagnosis-shell-" + RunUniqueName() + L"-" + std::to_wstring(++runs);
  fs::create_directories(folder);
  const std::string out = UnixPath(folder / L"out");
  const std::string rc = UnixPath(folder / L"rc");
  // Wine gives no handle to a native program: the shell leaves its exit
  // code in a file. It lets go of the inherited standard handles first, which
  // ctest waits for.
  const std::string body = "exec </dev/null >/dev/null 2>&1; { " + script + "; } >" + out + " 2>&1; echo $? >" +
                           rc + ".part && mv " + rc + ".part " + rc;
  std::wstring command = L"Z:\\bin\\sh -c \"" + base::Utf8ToWide(body) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  ShellResult result;
  if (!testing_process::CreateChild(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                    &process)) {
    ADD_FAILURE() << "sh did not start: " << ::GetLastError();
    return result;
  }
  base::ScopedKernelHandle thread(process.hThread);
  base::ScopedKernelHandle handle(process.hProcess);
  if (WaitFor([&] { return fs::exists(folder / L"rc"); }, std::chrono::seconds(60))) {
    result.exit_code = std::atoi(ReadFile(folder / L"rc").c_str());
    result.output = ReadFile(folder / L"out");
  }
  std::error_code ec;
  fs::remove_all(folder, ec);
  return result;
}

// The host's programs see the host's folders (Z:) only: a package in the
// user's temporary folder is given to them as a copy in the host's /tmp,
// which goes when this goes.
class HostCopy {
 public:
  explicit HostCopy(const fs::path& package) {
    const std::wstring text = package.wstring();
    if (text.size() >= 2 && (text[0] == L'Z' || text[0] == L'z') && text[1] == L':') {
      path_ = package;
      return;
    }
    static int copies = 0;
    path_ = L"Z:\\tmp\\ql-diagnosis-package-" + RunUniqueName() + L"-" + std::to_wstring(++copies) + L".7z";
    std::error_code ec;
    fs::copy_file(package, path_, fs::copy_options::overwrite_existing, ec);
    EXPECT_FALSE(ec) << ec.message();
    copied_ = true;
  }
  ~HostCopy() {
    std::error_code ec;
    if (copied_) fs::remove(path_, ec);
  }
  HostCopy(const HostCopy&) = delete;
  HostCopy& operator=(const HostCopy&) = delete;
  std::string unix_path() const { return UnixPath(path_); }

 private:
  fs::path path_;
  bool copied_ = false;
};

std::vector<std::string> ListPackage(const fs::path& package) {
  const HostCopy copy(package);
  const ShellResult listed = RunShell("LC_ALL=C.UTF-8 7zz l -slt '" + copy.unix_path() + "'");
  EXPECT_EQ(listed.exit_code, 0) << listed.output;
  std::vector<std::string> entries;
  std::istringstream lines(listed.output);
  std::string line;
  bool in_entries = false;  // the archive's own "Path = " comes before the "----------" line
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line == "----------") in_entries = true;
    if (in_entries && line.rfind("Path = ", 0) == 0) entries.push_back(line.substr(7));
  }
  return entries;
}

std::map<std::string, uint64_t> PackageSizes(const fs::path& package) {
  const HostCopy copy(package);
  const ShellResult listed = RunShell("LC_ALL=C.UTF-8 7zz l -slt '" + copy.unix_path() + "'");
  EXPECT_EQ(listed.exit_code, 0) << listed.output;
  std::map<std::string, uint64_t> sizes;
  std::istringstream lines(listed.output);
  std::string line;
  std::string path;
  bool in_entries = false;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line == "----------") in_entries = true;
    if (!in_entries) continue;
    if (line.rfind("Path = ", 0) == 0) path = line.substr(7);
    if (line.rfind("Size = ", 0) == 0 && !path.empty()) sizes[path] = std::stoull(line.substr(7));
  }
  return sizes;
}

void ExtractPackage(const fs::path& package, const fs::path& folder) {
  const HostCopy copy(package);
  const ShellResult extracted =
      RunShell("LC_ALL=C.UTF-8 7zz x -y -bd '" + copy.unix_path() + "' -o'" + UnixPath(folder) + "'");
  EXPECT_EQ(extracted.exit_code, 0) << extracted.output;
}

CollectResult CollectInto(const fs::path& package, const std::vector<std::wstring>& extra_files,
                          DiagnosisPackage* written) {
  return CollectDiagnosis(base::HoldUserFolder(package.parent_path().wstring()), package.filename().wstring(),
                          extra_files, written);
}

}  // namespace diagnosis::testing
