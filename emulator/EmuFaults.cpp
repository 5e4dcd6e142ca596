// Fault rules: parsing from the command line and applying them to replies.
#include "EmuFaults.h"

#include <cstdio>

#include "EmuModes.h"
#include "codec/Bytes.h"
#include "codec/PacketHeader.h"

namespace {

// Garbling leaves the packet's magic bytes alone.
constexpr size_t kMagicBytes = codec::kOpcodeOffset;

std::vector<std::string> Split(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t colon = text.find(':', start);
        parts.push_back(text.substr(start, colon - start));
        if (colon == std::string::npos) {
            return parts;
        }
        start = colon + 1;
    }
}

struct RuleSyntax {
    const char* option;
    FaultRule::Kind kind;
    bool hasValue;
    long long low, high;
};

const RuleSyntax kSyntax[] = {
    {"--error", FaultRule::Error, true, -32768, 32767},
    {"--drop", FaultRule::Drop, false, 0, 0},
    {"--delay", FaultRule::Delay, true, 0, 3600000},
    {"--truncate", FaultRule::Truncate, true, 0, 0xFFFFFFFFLL},
    {"--garble", FaultRule::Garble, false, 0, 0},
    {"--announce", FaultRule::Announce, true, 0, 0xFFFFFFFFLL},
    {"--reply-opcode", FaultRule::ReplyOpcode, true, 0, 0xFFFFFFFFLL},
};

} // namespace

bool FaultPlan::AddFromOption(const std::string& option, const std::string& value, bool* matched,
                              std::string* error) {
    *matched = false;
    if (option == "--silent-after") {
        // A sensor that stays attached but stops answering: it reads each
        // request and sends nothing back.
        *matched = true;
        long long n = 0;
        if (!ParseEmuNumber(value, 0, 1000000000, &n)) {
            *error = option + ": bad count '" + value + "'";
            return false;
        }
        FaultRule rule;
        rule.kind = FaultRule::Drop;
        rule.skip = n;
        m_Rules.push_back(rule);
        return true;
    }
    for (const RuleSyntax& syntax : kSyntax) {
        if (option != syntax.option) {
            continue;
        }
        *matched = true;
        const std::vector<std::string> parts = Split(value);
        const size_t needed = syntax.hasValue ? 2 : 1;
        if (parts.size() < needed || parts.size() > needed + 2) {
            *error =
                option + ": expected OP" + (syntax.hasValue ? ":VALUE" : "") + "[:COUNT[:SKIP]]";
            return false;
        }
        FaultRule rule;
        rule.kind = syntax.kind;
        long long n = 0;
        if (parts[0] != "any") {
            if (!ParseEmuNumber(parts[0], 0, 0xFFFFFFFFLL, &n)) {
                *error = option + ": bad opcode '" + parts[0] + "'";
                return false;
            }
            rule.opcode = n;
        }
        if (syntax.hasValue) {
            if (!ParseEmuNumber(parts[1], syntax.low, syntax.high, &n)) {
                *error = option + ": bad value '" + parts[1] + "'";
                return false;
            }
            rule.value = n;
        }
        if (parts.size() >= needed + 1) {
            if (!ParseEmuNumber(parts[needed], 1, 1000000000, &n)) {
                *error = option + ": bad count '" + parts[needed] + "'";
                return false;
            }
            rule.remaining = n;
        }
        if (parts.size() == needed + 2) {
            if (!ParseEmuNumber(parts[needed + 1], 0, 1000000000, &n)) {
                *error = option + ": bad skip '" + parts[needed + 1] + "'";
                return false;
            }
            rule.skip = n;
        }
        m_Rules.push_back(rule);
        return true;
    }
    return true;
}

FaultOutcome FaultPlan::Take(int64_t opcode) {
    FaultOutcome out;
    for (FaultRule& rule : m_Rules) {
        if (rule.remaining == 0 || (rule.opcode != -1 && rule.opcode != opcode)) {
            continue;
        }
        if (rule.skip > 0) {
            --rule.skip;
            continue;
        }
        if (rule.remaining > 0) {
            --rule.remaining;
        }
        switch (rule.kind) {
        case FaultRule::Error:
            out.answerWithError = true;
            out.errorStatus = static_cast<int16_t>(rule.value);
            break;
        case FaultRule::Drop:
            out.drop = true;
            break;
        case FaultRule::Delay:
            out.delayMs += static_cast<uint32_t>(rule.value);
            break;
        case FaultRule::Truncate:
            out.truncateTo = rule.value;
            break;
        case FaultRule::Garble:
            out.garble = true;
            break;
        case FaultRule::Announce:
            out.announce = rule.value;
            break;
        case FaultRule::ReplyOpcode:
            out.replyOpcode = rule.value;
            break;
        }
    }
    return out;
}

std::string FaultOutcome::Describe() const {
    std::string text;
    auto add = [&text](const std::string& part) { text += (text.empty() ? "" : ",") + part; };
    if (answerWithError) {
        add("error:" + std::to_string(errorStatus));
    }
    if (drop) {
        add("drop");
    }
    if (delayMs > 0) {
        add("delay:" + std::to_string(delayMs));
    }
    if (truncateTo >= 0) {
        add("truncate:" + std::to_string(truncateTo));
    }
    if (garble) {
        add("garble");
    }
    if (announce >= 0) {
        add("announce:" + std::to_string(announce));
    }
    if (replyOpcode >= 0) {
        add("opcode:" + std::to_string(replyOpcode));
    }
    return text.empty() ? "-" : text;
}

std::string DescribeAnswer(const std::vector<uint8_t>& packet) {
    if (packet.size() < codec::kStatusOffset + 2) {
        return "-";
    }
    const uint32_t opcode = codec::GetLe32(packet.data() + codec::kOpcodeOffset);
    const int16_t status =
        static_cast<int16_t>(codec::GetLe16(packet.data() + codec::kStatusOffset));
    return std::to_string(opcode) + ":" + std::to_string(status);
}

FaultedAnswer AnswerUnderFaults(FirmwareModel& model, FaultPlan& faults, const uint8_t* request,
                                size_t length) {
    FaultedAnswer a;
    a.fault = faults.Take(codec::PacketOpcode(request, length));
    a.reply = a.fault.answerWithError ? model.Refuse(request, length, a.fault.errorStatus)
                                      : model.Handle(request, length);
    a.answer = DescribeAnswer(a.reply);
    a.reset = !a.fault.answerWithError && model.TakeResetRequest();
    return a;
}

void ShapeReply(const FaultOutcome& outcome, std::vector<uint8_t>* packet, uint32_t* announced) {
    // A packet too short to hold the opcode word is left alone.
    if (outcome.replyOpcode >= 0 && packet->size() >= codec::kOpcodeOffset + 4) {
        codec::PutLe32(packet->data() + codec::kOpcodeOffset,
                       static_cast<uint32_t>(outcome.replyOpcode));
    }
    if (outcome.truncateTo >= 0 && static_cast<size_t>(outcome.truncateTo) < packet->size()) {
        packet->resize(static_cast<size_t>(outcome.truncateTo));
    }
    if (outcome.garble) {
        // Deterministic, so a failing case can be replayed byte for byte.
        uint8_t x = 0xA7;
        for (size_t i = kMagicBytes; i < packet->size(); ++i) {
            x = static_cast<uint8_t>(x * 29 + 71);
            (*packet)[i] ^= static_cast<uint8_t>(x | 1);
        }
    }
    *announced = outcome.announce >= 0 ? static_cast<uint32_t>(outcome.announce)
                                       : static_cast<uint32_t>(packet->size());
}

const char* FaultOptionsHelp() {
    return "  Fault rules (per sensor; OP is an opcode or 'any'; COUNT = how many\n"
           "  exchanges the rule applies to, default every one; each rule also takes\n"
           "  :COUNT:SKIP, passing the first SKIP matching exchanges untouched):\n"
           "    --error OP:STATUS[:COUNT]  the request fails with STATUS without being run,\n"
           "                               answered in the sensor's --error-form\n"
           "    --drop OP[:COUNT]          read the request, run it, send no reply\n"
           "    --delay OP:MS[:COUNT]      wait MS milliseconds before replying\n"
           "    --truncate OP:BYTES[:COUNT] cut the reply packet to BYTES (framed as such)\n"
           "    --garble OP[:COUNT]        scramble the reply after its magic bytes\n"
           "    --announce OP:LEN[:COUNT]  the reply's control block claims LEN bytes;\n"
           "                               the real packet follows unchanged\n"
           "    --reply-opcode OP:NEW[:COUNT] the reply packet carries opcode NEW (a\n"
           "                               reply of another class, or one nobody knows)\n"
           "    --silent-after N           answer the first N exchanges, then read every\n"
           "                               request and answer none (the sensor stays)\n";
}
