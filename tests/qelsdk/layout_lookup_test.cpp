// Where a port and a viewer find the layout when no file is handed to them:
// each place in turn, the built-in layout last, and a place that holds a
// file it cannot use stops the search there. A case that reaches
// /etc/qelsdk runs in a mount namespace of its own, with the real /etc
// under an overlay whose changes go to a tmpfs.
#include "fixture.h"

#include <array>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qelsdk_test {
namespace {

// In the order they win; the built-in layout comes after them all.
enum Place { named, xdg, home, system_wide, place_count };
constexpr int built_in = place_count;

constexpr const char *place_names[] = {"named", "xdg", "home", "system"};

enum class Holds {
    nothing,       // no file (for named: QELSDK_BACKPLANE unset)
    missing,       // for named: QELSDK_BACKPLANE names a file that is not there
    layout,        // a good layout: one module, in slot 10 + the place
    blocked,       // the file's directory is a regular file
    directory,     // a directory in place of the file
    unreadable,    // mode 000, read by another user than its owner
    hidden,        // a good file in a directory of mode 000
    bad_line,      // a line the parser refuses
    dangling_link, // a symlink to nothing
};

enum class Xdg { set, unset, empty, relative };

struct Lookup {
    std::string name;
    std::array<Holds, place_count> holds;
    Xdg xdg = Xdg::set;
    bool home_set = true;
    bool named_empty = false; // QELSDK_BACKPLANE set to ""
    int winner = built_in;    // a place, or built_in; unused when fault_at is set
    int fault_at = -1;        // the place whose file stops the search
};

void PrintTo(const Lookup &c, std::ostream *out)
{
    *out << c.name;
}

constexpr Holds o = Holds::nothing;
constexpr Holds L = Holds::layout;

const Lookup winners[] = {
    {"named_wins_over_all", {L, L, L, L}, Xdg::set, true, false, named},
    {"named_empty_counts_as_unset", {o, L, L, L}, Xdg::set, true, true, xdg},
    {"xdg_wins_over_home_and_system", {o, L, L, L}, Xdg::set, true, false, xdg},
    // With XDG_CONFIG_HOME set, ~/.config is not looked at.
    {"xdg_set_without_file_passes_over_home", {o, o, L, L}, Xdg::set, true, false, system_wide},
    {"home_when_xdg_unset", {o, L, L, L}, Xdg::unset, true, false, home},
    {"home_when_xdg_empty", {o, L, L, L}, Xdg::empty, true, false, home},
    {"home_when_xdg_relative", {o, L, L, L}, Xdg::relative, true, false, home},
    {"system_without_user_files", {o, o, o, L}, Xdg::set, true, false, system_wide},
    {"system_without_xdg_and_home", {o, L, L, L}, Xdg::unset, false, false, system_wide},
    {"xdg_directory_a_file_passes", {o, Holds::blocked, L, L}, Xdg::set, true, false, system_wide},
    {"built_in_without_any_file", {o, o, o, o}, Xdg::set, true, false, built_in},
    {"built_in_without_xdg_and_home", {o, o, o, o}, Xdg::unset, false, false, built_in},
};

// Each fault at each place, with a good layout at every place after it:
// none of them may be taken instead.
std::vector<Lookup> faults()
{
    const std::pair<Holds, const char *> kinds[] = {
        {Holds::directory, "directory"}, {Holds::unreadable, "unreadable"}, {Holds::hidden, "hidden"},
        {Holds::bad_line, "bad_line"},   {Holds::dangling_link, "dangling_link"},
    };
    std::vector<Lookup> cases;
    for (int place = 0; place < place_count; ++place) {
        for (const auto &[holds, name] : kinds) {
            Lookup c{std::string(place_names[place]) + "_" + name, {}};
            c.holds.fill(L);
            for (int before = 0; before < place; ++before)
                c.holds[static_cast<std::size_t>(before)] = o;
            c.holds[static_cast<std::size_t>(place)] = holds;
            c.fault_at = place;
            // ~/.config counts only without XDG_CONFIG_HOME.
            c.xdg = place == home ? Xdg::unset : Xdg::set;
            cases.push_back(c);
        }
    }
    // A file named outright must be there.
    cases.push_back({"named_missing", {Holds::missing, L, L, L}, Xdg::set, true, false, built_in, named});
    return cases;
}

bool reaches_system(const Lookup &c)
{
    return c.fault_at == system_wide || (c.fault_at < 0 && c.winner >= system_wide);
}

bool wants_other_user(const Lookup &c)
{
    return c.fault_at >= 0 && (c.holds[static_cast<std::size_t>(c.fault_at)] == Holds::unreadable ||
                               c.holds[static_cast<std::size_t>(c.fault_at)] == Holds::hidden);
}

// Children report a failed step of their own by these exit statuses.
enum ChildStatus { child_ok = 0, no_private_etc = 77, cannot_drop = 78 };

class LayoutLookup : public QelsdkTest, public ::testing::WithParamInterface<Lookup> {
protected:
    // The file at each place, as the child sees it.
    fs::path file_at(int place) const
    {
        switch (place) {
        case named:
            return base_ / "named" / "backplane.layout";
        case xdg:
            return base_ / "xdg" / "qelsdk" / "backplane.layout";
        case home:
            return base_ / "home" / ".config" / "qelsdk" / "backplane.layout";
        default:
            return "/etc/qelsdk/backplane.layout";
        }
    }

    // What the child prints: the view's file and slots, then the slots an
    // 8-channel write takes on a port; or the library's line for each.
    std::string expected(const Lookup &c) const
    {
        if (c.fault_at >= 0) {
            const fs::path file = file_at(c.fault_at);
            const auto reason = [&]() -> std::string {
                switch (c.holds[static_cast<std::size_t>(c.fault_at)]) {
                case Holds::directory:
                    return std::string(": cannot read: ") + std::strerror(EISDIR);
                case Holds::unreadable:
                case Holds::hidden:
                    return std::string(": cannot read: ") + std::strerror(EACCES);
                case Holds::bad_line:
                    return ":1: unknown module kind \"xx\" (want do or mf)";
                default:
                    return std::string(": cannot read: ") + std::strerror(ENOENT);
                }
            }();
            const std::string line = "qelsdk: " + file.string() + reason + "\n";
            return line + line;
        }
        if (c.winner == built_in)
            return "view (built-in): 1 2 3 4 5\nport: 3\n";
        const std::string slot = std::to_string(10 + c.winner);
        return "view " + file_at(c.winner).string() + ": " + slot + "\nport: " + slot + "\n";
    }

    void put(Holds holds, int place) const
    {
        const fs::path file = file_at(place);
        const fs::path dir = file.parent_path();
        const std::string layout = std::to_string(10 + place) + " do 8\n";
        if (holds == Holds::nothing || holds == Holds::missing)
            return;
        fs::create_directories(dir.parent_path());
        if (holds == Holds::blocked) {
            write_text(dir, layout);
            return;
        }
        fs::create_directories(dir);
        switch (holds) {
        case Holds::directory:
            fs::create_directory(file);
            break;
        case Holds::bad_line:
            write_text(file, "1 xx 8\n");
            break;
        case Holds::dangling_link:
            fs::create_symlink(dir / "gone.layout", file);
            break;
        default:
            write_text(file, layout);
            break;
        }
        if (holds == Holds::unreadable)
            fs::permissions(file, fs::perms::none);
        if (holds == Holds::hidden)
            fs::permissions(dir, fs::perms::none);
    }

    void set_environment(const Lookup &c) const
    {
        if (c.named_empty)
            setenv("QELSDK_BACKPLANE", "", 1);
        else if (c.holds[named] == Holds::nothing)
            unsetenv("QELSDK_BACKPLANE");
        else
            setenv("QELSDK_BACKPLANE", file_at(named).c_str(), 1);
        const std::string xdg_dir = (base_ / "xdg").string();
        switch (c.xdg) {
        case Xdg::set:
            setenv("XDG_CONFIG_HOME", xdg_dir.c_str(), 1);
            break;
        case Xdg::unset:
            unsetenv("XDG_CONFIG_HOME");
            break;
        case Xdg::empty:
            setenv("XDG_CONFIG_HOME", "", 1);
            break;
        case Xdg::relative:
            // The same directory, named from the working directory.
            setenv("XDG_CONFIG_HOME", "xdg", 1);
            break;
        }
        if (c.home_set)
            setenv("HOME", (base_ / "home").c_str(), 1);
        else
            unsetenv("HOME");
    }

    static std::string report(qelsim_view *view, QEL_HANDLE port)
    {
        std::string text;
        if (view != nullptr) {
            char file[4096];
            text += "view ";
            text += qelsim_layout_file(view, file, sizeof file) > 0 ? file : "(built-in)";
            text += ":";
            for (int32_t slot = 0; slot < QELSIM_SLOTS; ++slot)
                if (qelsim_module(view, slot, nullptr) != QELSIM_EMPTY)
                    text += " " + std::to_string(slot);
            text += "\n";
        }
        if (port != QEL_INVALID_HANDLE) {
            text += "port:";
            for (int32_t slot = 0; slot < QELSIM_SLOTS; ++slot)
                if (qel_WriteDO(port, slot, 8, 1) == 1)
                    text += " " + std::to_string(slot);
            text += "\n";
        }
        return text;
    }

    // The whole case in a child, whose stdout and stderr go to output.
    int run(const Lookup &c, const fs::path &output) const
    {
        return run_in_child([&] {
            const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (out < 0 || dup2(out, STDOUT_FILENO) < 0 || dup2(out, STDERR_FILENO) < 0)
                return 1;
            // Nothing is ever written to the real /etc.
            const bool own_etc = geteuid() == 0 && private_etc(base_ / "etc-overlay");
            if (reaches_system(c) && !own_etc)
                return static_cast<int>(no_private_etc);
            for (int place = 0; place < (own_etc ? place_count : system_wide); ++place)
                put(c.holds[static_cast<std::size_t>(place)], place);
            set_environment(c);
            if (chdir(base_.c_str()) != 0)
                return 1;
            if (wants_other_user(c) && geteuid() == 0) {
                // Root reads any file: the reader is another user.
                fs::permissions(base_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                           fs::perms::others_read | fs::perms::others_exec);
                if (setgroups(0, nullptr) != 0 || setgid(other_uid) != 0 || setuid(other_uid) != 0)
                    return static_cast<int>(cannot_drop);
            }
            qelsim_view *view = qelsim_open_layout(nullptr);
            const QEL_HANDLE port = uart_Open("");
            const std::string text = report(view, port);
            qelsim_close(view);
            uart_Close(port);
            return write(STDOUT_FILENO, text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : 1;
        });
    }

    void check(const Lookup &c)
    {
        if (reaches_system(c) && geteuid() != 0)
            GTEST_SKIP() << "a private /etc needs root";
        const bool had_etc_layout = fs::exists("/etc/qelsdk");
        fs::create_directory(base_ / "etc-overlay");
        const int status = run(c, base_ / "output");
        const std::string text = read_text(base_ / "output");
        // Directories the case made unreadable, so that they can go.
        for (int place = 0; place < system_wide; ++place) {
            std::error_code ignored;
            fs::permissions(file_at(place).parent_path(), fs::perms::owner_all, ignored);
        }
        EXPECT_EQ(fs::exists("/etc/qelsdk"), had_etc_layout) << "the real /etc changed";
        if (status == no_private_etc)
            GTEST_SKIP() << "no mount namespace with an overlay on /etc here";
        ASSERT_NE(status, cannot_drop) << "cannot become uid " << other_uid;
        ASSERT_EQ(status, child_ok) << text;
        EXPECT_EQ(text, expected(c));
    }

    static constexpr uid_t other_uid = 65534;
};

TEST_P(LayoutLookup, TheFirstPlaceWithAFileWins)
{
    check(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Places, LayoutLookup, ::testing::ValuesIn(winners),
                         [](const auto &info) { return info.param.name; });

using LayoutLookupFault = LayoutLookup;

TEST_P(LayoutLookupFault, AFileThatCannotBeUsedFailsAndIsNeverPassedOver)
{
    check(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Faults, LayoutLookupFault, ::testing::ValuesIn(faults()),
                         [](const auto &info) { return info.param.name; });

} // namespace
} // namespace qelsdk_test
