#include "zip/pipelined_observer.h"

#include <system_error>

namespace varn::zip {

namespace {

// Pieces waiting for the helper at most: enough to ride out a slow piece on either side,
// little enough (a few MiB) not to count against the decoders' memory.
constexpr std::size_t max_in_flight = 8;

} // namespace

PipelinedObserver::PipelinedObserver(FileContentObserver& next) : m_next(next) {
    try {
        m_helper = std::jthread([this] { feed_pieces(); });
    } catch (const std::system_error&) {
        // no thread to be had: the pieces are fed in place
    }
}

PipelinedObserver::~PipelinedObserver() {
    stop_helper(true);
}

void PipelinedObserver::update(std::span<const std::uint8_t> bytes) {
    if (!m_helper.joinable()) {
        m_next.update(bytes);
        return;
    }
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_in_flight < max_in_flight; });
    std::vector<std::uint8_t> piece;
    if (!m_unused.empty()) {
        piece = std::move(m_unused.back());
        m_unused.pop_back();
    }
    piece.assign(bytes.begin(), bytes.end());
    m_pending.push_back(std::move(piece));
    ++m_in_flight;
    m_changed.notify_all();
}

void PipelinedObserver::finish() {
    stop_helper(false);
    m_next.finish();
}

void PipelinedObserver::feed_pieces() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return !m_pending.empty() || m_closed; });
        if (m_pending.empty() || m_abandoned) {
            return;
        }
        std::vector<std::uint8_t> piece = std::move(m_pending.front());
        m_pending.pop_front();
        lock.unlock();
        m_next.update(piece);
        lock.lock();
        m_unused.push_back(std::move(piece));
        --m_in_flight;
        m_changed.notify_all();
    }
}

// Waits until the helper has fed every piece (or, when `abandon`, only the one it is feeding),
// and ends its thread.
void PipelinedObserver::stop_helper(bool abandon) {
    if (!m_helper.joinable()) {
        return;
    }
    {
        const std::lock_guard guard(m_mutex);
        m_closed = true;
        m_abandoned = abandon;
    }
    m_changed.notify_all();
    m_helper.join();
}

} // namespace varn::zip
