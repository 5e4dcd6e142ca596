// Every command function of the device API against the emulated sensor:
// what goes out (as the emulator logs it), what is copied back, and which
// status comes back when something is refused or fails.
#include "ApiTestSupport.h"

#include "platform/LocalFiles.h"

#include <functional>
#include <map>
#include <set>

using apitest::ApiSensorTest;
using apitest::CountOp;
using apitest::LastRequestLength;

namespace {

// It returns a value, so it can't use ASSERT_TRUE, which needs a void function. A failed read is
// recorded as a test failure with the path, and the caller still goes on with whatever is in data.
std::vector<uint8_t> HostFile(const std::string& path) {
    std::vector<uint8_t> data;
    EXPECT_TRUE(plat::ReadWholeFile(path, &data)) << path;
    return data;
}

// Output buffers are filled with this byte before a call, so a byte that still holds it afterwards
// counts as not written. Checks for "nothing copied" and "not one byte too many" both rest on it.
constexpr unsigned char kSentinel = 0xAB;

// The cases that go through the sensor's failures, once per error form of
// the sensor: each function gives the same status in both.
class ApiSensorByForm : public ApiSensorTest,
                        public ::testing::WithParamInterface<corvtest::ErrorForm> {
protected:
    // The arguments that choose the error form go behind the test's own, and both reach the
    // emulator in one StartSensor call. Tests of this class must start the sensor here, or the
    // parameter has no effect on it.
    void StartFailingSensor(std::vector<std::string> extra = {}) {
        const std::vector<std::string> form = corvtest::ErrorFormArgs(GetParam());
        extra.insert(extra.end(), form.begin(), form.end());
        StartSensor(extra);
    }
    // The check needs what m_Emu has recorded during the test, so it comes before the base class's
    // tear-down. It makes a test fail if the emulator answered its failures in another form than
    // the one under test.
    void TearDown() override {
        EXPECT_TRUE(corvtest::FailuresAnsweredIn(m_Emu, GetParam()));
        ApiSensorTest::TearDown();
    }
};

INSTANTIATE_TEST_SUITE_P(Forms, ApiSensorByForm, ::testing::ValuesIn(corvtest::kErrorForms),
                         [](const ::testing::TestParamInfo<corvtest::ErrorForm>& i) {
                             // The result becomes part of the test's name, so it must be unique
                             // among the forms and hold only characters that GoogleTest accepts
                             // there.
                             return std::string(corvtest::ErrorFormName(i.param));
                         });

} // namespace

TEST_F(ApiSensorTest, GetConfigCopiesTheRecord) {
    StartSensor({"--vendor", "1317", "--product", "13348", "--serial-number", "4711", "--firmware",
                 "1040"});
    TarnConfigRecord config;
    // With the record prefilled, a field the call leaves alone reads as sentinel bytes and can't
    // pass for a value that happened to be in memory.
    std::memset(&config, kSentinel, sizeof config);
    ASSERT_EQ(Tarn_Get_Config(&m_Conn, &config), GEN_OK);
    EXPECT_EQ(config.vendorId, 1317);
    EXPECT_EQ(config.productId, 13348);
    EXPECT_EQ(config.serialNumber, 4711);
    EXPECT_EQ(config.firmwareRev, 1040);
    // The whole record is the sensor's: nothing of the caller's bytes stays.
    EXPECT_NE(config.rest[117], kSentinel);
    // The request is 12 header bytes, one 4-byte payload word and 2 trailer bytes, 18 in all.
    EXPECT_EQ(LastRequestLength(m_Emu, 73), 18);
}

TEST_F(ApiSensorTest, FileReadCopiesDataAndAttributesOnly) {
    StartSensor();
    const std::vector<uint8_t> expected = HostFile(HostPath("config/FWIni.xml"));
    // The buffer has the full default capacity because the call below passes no capacity of its
    // own. The file must be smaller than this, since the last check reads the byte just behind its
    // contents.
    std::vector<unsigned char> buffer(TARN_FILE_READ_DEFAULT_CAPACITY, kSentinel);
    TarnFileAttributes attrs;
    std::memset(&attrs, kSentinel, sizeof attrs);

    // The name length counts the terminating zero: 19 characters and the zero make 20. The other
    // paths in these tests are counted the same way.
    ASSERT_EQ(Tarn_File_Read(&m_Conn, "A:/config/FWIni.xml", 20, buffer.data(), &attrs), GEN_OK);
    // 14 bytes of header and trailer, the 4-byte name length and the 20 name bytes give 38.
    EXPECT_EQ(LastRequestLength(m_Emu, 176), 14 + 4 + 20);
    ASSERT_EQ(attrs.size, expected.size());
    EXPECT_EQ(attrs.kind, TARN_ENTRY_FILE);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), buffer.begin()));
    EXPECT_EQ(buffer[expected.size()], kSentinel) << "wrote past the file's bytes";
}

// Checks both sides of the limit with the file's real size: a capacity one byte short is refused,
// and a capacity of exactly the file size is enough.
TEST_F(ApiSensorTest, FileReadRefusesAFileLargerThanTheBuffer) {
    StartSensor();
    const size_t size = HostFile(HostPath("config/FWIni.xml")).size();
    struct Case {
        uint32_t capacity;
        int status;
    };
    for (const Case& c : {Case{static_cast<uint32_t>(size - 1), GEN_ERROR_INVALID_SIZE},
                          Case{static_cast<uint32_t>(size), GEN_OK}}) {
        SCOPED_TRACE(c.capacity);
        // One byte more than the larger of the two capacities, so buffer[size] lies outside what
        // either call may write and must keep the sentinel.
        std::vector<unsigned char> buffer(size + 1, kSentinel);
        TarnFileAttributes attrs;
        std::memset(&attrs, kSentinel, sizeof attrs);
        EXPECT_EQ(
            Tarn_File_Read(&m_Conn, "A:/config/FWIni.xml", 20, buffer.data(), &attrs, c.capacity),
            c.status);
        EXPECT_EQ(buffer[size], kSentinel);
        if (c.status != GEN_OK) {
            // A refused file is not copied in part either: all size + 1 bytes must still be the
            // sentinel, not just those beyond the capacity.
            EXPECT_EQ(std::count(buffer.begin(), buffer.end(), kSentinel),
                      static_cast<long>(buffer.size()));
            TarnFileAttributes zero;
            std::memset(&zero, 0, sizeof zero);
            EXPECT_EQ(std::memcmp(&attrs, &zero, sizeof zero), 0)
                << "attributes are zeroed before the exchange";
        }
    }
}

TEST_F(ApiSensorTest, FileWriteSendsUpToOneMebibyteAndRefusesMore) {
    StartSensor();
    // Both rounds write the same path, so the second also shows that a longer file replaces the
    // stored one. The larger size is the limit itself, which is still accepted.
    for (uint32_t size : {1000u, TARN_MAX_WRITE_SIZE}) {
        SCOPED_TRACE(size);
        std::vector<unsigned char> data(size);
        for (uint32_t i = 0; i < size; ++i) {
            // The value depends on position and size, so shifted or leftover bytes show up. For
            // size 1000 the first bytes are 232 and 239, as 1000 modulo 256 is 232 and each step
            // adds 7.
            data[i] = static_cast<unsigned char>(i * 7 + size);
        }
        // Tarn_File_Write has no length parameter of its own. The size in the attributes says how
        // many bytes to take from data, so it must not exceed the buffer.
        TarnFileAttributes attrs = {size, 0, {0, 0, 0}, TARN_ENTRY_FILE};
        ASSERT_EQ(Tarn_File_Write(&m_Conn, "A:/new.bin", 11, data.data(), attrs), GEN_OK);
        // The 42 fixed bytes are header and trailer (14), the attributes (24) and the name length
        // (4). With 11 name bytes and 1000 data bytes the request is 1053 long.
        EXPECT_EQ(LastRequestLength(m_Emu, 177), static_cast<int>(42 + 11 + size));
        const std::vector<uint8_t> stored = HostFile(HostPath("new.bin"));
        EXPECT_TRUE(stored == std::vector<uint8_t>(data.begin(), data.end()));
    }

    // The count is taken after the accepted writes, so an unchanged value below proves that the
    // oversized one was refused on the host and never sent.
    const int writes = CountOp(m_Emu, 177);
    std::vector<unsigned char> tooMuch(TARN_MAX_WRITE_SIZE + 1, 1);
    TarnFileAttributes attrs = {TARN_MAX_WRITE_SIZE + 1, 0, {0, 0, 0}, TARN_ENTRY_FILE};
    EXPECT_EQ(Tarn_File_Write(&m_Conn, "A:/big.bin", 11, tooMuch.data(), attrs),
              GEN_ERROR_INVALID_SIZE);
    EXPECT_EQ(CountOp(m_Emu, 177), writes);
    EXPECT_FALSE(plat::PathExists(HostPath("big.bin")));
}

TEST_F(ApiSensorTest, FileDeleteRemovesTheFileWithItsOptionWord) {
    StartSensor();
    // Without this check the test would also pass if the sample image had no such file and nothing
    // had been deleted.
    ASSERT_TRUE(plat::PathExists(HostPath("logs/boot.log")));
    ASSERT_EQ(Tarn_File_Delete(&m_Conn, "A:/logs/boot.log", 17), GEN_OK);
    // 14 bytes of header and trailer, the name length word, 17 name bytes and the option word
    // behind the name: 39 bytes.
    EXPECT_EQ(LastRequestLength(m_Emu, 181), 14 + 4 + 17 + 4);
    EXPECT_FALSE(plat::PathExists(HostPath("logs/boot.log")));
}

// Names of 64 bytes go out whole; 65 is refused before anything is sent.
TEST_F(ApiSensorTest, NameLengthLimitIsCheckedBeforeSending) {
    StartSensor();
    const std::string name65(65, 'n');
    unsigned char data[4] = {1, 2, 3, 4};
    TarnFileAttributes attrs = {4, 0, {0, 0, 0}, TARN_ENTRY_FILE};
    struct Case {
        const char* function;
        int opcode;
        int requestOverhead; // request length minus the name length
        // Takes only the name and its length, so four functions with different parameters fit one
        // table. The lambdas capture the locals above by reference, so these must outlive the
        // table.
        std::function<int(const char*, int)> call;
    };
    std::vector<unsigned char> buffer(TARN_FILE_READ_DEFAULT_CAPACITY);
    TarnFileAttributes readAttrs;
    const std::vector<Case> cases = {
        {"Tarn_File_Read", 176, 18,
         [&](const char* n, int l) {
             return Tarn_File_Read(&m_Conn, n, l, buffer.data(), &readAttrs);
         }},
        {"Tarn_File_Write", 177, 42 + 4,
         [&](const char* n, int l) { return Tarn_File_Write(&m_Conn, n, l, data, attrs); }},
        {"Tarn_File_CD", 178, 18,
         [&](const char* n, int l) { return Tarn_File_CD(&m_Conn, n, l); }},
        {"Tarn_File_Delete", 181, 22,
         [&](const char* n, int l) { return Tarn_File_Delete(&m_Conn, n, l); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        // Counts exchanges of every opcode, so a refused name that led to some other request would
        // be noticed too.
        const size_t before = m_Emu.Exchanges().size();
        EXPECT_EQ(c.call(name65.c_str(), 65), GEN_ERROR_INVALID_SIZE);
        // A negative length must be refused as well. Taken as an unsigned number it would be a
        // huge size.
        EXPECT_EQ(c.call(name65.c_str(), -1), GEN_ERROR_INVALID_SIZE);
        EXPECT_EQ(m_Emu.Exchanges().size(), before) << "a refused name reached the sensor";

        // The first 64 bytes hold no terminating zero, so the length argument alone decides where
        // the name ends. The request for Tarn_File_Read is then 18 + 64 = 82 bytes long.
        c.call(name65.c_str(), 64); // the sensor may refuse the odd name; it must arrive whole
        ASSERT_EQ(m_Emu.Exchanges().size(), before + 1);
        EXPECT_EQ(LastRequestLength(m_Emu, c.opcode), c.requestOverhead + 64);
    }
}

// A listing of n entries is one FindFirst and n FindNext, the last of which
// carries the sensor's end-of-listing status.
TEST_P(ApiSensorByForm, ListingCopiesEachEntryAndEndsOnTheSensorStatus) {
    StartFailingSensor();
    // The two listing calls take no path. They list the directory that this call has made current
    // on the sensor, so it has to come first.
    ASSERT_EQ(Tarn_File_CD(&m_Conn, "A:/config/policy", 17), GEN_OK);
    std::map<std::string, TarnFileAttributes> listed;
    int status = GEN_OK;
    for (bool first = true; status == GEN_OK; first = false) {
        TarnFileAttributes attrs;
        char name[TARN_MAX_NAME_LENGTH];
        // An impossible length, so that a call which reports success without setting it is caught
        // before the value is used to build the string.
        int32_t length = -1;
        status = first ? Tarn_File_Dir_FindFirst(&m_Conn, &attrs, name, &length)
                       : Tarn_File_Dir_FindNext(&m_Conn, &attrs, name, &length);
        if (status == GEN_OK) {
            ASSERT_GE(length, 0);
            listed[std::string(name, static_cast<size_t>(length))] = attrs;
        }
    }
    EXPECT_EQ(status, 142);
    const size_t n = listed.size();
    ASSERT_GE(n, 2u);
    EXPECT_EQ(CountOp(m_Emu, 182), 1);
    // For two entries the calls are FindFirst with the first, FindNext with the second and
    // FindNext with status 142, so two FindNext. The map holds each name once, so an entry
    // delivered twice would make n too small and fail here.
    EXPECT_EQ(CountOp(m_Emu, 183), static_cast<int>(n));

    for (const char* file : {"P5.xml", "Notes.txt"}) {
        SCOPED_TRACE(file);
        ASSERT_TRUE(listed.count(file));
        EXPECT_EQ(listed[file].kind, TARN_ENTRY_FILE);
        EXPECT_EQ(listed[file].size,
                  HostFile(HostPath(std::string("config/policy/") + file)).size());
    }
}

// Names are copied as received: no terminating zero is added, and with a
// sensor that counts one in the length it is copied like any other byte.
class ListingNameTest : public ApiSensorTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ListingNameTest, NameIsCopiedAsReceived) {
    const bool countsNul = GetParam();
    StartSensor(countsNul ? std::vector<std::string>{"--name-nul"} : std::vector<std::string>{});
    ASSERT_EQ(Tarn_File_CD(&m_Conn, "A:/logs", 8), GEN_OK);
    int status = GEN_OK;
    bool seen = false;
    for (bool first = true; status == GEN_OK; first = false) {
        TarnFileAttributes attrs;
        char name[TARN_MAX_NAME_LENGTH];
        // Refilled on every round, otherwise bytes of a longer name from the round before could
        // pass for bytes written in this one.
        std::memset(name, 'X', sizeof name);
        int32_t length = -1;
        status = first ? Tarn_File_Dir_FindFirst(&m_Conn, &attrs, name, &length)
                       : Tarn_File_Dir_FindNext(&m_Conn, &attrs, name, &length);
        // The name may lack a terminating zero, so the comparison stops after 8 bytes. On a failed
        // status, continue leads to the loop condition, which ends the listing.
        if (status != GEN_OK || std::strncmp(name, "boot.log", 8) != 0) {
            continue;
        }
        seen = true;
        ASSERT_EQ(length, countsNul ? 9 : 8);
        // Index 8 is the first byte behind "boot.log". It is the sensor's own zero when the length
        // is 9, and the untouched filler when it is 8.
        EXPECT_EQ(name[8], countsNul ? '\0' : 'X');
        EXPECT_EQ(name[length], 'X') << "a byte beyond the name was written";
    }
    // The checks in the loop run only for the one matching entry, so without this a listing that
    // lacks it would pass.
    EXPECT_TRUE(seen);
}

INSTANTIATE_TEST_SUITE_P(NulCounting, ListingNameTest, ::testing::Bool());

// A listed name longer than the caller's buffer is refused without a copy; one
// longer than a sensor name can be makes the reply unusable. Either way the
// listing goes on.
TEST_P(ApiSensorByForm, ListingNeverWritesPastTheNameBuffer) {
    const std::string name40(40, 'L');
    const std::string name65(65, 'M');
    // 40 bytes is a valid sensor name but exceeds the 16-byte capacity below, while 65 is over the
    // sensor's limit of 64. That gives the two different failures counted at the end.
    StartFailingSensor({"--inject", "A:/logs|" + name40, "--inject", "A:/logs|" + name65});
    ASSERT_EQ(Tarn_File_CD(&m_Conn, "A:/logs", 8), GEN_OK);
    constexpr int32_t kCapacity = 16;
    std::multiset<int> statuses;
    int status = GEN_OK;
    // Errors other than 142 don't end this loop, because the listing must continue after a refused
    // entry. The bound of 20 calls ends the test even if status 142 never comes.
    for (int call = 0; call < 20 && status != 142; ++call) {
        // Eight guard bytes follow the capacity that the calls are told about. They must stay 'X'
        // after every call, whatever its status.
        char name[kCapacity + 8];
        std::memset(name, 'X', sizeof name);
        TarnFileAttributes attrs;
        int32_t length = -7;
        status = call == 0 ? Tarn_File_Dir_FindFirst(&m_Conn, &attrs, name, &length, kCapacity)
                           : Tarn_File_Dir_FindNext(&m_Conn, &attrs, name, &length, kCapacity);
        statuses.insert(status);
        if (status != GEN_OK) {
            EXPECT_EQ(length, -7);
        }
        EXPECT_EQ(std::count(name + kCapacity, name + sizeof name, 'X'), 8);
        if (status == GEN_ERROR_INVALID_SIZE) {
            EXPECT_EQ(std::count(name, name + sizeof name, 'X'), static_cast<long>(sizeof name));
        }
    }
    EXPECT_EQ(status, 142);
    // One entry is injected for each failure. The count also relies on the other names in the
    // folder fitting into 16 bytes; a longer one in the sample image would raise it.
    EXPECT_EQ(statuses.count(GEN_ERROR_INVALID_SIZE), 1u);
    EXPECT_EQ(statuses.count(GEN_ERROR_COMM_TIMEOUT), 1u);
}

// The sensor's status comes back unchanged, names unknown to the status
// table and negative ones included, and nothing is copied out.
TEST_P(ApiSensorByForm, SensorErrorStatusIsPassedThrough) {
    // Each pair is an opcode and the status the emulator answers it with. 32767 and -32768 are the
    // ends of the signed 16-bit status field, so a conversion that loses the sign or cuts the
    // range would show.
    StartFailingSensor({"--error", "73:170", "--error", "194:135", "--error", "176:-2", "--error",
                        "177:143", "--error", "178:168", "--error", "181:32767", "--error",
                        "182:-32768", "--error", "183:140"});
    TarnConfigRecord config;
    std::memset(&config, kSentinel, sizeof config);
    std::vector<unsigned char> buffer(64, kSentinel);
    TarnFileAttributes attrs;
    std::memset(&attrs, kSentinel, sizeof attrs);
    char name[TARN_MAX_NAME_LENGTH];
    std::memset(name, 'X', sizeof name);
    int32_t length = -7;
    unsigned char data[1] = {9};
    struct Case {
        const char* function;
        int status;
        std::function<int()> call;
    };
    const std::vector<Case> cases = {
        {"Tarn_Get_Config", 170, [&] { return Tarn_Get_Config(&m_Conn, &config); }},
        {"Tarn_Reset", 135, [&] { return Tarn_Reset(&m_Conn); }},
        {"Tarn_File_Read", -2,
         [&] { return Tarn_File_Read(&m_Conn, "A:/version.txt", 15, buffer.data(), &attrs, 64); }},
        {"Tarn_File_Write", 143,
         [&] {
             return Tarn_File_Write(&m_Conn, "A:/w", 5, data,
                                    TarnFileAttributes{1, 0, {0, 0, 0}, 1});
         }},
        {"Tarn_File_CD", 168, [&] { return Tarn_File_CD(&m_Conn, "A:/config", 10); }},
        {"Tarn_File_Delete", 32767,
         [&] { return Tarn_File_Delete(&m_Conn, "A:/version.txt", 15); }},
        {"Tarn_File_Dir_FindFirst", -32768,
         [&] { return Tarn_File_Dir_FindFirst(&m_Conn, &attrs, name, &length); }},
        {"Tarn_File_Dir_FindNext", 140,
         [&] { return Tarn_File_Dir_FindNext(&m_Conn, &attrs, name, &length); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        EXPECT_EQ(c.call(), c.status);
    }
    // A 16-bit field made of two sentinel bytes: 0xAB * 0x101 is 0xABAB. The outputs are checked
    // once after all the calls, so a write by any of them would be found.
    EXPECT_EQ(config.vendorId, kSentinel * 0x101);
    EXPECT_EQ(std::count(buffer.begin(), buffer.end(), kSentinel), 64);
    EXPECT_EQ(length, -7);
    EXPECT_EQ(name[0], 'X');
    // The refused Tarn_File_Delete named this file, so it must still be there.
    EXPECT_TRUE(plat::PathExists(HostPath("version.txt")));
}

// Replies that cannot be used give 139, and the next exchange works again.
class UnusableReplyTest : public ApiSensorTest,
                          public ::testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(UnusableReplyTest, GivesCommTimeoutAndTheConnectionStaysUsable) {
    StartSensor(GetParam());
    TarnConfigRecord config;
    std::memset(&config, kSentinel, sizeof config);
    EXPECT_EQ(Tarn_Get_Config(&m_Conn, &config), GEN_ERROR_COMM_TIMEOUT);
    EXPECT_EQ(config.vendorId, kSentinel * 0x101);
    EXPECT_EQ(Tarn_Get_Config(&m_Conn, &config), GEN_OK);
    // Exactly two requests for two calls: the unusable reply was reported at once and not hidden
    // by a silent retry.
    EXPECT_EQ(CountOp(m_Emu, 73), 2);
}

// In the truncation cases the second number is the length that is left: 10 bytes end inside the
// 12-byte header, 60 inside the record. Each fault may hit only the first reply, since the test
// expects the second call to succeed.
INSTANTIATE_TEST_SUITE_P(
    Faults, UnusableReplyTest,
    ::testing::Values(std::vector<std::string>{"--truncate", "73:10:1"}, // header cut
                      std::vector<std::string>{"--truncate", "73:60:1"}, // record cut
                      std::vector<std::string>{"--garble", "73:1"}));    // opcode unknown

// A record that is not open is refused by every command function before any
// transport is touched; so is a stale copy of a record that was closed.
TEST_F(ApiSensorTest, CommandsOnARecordThatIsNotOpenSendNothing) {
    StartSensor();
    // Copied while the connection is open. Tarn_Close clears link only in the record it is given,
    // so this copy keeps the old pointer and a test for null alone would not detect it.
    TarnConnection stale = m_Conn;
    TarnConnection other = apitest::ZeroConnection();
    ASSERT_EQ(Tarn_Close(&m_Conn), GEN_OK);
    EXPECT_EQ(m_Conn.link, nullptr);

    TarnConfigRecord config;
    std::vector<unsigned char> buffer(64);
    TarnFileAttributes attrs;
    char name[TARN_MAX_NAME_LENGTH];
    int32_t length = 0;
    unsigned char data[1] = {0};
    for (TarnConnection* conn : {&stale, &other, static_cast<TarnConnection*>(nullptr)}) {
        // Built anew for each record because the lambdas refer to the loop variable conn.
        const std::vector<std::function<int()>> calls = {
            [&] { return Tarn_Get_Config(conn, &config); },
            [&] { return Tarn_Reset(conn); },
            [&] { return Tarn_File_Read(conn, "A:/version.txt", 15, buffer.data(), &attrs, 64); },
            [&] {
                return Tarn_File_Write(conn, "A:/w", 5, data,
                                       TarnFileAttributes{1, 0, {0, 0, 0}, 1});
            },
            [&] { return Tarn_File_CD(conn, "A:/", 4); },
            [&] { return Tarn_File_Delete(conn, "A:/version.txt", 15); },
            [&] { return Tarn_File_Dir_FindFirst(conn, &attrs, name, &length); },
            [&] { return Tarn_File_Dir_FindNext(conn, &attrs, name, &length); },
        };
        for (size_t i = 0; i < calls.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(calls[i](), GEN_ERROR_DEVICE_NOT_READY);
        }
    }
    // No count is taken beforehand, so this also requires that opening and closing the connection
    // leave no exchange in the log.
    EXPECT_TRUE(m_Emu.Exchanges().empty());
}

TEST_F(ApiSensorTest, ResetRestartsTheSensor) {
    StartSensor({"--restart-ms", "1000"});
    ASSERT_EQ(Tarn_Reset(&m_Conn), GEN_OK);
    EXPECT_EQ(CountOp(m_Emu, 194), 1);
    // The disappearance has to be awaited first. Right after the reset the old interface may still
    // be there, and waiting only for its presence would then succeed too early.
    EXPECT_TRUE(corvtest::WaitForUsbSensor(0, false, 5000))
        << "the interface stayed while restarting";
    EXPECT_TRUE(corvtest::WaitForUsbSensor(0, true, 5000)) << "the interface did not come back";
    // Tarn_Open refuses a record that is still open, so the old connection is closed before the
    // restarted sensor is opened.
    ASSERT_EQ(Tarn_Close(&m_Conn), GEN_OK);
    ASSERT_EQ(Tarn_Open(&m_Conn), GEN_OK);
    TarnConfigRecord config;
    EXPECT_EQ(Tarn_Get_Config(&m_Conn, &config), GEN_OK);
}
