/* Traditional PKWARE encryption of an entry's data, with the key stream of
   minizip's crypt.h: what libzip applies when it writes an entry, done here
   on the worker that deflated it. */
#ifndef CORV_ZIP_ENCRYPTION_H
#define CORV_ZIP_ENCRYPTION_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The encryption keys of a password (secret as the password is) and the
   CRC table that moves them on. */
struct corv_zip_keys {
    unsigned long keys[3];
    unsigned long table[256];
};

/* The keys as the password leaves them, ready for an entry's header. */
void corv_zip_keys_init(struct corv_zip_keys* keys, const char* password);
/* Encrypts length bytes in place, moving the keys on. */
void corv_zip_encrypt(struct corv_zip_keys* keys, unsigned char* data, size_t length);
/* Overwrites the keys. */
void corv_zip_keys_wipe(struct corv_zip_keys* keys);

#ifdef __cplusplus
}
#endif

#endif
