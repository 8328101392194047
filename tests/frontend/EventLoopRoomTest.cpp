// A dispatch run inside a file descriptor's callback (as a modal loop would;
// the program runs none, a host's may) that finds more descriptors ready than the event loop's
// list of callbacks ever held, while the outer dispatch has another callback
// to run: after the program's reservation the outer dispatch goes on over
// live memory (without it, the address sanitizer stops at the second call).

#include <gtest/gtest.h>

#include "frontend/FrontendStandaloneApplication.h"
#include "tests/MessageLoop.h"

#include <array>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace orva
{
namespace
{

TEST (EventLoopRoom, AModalLoopInACallbackMayFindManyDescriptorsReady)
{
    FrontendStandaloneApplication::reserveEventLoopRoom();

    // the reservation's own dispatch, outside any modal loop
    for (int i = 0; i < 10; ++i)
        orva::test::pump (10);

    constexpr int numInner = 24;
    std::vector<std::array<int, 2>> pipes (2 + numInner);

    // (a callback may run once more after its byte was read: never blocks)
    for (auto& p : pipes)
        ASSERT_EQ (::pipe2 (p.data(), O_NONBLOCK), 0);

    const auto poke = [] (const std::array<int, 2>& p) { const char b = 0; return ::write (p[1], &b, 1) == 1; };
    const auto drain = [] (int fd) { char b = 0; [[maybe_unused]] const auto n = ::read (fd, &b, 1); };

    int innerCalls = 0, secondOuterCalls = 0;
    bool nestedDone = false;

    // The first outer descriptor (the lower number, called first) makes the
    // inner ones ready and dispatches them inside its callback.
    juce::LinuxEventLoop::registerFdCallback (pipes[0][0], [&] (int fd)
    {
        drain (fd);

        for (int i = 2; i < (int) pipes.size(); ++i)
            poke (pipes[(size_t) i]);

        for (int round = 0; round < 100 && innerCalls < numInner; ++round)
            orva::test::pump (10);

        nestedDone = true;
    });

    juce::LinuxEventLoop::registerFdCallback (pipes[1][0], [&] (int fd) { drain (fd); ++secondOuterCalls; });

    for (int i = 2; i < (int) pipes.size(); ++i)
        juce::LinuxEventLoop::registerFdCallback (pipes[(size_t) i][0], [&] (int fd) { drain (fd); ++innerCalls; });

    // both outer descriptors ready for one dispatch
    ASSERT_TRUE (poke (pipes[0]));
    ASSERT_TRUE (poke (pipes[1]));

    for (int round = 0; round < 200 && ! (nestedDone && secondOuterCalls > 0); ++round)
        orva::test::pump (10);

    // The outer dispatch goes on through the list as the nested one left it,
    // so a callback may run once more.
    EXPECT_TRUE (nestedDone);
    EXPECT_GE (innerCalls, numInner);
    EXPECT_GE (secondOuterCalls, 1);

    for (auto& p : pipes)
    {
        juce::LinuxEventLoop::unregisterFdCallback (p[0]);
        ::close (p[0]);
        ::close (p[1]);
    }
}

} // namespace
} // namespace orva
