#include "base/sqlite_database.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <windows.h>

#include <cmath>
#include <optional>
#include <stdexcept>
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
  Folder folder;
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

// Far above any value the product stores (a web answer is at most 8 MB) and
// any statement it runs or schema it creates; a row or a schema text beyond
// them is read as an error rather than into memory.
constexpr int kMaxValueBytes = 16 << 20;
constexpr int kMaxStatementBytes = 64 << 10;

// The file is the user's, and so is its schema. The engine is built without
// triggers, views and generated columns (a schema holding one is malformed
// to it), but CHECK constraints and indexes on expressions remain, and they
// would call the connection's functions whenever a statement of the
// product's touches the table: the schema may call none that is not declared
// harmless. Each page's cells are checked when the page is read, not only
// the cell that a statement reaches, and the file is read, never mapped.
void HardenUserConnection(SQLite::Database& database) {
  sqlite3* db = database.getHandle();
  const struct {
    int option;
    int value;
  } settings[] = {
      {SQLITE_DBCONFIG_DEFENSIVE, 1},
      {SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0},
  };
  for (const auto& setting : settings) {
    int now = -1;
    if (sqlite3_db_config(db, setting.option, setting.value, &now) != SQLITE_OK || now != setting.value) {
      throw std::runtime_error(fmt::format("connection option {} not set", setting.option));
    }
  }
  sqlite3_limit(db, SQLITE_LIMIT_LENGTH, kMaxValueBytes);
  sqlite3_limit(db, SQLITE_LIMIT_SQL_LENGTH, kMaxStatementBytes);
  database.exec("PRAGMA trusted_schema=OFF;PRAGMA cell_size_check=ON;PRAGMA mmap_size=0;");
}

}  // namespace

SqliteHandle OpenUserSqliteFile(const std::wstring& path, bool make_folder) {
  const size_t last = path.find_last_of(L"\\/");
  if (last == std::wstring::npos || (UserFileRoot(path).empty() && ShareRootOf(path).empty())) {
    PRODUCT_LOG("store refused, no folder on a drive: {}", WideToUtf8(path));
    return {};
  }
  auto store = std::make_shared<HeldStore>();
  store->folder = HoldUserFileFolder(path.substr(0, last), FolderCreation{make_folder});
  if (!store->folder) return {};
  const std::wstring name = path.substr(last + 1);
  for (const wchar_t* suffix : {L"", L"-wal", L"-shm"}) {
    const std::optional<PlainName> plain = PlainNameIn(store->folder, name + suffix);
    if (!plain) return {};
    HeldFile file = HoldFileIn(store->folder, *plain, true);
    if (!file) return {};
    store->files.push_back(std::move(file));
  }
  // The rollback journal is deleted by SQLite itself at each commit, so it
  // cannot be held; only the WAL conversion of a new or rollback file would
  // write one, and that goes without it below. One that is there is read
  // (and removed) when it is hot: it must be a plain file too.
  const std::optional<PlainName> journal = PlainNameIn(store->folder, name + L"-journal");
  if (journal && HoldFileIn(store->folder, *journal, false).refusal() == Refusal::kLink) return {};
  const int version = store->files.front().size() == 0 ? 0 : WriteVersion(path);
  try {
    store->database.emplace(WideToUtf8(path), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, kSqliteBusyTimeoutMs);
    HardenUserConnection(*store->database);
    // Before anything reads the schema: a schema's call of a function is
    // judged when the schema is read, and one the connection does not know
    // yet would pass unjudged.
    RegisterSqlPower(*store->database);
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
    db->exec(create_statement);
    db->exec("PRAGMA synchronous=FULL;");
  } catch (...) {
    db.reset();
  }
}

}  // namespace base
