// The platform layer's own conventions that outside programs rely on: the
// device root, interface enumeration, pipe transfers, named locks and the
// XDClientName lookup.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "CorvTestSupport.h"
#include "platform/ClientName.h"
#include "platform/DeviceRoot.h"
#include "platform/NamedLock.h"
#include "platform/UsbInterfaces.h"
#include "platform/UsbPipe.h"
#include "platform/UsbSensorEnd.h"

namespace {

using corvtest::EnvScope;

TEST(PlatformDeviceRoot, EnvironmentThenRuntimeFolderThenTmp) {
    struct Case {
        const char* root;
        const char* runtime;
        std::string expected;
    };
    const std::string uidRoot = "/tmp/corv-" + std::to_string(getuid());
    for (const Case& c : {Case{"/x/root", "/run/u", "/x/root"}, Case{"", "/run/u", "/run/u/corv"},
                          Case{nullptr, "/run/u", "/run/u/corv"}, Case{nullptr, "", uidRoot},
                          Case{nullptr, nullptr, uidRoot}}) {
        EnvScope a("CORV_DEVICE_ROOT", c.root);
        EnvScope b("XDG_RUNTIME_DIR", c.runtime);
        EXPECT_EQ(plat::DeviceRoot(), c.expected);
    }
}

TEST(PlatformUsb, EnumerationIsByteOrderOfCompleteInterfaces) {
    corvtest::DeviceRootScope root;
    std::vector<std::string> paths{"stale"};
    ASSERT_TRUE(plat::ListUsbInterfaces(&paths)); // no usb folder: zero sensors
    EXPECT_TRUE(paths.empty());

    const std::string usb = root.Root() + "/usb/";
    auto make = [&](const std::string& name, bool in, bool out, bool inIsFile = false) {
        ASSERT_EQ(mkdir((root.Root()).c_str(), 0700) == 0 || errno == EEXIST, true);
        ASSERT_EQ(mkdir(usb.c_str(), 0700) == 0 || errno == EEXIST, true);
        ASSERT_EQ(mkdir((usb + name).c_str(), 0700), 0);
        if (inIsFile) {
            std::ofstream(usb + name + "/PIPE_0x00") << "x";
        } else if (in) {
            ASSERT_EQ(mkfifo((usb + name + "/PIPE_0x00").c_str(), 0600), 0);
        }
        if (out) {
            ASSERT_EQ(mkfifo((usb + name + "/PIPE_0x01").c_str(), 0600), 0);
        }
    };
    make("b", true, true);
    make("\xC3"
         "a",
         true, true); // above every ASCII name, as strcmp sorts
    make("B", true, true);
    make("a", true, true);
    make("half", true, false);
    make("plainfile", false, true, true);
    ASSERT_TRUE(plat::ListUsbInterfaces(&paths));
    EXPECT_EQ(paths, (std::vector<std::string>{usb + "B", usb + "a", usb + "b",
                                               usb + "\xC3"
                                                     "a"}));
}

TEST(PlatformUsb, PipeTransfersAreWholeOrFail) {
    corvtest::DeviceRootScope root;
    plat::UsbSensorInterface sensor;
    ASSERT_TRUE(plat::CreateUsbSensorInterface("s0", &sensor));
    const plat::PipeHandle in = plat::OpenUsbPipeForReading(sensor.path + "/PIPE_0x00");
    const plat::PipeHandle out = plat::OpenUsbPipeForWriting(sensor.path + "/PIPE_0x01");
    ASSERT_NE(in, plat::kInvalidPipe);
    ASSERT_NE(out, plat::kInvalidPipe);

    size_t count = 99;
    char buffer[8];
    EXPECT_TRUE(plat::ReadPipeExact(in, buffer, 0, 0, &count));
    EXPECT_EQ(count, 0u);

    // Part of what was asked for arrives: the read gathers it, then gives up.
    ASSERT_TRUE(plat::WriteReplyExact(sensor, "abc", 3, 100));
    EXPECT_FALSE(plat::ReadPipeExact(in, buffer, 8, 100, &count));
    EXPECT_EQ(count, 3u);

    ASSERT_TRUE(plat::WritePipeExact(out, "12345", 5, 100, &count));
    char got[5];
    EXPECT_EQ(plat::ReadRequestSome(sensor, got, sizeof got, 100), 5);

    // The sensor goes away: writing fails (and raises no SIGPIPE), a new
    // open finds nothing.
    const std::string outPath = sensor.path + "/PIPE_0x01";
    plat::RemoveUsbSensorInterface(&sensor);
    EXPECT_FALSE(plat::WritePipeExact(out, "x", 1, 100, &count));
    EXPECT_EQ(plat::OpenUsbPipeForWriting(outPath), plat::kInvalidPipe);
    plat::ClosePipe(in);
    plat::ClosePipe(out);
}

TEST(PlatformLock, ExclusiveBoundedAndFreedByADeadHolder) {
    corvtest::DeviceRootScope root;
    const std::string name = "CORV/dev\\usb/s0";
    EXPECT_EQ(plat::NamedLockFilePath(name), root.Root() + "/lock/CORV_dev_usb_s0");

    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    if (child == 0) {
        plat::LockHandle held = plat::CreateNamedLock(name);
        if (plat::WaitNamedLock(held, -1) == plat::LockWaitResult::Taken) {
            (void)!write(ready[1], "x", 1);
        }
        pause();
        _exit(0);
    }
    char byte;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    plat::LockHandle mine = plat::CreateNamedLock(name);
    ASSERT_NE(mine, plat::kNoLock);
    EXPECT_EQ(plat::WaitNamedLock(mine, 0), plat::LockWaitResult::TimedOut);
    EXPECT_EQ(plat::WaitNamedLock(mine, 30), plat::LockWaitResult::TimedOut);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_EQ(plat::WaitNamedLock(mine, 2000), plat::LockWaitResult::Taken);

    // A second handle in the same process is another holder, not the same one.
    plat::LockHandle other = plat::CreateNamedLock(name);
    EXPECT_EQ(plat::WaitNamedLock(other, 0), plat::LockWaitResult::TimedOut);
    plat::ReleaseNamedLock(mine);
    EXPECT_EQ(plat::WaitNamedLock(other, 0), plat::LockWaitResult::Taken);
    plat::CloseNamedLock(other);
    plat::CloseNamedLock(mine);
    EXPECT_EQ(plat::WaitNamedLock(plat::kNoLock, 0), plat::LockWaitResult::Failed);
    close(ready[0]);
    close(ready[1]);
}

TEST(PlatformClientName, MachineFileFirstThenUserThenLocal) {
    corvtest::DeviceRootScope root;
    const std::string file = root.ScratchPath("environment");
    struct Case {
        const char* machineText; // nullptr: no machine file
        const char* user;        // nullptr: variable not set
        std::string expected;
    };
    const Case cases[] = {
        {"PATH=/bin\nXDClientName=hostA\n", "hostB", "hostA"},
        {"XDClientName=\"quoted host\"\n", nullptr, "quoted host"},
        {"export XDClientName='single'\n", "hostB", "single"},
        {"# XDClientName=commented\nXDClientNameX=no\n", "hostB", "hostB"},
        {nullptr, "hostB", "hostB"},
        {nullptr, nullptr, "."},
        {"OTHER=1\n", nullptr, "."},
    };
    for (const Case& c : cases) {
        std::remove(file.c_str());
        if (c.machineText) {
            std::ofstream(file) << c.machineText;
        }
        EnvScope machine("CORV_MACHINE_ENVIRONMENT_FILE", file.c_str());
        EnvScope user("XDClientName", c.user);
        EXPECT_EQ(plat::LookupClientName(), c.expected)
            << (c.machineText ? c.machineText : "(no file)");
    }
}

} // namespace
