// Device status codes as the configuration core shows them: one name table,
// read by two reporters that know different parts of it.
#pragma once

#include <string>

// Which rows of the name table a reporter knows. The context's reporter was
// never taught the file-system and later codes (140 to 167); the reporter of
// the sensor file object knows them all.
enum class StatusRows { Context, FileSystem };

// The symbolic name of code, or "Unknown error code: %d" when the rows of
// that reporter do not hold it (negative codes included).
std::string StatusName(int code, StatusRows rows);

// "Communication Error! Call to <call> returned <name>": the context's sentence.
std::string ContextStatusSentence(int code, const char* callName);

// The sensor file object's sentence: the same words, CR LF, and the notice
// "*** Need to update for new error codes ***", whatever the code.
std::string FileSystemStatusSentence(int code, const char* callName);

// "<call> returned <status name> (<code>)", or "<call> returned status
// <code>" for a code without a name: a failed call as a tool prints it.
std::string CallStatusText(const char* call, int status);
