// The firmware tests' image copies, host-side exchanges and file helpers.
#include "FirmwareTestSupport.h"

#include "codec/PacketHeader.h"
#include "platform/HostFs.h"

#include <cstring>
#include <sys/stat.h>

uint32_t Reply::Opcode() const {
    const int64_t op = codec::PacketOpcode(bytes.data(), bytes.size());
    return op < 0 ? 0 : static_cast<uint32_t>(op);
}

int16_t Reply::Error() const {
    if (bytes.size() < codec::kStatusOffset + 2)
        return 0;
    return static_cast<int16_t>(codec::GetLe16(bytes.data() + codec::kStatusOffset));
}

std::string Z(const std::string& name) {
    return std::string(name.c_str(), name.size() + 1);
}

std::unique_ptr<Atomic_File_Write> WriteRequest(const std::string& name, const std::string& data) {
    auto w = Named<Atomic_File_Write>(Z(name));
    w->attributes.kind = TARN_ENTRY_FILE;
    w->SetData(reinterpret_cast<const uint8_t*>(data.data()), static_cast<uint32_t>(data.size()));
    return w;
}

void FirmwareFixture::SetUp() {
    ASSERT_EQ(mkdir(image.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(outside.c_str(), 0755), 0);
    ASSERT_TRUE(plat::HostCopyTree(CORV_SAMPLE_IMAGE, image));
    WriteAll(outside + "/secret.txt", "do not touch");
    Model();
}

void FirmwareFixture::TearDown() {
    model.reset();
}

FirmwareModel& FirmwareFixture::Model(FirmwareModel::Options options) {
    if (options.imageDir.empty())
        options.imageDir = image;
    model.reset(new FirmwareModel(options));
    return *model;
}

Reply FirmwareFixture::Raw(const std::vector<uint8_t>& packet) {
    Reply r;
    r.bytes = model->Handle(packet.data(), packet.size());
    if (r.bytes.size() >= 6) {
        r.cmd.reset(CreateCommand(static_cast<int>(r.Opcode())));
        if (r.cmd)
            r.parsed = r.cmd->UnpackReply(r.bytes.data(), static_cast<uint32_t>(r.bytes.size()));
    }
    return r;
}

Reply FirmwareFixture::Exchange(ICmd& request) {
    uint8_t* bytes = nullptr;
    uint32_t length = 0;
    EXPECT_TRUE(request.PackRequest(&bytes, &length));
    if (bytes == nullptr)
        return Reply{};
    return Raw(std::vector<uint8_t>(bytes, bytes + length));
}

std::vector<std::pair<std::string, TarnFileAttributes>> FirmwareFixture::ListAll() {
    std::vector<std::pair<std::string, TarnFileAttributes>> names;
    auto first = Make<Atomic_File_Dir_FindFirst>();
    Reply r = Exchange(*first);
    while (r.parsed && r.Error() == 0) {
        names.push_back(r.Opcode() == 182 ? EntryOf<Atomic_File_Dir_FindFirst>(*r.cmd)
                                          : EntryOf<Atomic_File_Dir_FindNext>(*r.cmd));
        auto next = Make<Atomic_File_Dir_FindNext>();
        r = Exchange(*next);
        if (names.size() > 1000)
            break;
    }
    EXPECT_EQ(r.Error(), 142) << "a listing ends with GEN_FS_ERR_FIND";
    return names;
}
