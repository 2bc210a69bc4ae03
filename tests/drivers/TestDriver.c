/*
 * Card device drivers for the tests, written against include/tolvane/device_driver.h only, as an
 * outside maker would. One source, one library per variant (-DTEST_DRIVER_<VARIANT>):
 *   GOOD          every function; both modes
 *   NONE          exports neither tolvane_*_driver_get
 *   NULL          the get functions return NULL
 *   ABI           tables of another ABI
 *   SMALL         size one byte short of the mandatory fields
 *   NULLFN        the last mandatory function is NULL
 *   OPENFAIL      open returns NULL
 *   SHORT         size just covers the mandatory fields; the optional ones behind it are set
 *   BARE          optional functions NULL
 *   UNTERMINATED  a member card read fills all 256 bytes of every field, no terminator
 *
 * Every call appends one line to TestDriver.log in the settings folder, so a test sees what reached
 * the driver. A file "Fail" there makes card operations fail (with a last_error text); while a file
 * "Hold" is there, write_card waits (polled, at most a minute, so a broken test cannot hang).
 */
#define _POSIX_C_SOURCE 200809L

#include "tolvane/device_driver.h"

#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

typedef struct test_driver {
    char dir[4096];
    char error[64];
} test_driver;

static void note(const char *dir, const char *format, ...) {
    char path[4200];
    FILE *file;
    va_list arguments;
    snprintf(path, sizeof path, "%sTestDriver.log", dir);
    file = fopen(path, "a");
    if (!file)
        return;
    va_start(arguments, format);
    vfprintf(file, format, arguments);
    va_end(arguments);
    fputc('\n', file);
    fclose(file);
}

static int present(const test_driver *driver, const char *name) {
    char path[4200];
    snprintf(path, sizeof path, "%s%s", driver->dir, name);
    return access(path, F_OK) == 0;
}

static void hold(const test_driver *driver) {
    struct timespec step = {0, 5 * 1000 * 1000};
    int polls;
    for (polls = 0; polls < 12000 && present(driver, "Hold"); ++polls)
        nanosleep(&step, NULL);
}

static int32_t result(test_driver *driver) {
    if (!present(driver, "Fail"))
        return 1;
    strcpy(driver->error, "没有卡片");
    return 0;
}

static void *driver_open(const char *settings_dir) {
    test_driver *driver;
    note(settings_dir, "open\t%s", settings_dir);
#ifdef TEST_DRIVER_OPENFAIL
    return NULL;
#endif
    driver = calloc(1, sizeof *driver);
    if (driver)
        snprintf(driver->dir, sizeof driver->dir, "%s", settings_dir);
    return driver;
}

static void driver_close(void *driver) {
    note(((test_driver *)driver)->dir, "close");
    free(driver);
}

static int32_t noted(void *driver, const char *call) {
    note(((test_driver *)driver)->dir, "%s", call);
    return 1;
}
static int32_t open_port(void *driver) { return noted(driver, "open_port"); }
static int32_t close_port(void *driver) { return noted(driver, "close_port"); }
static int32_t beep(void *driver) { return noted(driver, "beep"); }
static int32_t configure(void *driver) { return noted(driver, "configure"); }
static const char *last_error(void *driver) { return ((test_driver *)driver)->error; }

static void time_text(const tolvane_time *time, char *text, size_t size) {
    snprintf(text, size, "%04d-%02d-%02d %02d:%02d:%02d.%03d", (int)time->year, (int)time->month,
             (int)time->day, (int)time->hour, (int)time->minute, (int)time->second, (int)time->millisecond);
}

static int32_t doorlock_write_card(void *opaque, const tolvane_card_order *order, int64_t *card_no) {
    test_driver *driver = opaque;
    char start[64], end[64];
    time_text(&order->start, start, sizeof start);
    time_text(&order->end, end, sizeof end);
    note(driver->dir, "write_card\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%d\t%u\t%lld", order->register_id,
         order->building_code, order->floor_code, order->room_code, order->guest_name, start, end,
         (int)order->is_copy, (unsigned)order->size, (long long)*card_no);
    hold(driver);
    *card_no = 4711;
    return result(driver);
}

static int32_t doorlock_read_card(void *opaque, int64_t *card_no) {
    test_driver *driver = opaque;
    note(driver->dir, "read_card\t%lld", (long long)*card_no);
    *card_no = -42;
    return result(driver);
}

static int32_t doorlock_erase_card(void *opaque) {
    test_driver *driver = opaque;
    note(driver->dir, "erase_card");
    return result(driver);
}

static int32_t member_write_card(void *opaque, const char *card_no, const char *extra1, const char *extra2,
                                 const char *extra3, int32_t card_type) {
    test_driver *driver = opaque;
    note(driver->dir, "write_card\t%s\t%s\t%s\t%s\t%d", card_no, extra1, extra2, extra3, (int)card_type);
    hold(driver);
    return result(driver);
}

static int32_t member_read_card(void *opaque, int32_t flag, int32_t card_type, tolvane_member_card *card) {
    test_driver *driver = opaque;
    const unsigned char *byte = (const unsigned char *)card + sizeof card->size;
    int zeroed = 1;
    for (; byte < (const unsigned char *)(card + 1); ++byte)
        if (*byte)
            zeroed = 0;
    note(driver->dir, "read_card\t%d\t%d\t%u\t%s", (int)flag, (int)card_type, (unsigned)card->size,
         zeroed ? "zeroed" : "dirty");
#ifdef TEST_DRIVER_UNTERMINATED
    memset(card->card_no, '1', sizeof card->card_no);
    memset(card->password, '2', sizeof card->password);
    memset(card->expire_date, '3', sizeof card->expire_date);
    memset(card->guest_name, '4', sizeof card->guest_name);
    memset(card->score, '5', sizeof card->score);
#else
    strcpy(card->card_no, "8001");
    strcpy(card->password, "pw");
    strcpy(card->expire_date, "2030-12-31");
    strcpy(card->guest_name, "张三");
    strcpy(card->score, "100");
#endif
    return result(driver);
}

#if defined(TEST_DRIVER_ABI)
#define TABLE_ABI (TOLVANE_DRIVER_ABI + 1)
#else
#define TABLE_ABI TOLVANE_DRIVER_ABI
#endif

#if defined(TEST_DRIVER_BARE)
#define OPTIONAL(function) (0 ? (function) : NULL) /* still counts as used */
#else
#define OPTIONAL(function) function
#endif

#if defined(TEST_DRIVER_NULLFN)
#define LAST_MANDATORY(function) (0 ? (function) : NULL)
#else
#define LAST_MANDATORY(function) function
#endif

#define DOORLOCK_MANDATORY (offsetof(tolvane_doorlock_driver, erase_card) + sizeof(void *))
#define MEMBER_MANDATORY (offsetof(tolvane_member_driver, read_card) + sizeof(void *))
#if defined(TEST_DRIVER_SMALL)
#define DOORLOCK_SIZE (DOORLOCK_MANDATORY - 1)
#define MEMBER_SIZE (MEMBER_MANDATORY - 1)
#elif defined(TEST_DRIVER_SHORT)
#define DOORLOCK_SIZE DOORLOCK_MANDATORY
#define MEMBER_SIZE MEMBER_MANDATORY
#else
#define DOORLOCK_SIZE sizeof(tolvane_doorlock_driver)
#define MEMBER_SIZE sizeof(tolvane_member_driver)
#endif

static const tolvane_doorlock_driver doorlock_driver = {
    DOORLOCK_SIZE, TABLE_ABI, "测试门锁驱动", driver_open, driver_close, doorlock_write_card,
    doorlock_read_card, LAST_MANDATORY(doorlock_erase_card), OPTIONAL(open_port), OPTIONAL(close_port),
    OPTIONAL(beep), OPTIONAL(configure), OPTIONAL(last_error)};

static const tolvane_member_driver member_driver = {
    MEMBER_SIZE, TABLE_ABI, "测试会员卡驱动", driver_open, driver_close, member_write_card,
    LAST_MANDATORY(member_read_card), OPTIONAL(open_port), OPTIONAL(close_port), OPTIONAL(beep),
    OPTIONAL(configure), OPTIONAL(last_error)};

#if defined(TEST_DRIVER_NONE)
/* Another product's entry points: a loadable library, but not a driver of this server. */
#define DOORLOCK_GET other_doorlock_driver_get
#define MEMBER_GET other_member_driver_get
#else
#define DOORLOCK_GET tolvane_doorlock_driver_get
#define MEMBER_GET tolvane_member_driver_get
#endif

TOLVANE_DRIVER_EXPORT const tolvane_doorlock_driver *DOORLOCK_GET(uint32_t server_abi) {
    (void)server_abi;
#if defined(TEST_DRIVER_NULL)
    (void)&doorlock_driver;
    return NULL;
#else
    return &doorlock_driver;
#endif
}

TOLVANE_DRIVER_EXPORT const tolvane_member_driver *MEMBER_GET(uint32_t server_abi) {
    (void)server_abi;
#if defined(TEST_DRIVER_NULL)
    (void)&member_driver;
    return NULL;
#else
    return &member_driver;
#endif
}
