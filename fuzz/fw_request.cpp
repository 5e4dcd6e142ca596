// Sensor side end to end: bytes -> FirmwareModel::Handle over a private copy
// of the sample image. The input is read as back-to-back request packets
// (each as long as its own payload length field says, the last one taking
// what is left), so one input can change directory, list and read. The
// parity of the input's length picks the model's error form (even: own, odd:
// atomic). Every reply must be a well-formed packet, and nothing outside the
// image may change.
#include "cmd/CommandFactory.h"
#include "cmd/ICmd.h"
#include "codec/PacketHeader.h"
#include "firmware/FirmwareModel.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ftw.h>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string g_Root, g_Image, g_Canary;
const char kCanaryText[] = "outside the image";

int RemoveOne(const char* path, const struct stat*, int, struct FTW*) {
    return remove(path);
}

int CopyOne(const char* path, const struct stat* st, int type, struct FTW*) {
    std::string rel = std::string(path).substr(std::strlen(CORV_SAMPLE_IMAGE));
    std::string dst = g_Image + rel;
    if (type == FTW_D)
        return mkdir(dst.c_str(), 0755) == 0 || errno == EEXIST ? 0 : -1;
    if (type == FTW_F && S_ISREG(st->st_mode)) {
        std::ifstream in(path, std::ios::binary);
        std::ofstream out(dst, std::ios::binary | std::ios::trunc);
        out << in.rdbuf();
    }
    return 0;
}

// Puts the image back as the sample has it (plus a link that points out).
void RestoreImage() {
    nftw(g_Image.c_str(), RemoveOne, 16, FTW_DEPTH | FTW_PHYS);
    if (nftw(CORV_SAMPLE_IMAGE, CopyOne, 16, FTW_PHYS) != 0)
        abort();
    if (symlink((g_Root + "/outside").c_str(), (g_Image + "/out").c_str()) != 0)
        abort();
}

void CheckCanary() {
    std::ifstream in(g_Canary, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    if (s.str() != kCanaryText)
        abort();
    struct stat st;
    if (stat((g_Root + "/outside").c_str(), &st) != 0 || st.st_nlink != 2)
        abort(); // a folder was created out there
}

void CheckReply(const std::vector<uint8_t>& reply) {
    if (reply.size() < ICmd::kPacketOverhead || reply[0] != 0x0D || reply[1] != 0x56)
        abort();
    const codec::PacketHeader header = codec::ParsePacketHeader(reply.data());
    if (reply.size() != ICmd::kPacketOverhead + static_cast<size_t>(header.payloadLength))
        abort();
    std::unique_ptr<ICmd> cmd(CreateCommand(static_cast<int>(header.opcode)));
    if (!cmd)
        abort(); // the model only ever sends what the host's classes can read
    if (cmd->UnpackReply(reply.data(), static_cast<uint32_t>(reply.size())))
        return;
    // Or a failure in the command's own class: the bare header with a status.
    if (header.payloadLength != 0 || header.status == 0)
        abort();
}

void RemoveRoot() {
    nftw(g_Root.c_str(), RemoveOne, 16, FTW_DEPTH | FTW_PHYS);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char tmpl[] = "/tmp/corv-fuzz-fw-XXXXXX";
    if (!mkdtemp(tmpl))
        abort();
    g_Root = tmpl;
    std::atexit(RemoveRoot);
    g_Image = g_Root + "/image";
    g_Canary = g_Root + "/outside/canary.txt";
    mkdir((g_Root + "/outside").c_str(), 0755);
    std::ofstream(g_Canary, std::ios::binary) << kCanaryText;
    RestoreImage();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FirmwareModel::Options options;
    options.imageDir = g_Image;
    options.maxReplyBytes = 64 * 1024;
    options.errorForm =
        size % 2 == 0 ? FirmwareModel::ErrorForm::Own : FirmwareModel::ErrorForm::Atomic;
    FirmwareModel model(options);
    bool changed = false;
    size_t pos = 0;
    while (pos < size) {
        size_t len = size - pos;
        if (len >= ICmd::kHeaderBytes) {
            const codec::PacketHeader header = codec::ParsePacketHeader(data + pos);
            const uint64_t want = uint64_t{ICmd::kPacketOverhead} + header.payloadLength;
            if (want < len)
                len = static_cast<size_t>(want);
            const uint32_t opcode = header.opcode;
            changed |= opcode == 177 || opcode == 181 || opcode == 184;
        }
        CheckReply(model.Handle(data + pos, len));
        pos += len;
    }
    model.TakeResetRequest();
    CheckCanary();
    if (changed)
        RestoreImage();
    return 0;
}
