// A connection's receive buffer, cleared only as far as it was written.
#include "transport/ReceiveBuffer.h"

#include "platform/ZeroedPages.h"

#include <cstring>
#include <new>

ReceiveBuffer::ReceiveBuffer(uint32_t size) : m_Size(size) {}

ReceiveBuffer::~ReceiveBuffer() = default;

uint8_t* ReceiveBuffer::Ready() {
    if (!m_Pages) {
        m_Pages.reset(new (std::nothrow) plat::ZeroedPages(m_Size));
        m_Written = 0;
    }
    if (!m_Pages || !m_Pages->get()) {
        m_Pages.reset();
        return nullptr;
    }
    std::memset(m_Pages->get(), 0, m_Written);
    m_Written = m_Size;
    return m_Pages->get();
}

void ReceiveBuffer::Received(uint32_t length) {
    m_Written = length < m_Size ? length : m_Size;
}
