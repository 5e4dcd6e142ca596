// The buffer a connection's exchanges receive their replies into. Every
// exchange sees it as a fresh zero-filled buffer of the same size: the
// memory starts out as zeros, and before each exchange only the bytes the
// previous one may have written are cleared again.
#pragma once

#include <cstdint>
#include <memory>

// Every exchange receives into a zero-filled buffer of this size, so a reply
// up to it needs no second read.
constexpr uint32_t kReceiveBufferSize = 0x200000;

namespace plat {
class ZeroedPages;
}

class ReceiveBuffer {
public:
    explicit ReceiveBuffer(uint32_t size);
    ~ReceiveBuffer();
    ReceiveBuffer(const ReceiveBuffer&) = delete;
    ReceiveBuffer& operator=(const ReceiveBuffer&) = delete;

    // The whole buffer, all zeros; null when the memory cannot be had. Until
    // Received says otherwise, the exchange may write anywhere in it.
    uint8_t* Ready();
    // The exchange is over and wrote nothing past its first length bytes.
    void Received(uint32_t length);
    uint32_t Size() const { return m_Size; }

private:
    uint32_t m_Size;
    std::unique_ptr<plat::ZeroedPages> m_Pages; // mapped on first use
    uint32_t m_Written = 0;                     // bytes that may not be zero
};
