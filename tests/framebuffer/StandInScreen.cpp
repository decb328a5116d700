/*
 * Runs the program against a screen made of plain files and FIFOs in a temporary directory, and
 * turns what it draws into pictures that can be compared. The constructor lays out the pixel file
 * and the input FIFOs, and Start then launches the program with an environment that points it at
 * them. Keys, mouse moves and touches all become evdev events that go through Write into one of
 * the FIFOs, while Read and Settled decode the pixel file. ShowUnderX runs the same program on
 * Xvfb with the same helpers and gives the same kind of picture, so that one can be held against
 * the other.
 */
#include "StandInScreen.h"

#include "TouchReports.h"

#include <fcntl.h>
#include <linux/input.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#if !defined(KOVRA_DO_PATH) || !defined(STANDIN_PATH) || !defined(STANDIN_SCRIPT) || !defined(UNSHARE_PATH) || \
    !defined(XVFB_PATH) || !defined(KOVRA_LSAN_SUPPRESSIONS)
#error "the build names the program, the stand-in, its script, unshare, Xvfb and the leak suppressions"
#endif

namespace framebuffer {

namespace {

// A file that cannot be opened gives an empty string, since both iterators are then at the end.
// ReadXwd's size check and Read's loop bound rely on that.
std::string ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The step through unsigned char matters where plain char is signed: 0xFF would widen to
// 0xFFFFFFFF and overwrite the other channels once shifted and combined. The caller keeps at
// within data.
std::uint32_t Byte(const std::string& data, std::size_t at)
{
    return static_cast<unsigned char>(data[at]);
}

// The variables every start of the program gets: the layout it drives and
// where the library keeps its state and trace, and the sanitizers' settings
// (the stand-in is preloaded before their runtime).
std::vector<faults::EnvChange> ProgramEnvironment(const fs::path& dir)
{
    // Options already set for the test run are kept, and these are joined on with a colon only
    // when there is something before them.
    std::string asan = std::getenv("ASAN_OPTIONS") != nullptr ? std::getenv("ASAN_OPTIONS") : "";
    // Whole stacks, so that a leak inside the toolkit's platform is known
    // as the platform's.
    asan += std::string(asan.empty() ? "" : ":") + "verify_asan_link_order=0:fast_unwind_on_malloc=0";
    return {{"QELSDK_BACKPLANE", (dir / "backplane.layout").string()},
            {"QELSDK_STATE_DIR", (dir / "state").string()},
            {"QELSDK_TRACE", (dir / "trace").string()},
            {"XDG_RUNTIME_DIR", (dir / "runtime").string()},
            {"ASAN_OPTIONS", asan},
            {"LSAN_OPTIONS", std::string("suppressions=") + KOVRA_LSAN_SUPPRESSIONS + ":print_suppressions=0"}};
}

// The names here must match the paths in ProgramEnvironment. The runtime directory is cut down to
// its owner, mode 0700, as XDG_RUNTIME_DIR is required to be.
void PrepareProgramDir(const fs::path& dir)
{
    faults::WriteFile(dir / "backplane.layout", "1 do 16\n4 mf 4\n");
    fs::create_directories(dir / "runtime");
    fs::permissions(dir / "runtime", fs::perms::owner_all);
}

}  // namespace

// The bounds start inside out, so that the first match sets all four: a single match at 3, 5 gives
// {3, 5, 1, 1}. With no match right stays -1 and the result is the empty rectangle at 0, 0.
Rect Picture::Where(const std::function<bool(std::uint32_t)>& wanted) const
{
    int left = width, top = height, right = -1, bottom = -1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (wanted(At(x, y))) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    return right < 0 ? Rect{} : Rect{left, top, right - left + 1, bottom - top + 1};
}

Rect Picture::Drawn() const
{
    return Where([](std::uint32_t colour) { return colour != 0; });
}

Rect Picture::Bounds(std::uint32_t colour) const
{
    return Where([colour](std::uint32_t other) { return other == colour; });
}

// The area is not clipped, so it must lie wholly inside the picture: At turns x and y into one
// index and does not check either.
Picture Picture::Cut(const Rect& area) const
{
    Picture part{area.width, area.height, {}};
    for (int y = area.y; y < area.y + area.height; ++y)
        for (int x = area.x; x < area.x + area.width; ++x)
            part.rgb.push_back(At(x, y));
    return part;
}

StandInScreen::StandInScreen(const ScreenSetup& setup) : m_setup(setup)
{
    const fs::path& dir = Dir();
    if (setup.framebuffer) {
        // The temporary stream creates the file, and resizing fills it with zeros, which is a
        // black screen to Drawn. At 800x600 that is 1,920,000 bytes.
        fs::resize_file((std::ofstream(dir / "fb"), dir / "fb"),
                        static_cast<std::uintmax_t>(setup.width) * static_cast<std::uintmax_t>(setup.height) * 4);
        static_cast<void>(chown((dir / "fb").c_str(), 0, setup.group));
        chmod((dir / "fb").c_str(), setup.mode);
    }
    // A writer is held open from the start: without one the toolkit would
    // read the end of the file over and over.
    for (auto [name, fd] :
         {std::pair{"kbd", &m_keyboard}, std::pair{"pointer", &m_mouse}, std::pair{"touch", &m_touch}}) {
        // A device left out keeps its descriptor at -1, which the destructor skips.
        if ((fd == &m_mouse && !setup.mouse) || (fd == &m_touch && !setup.touch))
            continue;
        const fs::path fifo = dir / name;
        mkfifo(fifo.c_str(), 0666);
        // mkfifo's mode is reduced by the umask, so chmod sets it again in full; otherwise a
        // program run as another user might not be able to open the FIFO. Opening it for reading
        // and writing does not wait for the program to open its end.
        chmod(fifo.c_str(), 0666);
        *fd = open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    }
    PrepareProgramDir(dir);
    // An unprivileged program must reach the directory it is run in.
    if (setup.user)
        fs::permissions(dir, fs::perms::owner_all | fs::perms::others_exec, fs::perm_options::replace);
}

StandInScreen::~StandInScreen()
{
    // The check is essential: kill with a pid of -1 would signal every process the test may
    // signal. It is -1 before Start and again after WaitForEnd.
    if (m_program > 0) {
        kill(m_program, SIGKILL);
        waitpid(m_program, nullptr, 0);
    }
    for (const int fd : {m_keyboard, m_mouse, m_touch})
        if (fd >= 0)
            close(fd);
}

bool StandInScreen::Start(const std::vector<faults::EnvChange>& extra)
{
    const fs::path& dir = Dir();
    std::vector<faults::EnvChange> changes = ProgramEnvironment(dir);
    const std::vector<faults::EnvChange> screen = {
        {"DISPLAY", std::nullopt},
        {"WAYLAND_DISPLAY", std::nullopt},
        {"QT_QPA_PLATFORM", std::nullopt},
        {"QT_QPA_FB_NO_LIBINPUT", "1"},
        {"QT_QPA_EVDEV_KEYBOARD_PARAMETERS", "/dev/input/kbd"},
        // Each move where it was sent, not summed with the next one read.
        {"QT_QPA_EVDEV_MOUSE_PARAMETERS", "/dev/input/pointer:nocompress"},
        {"QT_QPA_EVDEV_TOUCHSCREEN_PARAMETERS",
         m_setup.touch ? std::optional("/dev/input/touch" + (m_setup.touchOptions.empty() ? "" : ":" + m_setup.touchOptions))
                       : std::nullopt},
        {"FRAMEBUFFER_STANDIN_SIZE", std::to_string(m_setup.width) + "x" + std::to_string(m_setup.height)},
        {"FRAMEBUFFER_STANDIN_LOG", (dir / "console").string()},
        {"RUN_AS_UID", m_setup.user ? std::optional(std::to_string(*m_setup.user)) : std::nullopt},
    };
    changes.insert(changes.end(), screen.begin(), screen.end());
    changes.insert(changes.end(), extra.begin(), extra.end());
    // A mount namespace of its own with private propagation keeps whatever is mounted over /dev
    // inside it, so the machine's own devices stay as they are.
    m_program = faults::Spawn({UNSHARE_PATH, "-m", "--propagation", "private", "sh", STANDIN_SCRIPT, dir.string(),
                               STANDIN_PATH, KOVRA_DO_PATH},
                              changes, dir / "output");
    return m_program > 0;
}

std::optional<int> StandInScreen::WaitForEnd(std::chrono::milliseconds limit)
{
    const std::optional<int> status = faults::WaitFor(m_program, limit);
    // Forgotten whatever the outcome, so that the destructor cannot signal a pid that has been
    // reaped and given to another process. Pid() is of no use from here on.
    m_program = -1;
    return status;
}

std::string StandInScreen::Output() const
{
    return faults::ReadFile(Dir() / "output");
}

// The bytes 33 22 11 00 become 0x112233; the fourth is ignored. The number of pixels follows from
// the file and not from the setup, so without a framebuffer the picture has its size but no
// pixels, and At must not be called on it.
Picture StandInScreen::Read() const
{
    const std::string data = ReadBytes(Dir() / "fb");
    Picture picture{m_setup.width, m_setup.height, {}};
    picture.rgb.reserve(data.size() / 4);
    // 32 bits a pixel, blue in the lowest byte.
    for (std::size_t at = 0; at + 3 < data.size(); at += 4)
        picture.rgb.push_back(Byte(data, at + 2) << 16 | Byte(data, at + 1) << 8 | Byte(data, at));
    return picture;
}

std::optional<Picture> StandInScreen::Settled(const std::function<bool(const Picture&)>& fits,
                                              std::chrono::milliseconds limit) const
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Only a baseline: it is never offered to fits, so even a screen that is already still takes
    // one pause and a second read.
    Picture last = Read();
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(100ms);
        Picture next = Read();
        // Compared before the move, which empties next. A frame caught half drawn differs from the
        // one after it, so fits sees only pictures that have stood still.
        const bool same = next.rgb == last.rgb;
        last = std::move(next);
        if (same && fits(last))
            return last;
    }
    return std::nullopt;
}

void StandInScreen::Send(int fd, const std::vector<std::array<int, 3>>& events)
{
    Write(fd, touch_reports::Report(events));
}

// A report is far below PIPE_BUF, so the FIFO takes it whole or not at all: the eight events of a
// touch down are 192 bytes on a 64-bit machine.
void StandInScreen::Write(int fd, const std::vector<input_event>& report)
{
    // One write, so that the toolkit reads the whole report at once.
    const ssize_t written = write(fd, report.data(), report.size() * sizeof(input_event));
    static_cast<void>(written);
}

// Press and release each end in their own SYN_REPORT, which makes them two reports although they
// are written together.
void StandInScreen::Key(int code)
{
    Send(m_keyboard, {{EV_KEY, code, 1}, {EV_SYN, SYN_REPORT, 0}, {EV_KEY, code, 0}, {EV_SYN, SYN_REPORT, 0}});
}

// The moves are relative, so to reach a known point a caller first drives the pointer into the top
// left corner with a large negative move.
void StandInScreen::MoveBy(int dx, int dy)
{
    Send(m_mouse, {{EV_REL, REL_X, dx}, {EV_REL, REL_Y, dy}, {EV_SYN, SYN_REPORT, 0}});
}

void StandInScreen::Click()
{
    Send(m_mouse, {{EV_KEY, BTN_LEFT, 1}, {EV_SYN, SYN_REPORT, 0}});
    std::this_thread::sleep_for(50ms);
    Send(m_mouse, {{EV_KEY, BTN_LEFT, 0}, {EV_SYN, SYN_REPORT, 0}});
}

std::pair<int, int> StandInScreen::TouchAxes(int x, int y) const
{
    // The stand-in's axes run from 0 to 4095; the toolkit maps their whole
    // range onto the screen, turned round or mirrored as its options say.
    constexpr int range = touch_reports::axisRange;
    // Only these three options change the result; a rotation by another angle is not undone here.
    const auto has = [&](const char* option) { return m_setup.touchOptions.find(option) != std::string::npos; };
    const bool turned = has("rotate=180");
    const auto axis = [&](int at, int size, bool inverted) {
        // The half aims at the pixel's centre. For x = 400 of 800 the fraction is 0.500625, giving
        // 2050, or 2045 when mirrored. Turning by 180 degrees mirrors both axes, so an axis that
        // is also inverted comes out unmirrored, hence the exclusive or.
        const double fraction = (at + 0.5) / size;
        return static_cast<int>((turned != inverted ? 1 - fraction : fraction) * range + 0.5);
    };
    return {axis(x, m_setup.width, has("invertx")), axis(y, m_setup.height, has("inverty"))};
}

void StandInScreen::TouchDown(int x, int y)
{
    const auto [ax, ay] = TouchAxes(x, y);
    // Each contact gets a new tracking id, starting at 1, which is how protocol B tells a new
    // finger from one that moved. Every report uses slot 0, so a finger must be lifted before the
    // next goes down.
    Write(m_touch, touch_reports::Down(++m_trackingId, ax, ay));
}

void StandInScreen::TouchMove(int x, int y)
{
    const auto [ax, ay] = TouchAxes(x, y);
    // Neither slot nor tracking id is sent: the report applies to the contact that TouchDown
    // opened in the current slot.
    Write(m_touch, touch_reports::Move(ax, ay));
}

void StandInScreen::TouchUp()
{
    Write(m_touch, touch_reports::Up());
}

void StandInScreen::Tap(int x, int y)
{
    TouchDown(x, y);
    // A finger rests a moment, as the mouse's button does in Click.
    std::this_thread::sleep_for(50ms);
    TouchUp();
}

std::vector<std::string> StandInScreen::ConsoleModes() const
{
    return faults::Lines(faults::ReadFile(Dir() / "console"));
}

std::vector<std::string> StandInScreen::LibraryCalls() const
{
    return faults::Lines(faults::ReadFile(Dir() / "trace"));
}

namespace {

// The server's screen as it keeps it in its -fbdir: an XWD file.
std::optional<Picture> ReadXwd(const fs::path& path)
{
    const std::string data = ReadBytes(path);
    // The header is a row of 32-bit big-endian numbers, whatever the byte order of the pixels. It
    // may only be called after the size check below: the highest index used, 19, ends at byte 80.
    auto field = [&](std::size_t index) {
        const std::size_t at = index * 4;
        return Byte(data, at) << 24 | Byte(data, at + 1) << 16 | Byte(data, at + 2) << 8 | Byte(data, at + 3);
    };
    if (data.size() < 100)
        return std::nullopt;
    const std::uint32_t headerSize = field(0), width = field(4), height = field(5), lsbFirst = field(7) == 0;
    const std::uint32_t bitsPerPixel = field(11), bytesPerLine = field(12), colours = field(19);
    // The colour table, 12 bytes an entry, lies between header and pixels: a 160-byte header with
    // 256 colours would put the first pixel at 3232.
    const std::size_t start = headerSize + colours * 12;
    // A file the server has not yet written in full is refused here, and ShowUnderX simply reads
    // it again.
    if (bitsPerPixel != 32 || data.size() < start + static_cast<std::size_t>(bytesPerLine) * height)
        return std::nullopt;
    Picture picture{static_cast<int>(width), static_cast<int>(height), {}};
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            // Rows are stepped by the file's own line length, which may include padding beyond
            // width * 4.
            const std::size_t at = start + y * bytesPerLine + x * 4;
            picture.rgb.push_back(lsbFirst ? Byte(data, at + 2) << 16 | Byte(data, at + 1) << 8 | Byte(data, at)
                                           : Byte(data, at + 1) << 16 | Byte(data, at + 2) << 8 | Byte(data, at + 3));
        }
    return picture;
}

}  // namespace

std::optional<Picture> ShowUnderX(int width, int height, const fs::path& dir)
{
    fs::create_directories(dir / "x");
    PrepareProgramDir(dir / "x");
    pid_t server = -1;
    // A black root and no cursor leave the dialog as the only thing that is not black, which Drawn
    // depends on. The server writes its screen to Xvfb_screen0 in the -fbdir directory.
    const std::optional<std::string> display =
        StartXvfb(XVFB_PATH, std::to_string(width) + "x" + std::to_string(height) + "x24", dir / "x" / "xvfb.log",
                  server, {"-br", "-nocursor", "-fbdir", (dir / "x").string()});
    std::optional<Picture> shown;
    if (display) {
        std::vector<faults::EnvChange> changes = ProgramEnvironment(dir / "x");
        changes.insert(changes.end(),
                       {{"DISPLAY", *display}, {"WAYLAND_DISPLAY", std::nullopt}, {"QT_QPA_PLATFORM", std::nullopt}});
        const pid_t program = faults::Spawn({KOVRA_DO_PATH}, changes, dir / "x" / "output");
        // The root window is black until the dialog is drawn on it.
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        std::optional<Picture> last;
        while (!shown && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(200ms);
            std::optional<Picture> next = ReadXwd(dir / "x" / "Xvfb_screen0");
            // Two equal reads in a row, 200 ms apart, with something drawn. A failed read leaves
            // last empty, so the pair has to start afresh.
            if (next && last && next->rgb == last->rgb && next->Drawn().width > 0)
                shown = next;
            last = std::move(next);
        }
        // The program goes first, while its display still exists.
        if (program > 0) {
            kill(program, SIGKILL);
            waitpid(program, nullptr, 0);
        }
    }
    // Outside the display check, so that a server that started but gave no display is ended too.
    // SIGTERM lets it remove its lock and socket, which SIGKILL would leave behind.
    if (server > 0) {
        kill(server, SIGTERM);
        waitpid(server, nullptr, 0);
    }
    return shown;
}

}  // namespace framebuffer
