#pragma once

#include <string>

namespace varn {

/// What went wrong with a call to the hub service, as far as a caller acts on it.
enum class HubFailureKind {
    /// No answer came at all: no connection, a failed TLS handshake, or no response head within
    /// the limits. The text is "error sending request for url (URL)".
    Unreachable,
    /// An answer began but then went silent for the stall limit.
    TimedOut,
    /// The service refused the session token (401).
    Unauthorized,
    /// The service answered with another failure status; the text is its `error_text`.
    Refused,
    /// The answer broke off, could not be held or followed, or is not what the endpoint answers.
    BadAnswer,
    /// The request could not be made: an address or a token that no request can carry.
    InvalidRequest,
};

/// A failed call to the hub service: its kind, and the exact text the user and scripts see.
struct HubFailure {
    HubFailureKind kind = HubFailureKind::BadAnswer;
    std::string text;
    /// The answer's status when the service answered with a failure (Unauthorized, Refused), so
    /// that a caller can tell one answer from another (416 to a request for a range); else 0.
    long status = 0;
};

} // namespace varn
