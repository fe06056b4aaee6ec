#include "archive_sender.h"

#include <algorithm>
#include <thread>

namespace varn::server {

namespace {

constexpr std::size_t download_piece_bytes = 64 * 1024;

/// Paced pieces are small enough that a slow rate still sends about ten times a second.
std::size_t piece_bytes(std::optional<std::uint64_t> bytes_per_second) {
    if (!bytes_per_second) {
        return download_piece_bytes;
    }
    return static_cast<std::size_t>(
        std::clamp<std::uint64_t>(*bytes_per_second / 10, 1, download_piece_bytes));
}

} // namespace

bool DropBudget::take() {
    if (!m_limited) {
        return true;
    }
    std::uint64_t left = m_left.load();
    while (left > 0 && !m_left.compare_exchange_weak(left, left - 1)) {
    }
    return left > 0;
}

ArchiveSender::ArchiveSender(std::ifstream file, std::uint64_t first, const DownloadSwitches& switches,
                             std::shared_ptr<DropBudget> drops)
    : m_file(std::move(file)), m_first(first), m_bytes_per_second(switches.bytes_per_second),
      m_drop_at(switches.drop_at), m_drops(std::move(drops)), m_piece_bytes(piece_bytes(m_bytes_per_second)) {
}

bool ArchiveSender::cut_before(std::uint64_t position, std::size_t offset) const {
    // An answer that starts at the offset has sent nothing yet: it is the resumed one and goes on.
    return m_drop_at && position == *m_drop_at && offset > 0 && m_drops->take();
}

void ArchiveSender::pace(std::size_t sent) {
    if (!m_bytes_per_second) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (!m_started) {
        m_started = now;
    }
    const std::chrono::duration<double> due(static_cast<double>(sent) /
                                            static_cast<double>(*m_bytes_per_second));
    std::this_thread::sleep_until(*m_started +
                                  std::chrono::duration_cast<std::chrono::steady_clock::duration>(due));
}

bool ArchiveSender::send(std::size_t offset, std::size_t length, httplib::DataSink& sink) {
    const std::uint64_t position = m_first + offset;
    if (cut_before(position, offset)) {
        return false;
    }
    std::uint64_t piece = std::min<std::uint64_t>(length, m_piece_bytes);
    if (m_drop_at && position < *m_drop_at) {
        piece = std::min(piece, *m_drop_at - position);
    }
    // Each piece waits for its own share of time too, so that no stretch of the body beats the rate.
    pace(offset + static_cast<std::size_t>(piece));
    m_piece.resize(static_cast<std::size_t>(piece));
    m_file.seekg(static_cast<std::streamoff>(position));
    m_file.read(m_piece.data(), static_cast<std::streamsize>(m_piece.size()));
    const auto got = m_file.gcount();
    return got > 0 && sink.write(m_piece.data(), static_cast<std::size_t>(got));
}

} // namespace varn::server
