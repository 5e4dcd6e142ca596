// The firmware model's dispatcher: parse the request with the command class
// of its opcode, run the behaviour, pack the reply with the same object.
// Every failure becomes an error reply; Handle never answers nothing.
#include "firmware/FirmwareModel.h"

#include "cmd/CommandFactory.h"
#include "cmd/Commands.h"
#include "codec/Bytes.h"
#include "codec/PacketHeader.h"
#include "firmware/FirmwareStatus.h"
#include "firmware/SensorVolume.h"

#include <cstring>

namespace {

using CmdPtr = std::unique_ptr<ICmd>;

// Attributes record (24) and name length word (4) of a listing reply.
constexpr size_t kDirEntryFixedBytes = 28;
// Attributes record ahead of the data of a file read reply.
constexpr size_t kReadReplyFixedBytes = sizeof(TarnFileAttributes);

std::vector<uint8_t> PackedReply(ICmd& cmd) {
    uint8_t* bytes = nullptr;
    uint32_t length = 0;
    if (!cmd.PackReply(&bytes, &length) || bytes == nullptr)
        return {};
    return std::vector<uint8_t>(bytes, bytes + length);
}

// The bare error header, for the one case the command classes cannot pack
// it (no memory for the object).
std::vector<uint8_t> BareErrorHeader(uint32_t opcode, int16_t status) {
    std::vector<uint8_t> out(codec::kPacketOverhead, 0);
    codec::PacketHeader header;
    header.opcode = opcode;
    header.status = status;
    codec::PackPacketHeader(header, out.data());
    return out;
}

TarnFileAttributes AttributesOf(const SensorVolume::Entry& e) {
    TarnFileAttributes a{};
    a.size = e.size;
    a.timeStamp = e.timeStamp;
    a.kind = e.kind;
    return a;
}

// An injected listing entry the command classes cannot carry (name over 64
// bytes, or a length word that differs from the name): the packet is laid
// out here, byte for byte, exactly as a misbehaving sensor would send it.
std::vector<uint8_t> RawDirEntryReply(uint32_t opcode, const SensorVolume::Entry& e) {
    const size_t payload = kDirEntryFixedBytes + e.name.size();
    std::vector<uint8_t> out(codec::kPacketOverhead + payload, 0);
    codec::PacketHeader header;
    header.opcode = opcode;
    header.payloadLength = static_cast<uint32_t>(payload);
    codec::PackPacketHeader(header, out.data());
    const TarnFileAttributes a = AttributesOf(e);
    std::memcpy(&out[ICmd::kHeaderBytes], &a, sizeof a);
    const uint32_t lengthWord = e.lengthWord >= 0 ? static_cast<uint32_t>(e.lengthWord)
                                                  : static_cast<uint32_t>(e.name.size());
    codec::PutLe32(&out[ICmd::kHeaderBytes + sizeof a], lengthWord);
    std::memcpy(&out[ICmd::kHeaderBytes + kDirEntryFixedBytes], e.name.data(), e.name.size());
    return out;
}

// The listing-style reply of class C (the factory made cmd for C's opcode).
template <class C> int FillDirEntry(ICmd& cmd, const SensorVolume::Entry& e) {
    auto& c = static_cast<C&>(cmd);
    c.attributes = AttributesOf(e);
    return c.SetName(e.name.data(), static_cast<uint32_t>(e.name.size())) ? fwstatus::OK
                                                                          : fwstatus::INVALID_SIZE;
}

template <class C> std::string RequestName(const C& cmd) {
    return std::string(cmd.GetName(), cmd.GetNameLength());
}

} // namespace

FirmwareModel::FirmwareModel(Options options)
    : m_Options(std::move(options)), m_Volume(new SensorVolume(m_Options.imageDir)) {
    m_Volume->SetMaxListedName(m_Options.nameLengthCountsNul ? tarncmd::kMaxNameLength - 1
                                                             : tarncmd::kMaxNameLength);
    for (const InjectedEntry& inj : m_Options.injectedEntries) {
        SensorVolume::Entry e;
        e.name = inj.name;
        e.kind = inj.kind;
        e.size = inj.size;
        e.timeStamp = inj.timeStamp;
        e.lengthWord = inj.lengthWord;
        m_Volume->Inject(inj.folder, e);
    }
    for (const std::string& folder : m_Options.endlessFolders)
        m_Volume->MakeEndless(folder);
}

FirmwareModel::~FirmwareModel() = default;

bool FirmwareModel::TakeResetRequest() {
    std::lock_guard<std::mutex> hold(m_Lock);
    const bool requested = m_ResetRequested;
    m_ResetRequested = false;
    return requested;
}

std::vector<uint8_t> FirmwareModel::Handle(const uint8_t* request, size_t length) {
    std::lock_guard<std::mutex> hold(m_Lock);
    // Without a whole header there is no opcode to answer to.
    if (request == nullptr || length < ICmd::kHeaderBytes)
        return AtomicErrorReply(fwstatus::PARAMETER);
    const uint32_t opcode = codec::ParsePacketHeader(request).opcode;
    if (length > UINT32_MAX)
        return FailureReply(opcode, fwstatus::INVALID_SIZE);
    std::vector<uint8_t> reply = Serve(opcode, request, length);
    return reply.empty() ? FailureReply(opcode, fwstatus::INVALID_SIZE) : reply;
}

std::vector<uint8_t> FirmwareModel::Refuse(const uint8_t* request, size_t length, int16_t status) {
    std::lock_guard<std::mutex> hold(m_Lock);
    if (request == nullptr || length < ICmd::kHeaderBytes)
        return AtomicErrorReply(status);
    return FailureReply(codec::ParsePacketHeader(request).opcode, status);
}

CmdPtr FirmwareModel::NewCommand(uint32_t opcode) const {
    CmdPtr cmd(opcode == 224 ? nullptr : CreateCommand(static_cast<int>(opcode)));
    if (cmd && opcode == 73) {
        // The sensor's record goes into every Atomic_Get_Config it makes, so
        // its reply carries the record whether the command succeeds or not
        // (the class sends its normal reply also on a failure).
        TarnConfigRecord record;
        static_assert(sizeof record == sizeof m_Options.configRecord, "record size");
        std::memcpy(&record, m_Options.configRecord.data(), sizeof record);
        record.vendorId = static_cast<uint16_t>(m_Options.vendorId);
        record.productId = static_cast<uint16_t>(m_Options.productId);
        record.serialNumber = static_cast<uint16_t>(m_Options.serialNumber);
        record.firmwareRev = static_cast<uint16_t>(m_Options.firmwareRev);
        static_cast<Atomic_Get_Config&>(*cmd).SetConfig(record);
    }
    return cmd;
}

std::vector<uint8_t> FirmwareModel::FailureReply(ICmd& cmd, int16_t status) {
    if (m_Options.errorForm == ErrorForm::Own) {
        // What the class itself packs for a pending error: the bare header
        // with its opcode, or (the five that ignore it) the normal reply.
        cmd.SetStatus(status);
        cmd.SetPendingError(status);
        std::vector<uint8_t> out = PackedReply(cmd);
        if (!out.empty())
            return out;
    }
    return AtomicErrorReply(status);
}

std::vector<uint8_t> FirmwareModel::FailureReply(uint32_t opcode, int16_t status) {
    CmdPtr cmd = NewCommand(opcode);
    return cmd ? FailureReply(*cmd, status) : AtomicErrorReply(status);
}

std::vector<uint8_t> FirmwareModel::AtomicErrorReply(int16_t status) {
    CmdPtr error(CreateCommand(224));
    if (error) {
        error->SetPendingError(status);
        std::vector<uint8_t> out = PackedReply(*error);
        if (!out.empty())
            return out;
    }
    return BareErrorHeader(224, status);
}

std::vector<uint8_t> FirmwareModel::Serve(uint32_t opcode, const uint8_t* request, size_t length) {
    auto forced = m_Options.forcedErrors.find(opcode);
    if (forced != m_Options.forcedErrors.end())
        return FailureReply(opcode, forced->second);

    CmdPtr cmd = NewCommand(opcode);
    if (!cmd)
        return AtomicErrorReply(fwstatus::INVALID_CMD);
    if (!cmd->UnpackRequest(request, static_cast<uint32_t>(length)))
        return FailureReply(*cmd, fwstatus::PARAMETER);
    // The parse copied the request's header status; the reply carries ours.
    cmd->SetStatus(fwstatus::OK);

    int status = fwstatus::NOT_SUPPORTED;
    switch (opcode) {
    case 73: // Atomic_Get_Config: the record is in the object already
        status = fwstatus::OK;
        break;
    case 194: // Atomic_Reset: answered first, the restart is the server's job
        m_Volume->Restart();
        m_ResetRequested = true;
        status = fwstatus::OK;
        break;
    case 192: // Atomic_Loopback
        status = fwstatus::OK;
        break;
    case 176: { // Atomic_File_Read
        auto& c = static_cast<Atomic_File_Read&>(*cmd);
        const size_t fixed = ICmd::kPacketOverhead + kReadReplyFixedBytes;
        const uint64_t room = m_Options.maxReplyBytes > fixed ? m_Options.maxReplyBytes - fixed : 0;
        std::vector<uint8_t> data;
        SensorVolume::Entry attrs;
        status = m_Volume->ReadFile(RequestName(c), data, attrs, room);
        if (status == fwstatus::OK) {
            c.attributes = AttributesOf(attrs);
            c.SetData(data.data(), static_cast<uint32_t>(data.size()));
        }
        break;
    }
    case 177: { // Atomic_File_Write
        auto& c = static_cast<Atomic_File_Write&>(*cmd);
        status = m_Volume->WriteFile(RequestName(c), c.GetData(), c.GetDataLength());
        break;
    }
    case 178: { // Atomic_File_CD
        auto& c = static_cast<Atomic_File_CD&>(*cmd);
        status = m_Volume->ChangeDir(RequestName(c));
        break;
    }
    case 181: { // Atomic_File_Delete
        auto& c = static_cast<Atomic_File_Delete&>(*cmd);
        status = m_Volume->Delete(RequestName(c));
        break;
    }
    case 184: // Atomic_Format_Volume
        status = m_Volume->Format();
        break;
    case 179: { // Atomic_File_GetCwd
        SensorVolume::Entry e = m_Volume->CurrentDirEntry();
        if (m_Options.nameLengthCountsNul)
            e.name.push_back('\0');
        status = FillDirEntry<Atomic_File_GetCwd>(*cmd, e);
        break;
    }
    case 182:   // Atomic_File_Dir_FindFirst
    case 183: { // Atomic_File_Dir_FindNext
        SensorVolume::Entry e;
        status = opcode == 182 ? m_Volume->FindFirst(e) : m_Volume->FindNext(e);
        if (status != fwstatus::OK)
            break;
        if (e.injected && (e.name.size() > tarncmd::kMaxNameLength || e.lengthWord >= 0))
            return RawDirEntryReply(opcode, e);
        if (!e.injected && m_Options.nameLengthCountsNul)
            e.name.push_back('\0');
        status = opcode == 182 ? FillDirEntry<Atomic_File_Dir_FindFirst>(*cmd, e)
                               : FillDirEntry<Atomic_File_Dir_FindNext>(*cmd, e);
        break;
    }
    default:
        break;
    }
    if (status != fwstatus::OK)
        return FailureReply(*cmd, static_cast<int16_t>(status));
    return PackedReply(*cmd);
}
