// Sensor path syntax of drive "A:": turns a name as the host sends it into
// the list of folder components below the root, against a current directory.
//
// Accepted: "A:/x/y" and "a:/x/y" (drive letter in either case), "A:" alone
// (the root), "/x" (root of A:), "A:x" and "x/y" (relative to the current
// directory). Both "/" and "\" separate components; empty components and "."
// are dropped; ".." goes up one level. Refused: another drive letter, a ".."
// above the root, a component holding ':' or a control byte, or longer than
// 255 bytes. The name ends at its first zero byte, if any.
#pragma once

#include <string>
#include <vector>

using SensorParts = std::vector<std::string>;

// Resolves name against cwd into out. False when the name is refused.
bool ParseSensorPath(const std::string& name, const SensorParts& cwd, SensorParts& out);

// "A:/" for the root, else "A:/" followed by the parts joined with "/".
std::string FormatSensorPath(const SensorParts& parts);

// ASCII letters compared without case, every other byte exactly.
bool SensorNameEquals(const std::string& a, const std::string& b);
