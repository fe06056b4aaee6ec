#pragma once

#include "download_switches.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

namespace varn::server {

/// How many more downloads may be cut; shared by all the answers of one service.
class DropBudget {
  public:
    /// Unlimited when `count` is empty.
    explicit DropBudget(std::optional<std::uint64_t> count)
        : m_limited(count.has_value()), m_left(count.value_or(0)) {}

    /// Whether one more download is to be cut; counts it when so.
    bool take();

  private:
    bool m_limited;
    std::atomic<std::uint64_t> m_left;
};

/// The body of one download answer: bytes of an archive file from `first` on, read and sent in
/// pieces so that memory does not grow with the archive, paced and cut as the switches say.
class ArchiveSender {
  public:
    ArchiveSender(std::ifstream file, std::uint64_t first, const DownloadSwitches& switches,
                  std::shared_ptr<DropBudget> drops);

    /// A content provider step: sends the next piece at `offset` of the body (of which `length`
    /// bytes remain). False ends the answer short of its Content-Length, which closes the connection.
    bool send(std::size_t offset, std::size_t length, httplib::DataSink& sink);

  private:
    /// Whether the answer is to be cut before the piece at archive `position`.
    bool cut_before(std::uint64_t position, std::size_t offset) const;
    /// Waits until `sent` bytes of the body have taken the time the rate gives them, counted from
    /// the first piece.
    void pace(std::size_t sent);

    std::ifstream m_file;
    std::uint64_t m_first;
    std::optional<std::uint64_t> m_bytes_per_second;
    std::optional<std::uint64_t> m_drop_at;
    std::shared_ptr<DropBudget> m_drops;
    std::size_t m_piece_bytes;
    std::string m_piece;
    std::optional<std::chrono::steady_clock::time_point> m_started;
};

} // namespace varn::server
