// The common ground of the local SQLite stores: one routine that opens a
// database the way every store wants it, and the base class that holds the
// shared connection.
#pragma once

#include <memory>
#include <string>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

namespace base {

using SqliteHandle = std::shared_ptr<SQLite::Database>;

// How long a statement waits for another connection's lock before it gives
// up. Installer, store and client processes share these files; without a wait
// a write that meets a reader's lock would be lost silently.
inline constexpr int kSqliteBusyTimeoutMs = 5000;

// Opens (creating it, and its folder when `make_folder` says so) the
// database file at `path`, in WAL journaling. The elevated installer writes
// it and its -wal and -shm by name, in the user's application data, so for
// as long as the connection lives its folder is held from that root on
// (base/held_file.h `HoldUserFileFolder`) and the three files too, each a plain
// file of one name; the WAL file is kept at close rather than deleted (it is
// held). A link at any of them, or anywhere below the root, refuses the
// store: empty, as a damaged file leaves it. The connection runs none of the
// file's own code (triggers, views, schema calls of functions that are not
// harmless), checks every cell of a page it reads, and reads no value longer
// than 16 MB: a file the user has crafted answers with errors.
SqliteHandle OpenUserSqliteFile(const std::wstring& path, bool make_folder);

// OpenUserSqliteFile, then runs `create_statement` and sets full synchronous
// writes. `db` is left empty when any of this fails.
void OpenSqliteDatabase(SqliteHandle& db, const std::wstring& path, const std::string& create_statement);

// Registers the SQL function POWER(x, y): x raised to y, both taken as doubles.
void RegisterSqlPower(SQLite::Database& db);

// A table kept in one SQLite file. The connection is shared, so it closes
// with its last holder; it is empty when the file could not be opened, and
// every operation then answers with its failure value.
template <typename Row>
class SqliteDatabase {
 public:
  virtual ~SqliteDatabase() = default;

  const SqliteHandle& handle() const { return db_; }

 protected:
  SqliteDatabase() = default;

  // The table's row record from the statement's current row.
  virtual Row ReadRow(SQLite::Statement& statement) const = 0;

  SqliteHandle db_;
};

}  // namespace base
