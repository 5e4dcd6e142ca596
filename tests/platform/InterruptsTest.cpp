// Interrupts against real signals: each case runs in a child process (a
// death test) that installs the handling, sends itself a signal and must end
// killed by that signal, after its cleanups and with its note.
#include "platform/Interrupts.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

class Interrupts : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// The watcher takes the signal on its own thread: give it time to end the
// process.
void WaitForWatcher() {
    for (int i = 0; i < 200; ++i) {
        usleep(10 * 1000);
    }
}

TEST_P(Interrupts, OutsideAHoldTheProgramEndsAtOnceAfterItsCleanups) {
    const int signal = GetParam();
    EXPECT_EXIT(
        {
            plat::InstallInterruptHandling("prog");
            plat::InterruptCleanup first([] { std::fputs("cleaned first\n", stderr); });
            plat::InterruptCleanup second([] { std::fputs("cleaned second ", stderr); });
            kill(getpid(), signal);
            WaitForWatcher();
            std::fputs("still running\n", stderr);
            std::exit(0);
        },
        ::testing::KilledBySignal(signal), "cleaned second cleaned first\nprog: interrupted\n$");
}

TEST_P(Interrupts, AHeldStepFinishesAndThenTheProgramEndsWithItsNote) {
    const int signal = GetParam();
    EXPECT_EXIT(
        {
            plat::InstallInterruptHandling("prog");
            plat::InterruptCleanup copy([] { std::fputs("copy removed\n", stderr); });
            {
                plat::InterruptHold hold;
                {
                    plat::InterruptHold inner;
                    hold.SetNote("A:/f.xml was written");
                    kill(getpid(), signal);
                    for (int i = 0; i < 200 && !plat::InterruptPending(); ++i) {
                        usleep(10 * 1000);
                    }
                    if (!plat::InterruptPending()) {
                        std::exit(3);
                    }
                    kill(getpid(), SIGINT); // a second interrupt cuts nothing short
                    usleep(100 * 1000);
                }
                std::fputs("step done\n", stderr);
            }
            std::fputs("after the hold\n", stderr);
            std::exit(0);
        },
        ::testing::KilledBySignal(signal),
        "step done\ncopy removed\nprog: interrupted: A:/f.xml was written\n$");
}

INSTANTIATE_TEST_SUITE_P(Signals, Interrupts, ::testing::Values(SIGINT, SIGTERM, SIGHUP));

TEST(InterruptsNotInstalled, HoldsAndCleanupsChangeNothing) {
    plat::InterruptCleanup cleanup([] { FAIL() << "a cleanup ran without an interrupt"; });
    plat::InterruptHold hold;
    hold.SetNote("ignored");
    EXPECT_FALSE(plat::InterruptPending());
}

} // namespace
