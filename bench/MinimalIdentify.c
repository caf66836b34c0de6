/* The floor under ravavu-cli identify: the least a program can do with hidapi for the same
 * answer. Enumerates the controllers, opens the first, writes the identify frame (written out,
 * checksum included) and reads until a report comes. Exit 0 when one did. */
#include <hidapi.h>
#include <stdio.h>
#include <string.h>

int main(void) {
    unsigned char frame[64];
    unsigned char answer[64];
    struct hid_device_info* list;
    hid_device* device;
    int got = 0;
    int tries;

    if (hid_init() != 0) return 1;
    list = hid_enumerate(0x0483, 0x5750);
    if (list == NULL) return 3;
    device = hid_open_path(list->path);
    hid_free_enumeration(list);
    if (device == NULL) return 4;

    memset(frame, 0, sizeof frame);
    frame[0] = 0x01;
    frame[1] = 0xF0, frame[2] = 0x0F, frame[3] = 0xAB, frame[4] = 0xBC;
    frame[60] = 0x0A, frame[61] = 0x69, frame[62] = 0x00, frame[63] = 0xE9;
    if (hid_write(device, frame, sizeof frame) != (int)sizeof frame) return 1;
    for (tries = 0; tries < 20 && got <= 0; ++tries) {
        got = hid_read_timeout(device, answer, sizeof answer, 100);
    }
    hid_close(device);
    hid_exit();
    if (got <= 0) return 5;
    printf("%02X%02X%02X%02X\n", answer[1], answer[2], answer[3], answer[4]);
    return 0;
}
