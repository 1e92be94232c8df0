#include "base/sqlite_database.h"

#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "base/config_table.h"
#include "base/tests/settings_test_util.h"
#include "base/text_conversion.h"

namespace {

using config_table::ConfigTable;
using config_table::ConfigTableRow;

constexpr char kStoreCipherKey[] = "0123456789abcdef0123456789abcdef";

// What a planted schema's code would do inside the product's process: here
// it only counts its calls.
int g_spy_calls = 0;

void Spy(sqlite3_context* context, int, sqlite3_value**) {
  ++g_spy_calls;
  sqlite3_result_int(context, 0);
}

// As a function of the product's own, known to every connection from its
// open on (so before any schema is read): usable from SQL, not declared
// harmless for a schema to call.
int RegisterSpy(sqlite3* db, char**, const sqlite3_api_routines*) {
  return sqlite3_create_function(db, "spy", -1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, &Spy, nullptr,
                                 nullptr);
}

class SqliteUserFileTest : public testing::Test {
 protected:
  std::wstring path() const { return (temp_.path() / "db" / "Configs.db").wstring(); }
  std::string path_utf8() const { return base::WideToUtf8(path()); }

  // Writes the file as a user process could, in a rollback journal (the
  // product turns it to WAL when it opens it), with one row under "k".
  void Plant(const std::vector<std::string>& statements) {
    std::filesystem::create_directories(temp_.path() / "db");
    SQLite::Database db(path_utf8(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    base::RegisterSqlPower(db);
    for (const std::string& statement : statements) db.exec(statement);
  }

  void SetUp() override {
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(&RegisterSpy));
    g_spy_calls = 0;
  }
  void TearDown() override { sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&RegisterSpy)); }

  settings_test::ScopedTempDir temp_;
};

constexpr char kConfigs[] =
    "CREATE TABLE configs(id INTEGER PRIMARY KEY AUTOINCREMENT,key varchar(256) unique,value TEXT,encrypt int,"
    "json_data TEXT)";
constexpr char kRow[] = "INSERT INTO configs (key,value,encrypt,json_data) VALUES ('k','v',0,'')";

struct PlantedSchema {
  const char* name;
  std::vector<std::string> statements;
};

// A schema object put in by writing the schema table itself, as a user with
// any SQLite of their own can.
std::string Written(const char* type, const char* name, const char* sql) {
  return std::string("PRAGMA writable_schema=ON;INSERT INTO sqlite_schema VALUES ('") + type + "','" + name +
         "','configs',0,'" + sql + "');PRAGMA writable_schema=OFF";
}

const PlantedSchema kPlantedSchemas[] = {
    {"check constraint",
     {"CREATE TABLE configs(id INTEGER PRIMARY KEY AUTOINCREMENT,key varchar(256) unique,value TEXT,encrypt int,"
      "json_data TEXT,CHECK (spy(value) = 0))",
      kRow}},
    {"index on an expression", {kConfigs, kRow, "CREATE INDEX by_spy ON configs(spy(value))"}},
    {"partial index", {kConfigs, kRow, "CREATE INDEX by_key ON configs(key) WHERE spy(value) = 0"}},
    // Beyond the engine's grammar: the schema does not parse.
    {"trigger", {kConfigs, kRow,
                 Written("trigger", "watch",
                         "CREATE TRIGGER watch AFTER INSERT ON configs BEGIN SELECT spy(new.value); END")}},
    {"view", {kConfigs, kRow, Written("view", "seen", "CREATE VIEW seen AS SELECT spy(value) FROM configs")}},
};

class PlantedSchemaTest : public SqliteUserFileTest, public testing::WithParamInterface<PlantedSchema> {};

TEST_P(PlantedSchemaTest, TheProductsStatementsRunNoneOfTheFilesCode) {
  Plant(GetParam().statements);
  g_spy_calls = 0;
  ConfigTable table(path(), kStoreCipherKey);
  table.Get("k");
  table.Set({"k2", "v2", 0, ""});
  table.Set({"k", "v3", 0, ""});
  table.Remove("k");
  table.Get("k2");
  EXPECT_EQ(g_spy_calls, 0);
}

INSTANTIATE_TEST_SUITE_P(Schemas, PlantedSchemaTest, testing::ValuesIn(kPlantedSchemas),
                         [](const testing::TestParamInfo<PlantedSchema>& info) {
                           std::string name;
                           for (const char c : std::string(info.param.name)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

// A schema that only holds the product's own table is no hostile one: the
// table works as ever, and a peer reads what was written, in WAL.
TEST_F(SqliteUserFileTest, APlainStoreStillWorks) {
  Plant({kConfigs, kRow});
  {
    ConfigTable table(path(), kStoreCipherKey);
    ASSERT_TRUE(table.handle());
    const std::optional<ConfigTableRow> row = table.Get("k");
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->value, "v");
    EXPECT_TRUE(table.Set({"k2", "v2", 1, "sealed"}));
    EXPECT_EQ(table.Get("k2")->json_data, "sealed");
  }
  SQLite::Database peer(path_utf8(), SQLite::OPEN_READWRITE);
  EXPECT_EQ(peer.execAndGet("PRAGMA journal_mode").getString(), "wal");
  EXPECT_EQ(peer.execAndGet("SELECT COUNT(*) FROM configs").getInt(), 2);
  peer.exec("INSERT INTO configs (key,value,encrypt,json_data) VALUES ('k3','v3',0,'')");
  EXPECT_EQ(ConfigTable(path(), kStoreCipherKey).Get("k3")->value, "v3");
}

TEST_F(SqliteUserFileTest, TheConnectionStateSaysSo) {
  ConfigTable table(path(), kStoreCipherKey);
  ASSERT_TRUE(table.handle());
  SQLite::Database& db = *table.handle();
  EXPECT_EQ(db.execAndGet("PRAGMA trusted_schema").getInt(), 0);
  EXPECT_EQ(db.execAndGet("PRAGMA cell_size_check").getInt(), 1);
  EXPECT_EQ(db.execAndGet("PRAGMA mmap_size").getInt64(), 0);
  int defensive = -1;
  ASSERT_EQ(sqlite3_db_config(db.getHandle(), SQLITE_DBCONFIG_DEFENSIVE, -1, &defensive), SQLITE_OK);
  EXPECT_EQ(defensive, 1);
  EXPECT_THROW(db.exec("PRAGMA writable_schema=ON;UPDATE sqlite_schema SET sql=''"), SQLite::Exception);
}

// The product's own function is known before the schema is read, so a
// schema that calls it is refused like any other: the store answers with
// errors.
TEST_F(SqliteUserFileTest, ASchemaThatCallsPowerIsRefusedItsCall) {
  sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&RegisterSpy));
  Plant({"CREATE TABLE configs(id INTEGER PRIMARY KEY AUTOINCREMENT,key varchar(256) unique,value TEXT,"
         "encrypt int,json_data TEXT,CHECK (encrypt IS NULL OR POWER(encrypt, 2) >= 0))",
         kRow});
  ConfigTable table(path(), kStoreCipherKey);
  EXPECT_FALSE(table.Get("k").has_value());
  EXPECT_FALSE(table.Set({"k2", "v2", 0, ""}));
}

// The bytes of the table's b-tree page, patched in place in a file that no
// connection holds.
struct CellDamage {
  const char* name;
  void (*apply)(std::vector<char>& page, uint32_t page_size);
};

uint16_t Read16(const std::vector<char>& page, size_t at) {
  return static_cast<uint16_t>((static_cast<unsigned char>(page[at]) << 8) | static_cast<unsigned char>(page[at + 1]));
}

void Write16(std::vector<char>& page, size_t at, uint16_t value) {
  page[at] = static_cast<char>(value >> 8);
  page[at + 1] = static_cast<char>(value & 0xFF);
}

const CellDamage kCellDamages[] = {
    // The second row's cell pointer leads past the last place a cell can
    // start; the first row itself is intact.
    {"cell past the page end", [](std::vector<char>& page, uint32_t page_size) {
       ASSERT_GE(Read16(page, 3), 2) << "two cells on the page";
       Write16(page, 8 + 2, static_cast<uint16_t>(page_size - 1));
     }},
    // The second row's cell pointer leads into the cell pointer array.
    {"cell in the page header", [](std::vector<char>& page, uint32_t) { Write16(page, 8 + 2, 10); }},
    // The second row's cell claims a payload far past the page.
    {"cell larger than the page", [](std::vector<char>& page, uint32_t) {
       const uint16_t cell = Read16(page, 8 + 2);
       page[cell] = static_cast<char>(0x8F);  // a two-byte size varint: 0x0F << 7 | low
       page[cell + 1] = static_cast<char>(0x7F);
     }},
    {"page of junk", [](std::vector<char>& page, uint32_t) {
       for (size_t i = 1; i < page.size(); ++i) page[i] = static_cast<char>(0xA5);
     }},
};

class DamagedCellTest : public SqliteUserFileTest, public testing::WithParamInterface<CellDamage> {};

TEST_P(DamagedCellTest, IsAnErrorOfTheStatementThatReadsThePage) {
  Plant({kConfigs, kRow, "INSERT INTO configs (key,value,encrypt,json_data) VALUES ('second','w',0,'')"});
  uint32_t page_size = 0;
  int64_t root = 0;
  {
    SQLite::Database db(path_utf8(), SQLite::OPEN_READONLY);
    page_size = static_cast<uint32_t>(db.execAndGet("PRAGMA page_size").getInt());
    root = db.execAndGet("SELECT rootpage FROM sqlite_schema WHERE name='configs'").getInt64();
  }
  ASSERT_GT(root, 1);
  {
    std::fstream file(std::filesystem::path(path()), std::ios::in | std::ios::out | std::ios::binary);
    std::vector<char> page(page_size);
    const std::streamoff at = static_cast<std::streamoff>(root - 1) * page_size;
    file.seekg(at);
    ASSERT_TRUE(file.read(page.data(), page_size));
    GetParam().apply(page, page_size);
    file.seekp(at);
    ASSERT_TRUE(file.write(page.data(), page_size));
  }
  ConfigTable table(path(), kStoreCipherKey);
  ASSERT_TRUE(table.handle());
  EXPECT_FALSE(table.Get("k").has_value()) << "a row on a damaged page is not read as if it were sound";
}

INSTANTIATE_TEST_SUITE_P(Damages, DamagedCellTest, testing::ValuesIn(kCellDamages),
                         [](const testing::TestParamInfo<CellDamage>& info) {
                           std::string name;
                           for (const char c : std::string(info.param.name)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

// A value far longer than the product ever stores is an error, not a read
// of all its bytes into memory.
TEST_F(SqliteUserFileTest, AnOverlongValueIsNotRead) {
  Plant({kConfigs, kRow,
         "INSERT INTO configs (key,value,encrypt,json_data) VALUES ('long',zeroblob(17*1024*1024),0,'')",
         "INSERT INTO configs (key,value,encrypt,json_data) VALUES ('short',zeroblob(1024*1024),0,'')"});
  ConfigTable table(path(), kStoreCipherKey);
  ASSERT_TRUE(table.handle());
  EXPECT_FALSE(table.Get("long").has_value());
  const std::optional<ConfigTableRow> row = table.Get("short");
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->value.size(), 1024u * 1024u);
}

}  // namespace
