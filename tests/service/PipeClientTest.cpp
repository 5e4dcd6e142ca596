// The pipe clients against a pipe this test serves itself: busy pipes, a
// pipe that frees while a client waits, a peer that goes away.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "ServiceFixture.h"
#include "transport/service/NamedPipe.h"
#include "transport/service/ServicePipe.h"

using servicetest::ServiceTest;

namespace {

const char kPipePath[] = "\\\\.\\PIPE\\TestPipe";

// The server end of TestPipe; busy = its only queue place is taken.
struct TestPipe {
    plat::SocketHandle listener = plat::kNoSocket;
    plat::SocketHandle filler = plat::kNoSocket;
    explicit TestPipe(bool busy) {
        int err = 0;
        EXPECT_TRUE(plat::SocketListen("TestPipe", busy ? 0 : 4, &listener, &err)) << err;
        if (busy) {
            EXPECT_EQ(plat::SocketTryConnect(kPipePath, &filler, &err), plat::SocketConnect::Ok);
        }
    }
    ~TestPipe() {
        plat::SocketClose(filler);
        plat::SocketClose(listener);
        plat::SocketUnlink("TestPipe");
    }
};

long long MsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start)
        .count();
}

TEST_F(ServiceTest, MainPipeClientWaitsOnceForABusyPipeAndGivesUp) {
    TestPipe pipe(true);
    ServicePipe client;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(client.Open(kPipePath));
    // The wait counts whole ticks of a millisecond clock: it may end just short
    // of 200 ms measured by a finer one.
    EXPECT_GE(MsSince(start), 199);
    EXPECT_FALSE(client.HasHandle());
}

TEST_F(ServiceTest, MainPipeClientOpensOnceAndReadsWholeReplies) {
    TestPipe pipe(false);
    ServicePipe client;
    ASSERT_TRUE(client.Open(kPipePath));
    EXPECT_FALSE(client.Open(kPipePath));
    plat::SocketHandle server = plat::SocketAccept(pipe.listener, 1000);
    ASSERT_NE(server, plat::kNoSocket);

    uint8_t request[kServiceRequestSize];
    for (size_t i = 0; i < sizeof request; ++i) {
        request[i] = static_cast<uint8_t>(i);
    }
    ASSERT_TRUE(client.WriteRequest(request));
    uint8_t seen[kServiceRequestSize] = {};
    size_t got = 0;
    int err = 0;
    ASSERT_TRUE(plat::SocketRead(server, seen, sizeof seen, 1000, &got, &err));
    EXPECT_EQ(std::memcmp(seen, request, sizeof seen), 0);

    // A reply that arrives in pieces is still one read; one that stops
    // halfway because the service hung up fails.
    std::thread writer([server] {
        const uint8_t part[100] = {7};
        int e = 0;
        plat::SocketWrite(server, part, sizeof part, 1000, &e);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        plat::SocketWrite(server, part, sizeof part, 1000, &e);
        plat::SocketWrite(server, part, 50, 1000, &e);
        plat::SocketClose(server);
    });
    uint8_t reply[200];
    EXPECT_TRUE(client.Read(reply, sizeof reply));
    EXPECT_EQ(reply[100], 7);
    EXPECT_FALSE(client.Read(reply, sizeof reply));
    EXPECT_EQ(client.LastError(), EPIPE);
    writer.join();
    client.Close();
    EXPECT_FALSE(client.HasHandle());
    EXPECT_FALSE(client.WriteRequest(request));
}

TEST_F(ServiceTest, SensorPipeClientTakesAnInstanceThatFreesDuringItsWait) {
    TestPipe pipe(true);
    std::thread server([&pipe] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // Taking the filler frees the queue place the client waits for.
        plat::SocketHandle first = plat::SocketAccept(pipe.listener, 1000);
        plat::SocketHandle c = plat::SocketAccept(pipe.listener, 3000);
        uint8_t buffer[5];
        size_t got = 0;
        int err = 0;
        if (plat::SocketRead(c, buffer, sizeof buffer, 3000, &got, &err)) {
            plat::SocketWrite(c, buffer, sizeof buffer, 1000, &err);
        }
        plat::SocketClose(c);
        plat::SocketClose(first);
    });
    NamedPipe client;
    testing::internal::CaptureStdout();
    const bool connected = client.Connect(kPipePath);
    const bool again = client.Connect(kPipePath);
    EXPECT_TRUE(client.WritePipe("hello", 5));
    char echo[6] = {};
    EXPECT_TRUE(client.ReadPipe(echo, 5));
    // The server hung up: the next write is refused with the system's text.
    server.join();
    EXPECT_FALSE(client.ReadPipe(echo, 1));
    EXPECT_FALSE(client.WritePipe("x", 1));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(connected);
    EXPECT_FALSE(again);
    EXPECT_STREQ(echo, "hello");
    EXPECT_NE(out.find("\n NamedPipe::ReadPipe (TarnComCore)- Error reading file: 32"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("\nError 32: "), std::string::npos) << out;
    EXPECT_NE(out.find("\n NamedPipe::WritePipe (TarnComCore)- Error writing file: 32"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("Could not connect"), std::string::npos) << out;
}

TEST_F(ServiceTest, SensorPipeThatVanishesDuringTheWaitEndsTheAttempts) {
    auto pipe = std::make_unique<TestPipe>(true);
    std::thread server([&pipe] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // The name goes first, so every later connect finds no such pipe.
        plat::SocketUnlink("TestPipe");
        pipe.reset();
    });
    NamedPipe client;
    testing::internal::CaptureStdout();
    const bool connected = client.Connect(kPipePath);
    server.join();
    EXPECT_FALSE(connected);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              std::string("Could not connect to pipe in timeout period! Pipe not created yet\n") +
                  "\nError occurred while creating the pipe: err = 2, pipe name = " + kPipePath);
}

TEST_F(ServiceTest, SensorPipeClientOnARemoteHostFailsAsAMissingPipe) {
    NamedPipe client;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(client.Connect("\\\\otherhost\\PIPE\\CorvSensor0"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\nError occurred while creating the pipe: err = 2, pipe name = "
              "\\\\otherhost\\PIPE\\CorvSensor0");
    EXPECT_FALSE(client.HasHandle());
}

} // namespace
