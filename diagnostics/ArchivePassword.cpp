/*
 * Appends the serial to the build's word in plain, unpadded decimal.
 */
#include "ArchivePassword.h"

#ifndef CORV_ARCHIVE_WORD
#error "CORV_ARCHIVE_WORD (the archive password word) comes from the build settings"
#endif

std::string ArchivePassword(int32_t serial) {
    return CORV_ARCHIVE_WORD + std::to_string(serial);
}
