// The terminal's progress line, from install_progress events and the time their phase has run.

#include "cli/progress_line.h"

#include <gtest/gtest.h>

namespace varn {
namespace {

using std::chrono::duration;
using Phase = InstallPhase;

TEST(ProgressLine, shows_the_step_the_share_the_speed_and_the_time_left) {
    struct Case {
        InstallProgress progress;
        double seconds;
        std::size_t columns;
        const char* line;
        // How long the byte count has stood still.
        double still = 0;
        // The bytes done when the phase began.
        std::uint64_t from = 0;
    };
    const Case cases[] = {
        {{Phase::Download, 0, 100'000'000}, 0, 80, "verb: downloading    0%"},
        {{Phase::Download, 50'000'000, 100'000'000}, 0, 80, "verb: downloading   50%"},
        {{Phase::Download, 25'000'000, 100'000'000}, 2, 80, "verb: downloading   25%  12.5 MB/s  0:06 left"},
        {{Phase::Download, 3'400'000, std::nullopt}, 2, 80, "verb: downloading  3.4 MB  1.7 MB/s"},
        {{Phase::Download, 1'000'000, 4'000'000'000},
         1,
         80,
         "verb: downloading    0%  1.0 MB/s  1:06:39 left"},
        {{Phase::Verify, 10'000'000, 40'000'000}, 0.25, 80, "verb: verifying   25%"},
        {{Phase::Verify, 10'000'000, 40'000'000}, 0.5, 80, "verb: verifying   25%  20.0 MB/s  0:02 left"},
        {{Phase::Extract, 50'000'000, 50'000'000}, 0.5, 80, "verb: extracting  100%  100.0 MB/s"},
        {{Phase::Extract, 0, 0}, 0, 80, "verb: extracting  0.0 MB"},
        {{Phase::Place, 0, std::nullopt}, 3, 80, "verb: placing"},
        {{Phase::Done, 0, std::nullopt}, 3, 80, ""},
        // Five seconds without a byte: "stalled" stands where the speed and the time left were.
        {{Phase::Download, 25'000'000, 100'000'000}, 9, 80, "verb: downloading   25%  stalled", 5},
        {{Phase::Download, 25'000'000, 100'000'000},
         2,
         80,
         "verb: downloading   25%  12.5 MB/s  0:06 left",
         4.9},
        {{Phase::Download, 3'400'000, std::nullopt}, 8, 80, "verb: downloading  3.4 MB  stalled", 6},
        {{Phase::Download, 0, 100'000'000}, 7, 80, "verb: downloading    0%  stalled", 7},
        {{Phase::Download, 25'000'000, 100'000'000}, 9, 30, "verb: downloading   25%  stal", 5},
        // Only a download stalls; the other phases work on what is here.
        {{Phase::Verify, 10'000'000, 40'000'000}, 0.5, 80, "verb: verifying   25%  20.0 MB/s  0:02 left", 6},
        {{Phase::Place, 0, std::nullopt}, 9, 80, "verb: placing", 9},
        {{Phase::Download, 25'000'000, 100'000'000}, 2, 12, "verb: downl"},
        {{Phase::Download, 25'000'000, 100'000'000}, 2, 0, ""},
        // A lost connection: the attempt to come, and no speed while none can be had.
        {{Phase::Resume, 25'000'000, 100'000'000, 1}, 0, 80, "verb: resuming (attempt 1 of 3)"},
        {{Phase::Resume, 25'000'000, std::nullopt, 3}, 4, 80, "verb: resuming (attempt 3 of 3)", 4},
        // Taken up again at 50 MB, the download's speed counts what came since.
        {{Phase::Download, 60'000'000, 100'000'000},
         2,
         80,
         "verb: downloading   60%  5.0 MB/s  0:08 left",
         0,
         50'000'000},
        {{Phase::Download, 50'000'000, 100'000'000}, 2, 80, "verb: downloading   50%", 0, 50'000'000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(progress_line(
                      {"verb", c.progress, duration<double>(c.seconds), duration<double>(c.still), c.from},
                      c.columns),
                  c.line)
            << phase_name(c.progress.phase) << " " << c.progress.done << " after " << c.seconds
            << " s, still for " << c.still << " s";
    }
}

TEST(ProgressLine, a_long_slug_is_cut_between_characters) {
    EXPECT_EQ(progress_line({"été", {Phase::Place, 0, std::nullopt}, {}}, 3), "ét");
}

TEST(ProgressLine, reads_the_events_of_install_plugin_and_nothing_else) {
    const auto snapshot =
        progress_snapshot(Json{{"slug", "verb"}, {"phase", "extract"}, {"done", 5}, {"total", 9}});
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->slug, "verb");
    EXPECT_EQ(snapshot->progress.phase, InstallPhase::Extract);
    EXPECT_EQ(snapshot->progress.done, 5u);
    EXPECT_EQ(snapshot->progress.total, 9u);
    EXPECT_EQ(progress_snapshot(Json{{"slug", "v"}, {"phase", "done"}, {"done", 0}, {"total", nullptr}})
                  ->progress.total,
              std::nullopt);
    const auto resume = progress_snapshot(
        Json{{"slug", "v"}, {"phase", "resume"}, {"done", 4}, {"total", 9}, {"attempt", 2}});
    ASSERT_TRUE(resume);
    EXPECT_EQ(resume->progress.phase, InstallPhase::Resume);
    EXPECT_EQ(resume->progress.attempt, 2u);
    const auto resume_at = [](const Json& attempt) {
        return Json{{"slug", "v"}, {"phase", "resume"}, {"done", 4}, {"total", 9}, {"attempt", attempt}};
    };
    for (const Json& odd : {Json::array(), Json{{"slug", "v"}, {"phase", "dance"}, {"done", 0}, {"total", 1}},
                            Json{{"slug", "v"}, {"phase", "place"}, {"done", -1}, {"total", 1}},
                            Json{{"slug", "v"}, {"phase", "place"}, {"done", 0}},
                            Json{{"slug", "v"}, {"phase", "resume"}, {"done", 4}, {"total", 9}}, resume_at(0),
                            resume_at(4), resume_at("2")}) {
        EXPECT_FALSE(progress_snapshot(odd)) << odd.dump();
    }
}

TEST(ProgressLine, the_clock_starts_again_with_each_phase) {
    PhaseClock clock;
    const PhaseClock::Clock::time_point start{};
    using std::chrono::seconds;
    EXPECT_EQ(clock.elapsed(Phase::Download, start), seconds(0));
    EXPECT_EQ(clock.elapsed(Phase::Download, start + seconds(3)), seconds(3));
    EXPECT_EQ(clock.elapsed(Phase::Verify, start + seconds(4)), seconds(0));
    EXPECT_EQ(clock.elapsed(Phase::Verify, start + seconds(6)), seconds(2));
    // A download taken up again begins past 0, and keeps the count it began with.
    EXPECT_EQ(clock.elapsed(Phase::Download, start + seconds(7), 40), seconds(0));
    EXPECT_EQ(clock.elapsed(Phase::Download, start + seconds(9), 70), seconds(2));
    EXPECT_EQ(clock.done_at_start(), 40u);
}

TEST(ProgressLine, the_still_clock_runs_while_the_byte_count_stands_and_starts_again_when_it_moves) {
    StillClock clock;
    const StillClock::Clock::time_point start{};
    using std::chrono::seconds;
    struct Step {
        InstallProgress progress;
        int at;
        int still;
    };
    const Step steps[] = {
        {{Phase::Download, 0, 100}, 0, 0},   {{Phase::Download, 0, 100}, 3, 3},
        {{Phase::Download, 40, 100}, 4, 0},  {{Phase::Download, 40, 100}, 10, 6},
        {{Phase::Download, 40, 100}, 11, 7}, {{Phase::Download, 41, 100}, 12, 0},
        {{Phase::Verify, 41, 100}, 13, 0},   {{Phase::Verify, 41, 100}, 15, 2},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(clock.still_for(step.progress, start + seconds(step.at)), seconds(step.still))
            << phase_name(step.progress.phase) << " " << step.progress.done << " at " << step.at << " s";
    }
}

} // namespace
} // namespace varn
