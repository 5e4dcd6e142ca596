// Test client: reads one sensor file COUNT times through the device API and
// compares every copy with a local file, so two of these running at once
// show whether their exchanges with one sensor ever mix.
//   corv_test_usb_client SENSORPATH LOCALFILE COUNT
// Exit 0 when every read matched; 1 with the reason on stderr otherwise.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "api/TarnAPI.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s SENSORPATH LOCALFILE COUNT\n", argv[0]);
        return 2;
    }
    const std::string name = argv[1];
    std::ifstream in(argv[2], std::ios::binary);
    const std::vector<unsigned char> expected((std::istreambuf_iterator<char>(in)),
                                              std::istreambuf_iterator<char>());
    const int count = std::atoi(argv[3]);
    TarnConnection conn{};
    int status = Tarn_Open(&conn);
    if (status != GEN_OK) {
        std::fprintf(stderr, "Tarn_Open returned %d\n", status);
        return 1;
    }
    std::vector<unsigned char> data(expected.size() + 65536);
    for (int i = 0; i < count; ++i) {
        TarnFileAttributes attrs{};
        status = Tarn_File_Read(&conn, name.c_str(), static_cast<int>(name.size() + 1), data.data(),
                                &attrs, static_cast<uint32_t>(data.size()));
        if (status != GEN_OK) {
            std::fprintf(stderr, "read %d: Tarn_File_Read returned %d\n", i, status);
            Tarn_Close(&conn);
            return 1;
        }
        if (attrs.size != expected.size() ||
            std::memcmp(data.data(), expected.data(), expected.size()) != 0) {
            std::fprintf(stderr, "read %d: %u bytes that differ from the file\n", i, attrs.size);
            Tarn_Close(&conn);
            return 1;
        }
    }
    Tarn_Close(&conn);
    std::printf("ok %d\n", count);
    return 0;
}
