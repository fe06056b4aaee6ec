#pragma once

#include "platform/disk.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace varn::test {

/// The calls of a `Disk`, to name the one that is to fail.
enum class DiskCall {
    create_directories,
    rename,
    copy_file,
    remove,
    remove_all,
    write_file,
    remove_write_leftovers
};

/// What the calls after a failed one do.
enum class Afterwards {
    /// They reach the disk as usual.
    work,
    /// They fail too, with the same error: nothing changes on disk any more, as if the process
    /// had been killed as the failed call began.
    fail,
};

/// A call that fails: the `nth` call of kind `call` (any kind when none) whose path ends with
/// `path_end` (a rename's or copy's target; "/" between names on every system) fails with `error`.
struct DiskFault {
    std::optional<DiskCall> call;
    std::string path_end = {};
    int nth = 1;
    std::errc error = std::errc::io_error;
    Afterwards afterwards = Afterwards::work;
};

/// The system's disk, but the calls that match a fault fail with its error's text (the text the
/// system gives for it) instead of reaching the disk.
class FaultyDisk final : public Disk {
  public:
    explicit FaultyDisk(std::vector<DiskFault> faults = {});

    /// How many calls were asked for so far, failed ones included.
    [[nodiscard]] std::size_t calls() const;
    /// Whether a fault has struck.
    [[nodiscard]] bool struck() const;
    /// The text a failing call answers for `error`.
    [[nodiscard]] static std::string text_of(std::errc error);
    /// From now on `free_space` answers `bytes` for `folder` and every path below it, instead of
    /// what its volume has. It is no call that can fail.
    void report_free_space(const std::filesystem::path& folder, std::uint64_t bytes);

    std::expected<void, std::string> create_directories(const std::filesystem::path& path) override;
    std::expected<void, std::string> rename(const std::filesystem::path& from,
                                            const std::filesystem::path& to) override;
    std::expected<void, std::string> copy_file(const std::filesystem::path& from,
                                               const std::filesystem::path& to) override;
    std::expected<void, std::string> remove(const std::filesystem::path& path) override;
    std::expected<void, std::string> remove_all(const std::filesystem::path& path) override;
    std::expected<void, std::string> write_file(const std::filesystem::path& path,
                                                std::string_view bytes) override;
    std::expected<void, std::string> remove_write_leftovers(const std::filesystem::path& path) override;
    std::expected<std::uint64_t, std::string> free_space(const std::filesystem::path& path) override;

  private:
    /// The error the call answers, or nothing when it goes through to the disk.
    std::optional<std::string> fault_for(DiskCall call, const std::filesystem::path& path);

    struct Watched {
        DiskFault fault;
        int seen = 0;
    };
    mutable std::mutex m_mutex;
    std::vector<Watched> m_faults;
    std::size_t m_calls = 0;
    std::optional<std::string> m_dead; ///< the error of every call once a process-ending fault struck
    bool m_struck = false;
    std::vector<std::pair<std::filesystem::path, std::uint64_t>> m_free_space;
};

} // namespace varn::test
