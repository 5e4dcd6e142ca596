// The command classes whose layouts the engine cannot express alone
// (a layout chosen by the header status, a record count in the status, a
// count-prefixed list of sizes) and the extra operations some classes add.
#include "cmd/Commands.h"

#include "codec/Bytes.h"

#include <cstring>
#include <numeric>

// --- Atomic_Error ---

bool Atomic_Error::PackRequest(uint8_t**, uint32_t*) {
    return false;
}
bool Atomic_Error::UnpackRequest(const uint8_t*, uint32_t) {
    return false;
}
bool Atomic_Error::SetErrorCode(int16_t error) {
    m_Status = error;
    return true;
}
int16_t Atomic_Error::GetErrorCode() {
    return m_Status;
}

// --- Atomic_Get_User: the request layout follows the header status ---

bool Atomic_Get_User::PackRequest(uint8_t** bytes, uint32_t* length) {
    if (m_Status == 0)
        return PackLayout(true, tarncmd::Fields(&Atomic_Get_User::query), bytes, length);
    if (m_Status == 1)
        return PackLayout(true, tarncmd::Fields(&Atomic_Get_User::userIndex), bytes, length);
    return PackLayout(true, std::tuple<>(), bytes, length);
}

bool Atomic_Get_User::UnpackRequest(const uint8_t* bytes, uint32_t length) {
    // The header decides the layout, so it is parsed first and then again
    // with the chosen layout (the second parse sees the same status).
    if (ParseRequestHeader(bytes, length) == nullptr)
        return false;
    if (m_Status == 0)
        return UnpackLayout(true, tarncmd::Fields(&Atomic_Get_User::query), bytes, length);
    if (m_Status == 1)
        return UnpackLayout(true, tarncmd::Fields(&Atomic_Get_User::userIndex), bytes, length);
    return UnpackLayout(true, std::tuple<>(), bytes, length);
}

// --- Atomic_ID_Get_System_Metrics: the status counts the records ---

namespace {
uint64_t MetricsBytes(int16_t status) {
    return status > 0 ? static_cast<uint64_t>(status) * Atomic_ID_Get_System_Metrics::kRecordBytes
                      : 0;
}
} // namespace

bool Atomic_ID_Get_System_Metrics::PackReply(uint8_t** bytes, uint32_t* length) {
    if (bytes == nullptr || length == nullptr)
        return false;
    if (!PackPendingError(bytes, length))
        return *bytes != nullptr;
    const uint64_t n = MetricsBytes(m_Status);
    if (metrics.size() < n)
        return false;
    uint8_t* cursor = BeginReply(n);
    if (cursor == nullptr)
        return false;
    PacketWriter writer(*this, cursor, cursor + n);
    if (!writer.Put(metrics.data(), n))
        return false;
    HandOutReply(bytes, length);
    return true;
}

bool Atomic_ID_Get_System_Metrics::UnpackReply(const uint8_t* bytes, uint32_t length) {
    const uint8_t* cursor = ParseReplyHeader(bytes, length);
    if (cursor == nullptr)
        return false;
    PacketReader reader(*this, cursor, bytes + length);
    return tarncmd::engine::ReadOwned(reader, metrics, MetricsBytes(m_Status));
}

// --- Macro_ID_Verify_Many: u32 count, count sizes, the items ---

bool Macro_ID_Verify_Many::PackRequest(uint8_t** bytes, uint32_t* length) {
    if (bytes == nullptr || length == nullptr)
        return false;
    const uint64_t itemBytes = std::accumulate(itemSizes.begin(), itemSizes.end(), uint64_t{0});
    if (itemBytes != items.size())
        return false;
    const uint64_t payload = 4 + 4 * static_cast<uint64_t>(itemSizes.size()) + itemBytes;
    uint8_t* cursor = BeginRequest(payload);
    if (cursor == nullptr)
        return false;
    PacketWriter writer(*this, cursor, cursor + payload);
    writer.PutU32(static_cast<uint32_t>(itemSizes.size()));
    for (uint32_t size : itemSizes)
        writer.PutU32(size);
    writer.Put(items.data(), items.size());
    if (!writer.Ok())
        return false;
    HandOutRequest(bytes, length);
    return true;
}

bool Macro_ID_Verify_Many::UnpackRequest(const uint8_t* bytes, uint32_t length) {
    const uint8_t* cursor = ParseRequestHeader(bytes, length);
    if (cursor == nullptr)
        return false;
    PacketReader reader(*this, cursor, bytes + length);
    uint32_t count;
    if (!reader.GetU32(&count) || uint64_t{count} * 4 > reader.Remaining())
        return false;
    std::vector<uint32_t> sizes(count);
    uint64_t itemBytes = 0;
    for (uint32_t& size : sizes) {
        reader.GetU32(&size);
        itemBytes += size;
    }
    tarncmd::Blob incoming;
    if (!reader.Ok() || !tarncmd::engine::ReadOwned(reader, incoming, itemBytes))
        return false;
    itemSizes.swap(sizes);
    items.swap(incoming);
    return true;
}

// --- fixed-record access ---

void Macro_ID_Enroll_User_Record::CopyRecordHeader(void* destination) {
    std::memcpy(destination, recordHeader.data(), recordHeader.size());
}
uint8_t* Macro_ID_Enroll_User_Record::GetRecordHeader() {
    return recordHeader.data();
}

void Atomic_Get_System_State::CopyState(void* destination) {
    std::memcpy(destination, state.data(), state.size());
}
uint8_t* Atomic_Get_System_State::GetState() {
    return state.data();
}

// --- Atomic_Write_File / Atomic_Read_File: 16-byte header, word 2 the length ---

namespace {
uint32_t HeaderWord(const tarncmd::Bytes<16>& header, int word) {
    return codec::GetLe32(header.data() + 4 * word);
}
} // namespace

tarncmd::Bytes<16> Atomic_Write_File::MakeHeader() {
    tarncmd::Bytes<16> header{};
    codec::PutLe32(header.data(), tarncmd::kWriteFileGuard);
    return header;
}

bool Atomic_Write_File::SetData(const uint8_t* source, uint32_t length) {
    if (length != 0 && source == nullptr)
        return false;
    data.assign(source, source + length);
    codec::PutLe32(header.data() + 8, length);
    return true;
}
uint32_t Atomic_Write_File::GetDataLength() {
    return HeaderWord(header, 2);
}

void Atomic_Read_File::SetFileSelector(uint32_t selector) {
    fileSelector = selector;
}
void Atomic_Read_File::CopyHeader(void* destination) {
    std::memcpy(destination, header.data(), header.size());
}
uint32_t Atomic_Read_File::GetDataLength() {
    return HeaderWord(header, 2);
}
const uint8_t* Atomic_Read_File::GetData() {
    return data.empty() ? nullptr : data.data();
}

// --- Atomic_Enc_Set_Parameters ---

void Atomic_Enc_Set_Parameters::SetFirst(const uint8_t* source, uint32_t length) {
    first.assign(source, source + (source ? length : 0));
}
void Atomic_Enc_Set_Parameters::SetSecond(const uint8_t* source, uint32_t length) {
    second.assign(source, source + (source ? length : 0));
}
void Atomic_Enc_Set_Parameters::SetBlockSize(uint32_t value) {
    blockSize = value;
}
void Atomic_Enc_Set_Parameters::SetMode(uint32_t value) {
    mode = value;
}
const tarncmd::Blob& Atomic_Enc_Set_Parameters::GetFirst() {
    return first;
}
const tarncmd::Blob& Atomic_Enc_Set_Parameters::GetSecond() {
    return second;
}
uint32_t Atomic_Enc_Set_Parameters::GetBlockSize() {
    return blockSize;
}
