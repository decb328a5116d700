/* Answers the framebuffer and console ioctls that a program makes on a
 * regular file bound at /dev/fb0 and /dev/tty0, so that the toolkit's
 * framebuffer platform runs on a machine without a kernel framebuffer.
 * Preloaded into the program under test only.
 *
 * FRAMEBUFFER_STANDIN_SIZE  "WIDTHxHEIGHT" of the screen (default 800x600),
 *                           32 bits a pixel, XRGB
 * FRAMEBUFFER_STANDIN_MM    "WIDTHxHEIGHT" in millimetres the panel reports
 *                           (default: none, as many drivers)
 * FRAMEBUFFER_STANDIN_LOG   a file that gets one line for each console mode
 *                           set: "mode 0" (text) or "mode 1" (graphics)
 *
 * A FIFO bound at /dev/input/touch is answered as a multi-touch screen: the
 * evdev queries a touch device gets (event types and codes, absolute axes
 * with their ranges, INPUT_PROP_DIRECT, name and id).
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/fb.h>
#include <linux/input.h>
#include <linux/kd.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

/* Not in every kernel header: mutes the console keyboard. */
#ifndef KDSKBMUTE
#define KDSKBMUTE 0x4B51
#endif

typedef int (*ioctl_fn)(int, unsigned long, ...);

static int console_mode = KD_TEXT;
static int keyboard_mode = K_XLATE;

static int fd_is(int fd, const char *path)
{
    char link[64], target[256];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, target, sizeof target - 1);
    if (n < 0)
        return 0;
    target[n] = '\0';
    return strcmp(target, path) == 0;
}

static void read_pair(const char *name, unsigned *a, unsigned *b)
{
    const char *value = getenv(name);
    unsigned x = 0, y = 0;
    if (value != NULL && sscanf(value, "%ux%u", &x, &y) == 2) {
        *a = x;
        *b = y;
    }
}

static void log_mode(int mode)
{
    const char *path = getenv("FRAMEBUFFER_STANDIN_LOG");
    if (path == NULL)
        return;
    /* Called from signal handlers too: only async-signal-safe calls. */
    const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    char line[] = "mode 0\n";
    line[5] = (char)('0' + (mode & 7));
    const ssize_t written = write(fd, line, sizeof line - 1);
    (void)written;
    close(fd);
}

static int screen_ioctl(unsigned long request, void *arg)
{
    unsigned width = 800, height = 600, mm_width = 0, mm_height = 0;
    read_pair("FRAMEBUFFER_STANDIN_SIZE", &width, &height);
    read_pair("FRAMEBUFFER_STANDIN_MM", &mm_width, &mm_height);
    switch (request) {
    case FBIOGET_FSCREENINFO: {
        struct fb_fix_screeninfo *fix = arg;
        memset(fix, 0, sizeof *fix);
        strncpy(fix->id, "stand-in", sizeof fix->id - 1);
        fix->smem_len = width * height * 4;
        fix->type = FB_TYPE_PACKED_PIXELS;
        fix->visual = FB_VISUAL_TRUECOLOR;
        fix->line_length = width * 4;
        return 0;
    }
    case FBIOGET_VSCREENINFO: {
        struct fb_var_screeninfo *var = arg;
        memset(var, 0, sizeof *var);
        var->xres = var->xres_virtual = width;
        var->yres = var->yres_virtual = height;
        var->bits_per_pixel = 32;
        var->red = (struct fb_bitfield){16, 8, 0};
        var->green = (struct fb_bitfield){8, 8, 0};
        var->blue = (struct fb_bitfield){0, 8, 0};
        var->width = mm_width;
        var->height = mm_height;
        return 0;
    }
    case FBIOPUT_VSCREENINFO:
    case FBIOBLANK:
    case FBIOPAN_DISPLAY:
        return 0;
    default:
        errno = EINVAL;
        return -1;
    }
}

static int console_ioctl(unsigned long request, void *arg)
{
    switch (request) {
    case KDGETMODE:
        *(int *)arg = console_mode;
        return 0;
    case KDSETMODE:
        console_mode = (int)(long)arg;
        log_mode(console_mode);
        return 0;
    case KDGKBMODE:
        *(int *)arg = keyboard_mode;
        return 0;
    case KDSKBMODE:
        keyboard_mode = (int)(long)arg;
        return 0;
    case KDSKBMUTE:
        return 0;
    default:
        errno = EINVAL;
        return -1;
    }
}

/* The touch screen's axes: both 0 to TOUCH_RANGE, ten slots. */
#define TOUCH_RANGE 4095

struct axis {
    int code;
    struct input_absinfo info;
};

static const struct axis touch_axes[] = {
    {ABS_X, {0, 0, TOUCH_RANGE, 0, 0, 0}},
    {ABS_Y, {0, 0, TOUCH_RANGE, 0, 0, 0}},
    {ABS_MT_SLOT, {0, 0, 9, 0, 0, 0}},
    {ABS_MT_POSITION_X, {0, 0, TOUCH_RANGE, 0, 0, 0}},
    {ABS_MT_POSITION_Y, {0, 0, TOUCH_RANGE, 0, 0, 0}},
    {ABS_MT_TRACKING_ID, {0, 0, 65535, 0, 0, 0}},
};

/* The codes of each event type the touch screen sends. */
static const int touch_codes[][2] = {
    {0, EV_SYN}, {0, EV_KEY}, {0, EV_ABS}, {EV_KEY, BTN_TOUCH},
    {EV_ABS, ABS_X}, {EV_ABS, ABS_Y}, {EV_ABS, ABS_MT_SLOT},
    {EV_ABS, ABS_MT_POSITION_X}, {EV_ABS, ABS_MT_POSITION_Y}, {EV_ABS, ABS_MT_TRACKING_ID},
};

static void set_bit(void *bits, unsigned size, int bit)
{
    if ((unsigned)bit / 8 < size)
        ((unsigned char *)bits)[bit / 8] |= (unsigned char)(1u << (bit % 8));
}

static int touch_ioctl(unsigned long request, void *arg)
{
    if (_IOC_TYPE(request) != 'E') {
        errno = ENOTTY;
        return -1;
    }
    const unsigned nr = _IOC_NR(request), size = _IOC_SIZE(request);
    /* Every other read query (keys held, LEDs, switches...) has nothing set. */
    if (_IOC_DIR(request) & _IOC_READ)
        memset(arg, 0, size);
    if (nr >= 0x20 && nr <= 0x20 + EV_MAX) {
        for (size_t i = 0; i < sizeof touch_codes / sizeof touch_codes[0]; ++i)
            if (touch_codes[i][0] == (int)(nr - 0x20))
                set_bit(arg, size, touch_codes[i][1]);
        return (int)size;
    }
    if (nr >= 0x40 && nr < 0x40 + ABS_CNT) {
        for (size_t i = 0; i < sizeof touch_axes / sizeof touch_axes[0]; ++i)
            if (touch_axes[i].code == (int)(nr - 0x40))
                memcpy(arg, &touch_axes[i].info, sizeof touch_axes[i].info);
        return 0;
    }
    switch (nr) {
    case _IOC_NR(EVIOCGPROP(0)):
        set_bit(arg, size, INPUT_PROP_DIRECT);
        return (int)size;
    case _IOC_NR(EVIOCGNAME(0)): {
        const char name[] = "Stand-in touch panel";
        const size_t n = size < sizeof name ? size : sizeof name;
        memcpy(arg, name, n);
        return (int)n;
    }
    case _IOC_NR(EVIOCGID): {
        const struct input_id id = {BUS_USB, 0x1d6b, 0x0104, 0x0100};
        memcpy(arg, &id, sizeof id);
        return 0;
    }
    case _IOC_NR(EVIOCGVERSION):
        *(int *)arg = EV_VERSION;
        return 0;
    default:
        return (_IOC_DIR(request) & _IOC_READ) ? (int)size : 0;
    }
}

int ioctl(int fd, unsigned long request, ...)
{
    va_list args;
    va_start(args, request);
    void *arg = va_arg(args, void *);
    va_end(args);
    if (fd_is(fd, "/dev/fb0"))
        return screen_ioctl(request, arg);
    if (fd_is(fd, "/dev/tty0"))
        return console_ioctl(request, arg);
    if (fd_is(fd, "/dev/input/touch"))
        return touch_ioctl(request, arg);
    static ioctl_fn next;
    if (next == NULL) {
        /* POSIX's way to take a function from dlsym. */
        void *found = dlsym(RTLD_NEXT, "ioctl");
        memcpy(&next, &found, sizeof next);
    }
    return next(fd, request, arg);
}
