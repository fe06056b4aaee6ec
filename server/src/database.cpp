/*
 * Opens a SQLite file and runs SQL on it, returning results as rows of variant values and failures
 * as text. Statements go through query, which prepares, binds, steps and copies the rows out;
 * execute adds the change counts, and transaction brackets a callback with begin and commit or
 * rollback statements. Only the table script bypasses this path. One recursive mutex guards the
 * connection and the transaction depth, because these methods call each other while already
 * holding it.
 */
#include "database.h"

#include <sqlite3.h>

namespace varn::server {

namespace {

// Written to the file's user_version by create_schema and compared for equality by check_schema,
// so raising it makes MustExist refuse files that still carry the old number. The table script
// uses IF NOT EXISTS and leaves existing tables as they are, so it does not add new columns to
// them.
constexpr int schema_version = 1;
// How long SQLite keeps retrying a lock held by another connection before the statement fails as
// busy: 5 seconds.
constexpr int busy_timeout_ms = 5000;

// Hashes only: the password column holds Argon2id strings and the session table the SHA-256 of
// each token, so a copy of this file gives no way to sign in.
constexpr const char* schema_sql = R"sql(
CREATE TABLE IF NOT EXISTS accounts (
    id            INTEGER PRIMARY KEY,
    email         TEXT NOT NULL UNIQUE COLLATE NOCASE,
    display_name  TEXT NOT NULL DEFAULT '',
    password_hash TEXT NOT NULL,
    created_at    TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS sessions (
    token_sha256 TEXT PRIMARY KEY,
    account_id   INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    label        TEXT NOT NULL,
    platform     TEXT NOT NULL,
    created_at   TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS plugins (
    id      INTEGER PRIMARY KEY,
    slug    TEXT NOT NULL UNIQUE,
    name    TEXT NOT NULL,
    product TEXT NOT NULL,
    is_free INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS builds (
    id            INTEGER PRIMARY KEY,
    plugin_id     INTEGER NOT NULL REFERENCES plugins(id) ON DELETE CASCADE,
    platform      TEXT NOT NULL,
    channel       TEXT NOT NULL,
    version       TEXT NOT NULL,
    archive       TEXT NOT NULL,
    size          INTEGER NOT NULL,
    sha256        TEXT NOT NULL,
    release_notes TEXT NOT NULL,
    min_os        TEXT NOT NULL,
    created_at    TEXT NOT NULL,
    UNIQUE (plugin_id, platform, channel, version)
);
CREATE TABLE IF NOT EXISTS releases (
    id           INTEGER PRIMARY KEY,
    platform     TEXT NOT NULL,
    version      TEXT NOT NULL,
    notes        TEXT NOT NULL,
    download_url TEXT NOT NULL,
    sha256       TEXT NOT NULL,
    published_at TEXT NOT NULL
);
)sql";

void bind_value(sqlite3_stmt* statement, int index, const SqlValue& value) {
    if (const auto* number = std::get_if<std::int64_t>(&value)) {
        sqlite3_bind_int64(statement, index, *number);
    } else if (const auto* text = std::get_if<std::string>(&value)) {
        // SQLITE_TRANSIENT makes SQLite take its own copy, so the text need not outlive this call.
        sqlite3_bind_text(statement, index, text->data(), static_cast<int>(text->size()), SQLITE_TRANSIENT);
    } else {
        sqlite3_bind_null(statement, index);
    }
}

SqlValue read_column(sqlite3_stmt* statement, int index) {
    switch (sqlite3_column_type(statement, index)) {
    case SQLITE_NULL:
        return std::monostate{};
    case SQLITE_INTEGER:
        return static_cast<std::int64_t>(sqlite3_column_int64(statement, index));
    default: {
        // The text must be fetched before the length: a value of another type, such as a float, is
        // converted to text here, and the byte count then refers to the converted form. The
        // pointer is only good until the next step, hence the copy into a string.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, index));
        const int length = sqlite3_column_bytes(statement, index);
        return text == nullptr ? std::string() : std::string(text, static_cast<std::size_t>(length));
    }
    }
}

struct StatementFinalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using StatementPtr = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

} // namespace

std::string column_text(const SqlRow& row, std::size_t index) {
    const auto* text = index < row.size() ? std::get_if<std::string>(&row[index]) : nullptr;
    return text == nullptr ? std::string() : *text;
}

// A result of 0 can be a stored zero, a null, text or an index past the row's end; column_is_null
// tells null and missing columns apart from the rest.
std::int64_t column_integer(const SqlRow& row, std::size_t index) {
    const auto* number = index < row.size() ? std::get_if<std::int64_t>(&row[index]) : nullptr;
    return number == nullptr ? 0 : *number;
}

bool column_is_null(const SqlRow& row, std::size_t index) {
    return index >= row.size() || std::holds_alternative<std::monostate>(row[index]);
}

void Database::Closer::operator()(sqlite3* handle) const {
    sqlite3_close_v2(handle);
}

// The mutex lives on the heap because a mutex cannot be moved, while open returns the Database by
// value.
Database::Database(sqlite3* handle, std::filesystem::path path)
    : m_handle(handle), m_lock(std::make_unique<std::recursive_mutex>()), m_path(std::move(path)) {}

Database::~Database() = default;

std::expected<Database, std::string> Database::open(const std::filesystem::path& path, OpenMode mode) {
    std::error_code error;
    // The error_code overload does not throw; a path that cannot be examined counts as missing.
    const bool exists = std::filesystem::exists(path, error);
    if (mode == OpenMode::MustExist && !exists) {
        return std::unexpected("No hub database at " + path.string() + "; create it with the init command.");
    }
    sqlite3* raw = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX |
                      (mode == OpenMode::CreateIfMissing ? SQLITE_OPEN_CREATE : 0);
    const int status = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
    // Takes ownership before the status is checked, because SQLite usually hands back a handle
    // even when opening fails. That handle supplies the error text and still has to be closed. If
    // none could be allocated, error_text copes with the null.
    Database database(raw, path);
    if (status != SQLITE_OK) {
        return std::unexpected("Cannot open the database " + path.string() + ": " + database.error_text());
    }
    sqlite3_busy_timeout(raw, busy_timeout_ms);
    sqlite3_extended_result_codes(raw, 1);
    // SQLite keeps this setting per connection, so it is set on every open; the ON DELETE CASCADE
    // clauses depend on it.
    if (auto on = database.execute("PRAGMA foreign_keys = ON"); !on) {
        return std::unexpected(on.error());
    }
    auto ready = mode == OpenMode::CreateIfMissing ? database.create_schema() : database.check_schema();
    if (!ready) {
        return std::unexpected(ready.error());
    }
    return database;
}

std::expected<void, std::string> Database::create_schema() {
    // WAL lets the service keep reading while a command-line tool adds a build.
    if (auto wal = query("PRAGMA journal_mode = WAL"); !wal) {
        return std::unexpected(wal.error());
    }
    std::lock_guard guard(*m_lock);
    char* message = nullptr;
    // The script holds several statements. sqlite3_exec runs them all, whereas query prepares only
    // the first statement in its text.
    if (sqlite3_exec(m_handle.get(), schema_sql, nullptr, nullptr, &message) != SQLITE_OK) {
        std::string text = message != nullptr ? message : error_text();
        sqlite3_free(message);
        return std::unexpected("Cannot create the tables in " + m_path.string() + ": " + text);
    }
    if (auto version = execute("PRAGMA user_version = " + std::to_string(schema_version)); !version) {
        return std::unexpected(version.error());
    }
    return {};
}

std::expected<void, std::string> Database::check_schema() {
    auto rows = query("PRAGMA user_version");
    if (!rows) {
        return std::unexpected(m_path.string() + " is not a hub database: " + rows.error());
    }
    // A SQLite file that never had its user_version set reports 0, so an unrelated database is
    // refused here.
    if (rows->empty() || column_integer(rows->front(), 0) != schema_version) {
        return std::unexpected(m_path.string() + " is not a hub database; create one with the init command.");
    }
    return {};
}

std::string Database::error_text() const {
    return m_handle ? sqlite3_errmsg(m_handle.get()) : "out of memory";
}

std::expected<SqlChange, std::string> Database::execute(std::string_view sql,
                                                        const std::vector<SqlValue>& params) {
    // Held until both counters are read, so that another thread's insert cannot replace them in
    // between. The counters describe the latest INSERT, UPDATE or DELETE, so after a statement
    // such as BEGIN they still show earlier values.
    std::lock_guard guard(*m_lock);
    auto rows = query(sql, params);
    if (!rows) {
        return std::unexpected(rows.error());
    }
    return SqlChange{sqlite3_changes64(m_handle.get()), sqlite3_last_insert_rowid(m_handle.get())};
}

std::expected<std::vector<SqlRow>, std::string> Database::query(std::string_view sql,
                                                                const std::vector<SqlValue>& params) {
    std::lock_guard guard(*m_lock);
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(m_handle.get(), sql.data(), static_cast<int>(sql.size()), &raw, nullptr) !=
        SQLITE_OK) {
        return std::unexpected("Database error: " + error_text());
    }
    // Declared after the guard and so destroyed before it: the statement is finalised on every
    // return while the lock is still held.
    StatementPtr statement(raw);
    for (std::size_t index = 0; index < params.size(); ++index) {
        // SQLite numbers parameters from 1, so params[0] fills the first placeholder.
        bind_value(raw, static_cast<int>(index + 1), params[index]);
    }
    std::vector<SqlRow> rows;
    for (;;) {
        const int status = sqlite3_step(raw);
        // A statement without rows, such as an INSERT, gets here on its first step and returns an
        // empty vector.
        if (status == SQLITE_DONE) {
            return rows;
        }
        if (status != SQLITE_ROW) {
            return std::unexpected("Database error: " + error_text());
        }
        SqlRow row;
        const int columns = sqlite3_column_count(raw);
        for (int column = 0; column < columns; ++column) {
            row.push_back(read_column(raw, column));
        }
        rows.push_back(std::move(row));
    }
}

std::expected<void, std::string>
Database::transaction(const std::function<std::expected<void, std::string>()>& work) {
    // Held while the callback runs, so statements from other threads cannot slip into this
    // transaction. The callback can still call execute and query on the same thread because the
    // mutex is recursive.
    std::lock_guard guard(*m_lock);
    // IMMEDIATE takes the write lock up front, so a busy database is waited for here rather than
    // failing halfway through.
    const bool outer = m_transaction_depth == 0;
    // Nested levels share one savepoint name; SQLite resolves it to the most recent one, which is
    // the level now ending. Releasing it keeps the changes only provisionally: if the outer work
    // fails later, they are undone too.
    if (auto begin = execute(outer ? "BEGIN IMMEDIATE" : "SAVEPOINT nested"); !begin) {
        return std::unexpected(begin.error());
    }
    ++m_transaction_depth;
    auto result = work();
    --m_transaction_depth;
    if (result) {
        if (auto commit = execute(outer ? "COMMIT" : "RELEASE nested"); commit) {
            return {};
        } else {
            // A failed commit is treated like failed work, so it goes on to the rollback below and
            // its error is returned.
            result = std::unexpected(commit.error());
        }
    }
    (void)execute(outer ? "ROLLBACK" : "ROLLBACK TO nested");
    // ROLLBACK TO undoes the changes but leaves the savepoint open, so it has to be released as
    // well.
    if (!outer) {
        (void)execute("RELEASE nested");
    }
    return result;
}

} // namespace varn::server
