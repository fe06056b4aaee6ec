#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct sqlite3;

namespace varn::server {

/// A value bound to a statement parameter or read from a result column.
using SqlValue = std::variant<std::monostate, std::int64_t, std::string>;
using SqlRow = std::vector<SqlValue>;

/// Text of a column; empty for null or a number.
std::string column_text(const SqlRow& row, std::size_t index);
/// Integer of a column; 0 for null or text.
std::int64_t column_integer(const SqlRow& row, std::size_t index);
bool column_is_null(const SqlRow& row, std::size_t index);

enum class OpenMode { CreateIfMissing, MustExist };

/// What a statement without rows changed.
struct SqlChange {
    std::int64_t changes = 0;
    std::int64_t last_insert_id = 0;
};

/// One SQLite connection to the hub's state. Every statement is prepared with parameters and
/// finalised before the call returns; calls from several threads are serialised by an internal
/// lock, so the service's worker threads can share one connection.
class Database {
  public:
    /// Opens the file with foreign keys on and a busy timeout, so that the command-line tools
    /// can write while the service runs. `MustExist` refuses a missing file or one without the
    /// hub's tables; `CreateIfMissing` creates the file and the tables.
    [[nodiscard]] static std::expected<Database, std::string> open(const std::filesystem::path& path,
                                                                   OpenMode mode);

    Database(Database&&) noexcept = default;
    Database& operator=(Database&&) noexcept = default;
    ~Database();

    [[nodiscard]] std::expected<SqlChange, std::string> execute(std::string_view sql,
                                                                const std::vector<SqlValue>& params = {});
    [[nodiscard]] std::expected<std::vector<SqlRow>, std::string>
    query(std::string_view sql, const std::vector<SqlValue>& params = {});

    /// Runs `work` inside one write transaction; commits when it succeeds, rolls back otherwise.
    /// Nested calls become savepoints of the outer transaction.
    [[nodiscard]] std::expected<void, std::string>
    transaction(const std::function<std::expected<void, std::string>()>& work);

    const std::filesystem::path& path() const { return m_path; }

  private:
    Database(sqlite3* handle, std::filesystem::path path);
    [[nodiscard]] std::expected<void, std::string> create_schema();
    [[nodiscard]] std::expected<void, std::string> check_schema();
    std::string error_text() const;

    struct Closer {
        void operator()(sqlite3* handle) const;
    };
    std::unique_ptr<sqlite3, Closer> m_handle;
    std::unique_ptr<std::recursive_mutex> m_lock;
    std::filesystem::path m_path;
    int m_transaction_depth = 0;
};

} // namespace varn::server
