// Bad input from the other end: truncated packets, length words that do not
// fit, fields longer than the object can hold, and garbage. Every parse reads
// only the bytes it was given (each parse gets an exact-size heap copy, so the
// sanitizer build catches any read past them).
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <random>

#include <gtest/gtest.h>

#include "CmdSamples.h"

namespace {

// Gives null when the bytes are refused. The flag picks the direction, since one opcode has a
// request layout and a reply layout.
CmdPtr Parse(const ByteVec& bytes, bool request) {
    return request ? ParseRequest(bytes) : ParseReply(bytes);
}

// What parsed packs back to the bytes it came from (payload, opcode, status).
void ExpectRepacksFrom(ICmd& c, const ByteVec& input, bool request) {
    // Packing that is refused gives an empty vector, so the size check below fails first and keeps
    // the subtraction of 14 from wrapping. An ASSERT here ends this helper, not the test that
    // called it.
    ByteVec out = request ? PackedRequest(c) : PackedReply(c);
    ASSERT_GE(out.size(), 14u);
    const size_t payload = out.size() - 14;
    // The payload starts at byte 12, so an input has size minus 12 bytes to offer, its trailer
    // included. This bound also keeps the payload comparison below inside the input. It relies on
    // a parse having refused anything under twelve bytes, or the subtraction would wrap.
    ASSERT_LE(payload, input.size() - 12);
    // Bytes 2 to 5 are the opcode and 6 to 7 the status. The length word at 8 to 11 is left out
    // because garbage or padded input can carry one that does not match its payload.
    EXPECT_TRUE(std::equal(out.begin() + 2, out.begin() + 8, input.begin() + 2));
    EXPECT_TRUE(std::equal(out.begin() + 12, out.end() - 2, input.begin() + 12));
}

// The parameter is the direction: true runs a test over the request samples, false over the reply
// samples.
class Truncation : public ::testing::TestWithParam<bool> {};

// A packet is complete without its two trailer bytes; any shorter cut is refused.
TEST_P(Truncation, ShorterThanLayoutIsRefused) {
    const bool request = GetParam();
    for (const SamplePacket& s : SamplePackets(request)) {
        SCOPED_TRACE(s.name);
        // For a sample with a 4-byte payload, 18 bytes in all, complete is 16: cuts 0 to 15 must
        // be refused, and 16 and 17 must parse, without a trailer or with half of one.
        const size_t complete = s.bytes.size() - 2;
        for (size_t cut = 0; cut < s.bytes.size(); ++cut) {
            ByteVec part(s.bytes.begin(), s.bytes.begin() + cut);
            CmdPtr c = Parse(part, request);
            if (cut < complete) {
                EXPECT_EQ(c, nullptr) << "cut at " << cut;
            } else {
                ASSERT_NE(c, nullptr) << "cut at " << cut;
                ExpectRepacksFrom(*c, part, request);
            }
        }
    }
}

// Extra bytes after the layout are ignored, whatever the payload length word says.
TEST_P(Truncation, TrailingBytesAreIgnored) {
    const bool request = GetParam();
    for (const SamplePacket& s : SamplePackets(request)) {
        SCOPED_TRACE(s.name);
        ByteVec longer = s.bytes;
        // The padding goes after the old trailer, so the length word still gives the sample's own
        // payload. The last check then wants the exact sample back, which shows that none of the
        // padding was taken into a field.
        longer.insert(longer.end(), 1000, 0xA5);
        CmdPtr c = Parse(longer, request);
        ASSERT_NE(c, nullptr);
        ExpectRepacksFrom(*c, longer, request);
        EXPECT_EQ(request ? PackedRequest(*c) : PackedReply(*c), s.bytes);
    }
}

INSTANTIATE_TEST_SUITE_P(Cmd, Truncation, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Requests" : "Replies"; });

// Each word becomes four bytes, lowest first: Words({9}) is 09 00 00 00, a length prefix ready to
// be joined to its data.
ByteVec Words(std::initializer_list<uint32_t> words) {
    ByteVec v;
    for (uint32_t w : words)
        AppendLe32(v, w);
    return v;
}
// A packet without its trailer, so that a field running one byte past the
// payload finds nothing there.
ByteVec Bare(ByteVec p) {
    // In BlobOneByteShort the length says 9 and 8 bytes follow; with the trailer left on, its
    // first byte would pass for the ninth. Needs at least two bytes, which a built packet has.
    p.resize(p.size() - 2);
    return p;
}
ByteVec Join(ByteVec a, const ByteVec& b) {
    AppendBytes(a, b);
    return a;
}

struct BadPacket {
    const char* name;
    bool request;
    ByteVec bytes;
    bool accepted; // the limit itself parses
};

// Many limits come as a pair, one entry at the limit that must parse and one just past it that
// must not, such as names of 64 and 65 bytes. For opcode 125 the status is the record count:
// 0x7FFF claims far more than the three 28-byte records present, while -5 counts as none and
// parses.
const BadPacket kBadPackets[] = {
    {"BlobLengthAllOnes", false, Packet(69, 0, Words({0xFFFFFFFF, 1, 2})), false},
    {"BlobOneByteShort", false, Bare(Packet(69, 0, Join(Words({9}), ByteVec(8, 1)))), false},
    {"BlobExactlyPresent", false, Bare(Packet(69, 0, Join(Words({9}), ByteVec(9, 1)))), true},
    {"NameLength65", false,
     Packet(182, 0, Join(AttributesBytes(0, 0, 1), Join(Words({65}), ByteVec(65, 'a')))), false},
    {"NameLength64", false,
     Packet(182, 0, Join(AttributesBytes(0, 0, 1), Join(Words({64}), ByteVec(64, 'a')))), true},
    {"NameLengthAllOnes", false,
     Packet(183, 0, Join(AttributesBytes(0, 0, 1), Words({0xFFFFFFFF}))), false},
    {"CwdNameTooLong", false,
     Packet(179, 0, Join(AttributesBytes(0, 0, 1), Join(Words({100}), ByteVec(100, 'a')))), false},
    {"ReadSizeBeyondPacket", false,
     Packet(176, 0, Join(AttributesBytes(0xFFFFFFFF, 0, 1), ByteVec(10))), false},
    {"ReadSizeOneShort", false, Bare(Packet(176, 0, Join(AttributesBytes(11, 0, 1), ByteVec(10)))),
     false},
    {"UserRecordCountOverflows32Bits", false,
     Packet(116, 0,
            [] {
                // The count sits at offset 40 of a 44-byte head. At 2048 bytes a record,
                // 0x00200001 records come to 0x100000800 bytes, which cut to 32 bits is 2048, just
                // what follows the head. A size check done in 32 bits would therefore let it
                // through.
                ByteVec h(44);
                codec::PutLe32(h.data() + 40, 0x00200001);
                return Join(h, ByteVec(2048));
            }()),
     false},
    {"UserRecordCountAllOnes", false,
     Packet(116, 0,
            [] {
                ByteVec h(44);
                codec::PutLe32(h.data() + 40, 0xFFFFFFFF);
                return h;
            }()),
     false},
    {"GetUserDataBeyondPacket", false,
     Packet(136, 0,
            [] {
                // The data size is at offset 8 of the 272-byte record. 0x7FFFFFFF stays positive
                // even when read as a signed number, so a test for negative sizes alone would not
                // stop it.
                ByteVec u(272);
                codec::PutLe32(u.data() + 8, 0x7FFFFFFF);
                return u;
            }()),
     false},
    {"ReadFileLengthBeyondPacket", false, Packet(149, 0, Words({0, 0, 0x10000, 0})), false},
    {"MetricsCountBeyondPacket", false, Packet(125, 0x7FFF, ByteVec(28 * 3)), false},
    {"MetricsNegativeCountIsEmpty", false, Packet(125, -5, {}), true},
    {"TagLengthBeyondPacket", false, Packet(140, 0, ByteVec{0xFF, 0xFF, 1, 2}), false},
    {"SerialBlobOverFour", false, Packet(85, 0, Join(Words({5}), ByteVec(5))), false},
    {"TruncateBlobAllOnes", false, Packet(89, 0, Words({0xFFFFFFFF})), false},
    {"RequestNameTooLong", true, Packet(176, 0, Join(Words({65}), ByteVec(65, 'a'))), false},
    {"CDNameTooLong", true, Packet(178, 0, Join(Words({1000}), ByteVec(1000, 'a'))), false},
    {"DeleteNameTooLong", true,
     Packet(181, 0, Join(Words({65}), Join(ByteVec(65, 'a'), Words({1})))), false},
    {"WriteNameTooLong", true,
     Packet(177, 0, Join(AttributesBytes(0, 0, 1), Join(Words({65}), ByteVec(65, 'a')))), false},
    {"WriteDataBeyondPacket", true,
     Packet(177, 0, Join(AttributesBytes(1000, 0, 1), Join(Words({2}), ByteVec(10, 'a')))), false},
    {"SetCmdOver64", true, Packet(77, 0, Join(Words({65}), ByteVec(65))), false},
    {"SetCmdExactly64", true, Packet(77, 0, Join(Words({64}), ByteVec(64))), true},
    {"SetEepromOver72", true, Packet(153, 0, Join(Words({73}), ByteVec(73))), false},
    {"SetDsmEepromOver1812", true, Packet(142, 0, Join(Words({1813}), ByteVec(1813))), false},
    {"SetDsmEepromExactly1812", true, Packet(142, 0, Join(Words({1812}), ByteVec(1812))), true},
    {"VerifyManyCountAllOnes", true, Packet(164, 0, Words({0xFFFFFFFF, 1, 2})), false},
    {"VerifyManySizesBeyondPacket", true, Packet(164, 0, Words({2, 0xFFFFFFFF, 0xFFFFFFFF})),
     false},
    {"SetUserRecordCountAllOnes", true,
     Packet(117, 0,
            [] {
                ByteVec h(44);
                codec::PutLe32(h.data() + 40, 0xFFFFFFFF);
                return h;
            }()),
     false},
    {"AddUserDataBeyondPacket", true,
     Bare(Packet(137, 0,
                 [] {
                     // One byte of data is claimed and none follows. Bare is needed here, or the
                     // trailer would supply that byte.
                     ByteVec u(272);
                     codec::PutLe32(u.data() + 8, 1);
                     return u;
                 }())),
     false},
    {"WriteFileDataBeyondPacket", true,
     Packet(148, 0, Words({tarncmd::kWriteFileGuard, 0, 0xFFFFFFFF, 0})), false},
    {"HeaderOnlyTwelveBytes", false, {0x0D, 0x56, 0xC2, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true},
    {"ElevenBytes", false, {0x0D, 0x56, 0xE0, 0, 0, 0, 0x8E, 0, 0, 0, 0}, false},
};

// The table's cases run as Cmd/BadInput, a suite apart from the plain BadInput test further down,
// so a filter of BadInput.* does not select them.
class BadInput : public ::testing::TestWithParam<BadPacket> {};

TEST_P(BadInput, RefusedOrAcceptedAtTheLimit) {
    const BadPacket& b = GetParam();
    CmdPtr c = Parse(b.bytes, b.request);
    EXPECT_EQ(c != nullptr, b.accepted);
    if (c)
        ExpectRepacksFrom(*c, b.bytes, b.request);
}

// The entry names become part of the test names, so each must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cmd, BadInput, ::testing::ValuesIn(kBadPackets),
                         [](const auto& info) { return std::string(info.param.name); });

// A refused parse leaves the name field as the object had it: never a cut or
// overlong copy of what came in.
TEST(BadInput, OverlongNameDoesNotTouchTheField) {
    // Unpacks into an existing object instead of going through Parse, which hands back nothing on
    // a refusal and so leaves no field to look at.
    Atomic_File_Dir_FindFirst f;
    f.SetName("keep", 4);
    ByteVec p = Packet(182, 0, Join(AttributesBytes(0, 0, 1), Join(Words({65}), ByteVec(65, 'z'))));
    EXPECT_FALSE(f.UnpackReply(p.data(), static_cast<uint32_t>(p.size())));
    EXPECT_STREQ(f.GetName(), "keep");
    EXPECT_EQ(f.GetNameLength(), 4u);
}

// The packing side refuses what it cannot send whole.
TEST(PackRefusals, FieldsThatDoNotFit) {
    Atomic_File_CD cd;
    EXPECT_FALSE(cd.SetName(std::string(65, 'a').c_str(), 65));
    EXPECT_TRUE(cd.SetName(std::string(64, 'a').c_str(), 64));
    // Goes round the check in SetName, so packing has to test the length again by itself.
    cd.name.length = 65; // a caller writing the field directly
    EXPECT_TRUE(PackedRequest(cd).empty());

    Atomic_Set_EEPROM eeprom;
    EXPECT_FALSE(eeprom.eeprom.Assign(Pattern(73).data(), 73));
    eeprom.eeprom.length = 73;
    EXPECT_TRUE(PackedRequest(eeprom).empty());

    Atomic_File_Write write;
    // The 5 counts the literal's closing zero; the 4 given for "keep" above does not.
    write.SetName("A:/f", 5);
    write.SetData(Pattern(10).data(), 10);
    write.attributes.size = 11; // more than the data it has
    EXPECT_TRUE(PackedRequest(write).empty());

    Macro_ID_Verify_Many many;
    // The sizes must be covered by the item bytes: one item of 5 bytes is declared and 4 are
    // there.
    many.itemSizes = {5};
    many.items = Pattern(4);
    EXPECT_TRUE(PackedRequest(many).empty());

    Atomic_Set_Tag tag;
    // 0x10000 is one more than a two-byte length can hold; cut to 16 bits it would be sent as 0.
    tag.tag.bytes.assign(0x10000, 1);
    EXPECT_TRUE(PackedRequest(tag).empty());

    Atomic_ID_Get_System_Metrics metrics;
    // The status is the record count again: two records need 56 bytes and 28 are present.
    metrics.SetStatus(2);
    metrics.metrics = Pattern(28);
    EXPECT_TRUE(PackedReply(metrics).empty());
}

// Random bytes under a valid opcode, for every opcode, both directions.
TEST(Garbage, EveryOpcodeBothDirections) {
    // The fixed seed gives the same packets on every run, so a failure can be repeated. Adding an
    // opcode shifts the packets of the opcodes after it.
    std::mt19937 rng(20261231);
    for (int op = 0; op < 256; ++op) {
        if (CommandClassName(op) == nullptr)
            continue;
        SCOPED_TRACE(CommandClassName(op));
        for (int i = 0; i < 400; ++i) {
            // Sizes run from 0 to 119, so some packets are shorter than the twelve-byte header.
            ByteVec p(rng() % 120);
            for (uint8_t& b : p)
                b = static_cast<uint8_t>(rng());
            // Small length words now and then, so the parses get past them.
            for (size_t at = 12; at + 4 <= p.size(); at += 4)
                if (rng() % 3 == 0)
                    p[at + 1] = p[at + 2] = p[at + 3] = 0, p[at] %= 40;
            // The opcode is written after the random fill, which would overwrite it. Its upper
            // three bytes are cleared so that the whole word equals op; packets under six bytes
            // have no room for it and stay random.
            if (p.size() >= 6)
                p[2] = static_cast<uint8_t>(op), p[3] = p[4] = p[5] = 0;
            for (bool request : {true, false}) {
                CmdPtr c = Parse(p, request);
                // A refusal is a good outcome here. What does parse must pack back to the same
                // bytes.
                if (c)
                    ExpectRepacksFrom(*c, p, request);
            }
        }
    }
}

// The committed seed corpora and every input a fuzzer ever crashed on stay clean.
TEST(FuzzCorpus, EveryFileParsesWithinBounds) {
    size_t files = 0;
    for (const char* area : {"cmd_reply", "cmd_request"}) {
        const std::string dir = std::string(CORV_FUZZ_CORPUS_DIR) + "/" + area;
        DIR* d = opendir(dir.c_str());
        ASSERT_NE(d, nullptr) << dir;
        while (dirent* e = readdir(d)) {
            // Skips the "." and ".." entries along with hidden files, so they do not add to the
            // count.
            if (e->d_name[0] == '.')
                continue;
            std::ifstream in(dir + "/" + e->d_name, std::ios::binary);
            ByteVec bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            const bool request = std::string(area) == "cmd_request";
            SCOPED_TRACE(e->d_name);
            CmdPtr c = Parse(bytes, request);
            if (c)
                ExpectRepacksFrom(*c, bytes, request);
            // Counts refused files as well as parsed ones.
            ++files;
        }
        closedir(d);
    }
    // Without a minimum, empty corpus folders would pass with nothing parsed.
    EXPECT_GT(files, 100u);
}

} // namespace
