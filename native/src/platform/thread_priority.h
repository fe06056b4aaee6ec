#pragma once

namespace varn {

/// Lowers the calling thread's priority below the process's other threads, for work that only
/// helps while a core is free (following a download ahead of its extraction): the thread then
/// runs on what the other threads of the machine leave, and falls behind when they leave nothing.
/// It stays lowered for the thread's life, since an unprivileged Linux thread may not raise its
/// own again. Does nothing where the system refuses.
void lower_thread_priority();

/// The calling thread's priority as `lower_thread_priority` changes it, for tests: 0 is the
/// ordinary priority, a positive number a lower one.
[[nodiscard]] int thread_priority_lowered_by();

} // namespace varn
