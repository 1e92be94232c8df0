#include "base/sqlite_database.h"

#include <sqlite3.h>

#include <windows.h>

#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "base/held_file.h"
#include "base/product_log.h"
#include "base/text_conversion.h"

namespace base {
namespace {

void SqlPower(sqlite3_context* context, int argc, sqlite3_value** argv) {
  sqlite3_result_double(context, std::pow(sqlite3_value_double(argv[0]), sqlite3_value_double(argv[1])));
}

// A connection with everything held that keeps its files where they were
// checked; the connection goes first.
struct HeldStore {
  HeldFolder folder;
  std::vector<HeldFile> files;
  std::optional<SQLite::Database> database;
};

// The file format's write version (offset 18): 2 for a database in WAL
// journaling, 1 for a rollback journal; 0 for an empty file or one that
// cannot be read.
int WriteVersion(const std::wstring& path) {
  ScopedKernelHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return 0;
  unsigned char header[20] = {};
  DWORD read = 0;
  if (!::ReadFile(file.Get(), header, sizeof(header), &read, nullptr) || read != sizeof(header)) return 0;
  return header[18];
}

}  // namespace

SqliteHandle OpenUserSqliteFile(const std::wstring& path, bool make_folder) {
  const size_t last = path.find_last_of(L"\\/");
  const std::wstring root = UserFileRoot(path);
  if (last == std::wstring::npos || root.empty()) {
    PRODUCT_LOG("store refused, no folder on a drive: {}", WideToUtf8(path));
    return {};
  }
  auto store = std::make_shared<HeldStore>();
  store->folder = HoldFolder(root, path.substr(0, last), FolderCreation{make_folder});
  if (!store->folder) return {};
  const std::wstring name = path.substr(last + 1);
  for (const wchar_t* suffix : {L"", L"-wal", L"-shm"}) {
    HeldFile file = HoldFileIn(store->folder, name + suffix, true);
    if (!file) return {};
    store->files.push_back(std::move(file));
  }
  // The rollback journal is deleted by SQLite itself at each commit, so it
  // cannot be held; only the WAL conversion of a new or rollback file would
  // write one, and that goes without it below. One that is there is read
  // (and removed) when it is hot: it must be a plain file too.
  if (HoldFileIn(store->folder, name + L"-journal", false).refusal() == FolderRefusal::kLink) return {};
  const int version = store->files.front().size() == 0 ? 0 : WriteVersion(path);
  try {
    store->database.emplace(WideToUtf8(path), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, kSqliteBusyTimeoutMs);
    int persist = 1;
    sqlite3_file_control(store->database->getHandle(), "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
    // Into WAL through no journal at all (MEMORY to WAL passes through OFF):
    // the journal's name is the one this store does not hold.
    if (version != 2) store->database->exec("PRAGMA journal_mode=MEMORY;");
    store->database->exec("PRAGMA journal_mode=WAL;");
  } catch (const std::exception& e) {
    PRODUCT_LOG("store not opened: {}: {}", WideToUtf8(path), e.what());
    return {};
  }
  SQLite::Database* database = &*store->database;
  return SqliteHandle(std::move(store), database);
}

void RegisterSqlPower(SQLite::Database& db) {
  sqlite3_create_function(db.getHandle(), "POWER", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, &SqlPower,
                          nullptr, nullptr);
}

void OpenSqliteDatabase(SqliteHandle& db, const std::wstring& path, const std::string& create_statement) {
  // No folder for the store (refused behind a link): no store, rather than
  // a file of that name wherever a bare name leads.
  if (path.empty()) {
    PRODUCT_LOG("local store not opened: no folder for it");
    db.reset();
    return;
  }
  db = OpenUserSqliteFile(path, true);
  if (!db) return;
  try {
    RegisterSqlPower(*db);
    db->exec(create_statement);
    db->exec("PRAGMA synchronous=FULL;");
  } catch (...) {
    db.reset();
  }
}

}  // namespace base
