/*
 * Brings up a private X desktop for a test, drives it with outside tools and reads its state back
 * over an xcb connection. Start runs its steps in a fixed order, and each waits for a sign that
 * its child is ready before the next begins. Children that start are kept in m_processes in that
 * order, and the destructor stops them in reverse. Tools and programs get their surroundings from
 * Environment, which follows what has been started so far. A step or tool that fails leaves its
 * reason in m_error, while the window queries return empty or zero values instead.
 */
#include "DesktopSession.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <thread>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#if !defined(XVFB_PATH) || !defined(OPENBOX_PATH) || !defined(XDOTOOL_PATH) || !defined(DBUS_DAEMON_PATH) || \
    !defined(ATSPI_LAUNCHER_PATH)
#error "the build names the desktop's programs by their paths"
#endif

namespace desktop {

namespace {

// xcb replies are malloc'ed.
struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
// xcb gives a null reply when a request fails, for instance on a window that has just gone, so a
// Reply is tested before it is read.
template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;

// Stops a child of ours: politely, then for good.
void Stop(pid_t pid)
{
    // kill treats 0 as the caller's own process group and -1 as every process it may signal, so a
    // failed spawn must not get that far.
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    if (!faults::WaitFor(pid, 10s))
        faults::WaitFor(pid, 0ms);
}

bool Running(pid_t pid)
{
    // Zero means the child is still alive. One that has ended is reaped by this call, so its
    // status is gone afterwards; later calls get -1, which also reads as not running.
    return waitpid(pid, nullptr, WNOHANG) == 0;
}

}  // namespace

bool Eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    // A steady clock keeps the limit right when the system time is changed during the wait.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the deadline, so it runs at least once even with a limit of
    // zero, and a slow condition can overrun the limit.
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

int Pixels::Count(std::uint32_t colour) const
{
    return static_cast<int>(std::count(rgb.begin(), rgb.end(), colour));
}

std::uint32_t Pixels::Commonest() const
{
    std::map<std::uint32_t, int> counts;
    for (std::uint32_t value : rgb)
        ++counts[value];
    // The map is ordered by colour and max_element keeps the first maximum, so a tie goes to the
    // lower value: three black and three white pixels give black. An empty picture also gives 0.
    const auto most = std::max_element(counts.begin(), counts.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    return most == counts.end() ? 0 : most->first;
}

Session::~Session()
{
    // The session's own connection goes first, then the children from last to first, so the X
    // server outlives the programs that use it.
    if (m_connection != nullptr)
        xcb_disconnect(m_connection);
    for (auto it = m_processes.rbegin(); it != m_processes.rend(); ++it)
        Stop(*it);
}

bool Session::Start(int screenWidth, int screenHeight, bool accessibility)
{
    if (m_temp.path().empty()) {
        m_error = "no scratch directory";
        return false;
    }
    // The buses keep their sockets under the runtime directory.
    fs::create_directory(Dir() / "runtime");
    // Replaces the whole mode, leaving access to the owner alone, as a runtime directory is
    // expected to have.
    fs::permissions(Dir() / "runtime", fs::perms::owner_all);
    // The window manager reads its settings from a home of its own.
    fs::create_directory(Dir() / "home");
    // The chain stops at the first failure, so m_error keeps that step's reason. The key press
    // needs the server and must come before the window manager; the buses come last.
    return StartServer(screenWidth, screenHeight) && UseTestKeyboard() && StartWindowManager() &&
           (!accessibility || StartBuses());
}

std::vector<faults::EnvChange> Session::Environment() const
{
    std::vector<faults::EnvChange> env = {{"DISPLAY", m_display},
                                          {"XDG_RUNTIME_DIR", (Dir() / "runtime").string()},
                                          {"HOME", (Dir() / "home").string()},
                                          {"XDG_CONFIG_HOME", std::nullopt},
                                          {"WAYLAND_DISPLAY", std::nullopt},
                                          {"QT_QPA_PLATFORM", "xcb"}};
    // The address is empty until StartBuses has read it. The window manager and the bus daemon
    // therefore start with the bus disabled, and what is started after that gets the real address.
    if (!m_busAddress.empty()) {
        env.emplace_back("DBUS_SESSION_BUS_ADDRESS", m_busAddress);
        // The toolkit speaks to the bus only when asked to.
        env.emplace_back("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    } else {
        env.emplace_back("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    }
    return env;
}

bool Session::StartServer(int screenWidth, int screenHeight)
{
    // For example 1024x768x24. Grab accepts a depth of 24 only, so the two must change together.
    const std::string screen = std::to_string(screenWidth) + "x" + std::to_string(screenHeight) + "x24";
    // Another test may take a number at the same moment: its server then
    // holds the lock and the next number is tried.
    for (int number = 40 + static_cast<int>(getpid() % 200); number < 1000; ++number) {
        // The search starts at a number taken from the process id, so tests running side by side
        // rarely meet: pid 1234 starts at 40 + 34 = 74. A lock or a socket marks a number as
        // taken.
        const fs::path lock = "/tmp/.X" + std::to_string(number) + "-lock";
        if (fs::exists(lock) || fs::exists("/tmp/.X11-unix/X" + std::to_string(number)))
            continue;
        const std::string display = ":" + std::to_string(number);
        // With -noreset the server keeps its state when its last client leaves, as happens when a
        // trial connection below is closed.
        const pid_t server = faults::Spawn({XVFB_PATH, display, "-screen", "0", screen, "-nolisten", "tcp", "-noreset"},
                                           {}, Dir() / "xvfb.log");
        if (server <= 0)
            break;
        xcb_connection_t* connection = nullptr;
        // True has two meanings here: our server answered, or it has exited and waiting longer is
        // pointless. Only the first leaves connection set.
        const bool answered = Eventually([&] {
            if (!Running(server))
                return true;
            // xcb_connect returns an object even when it fails, so each rejected attempt must be
            // disconnected too.
            connection = xcb_connect(display.c_str(), nullptr);
            // The server that answers must be ours, which wrote its pid in
            // the lock.
            if (xcb_connection_has_error(connection) == 0 &&
                std::atoi(faults::ReadFile(lock).c_str()) == static_cast<int>(server))
                return true;
            xcb_disconnect(connection);
            connection = nullptr;
            return false;
        });
        // A server that exited has probably lost its number to another, so the next one is tried.
        // One that ran but never answered in time would hardly do better elsewhere, so the search
        // ends.
        if (connection == nullptr) {
            Stop(server);
            if (answered)
                continue;
            break;
        }
        // The members are set only for the server that is kept, so an abandoned attempt leaves
        // nothing for the destructor to stop twice.
        m_processes.push_back(server);
        m_display = display;
        m_connection = connection;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        return true;
    }
    m_error = "no X server started: " + faults::ReadFile(Dir() / "xvfb.log");
    return false;
}

bool Session::UseTestKeyboard()
{
    // The server switches its keyboard map to the test's keyboard on the
    // first key from it, and the window manager then drops and retakes its
    // key bindings: a key sent during that reload reaches nobody. One key
    // before the window manager starts makes the test's keyboard the
    // server's own, as a person's keyboard is.
    if (!Run({XDOTOOL_PATH, "key", "shift"})) {
        // Run has already put the tool's message in m_error; this puts the context in front of it.
        m_error = "no key reached the X server: " + m_error;
        return false;
    }
    return true;
}

bool Session::StartWindowManager()
{
    std::vector<faults::EnvChange> env = Environment();
    const pid_t manager = faults::Spawn({OPENBOX_PATH, "--sm-disable"}, env, Dir() / "openbox.log");
    if (manager <= 0) {
        m_error = "openbox did not start";
        return false;
    }
    m_processes.push_back(manager);
    // A window manager that follows the conventions says so on the root.
    if (!Eventually([&] { return !RootWords("_NET_SUPPORTING_WM_CHECK").empty() || !Running(manager); }) ||
        !Running(manager)) {
        m_error = "openbox never took the screen: " + faults::ReadFile(Dir() / "openbox.log");
        return false;
    }
    // Openbox says so before it has finished starting, and a window mapped
    // in between was seen left unmanaged for good: the request waited in
    // its queue while it slept. A window of the test's own that it manages
    // shows that it has started; a property changed on the root meanwhile
    // wakes it for the requests that came in while it started.
    const xcb_window_t probe = xcb_generate_id(m_connection);
    xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, probe, m_root, 0, 0, 10, 10, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_map_window(m_connection, probe);
    xcb_flush(m_connection);
    const xcb_atom_t nudge = Atom("_KOVRA_TEST_NUDGE");
    std::uint32_t nudges = 0;
    // Each call also changes the root property, so polling with it is what wakes the window
    // manager. It serves both waits below, for the probe to appear and for it to go.
    const auto listed = [&] {
        ++nudges;
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_root, nudge, XCB_ATOM_CARDINAL, 32, 1, &nudges);
        xcb_flush(m_connection);
        const std::vector<std::uint32_t> clients = RootWords("_NET_CLIENT_LIST");
        return std::find(clients.begin(), clients.end(), probe) != clients.end();
    };
    const bool managed = Eventually(listed);
    // Destroyed whether or not it was managed. The second wait then makes sure the probe has left
    // the client list before a test starts reading it.
    xcb_destroy_window(m_connection, probe);
    xcb_flush(m_connection);
    if (!managed || !Eventually([&] { return !listed(); })) {
        m_error = "openbox never managed a window: " + faults::ReadFile(Dir() / "openbox.log");
        return false;
    }
    return true;
}

bool Session::StartBuses()
{
    // Without forking, the pid from Spawn stays that of the daemon itself, which Running and Stop
    // depend on.
    const pid_t bus = faults::Spawn({DBUS_DAEMON_PATH, "--session", "--nofork", "--nopidfile", "--print-address"},
                                    Environment(), Dir() / "session-bus.log");
    if (bus <= 0) {
        m_error = "no session bus";
        return false;
    }
    m_processes.push_back(bus);
    // The bus prints its address once it listens.
    if (!Eventually([&] {
            const std::string text = faults::ReadFile(Dir() / "session-bus.log");
            // The log may be read while it is half written, so an address counts only once its
            // newline is there. If the bus exits first the wait ends early with the address still
            // empty, which the test after it turns into a failure.
            if (text.rfind("unix:", 0) != 0 || text.find('\n') == std::string::npos)
                return !Running(bus);
            m_busAddress = text.substr(0, text.find('\n'));
            return true;
        }) ||
        m_busAddress.empty()) {
        m_error = "the session bus gave no address: " + faults::ReadFile(Dir() / "session-bus.log");
        return false;
    }
    // The accessibility bus and its registry, which screen readers ask.
    const pid_t launcher =
        faults::Spawn({ATSPI_LAUNCHER_PATH, "--launch-immediately"}, Environment(), Dir() / "atspi.log");
    if (launcher <= 0) {
        m_error = "no accessibility bus";
        return false;
    }
    m_processes.push_back(launcher);
    // The wait ends when the directory appears or the launcher dies; the second check tells these
    // apart.
    if (!Eventually([&] { return fs::exists(Dir() / "runtime" / "at-spi") || !Running(launcher); }) ||
        !Running(launcher)) {
        m_error = "the accessibility bus did not start: " + faults::ReadFile(Dir() / "atspi.log");
        return false;
    }
    return true;
}

std::optional<std::string> Session::Run(const std::vector<std::string>& argv, std::chrono::milliseconds limit)
{
    // Each run uses this same file, so runs must follow one another and can't overlap.
    const fs::path output = Dir() / "tool.out";
    const pid_t child = faults::Spawn(argv, Environment(), output);
    const std::optional<int> status = faults::WaitFor(child, limit);
    const std::string text = faults::ReadFile(output);
    // A timeout, a signal and a non-zero exit all count as failure. A tool that succeeds without
    // output gives an empty string, not nullopt, so callers must test for a value and not for
    // text.
    if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
        m_error = argv[0] + ": " + faults::DescribeStatus(status) + " " + text;
        return std::nullopt;
    }
    return text;
}

bool Session::Keys(const std::vector<std::string>& keys)
{
    // The keys go in one call, in order and 40 ms apart, with any modifiers that are held down
    // released for the time.
    std::vector<std::string> argv = {XDOTOOL_PATH, "key", "--clearmodifiers", "--delay", "40"};
    argv.insert(argv.end(), keys.begin(), keys.end());
    return Run(argv).has_value();
}

bool Session::Click(int x, int y)
{
    // With --sync the tool waits for the pointer to move before it clicks, so the click lands at
    // the new place. The coordinates are those of the screen, as Geometry returns them.
    return Run({XDOTOOL_PATH, "mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "1"}).has_value();
}

xcb_atom_t Session::Atom(const char* name)
{
    // The 0 asks the server to create the atom if it is new, so a property nobody has set yet
    // still has a valid name and just reads as absent.
    const auto cookie = xcb_intern_atom(m_connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(m_connection, cookie, nullptr));
    return reply != nullptr ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

std::vector<std::uint32_t> Session::Words(xcb_window_t window, const char* property)
{
    // The length is in 32-bit units, so up to 4 MiB are read.
    const auto cookie = xcb_get_property(m_connection, 0, window, Atom(property), XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20);
    const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(m_connection, cookie, nullptr));
    // An absent property has format 0 and ends up here too, so callers can't tell it from an empty
    // one.
    if (reply == nullptr || reply->format != 32)
        return {};
    const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    // The value length is in bytes: 12 bytes make three words. They are copied because the reply
    // is freed on return.
    return std::vector<std::uint32_t>(data, data + xcb_get_property_value_length(reply.get()) / 4);
}

std::vector<std::uint32_t> Session::RootWords(const char* property)
{
    return Words(m_root, property);
}

std::optional<std::string> Session::Text(xcb_window_t window, const char* property)
{
    // 4096 units of 32 bits are 16384 bytes; longer text is cut there.
    const auto cookie = xcb_get_property(m_connection, 0, window, Atom(property), XCB_GET_PROPERTY_TYPE_ANY, 0, 4096);
    const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(m_connection, cookie, nullptr));
    // Unlike Words, this keeps an absent property, nullopt, apart from one that is set but empty.
    if (reply == nullptr || reply->type == XCB_ATOM_NONE || reply->format != 8)
        return std::nullopt;
    const auto* data = static_cast<const char*>(xcb_get_property_value(reply.get()));
    return std::string(data, static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
}

std::vector<std::string> Session::AtomNames(xcb_window_t window, const char* property)
{
    std::vector<std::string> names;
    // Asks the server once per atom and leaves out those without a name, so the result can be
    // shorter than the property.
    for (std::uint32_t atom : Words(window, property)) {
        const Reply<xcb_get_atom_name_reply_t> reply(
            xcb_get_atom_name_reply(m_connection, xcb_get_atom_name(m_connection, atom), nullptr));
        if (reply != nullptr)
            names.emplace_back(xcb_get_atom_name_name(reply.get()),
                               static_cast<std::size_t>(xcb_get_atom_name_name_length(reply.get())));
    }
    return names;
}

std::vector<xcb_window_t> Session::Stacking()
{
    return RootWords("_NET_CLIENT_LIST_STACKING");
}

std::vector<xcb_window_t> Session::WindowsOf(pid_t pid)
{
    std::vector<xcb_window_t> windows;
    for (xcb_window_t window : Stacking()) {
        // A window that states no process, or that closed since the list was read, gives no words
        // and is passed over.
        const std::vector<std::uint32_t> owner = Words(window, "_NET_WM_PID");
        if (owner.size() == 1 && owner[0] == static_cast<std::uint32_t>(pid))
            windows.push_back(window);
    }
    return windows;
}

xcb_window_t Session::ActiveWindow()
{
    // This is the window manager's word, while InputFocus asks the X server; the two can differ
    // for a moment during a switch. No property and no active window both give 0.
    const std::vector<std::uint32_t> active = RootWords("_NET_ACTIVE_WINDOW");
    return active.empty() ? 0 : active[0];
}

xcb_window_t Session::InputFocus()
{
    const Reply<xcb_get_input_focus_reply_t> reply(
        xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    return reply != nullptr ? reply->focus : 0;
}

Rect Session::Geometry(xcb_window_t window)
{
    // The server gives a position relative to the parent, which is the frame once the window
    // manager has wrapped the window. Translating the window's own corner to the root gives screen
    // coordinates: a client at (1, 20) in a borderless frame at (100, 50) is at (101, 70).
    const Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr));
    const Reply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(
        m_connection, xcb_translate_coordinates(m_connection, window, m_root, 0, 0), nullptr));
    if (geometry == nullptr || origin == nullptr)
        return {};
    return {origin->dst_x, origin->dst_y, geometry->width, geometry->height};
}

Pixels Session::Grab(const Rect& area)
{
    // Reads the root, so the picture is what the screen shows there, including any window that
    // covers the one of interest. An area reaching outside the screen makes the request fail.
    const auto cookie =
        xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, static_cast<std::int16_t>(area.x),
                      static_cast<std::int16_t>(area.y), static_cast<std::uint16_t>(area.width),
                      static_cast<std::uint16_t>(area.height), ~0u);
    const Reply<xcb_get_image_reply_t> reply(xcb_get_image_reply(m_connection, cookie, nullptr));
    // Stays 0 by 0 with no colours on failure, so a caller can see that nothing was read.
    Pixels pixels;
    // The server's 24-bit screen comes as 32-bit little-endian words.
    if (reply == nullptr || reply->depth != 24 ||
        xcb_get_image_data_length(reply.get()) != area.width * area.height * 4)
        return pixels;
    pixels.width = area.width;
    pixels.height = area.height;
    // Each pixel is blue, green, red and an unused byte: 30 20 10 00 in hex becomes 0x102030.
    const std::uint8_t* data = xcb_get_image_data(reply.get());
    for (int i = 0; i < area.width * area.height; ++i)
        pixels.rgb.push_back(static_cast<std::uint32_t>(data[4 * i + 2] << 16 | data[4 * i + 1] << 8 | data[4 * i]));
    return pixels;
}

}  // namespace desktop
