// Which host the device handler asks: the machine's XDClientName first, the
// user's second, else this machine; and what a host other than "." means.
#include <gtest/gtest.h>

#include <fstream>

#include "ServiceFixture.h"
#include "handler/DeviceEntry.h"
#include "handler/RemoteClient.h"
#include "platform/ServiceSocket.h"

using servicetest::ServiceTest;

namespace {

// One row sets up both sources of the host name. The name field becomes the test's suffix, so it
// must be unique and hold only letters, digits and underscores.
struct NameCase {
    const char* name;
    const char* machineFile; // contents; nullptr = no file
    const char* user;        // user variable; nullptr = unset
    const char* expected;
};

class ClientName : public ServiceTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(ClientName, MachineValueWinsOverTheUsersAndNeitherMeansThisMachine) {
    const NameCase& c = GetParam();
    if (c.machineFile != nullptr) {
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the lookup reads it. The fixture has already pointed
        // CORV_MACHINE_ENVIRONMENT_FILE at this path.
        std::ofstream(m_Root.ScratchPath("environment")) << c.machineFile;
    }
    if (c.user != nullptr) {
        // The fixture cleared this variable beforehand and restores the original value when the
        // test object is destroyed.
        setenv("XDClientName", c.user, 1);
    }
    char host[260];
    LookupRemoteClientName(host, sizeof host);
    EXPECT_STREQ(host, c.expected);
    // Constructing an entry looks up the host by itself, so both sources must be in place before
    // this line.
    DeviceEntry entry;
    EXPECT_STREQ(entry.hostName, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, ClientName,
    ::testing::Values(
        NameCase{"Neither", nullptr, nullptr, "."},
        NameCase{"UserOnly", nullptr, "userhost", "userhost"},
        NameCase{"MachineOnly", "PATH=/bin\nXDClientName=machinehost\n", nullptr, "machinehost"},
        NameCase{"MachineWins", "XDClientName=machinehost\n", "userhost", "machinehost"},
        NameCase{"MachineFileWithoutTheName", "LANG=C\n", "userhost", "userhost"}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return info.param.name; });

struct PathCase {
    const char* pipePath;
    const char* socketName; // under <root>/pipe/; nullptr = not a local pipe
};

class PipePath : public ServiceTest, public ::testing::WithParamInterface<PathCase> {};

TEST_P(PipePath, OnlyLocalPipesWithAPlainNameMapToASocket) {
    std::string path;
    const bool local = plat::SocketPathForPipe(GetParam().pipePath, &path);
    if (GetParam().socketName == nullptr) {
        EXPECT_FALSE(local) << path;
        // Such a pipe is not there: the connect reports it as missing.
        plat::SocketHandle h = plat::kNoSocket;
        int err = 0;
        // The handle starts as kNoSocket and must still be so afterwards: a missing pipe hands
        // nothing back to close.
        EXPECT_EQ(plat::SocketTryConnect(GetParam().pipePath, &h, &err),
                  plat::SocketConnect::Missing);
        EXPECT_EQ(h, plat::kNoSocket);
    } else {
        ASSERT_TRUE(local);
        EXPECT_EQ(path, m_Root.Root() + "/pipe/" + GetParam().socketName);
    }
}

// The last path component becomes a file name under pipe/, so a slash or ".." is refused, while a
// backslash or a space is kept as part of the name. The second row shows that "pipe" in lower case
// is accepted too.
INSTANTIATE_TEST_SUITE_P(
    Paths, PipePath,
    ::testing::Values(PathCase{"\\\\.\\PIPE\\CorvDeviceServiceMainPipe",
                               "CorvDeviceServiceMainPipe"},
                      PathCase{"\\\\.\\pipe\\Sensor A", "Sensor A"},
                      PathCase{"\\\\.\\PIPE\\back\\slash", "back\\slash"},
                      PathCase{"\\\\otherhost\\PIPE\\CorvDeviceServiceMainPipe", nullptr},
                      PathCase{"\\\\\\PIPE\\X", nullptr}, PathCase{"\\\\.\\PIPE\\", nullptr},
                      PathCase{"\\\\.\\PIPE\\..", nullptr},
                      PathCase{"\\\\.\\PIPE\\../../etc/x", nullptr},
                      PathCase{"\\\\.\\PIPE\\a/b", nullptr}, PathCase{"\\\\.\\FILE\\X", nullptr},
                      PathCase{".\\PIPE\\X", nullptr}, PathCase{"", nullptr}),
    [](const ::testing::TestParamInfo<PathCase>& info) {
        // Pipe paths hold characters a test name may not, so the row index makes the name unique:
        // the fourth row becomes NotLocal3.
        return std::string(info.param.socketName ? "Local" : "NotLocal") +
               std::to_string(info.index);
    });

} // namespace
