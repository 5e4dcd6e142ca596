// Writes the command fuzzers' seed corpora: <dir>/cmd_request/<name> and
// <dir>/cmd_reply/<name>, one real packet per file.
#include <cstdio>
#include <string>
#include <sys/stat.h>

#include "CmdSamples.h"

static bool WriteAll(const std::string& dir, const std::vector<SamplePacket>& samples) {
    mkdir(dir.c_str(), 0755);
    for (const SamplePacket& s : samples) {
        const std::string path = dir + "/" + s.name;
        FILE* f = std::fopen(path.c_str(), "wb");
        if (f == nullptr || std::fwrite(s.bytes.data(), 1, s.bytes.size(), f) != s.bytes.size()) {
            std::perror(path.c_str());
            return false;
        }
        std::fclose(f);
    }
    return true;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: cmd_make_corpus <corpus dir>\n");
        return 2;
    }
    const std::string root = argv[1];
    mkdir(root.c_str(), 0755);
    return WriteAll(root + "/cmd_request", SamplePackets(true)) &&
                   WriteAll(root + "/cmd_reply", SamplePackets(false))
               ? 0
               : 1;
}
