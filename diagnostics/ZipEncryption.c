/* Traditional PKWARE encryption through minizip's crypt.h (C: the header
   is not C++). */
#include "ZipEncryption.h"

#include <zlib.h>

#include <minizip/crypt.h>

void corv_zip_keys_init(struct corv_zip_keys* keys, const char* password) {
    const z_crc_t* table = get_crc_table();
    for (int i = 0; i < 256; ++i)
        keys->table[i] = table[i];
    init_keys(password, keys->keys, keys->table);
}

void corv_zip_encrypt(struct corv_zip_keys* keys, unsigned char* data, size_t length) {
    int t;
    for (size_t i = 0; i < length; ++i) {
        int c = data[i];
        data[i] = (unsigned char)zencode(keys->keys, keys->table, c, t);
    }
}

void corv_zip_keys_wipe(struct corv_zip_keys* keys) {
    volatile unsigned long* words = keys->keys;
    for (int i = 0; i < 3; ++i)
        words[i] = 0;
}
