// CorvCtl's JSON output: names from the sensor carried as valid UTF-8 text
// with their exact bytes beside them when they are not, and the one document
// a command prints. The schema is in the CorvCtl manual page (JSON OUTPUT).
#pragma once

#include <nlohmann/json.hpp>

#include <string>

// The bytes as valid UTF-8: every maximal part of an ill-formed sequence
// becomes U+FFFD (as decoders that replace errors do it). *valid tells
// whether the bytes were valid UTF-8 already.
std::string ToValidUtf8(const std::string& bytes, bool* valid);

// Two lower-case hex digits per byte.
std::string HexBytes(const std::string& bytes);

// object[key] = the bytes as valid UTF-8; when they are not valid UTF-8,
// also object[key + "_hex"] = their exact bytes in hex.
void SetTextField(nlohmann::json& object, const std::string& key, const std::string& bytes);

// Writes the document and a line feed to the results stream and flushes it.
// False when that fails (the caller reports it).
bool PrintJsonDocument(const nlohmann::json& document);

// True once this thread printed a document (a result, so no error document).
bool JsonDocumentPrinted();
