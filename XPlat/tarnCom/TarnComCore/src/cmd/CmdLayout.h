// The layout engine: every command class lists its request and reply fields
// once (RequestLayout / ReplyLayout, a tuple of member pointers), and the one
// engine below sizes, packs and parses every such list. The field's C++ type
// decides its wire form:
//   trivially copyable T (u16, u32, std::array, records)  sizeof(T) bytes as they lie
//   Blob                                                   u32 n, n bytes (owned)
//   FixedBlob<Cap>                                         u32 n, n bytes, n <= Cap
//   ShortBlob                                              u16 n, n bytes (owned)
//   Sized(&C::data, &C::record, off, mult)                 (u32 at record+off) * mult bytes
//
// Bounds: a FixedBlob whose length word exceeds its capacity is refused, on
// packing and on parsing, rather than cut. A cut name would silently name a
// different file or folder, and a cut record would hand the caller bytes the
// sensor never sent; refusing makes the exchange fail visibly instead.
// Owned buffers are sized from a length the packet itself carries only after
// that many bytes are known to be present, so a hostile length word can
// neither read past the received bytes nor make a huge allocation.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <tuple>
#include <type_traits>
#include <vector>

#include "cmd/ICmd.h"
#include "codec/Bytes.h"

namespace tarncmd {

// Guard values the sensor checks, the same for every sensor: the header
// status of an Atomic_Get_System_State request and the first word of an
// Atomic_Write_File request.
constexpr int16_t kSystemStateGuard = 0x5A17;
constexpr uint32_t kWriteFileGuard = 0xC0DE0148u;

using Blob = std::vector<uint8_t>;
template <size_t N> using Bytes = std::array<uint8_t, N>;

// Class presets: the opcode, the packet sizes a new object reports, the
// header status it packs, and whether its reply ignores a pending error.
struct Preset {
    uint32_t opcode;
    uint32_t requestSize = ICmd::kPacketOverhead;
    uint32_t replySize = ICmd::kPacketOverhead;
    int16_t status = 0;
    bool replyDespitePendingError = false;
};

// A length-prefixed field held in a fixed array of Room >= Cap bytes. After
// Assign or a parse, the bytes past length are zero (names stay terminated).
template <uint32_t Cap, uint32_t Room = Cap> struct FixedBlob {
    static_assert(Room >= Cap, "room must hold the capacity");
    static constexpr uint32_t kCapacity = Cap;
    uint32_t length = 0;
    std::array<uint8_t, Room> bytes{};

    // False (field unchanged) when n exceeds the capacity.
    bool Assign(const void* source, uint32_t n) {
        if (n > Cap || (n != 0 && source == nullptr))
            return false;
        bytes.fill(0);
        if (n != 0)
            std::memcpy(bytes.data(), source, n);
        length = n;
        return true;
    }
    const uint8_t* Data() const { return bytes.data(); }
    uint32_t Length() const { return length; }
};

// Sensor names: 64 bytes at most, plus room for a terminating zero.
constexpr uint32_t kMaxNameLength = 64;
using NameField = FixedBlob<kMaxNameLength, kMaxNameLength + 1>;

// Blob with a 16-bit length word.
struct ShortBlob {
    Blob bytes;
};

// Data whose length is not on the wire next to it but is a u32 inside an
// earlier fixed record, times a multiplier.
template <class C, class R> struct SizedBy {
    Blob C::*data;
    R C::*record;
    uint32_t wordOffset;
    uint32_t multiplier;
};
template <class C, class R>
constexpr SizedBy<C, R> Sized(Blob C::*data, R C::*record, uint32_t wordOffset,
                              uint32_t multiplier = 1) {
    static_assert(std::is_trivially_copyable<R>::value, "the length lives in a fixed record");
    return SizedBy<C, R>{data, record, wordOffset, multiplier};
}

template <class... F> constexpr std::tuple<F...> Fields(F... fields) {
    return std::tuple<F...>(fields...);
}

namespace engine {

constexpr uint64_t kInvalid = ~uint64_t{0};

inline uint64_t Add(uint64_t a, uint64_t b) {
    return (a == kInvalid || b == kInvalid || a + b < a) ? kInvalid : a + b;
}

// --- wire size of one field (kInvalid when it cannot be packed) ---
template <class T> uint64_t WireBytes(const T&) {
    static_assert(std::is_trivially_copyable<T>::value, "fixed fields are copied as they lie");
    return sizeof(T);
}
inline uint64_t WireBytes(const Blob& b) {
    return 4 + static_cast<uint64_t>(b.size());
}
inline uint64_t WireBytes(const ShortBlob& b) {
    return b.bytes.size() > 0xFFFF ? kInvalid : 2 + static_cast<uint64_t>(b.bytes.size());
}
template <uint32_t Cap, uint32_t Room> uint64_t WireBytes(const FixedBlob<Cap, Room>& b) {
    return b.length > Cap ? kInvalid : 4 + static_cast<uint64_t>(b.length);
}

template <class C, class R, class D> uint64_t SizedLength(const D& d, const SizedBy<C, R>& s) {
    static_assert(sizeof(R) >= 4, "record too small for a length word");
    if (s.wordOffset > sizeof(R) - 4)
        return kInvalid;
    const uint32_t word =
        codec::GetLe32(reinterpret_cast<const uint8_t*>(&(d.*s.record)) + s.wordOffset);
    return static_cast<uint64_t>(word) * s.multiplier;
}

// --- pack one field ---
template <class T> bool Write(PacketWriter& w, const T& v) {
    return w.Put(&v, sizeof(T));
}
inline bool Write(PacketWriter& w, const Blob& b) {
    return w.PutU32(static_cast<uint32_t>(b.size())) && w.Put(b.data(), b.size());
}
inline bool Write(PacketWriter& w, const ShortBlob& b) {
    return w.PutU16(static_cast<uint16_t>(b.bytes.size())) && w.Put(b.bytes.data(), b.bytes.size());
}
template <uint32_t Cap, uint32_t Room> bool Write(PacketWriter& w, const FixedBlob<Cap, Room>& b) {
    return b.length <= Cap && w.PutU32(b.length) && w.Put(b.bytes.data(), b.length);
}

// --- parse one field ---
template <class T> bool Read(PacketReader& r, T& v) {
    return r.Get(&v, sizeof(T));
}
inline bool ReadOwned(PacketReader& r, Blob& b, uint64_t n) {
    if (n > r.Remaining())
        return false;
    b.assign(static_cast<size_t>(n), 0);
    return r.Get(b.data(), n);
}
inline bool Read(PacketReader& r, Blob& b) {
    uint32_t n;
    return r.GetU32(&n) && ReadOwned(r, b, n);
}
inline bool Read(PacketReader& r, ShortBlob& b) {
    uint16_t n;
    return r.GetU16(&n) && ReadOwned(r, b.bytes, n);
}
template <uint32_t Cap, uint32_t Room> bool Read(PacketReader& r, FixedBlob<Cap, Room>& b) {
    uint32_t n;
    if (!r.GetU32(&n) || n > Cap)
        return false;
    std::array<uint8_t, Room> incoming{};
    if (!r.Get(incoming.data(), n))
        return false;
    b.bytes = incoming;
    b.length = n;
    return true;
}

// --- dispatch: plain member pointer or a Sized element ---
template <class D, class C, class M> uint64_t FieldBytes(const D& d, M C::*m) {
    return WireBytes(d.*m);
}
template <class D, class C, class R> uint64_t FieldBytes(const D& d, const SizedBy<C, R>& s) {
    const uint64_t n = SizedLength(d, s);
    return (n == kInvalid || n > (d.*s.data).size()) ? kInvalid : n;
}
template <class D, class C, class M> bool FieldWrite(PacketWriter& w, const D& d, M C::*m) {
    return Write(w, d.*m);
}
template <class D, class C, class R>
bool FieldWrite(PacketWriter& w, const D& d, const SizedBy<C, R>& s) {
    const uint64_t n = SizedLength(d, s);
    return n <= (d.*s.data).size() && w.Put((d.*s.data).data(), n);
}
template <class D, class C, class M> bool FieldRead(PacketReader& r, D& d, M C::*m) {
    return Read(r, d.*m);
}
template <class D, class C, class R> bool FieldRead(PacketReader& r, D& d, const SizedBy<C, R>& s) {
    return ReadOwned(r, d.*s.data, SizedLength(d, s)); // the record was read just before
}

// --- whole layouts ---
template <class D, class L> uint64_t LayoutBytes(const D& d, const L& layout) {
    return std::apply(
        [&d](const auto&... f) {
            uint64_t total = 0;
            ((total = Add(total, FieldBytes(d, f))), ...);
            return total;
        },
        layout);
}
template <class D, class L> bool WriteLayout(PacketWriter& w, const D& d, const L& layout) {
    return std::apply([&](const auto&... f) { return (FieldWrite(w, d, f) && ...); }, layout);
}
template <class D, class L> bool ReadLayout(PacketReader& r, D& d, const L& layout) {
    return std::apply([&](const auto&... f) { return (FieldRead(r, d, f) && ...); }, layout);
}

} // namespace engine
} // namespace tarncmd

// Base of every command class D. D supplies:
//   static constexpr tarncmd::Preset kPreset{opcode, requestSize, replySize, status,
//   ignoresPending}; static constexpr auto RequestLayout() / ReplyLayout()  (default: no payload)
// and the fields they name. A class with a layout the engine cannot express
// overrides the four operations it needs and may reuse PackLayout / UnpackLayout.
template <class D> class LayoutCmd : public ICmd {
public:
    static constexpr std::tuple<> RequestLayout() { return {}; }
    static constexpr std::tuple<> ReplyLayout() { return {}; }

    bool PackRequest(uint8_t** bytes, uint32_t* length) override {
        return PackLayout(true, D::RequestLayout(), bytes, length);
    }
    bool UnpackRequest(const uint8_t* bytes, uint32_t length) override {
        return UnpackLayout(true, D::RequestLayout(), bytes, length);
    }
    bool PackReply(uint8_t** bytes, uint32_t* length) override {
        if (bytes == nullptr || length == nullptr)
            return false;
        if (!D::kPreset.replyDespitePendingError && !PackPendingError(bytes, length))
            return *bytes != nullptr;
        return PackLayout(false, D::ReplyLayout(), bytes, length);
    }
    bool UnpackReply(const uint8_t* bytes, uint32_t length) override {
        return UnpackLayout(false, D::ReplyLayout(), bytes, length);
    }
    uint32_t GetRequestSize() override { return m_RequestSize; }
    uint32_t GetReplySize() override { return m_ReplySize; }

protected:
    LayoutCmd()
        : ICmd(D::kPreset.opcode, D::kPreset.requestSize, D::kPreset.replySize, D::kPreset.status) {
    }

    template <class L>
    bool PackLayout(bool request, const L& layout, uint8_t** bytes, uint32_t* length) {
        if (bytes == nullptr || length == nullptr)
            return false;
        const D& self = static_cast<const D&>(*this);
        const uint64_t payload = tarncmd::engine::LayoutBytes(self, layout);
        uint8_t* cursor = request ? BeginRequest(payload) : BeginReply(payload);
        if (cursor == nullptr)
            return false;
        PacketWriter writer(*this, cursor, cursor + payload);
        if (!tarncmd::engine::WriteLayout(writer, self, layout))
            return false;
        if (request)
            HandOutRequest(bytes, length);
        else
            HandOutReply(bytes, length);
        return true;
    }

    template <class L>
    bool UnpackLayout(bool request, const L& layout, const uint8_t* bytes, uint32_t length) {
        const uint8_t* cursor =
            request ? ParseRequestHeader(bytes, length) : ParseReplyHeader(bytes, length);
        if (cursor == nullptr)
            return false;
        PacketReader reader(*this, cursor, bytes + length);
        return tarncmd::engine::ReadLayout(reader, static_cast<D&>(*this), layout);
    }
};
