// The name rules that restore applies to every component of an archive
// entry before it becomes a sensor path.
//
// SEAM: the project keeps one rule set for names used as path components
// (the backup's rules for names from the sensor). Until that shared unit is
// in this tree, restore carries the same rules here, behind this one
// function; when it is, this function calls it and nothing else changes.
#pragma once

#include <string>

// True when `component` may be one component of a sensor path: not empty,
// not "." or "..", no "/", "\" or zero byte, at most 255 bytes. Otherwise
// false with *why saying which rule it breaks.
bool IsSafePathComponent(const std::string& component, std::string* why);
