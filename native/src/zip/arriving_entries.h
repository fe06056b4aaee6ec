#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "zip/zip_archive.h"

namespace varn::zip {

/// Follows an archive while it arrives, piece by piece from its first byte, by its local headers:
/// tells its handler where each entry begins, hands on the entry's compressed bytes and tells
/// where it ends. It stops following for good at the first thing whose extent a local header does
/// not state (the central directory, an entry with a data descriptor, an encrypted entry) or that
/// is no local header at all. Nothing it reports is checked against the central directory: what
/// it finds is only worth using once the whole archive has been read and matches it.
class ArrivingEntries {
  public:
    class Handler {
      public:
        virtual ~Handler() = default;
        virtual void begin(const EntryIdentity& entry) = 0;
        virtual void data(std::span<const std::uint8_t> bytes) = 0;
        virtual void end() = 0;
    };

    explicit ArrivingEntries(Handler& handler) : m_handler(handler) {}

    /// The next piece of the archive.
    void feed(std::span<const std::uint8_t> piece);

    /// Stops following for good; the handler may call it from any of its calls.
    void stop() { m_state = State::Stopped; }

    /// False once it has stopped following.
    [[nodiscard]] bool following() const { return m_state != State::Stopped; }

  private:
    enum class State { Header, Data, Stopped };

    // Reads the header gathered so far; false while it is incomplete.
    bool read_header();

    Handler& m_handler;
    State m_state = State::Header;
    std::uint64_t m_offset = 0; ///< of the header being gathered, or of the data's next byte
    std::vector<std::uint8_t> m_header;
    std::uint64_t m_data_left = 0;
};

} // namespace varn::zip
