// Shared pieces of the firmware tests: a temporary copy of the sample image
// with a folder beside it that the model must never touch, and the host's
// half of an exchange (pack with the command classes, parse the reply by its
// opcode, as the device handler does).
#pragma once

#include "TestFiles.h"
#include "cmd/CommandFactory.h"
#include "cmd/Commands.h"
#include "firmware/FirmwareModel.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

using CmdPtr = std::unique_ptr<ICmd>;

struct Reply {
    std::vector<uint8_t> bytes;
    CmdPtr cmd; // built from the reply's opcode; null when unknown
    bool parsed = false;
    uint32_t Opcode() const;
    // The status in the reply's header: the error of a failure reply in
    // either form (Atomic_Error, or the command's own class), 0 on success.
    int16_t Error() const;
};

// "name" with its terminating zero, the way the tools pass names.
std::string Z(const std::string& name);

template <class C> std::unique_ptr<C> Make() {
    return CreateCommandOf<C>();
}
template <class C> std::unique_ptr<C> Named(const std::string& name) {
    auto cmd = Make<C>();
    EXPECT_TRUE(cmd->SetName(name.data(), static_cast<uint32_t>(name.size()))) << name;
    return cmd;
}

// Name (as many bytes as its length word says) and attributes of a parsed
// listing-style reply of class C.
template <class C> std::pair<std::string, TarnFileAttributes> EntryOf(ICmd& reply) {
    auto& e = static_cast<C&>(reply);
    return {std::string(e.GetName(), e.GetNameLength()), e.attributes};
}

std::unique_ptr<Atomic_File_Write> WriteRequest(const std::string& name, const std::string& data);

// The host's side of the image, through the shared file helpers.
using corvtest::Exists;
using corvtest::ReadAll;
using corvtest::ReadTree;
using corvtest::WriteAll;

class FirmwareFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // (Re)creates the model over image with the given options.
    FirmwareModel& Model(FirmwareModel::Options options = {});
    Reply Exchange(ICmd& request);
    Reply Raw(const std::vector<uint8_t>& packet);
    // The names of a whole listing of the current directory, FindFirst to the
    // end, each with the attributes it came with.
    std::vector<std::pair<std::string, TarnFileAttributes>> ListAll();

    corvtest::TempFolder folder{"/tmp/corv-fw-XXXXXX"};
    std::string root = folder.Path();        // temporary folder holding both below
    std::string image = root + "/image";     // drive "A:"
    std::string outside = root + "/outside"; // beside the image, with a canary file
    std::unique_ptr<FirmwareModel> model;
};
