// Fault rules of the emulated sensor: which reply is replaced, changed,
// delayed or withheld. Shared by every link the emulator serves, so a test
// can provoke the same fault on USB, serial or the service pipe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class FirmwareModel;

struct FaultRule {
    enum Kind { Error, Drop, Delay, Truncate, Garble, Announce, ReplyOpcode };
    Kind kind = Error;
    int64_t opcode = -1;    // -1 = any opcode
    int64_t value = 0;      // status (Error), ms (Delay), bytes (Truncate), length (Announce),
                            // opcode (ReplyOpcode)
    int64_t remaining = -1; // how many more exchanges it applies to; -1 = always
    int64_t skip = 0;       // matching exchanges that pass untouched before it applies
};

// What to do with one reply once the rules have been applied.
struct FaultOutcome {
    bool answerWithError = false; // the request fails with `errorStatus`, not run
    int16_t errorStatus = 0;
    bool drop = false;            // nothing at all is sent back
    uint32_t delayMs = 0;         // wait this long before answering
    int64_t truncateTo = -1;      // cut the reply packet to this many bytes
    bool garble = false;          // scramble everything after the magic
    int64_t announce = -1;        // the control block claims this length instead
    int64_t replyOpcode = -1;     // the reply packet carries this opcode instead
    std::string Describe() const; // short text for the exchange log
};

class FaultPlan {
public:
    // Parses "--error OP:STATUS[:N]", "--drop OP[:N]", "--delay OP:MS[:N]",
    // "--truncate OP:BYTES[:N]", "--garble OP[:N]", "--announce OP:LENGTH[:N]",
    // "--reply-opcode OP:OPCODE[:N]"
    // (OP a number or "any"; N how many times, default always; each may end
    // in ":N:SKIP", the first SKIP matching exchanges passing untouched), and
    // "--silent-after N" (every reply after the first N is withheld). Returns
    // false with *error when `option` is one of these but `value` is bad;
    // *matched tells whether it was one of them.
    bool AddFromOption(const std::string& option, const std::string& value, bool* matched,
                       std::string* error);

    // Applies every rule that matches the opcode (-1 when the request was
    // too short to carry one) and uses up one of each rule's counts.
    FaultOutcome Take(int64_t opcode);

    bool Empty() const { return m_Rules.empty(); }

private:
    std::vector<FaultRule> m_Rules;
};

// "OPCODE:STATUS" of a reply packet as the firmware answered it (before any
// shaping), for the exchange log's answer= field; "-" when it has no header.
std::string DescribeAnswer(const std::vector<uint8_t>& packet);

// The firmware's answer to one request under a sensor's fault rules: the
// reply the rules ask for (the sensor's error reply for a request that is to
// fail, else the model's own), its answer= text before any shaping, and
// whether the request asked the sensor to restart. Delays and shaping stay
// with the link that sends the reply.
struct FaultedAnswer {
    FaultOutcome fault;
    std::vector<uint8_t> reply;
    std::string answer;
    bool reset = false;
};
FaultedAnswer AnswerUnderFaults(FirmwareModel& model, FaultPlan& faults, const uint8_t* request,
                                size_t length);

// Shapes a reply packet by the outcome (truncate, garble). The control block
// length to announce is returned in *announced.
void ShapeReply(const FaultOutcome& outcome, std::vector<uint8_t>* packet, uint32_t* announced);

// Help lines of the fault options.
const char* FaultOptionsHelp();
