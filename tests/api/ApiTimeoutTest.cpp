// A reply that never comes: the exchange gives up after its real 15000 ms
// budget with 139, and the same connection works for the next exchange.
#include "ApiTestSupport.h"

#include <chrono>

using apitest::ApiSensorTest;

TEST_F(ApiSensorTest, DroppedReplyTimesOutAndTheConnectionStaysUsable) {
    StartSensor({"--drop", "73:1"});
    TarnConfigRecord config;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Tarn_Get_Config(&m_Conn, &config), GEN_ERROR_COMM_TIMEOUT);
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - start)
                            .count();
    EXPECT_GE(waited, 15000);
    EXPECT_LT(waited, 30000);
    EXPECT_EQ(Tarn_Get_Config(&m_Conn, &config), GEN_OK);
}
