/*
 * TolvaneOstrel interface server: the contract between the server and a card device driver.
 *
 * A driver is a shared library (a DLL on Windows) that exports one or both of
 *     tolvane_doorlock_driver_get   (door lock card encoders)
 *     tolvane_member_driver_get     (member card devices)
 * Each returns a table of functions, or NULL when it cannot serve a server of that ABI.
 *
 * Rules for every call:
 * - Results: 1 is success, 0 is failure.
 * - Texts in and out are UTF-8; the server converts from and to its own code page.
 * - settings_dir is the server's data folder (the executable's, or the one --data-dir names) with its
 *   trailing separator; a driver keeps its own settings there.
 * - The server never calls one opened driver from two threads at once and never re-enters it. A call
 *   may block (an encoder waiting for a card); meanwhile other requests get a "busy" answer.
 * - A driver must not throw a C++ exception or longjmp out of a call.
 * - size and abi let the table grow: the server reads only the fields that fit in `size` and treats
 *   an optional function beyond it as NULL.
 *
 * Plain C99; compiles as C and as C++. No include but <stdint.h>.
 */
#ifndef TOLVANE_DEVICE_DRIVER_H
#define TOLVANE_DEVICE_DRIVER_H

#include <stdint.h>

/* Laid out for C readers, comments aligned. */
/* clang-format off */

#define TOLVANE_DRIVER_ABI 1

#if defined(_WIN32)
#define TOLVANE_DRIVER_EXPORT __declspec(dllexport)
#elif defined(__GNUC__)
#define TOLVANE_DRIVER_EXPORT __attribute__((visibility("default")))
#else
#define TOLVANE_DRIVER_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Local wall-clock time. */
typedef struct tolvane_time {
    int32_t year, month, day, hour, minute, second, millisecond;
} tolvane_time;

/* One guest card to write. */
typedef struct tolvane_card_order {
    uint32_t size;            /* sizeof(tolvane_card_order) as the server was built */
    const char *register_id;  /* UTF-8, never NULL (empty from the test window) */
    const char *building_code, *floor_code, *room_code; /* never NULL */
    const char *guest_name;   /* never NULL */
    tolvane_time start, end;  /* the card's validity, after the server's start-time rules */
    int32_t is_copy;          /* 1: a duplicate of the room's current card, 0: a new card */
} tolvane_card_order;

/* A member card as read. The server zero-fills it (and sets size) before read_card and cuts every
 * field at its last byte afterwards, so a field without a terminator is never read past its end.
 * A field the driver leaves alone reads as empty. */
typedef struct tolvane_member_card {
    uint32_t size;            /* sizeof(tolvane_member_card) as the server was built */
    char card_no[256], password[256], expire_date[256], guest_name[256], score[256]; /* UTF-8 */
} tolvane_member_card;

typedef struct tolvane_doorlock_driver {
    uint32_t size;            /* sizeof as the driver was built */
    uint32_t abi;             /* TOLVANE_DRIVER_ABI */
    const char *name;         /* shown in the log and the window; may be NULL */
    void *(*open)(const char *settings_dir);          /* NULL on failure */
    void (*close)(void *driver);
    /* card_no is preset to 0; set it to the new card's number. */
    int32_t (*write_card)(void *driver, const tolvane_card_order *order, int64_t *card_no);
    int32_t (*read_card)(void *driver, int64_t *card_no); /* card_no preset to 0 */
    int32_t (*erase_card)(void *driver);
    int32_t (*open_port)(void *driver);               /* may be NULL */
    int32_t (*close_port)(void *driver);              /* may be NULL */
    int32_t (*beep)(void *driver);                    /* may be NULL */
    int32_t (*configure)(void *driver);               /* may be NULL; 0: no settings of its own */
    const char *(*last_error)(void *driver);          /* may be NULL; UTF-8 text of the last failure */
} tolvane_doorlock_driver;

typedef struct tolvane_member_driver {
    uint32_t size;
    uint32_t abi;
    const char *name;
    void *(*open)(const char *settings_dir);
    void (*close)(void *driver);
    /* card_type: -1 the hotel's own member card, 11 an alliance card. */
    int32_t (*write_card)(void *driver, const char *card_no, const char *extra1, const char *extra2,
                          const char *extra3, int32_t card_type);
    /* flag: 1 or 0 as the request gave it. */
    int32_t (*read_card)(void *driver, int32_t flag, int32_t card_type, tolvane_member_card *card);
    int32_t (*open_port)(void *driver);               /* may be NULL */
    int32_t (*close_port)(void *driver);              /* may be NULL */
    int32_t (*beep)(void *driver);                    /* may be NULL */
    int32_t (*configure)(void *driver);               /* may be NULL; 0: no settings of its own */
    const char *(*last_error)(void *driver);          /* may be NULL */
} tolvane_member_driver;

/* What a driver library exports. server_abi is the server's TOLVANE_DRIVER_ABI. */
typedef const tolvane_doorlock_driver *(*tolvane_doorlock_driver_get_fn)(uint32_t server_abi);
typedef const tolvane_member_driver *(*tolvane_member_driver_get_fn)(uint32_t server_abi);

TOLVANE_DRIVER_EXPORT const tolvane_doorlock_driver *tolvane_doorlock_driver_get(uint32_t server_abi);
TOLVANE_DRIVER_EXPORT const tolvane_member_driver *tolvane_member_driver_get(uint32_t server_abi);

#ifdef __cplusplus
}
#endif

/* clang-format on */

#endif /* TOLVANE_DEVICE_DRIVER_H */
